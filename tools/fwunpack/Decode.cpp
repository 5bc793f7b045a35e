// fwunpack decode: a packed image to its plain payload.
#include <string>
#include <vector>

#include "Args.h"
#include "BinFilePacker.h"
#include "Commands.h"
#include "Console.h"
#include "Format.h"
#include "ImageFile.h"
#include "Output.h"
#include "Report.h"
#include "Text.h"

namespace rvo::fwunpack {
namespace {

constexpr char kHelp[] =
    "Usage: fwunpack decode IMAGE -o OUTPUT [--raw] [--force]\n"
    "\n"
    "Writes the plain payload of the packed image IMAGE to OUTPUT, without the\n"
    "trailer. By default the saved patch bytes are put back into the patch\n"
    "region, as the in-memory decode does.\n"
    "\n"
    "  -o, --output OUTPUT  the file to write (may be IMAGE itself, with --force)\n"
    "  --raw                leave the patch region as stored, as the file decode\n"
    "                       writes it\n"
    "  --force              replace OUTPUT if it exists (read-only or not)\n"
    "\n"
    "OUTPUT is written to a new file beside it that then takes its place in one\n"
    "rename, so a failure never leaves a half-written OUTPUT behind; a replaced\n"
    "OUTPUT keeps its permissions and is synced to disk first. A symbolic link\n"
    "is replaced as a link, not followed; a directory, device, FIFO or socket is\n"
    "never replaced.\n"
    "Exit status: 0 when OUTPUT was written, 1 on failure, 2 for usage errors.\n";

constexpr OptionSpec kOptions[] = {
    {u"output", u'o', true},
    {u"raw", 0, false},
    {u"force", 0, false},
};

// The payload with the patch region restored. An image of the trailer alone
// has an empty payload, which holds no patch region to restore; the buffer
// decode refuses it, so it is answered here.
bool RestoredPayload(std::vector<uint8_t>& image) {
    if (image.size() == trailer::kSize) {
        image.clear();
        return true;
    }
    std::vector<uint8_t> payload(image.size() - trailer::kSize);
    int32_t length = static_cast<int32_t>(image.size());
    BinFilePacker packer;
    if (packer.DecryptBuffer(image.data(), payload.data(), &length) != 0)
        return false;
    payload.resize(static_cast<std::size_t>(length));
    image.swap(payload);
    return true;
}

// The payload as the file decode writes it: decoded, patch region as stored.
void StoredPayload(std::vector<uint8_t>& image) {
    const uint32_t totalLength = static_cast<uint32_t>(image.size());
    BinFilePacker packer;
    packer.DecryptImage(image.data(), image.data(), totalLength);
    image.resize(totalLength - trailer::kSize);
}

bool HasPatchBit(const std::vector<uint8_t>& image) {
    std::vector<uint8_t> decoded(image.size());
    BinFilePacker packer;
    packer.DecryptImage(image.data(), decoded.data(), static_cast<uint32_t>(image.size()));
    return (packer.GetFlags() & trailer::kPatchBit) != 0;
}

std::string Summary(std::size_t bytes, const std::u16string& output, bool raw, bool patch) {
    const char* region = !patch ? "no patch region"
                         : raw  ? "patch region as stored"
                                : "patch region restored";
    return "wrote " + CountOf(bytes, "byte") + " to " + ToUtf8(output) + " (" + region + ")\n";
}

}  // namespace

int RunDecode(std::span<const std::u16string> args) {
    int exitStatus = kExitOk;
    const auto parsed = ParseCommand("decode", args, kOptions, kHelp, &exitStatus);
    if (!parsed)
        return exitStatus;
    if (parsed->operands.size() != 1)
        return UsageError("decode", parsed->operands.empty()
                                        ? "no IMAGE given"
                                        : ExtraOperand(parsed->operands[1]) + " (one IMAGE per call)");
    const std::u16string* output = parsed->Value(u"output");
    if (output == nullptr || output->empty())
        return UsageError("decode", "no OUTPUT given (-o OUTPUT)");
    const std::u16string& input = parsed->operands.front();
    const bool raw = parsed->Has(u"raw");

    std::vector<uint8_t> image;
    std::string error;
    if (!ReadPackedImage(input, &image, &error)) {
        ReportFailure("decode", input, error);
        return kExitFailure;
    }
    const bool patch = HasPatchBit(image);
    if (raw)
        StoredPayload(image);
    else if (!RestoredPayload(image)) {
        ReportFailure("decode", input, "the decoder refused the image");
        return kExitFailure;
    }
    if (!WriteOutputFile("decode", *output, image, parsed->Has(u"force")))
        return kExitFailure;
    Out(Summary(image.size(), *output, raw, patch));
    return kExitOk;
}

}  // namespace rvo::fwunpack
