// fwunpack repack and pack: packed images made from an unpacked directory or
// from a plain payload.
#include <string>
#include <vector>

#include "operations/FileReading.h"
#include "operations/Manifest.h"
#include "operations/NumberText.h"
#include "operations/PackRequest.h"
#include "operations/TextConversion.h"
#include "operations/UnpackedFiles.h"
#include "operations/Unpacking.h"
#include "packer/ImageEncoder.h"
#include "tools/fwunpack/Args.h"
#include "tools/fwunpack/Commands.h"
#include "tools/fwunpack/Console.h"
#include "tools/fwunpack/FieldListing.h"
#include "tools/fwunpack/ImageSummary.h"
#include "tools/fwunpack/Report.h"
#include "tools/fwunpack/ReportedWrite.h"

namespace rvo::fwunpack {
namespace {

constexpr char kRepackHelp[] =
    "Usage: fwunpack repack DIR -o IMAGE [--force]\n"
    "\n"
    "Makes the packed image from DIR/payload.bin and DIR/image.json, as\n"
    "'fwunpack unpack' wrote them and you edited them. Unedited, they give back\n"
    "the unpacked image byte for byte (when its table is a permutation or it is\n"
    "stored plain). payload.bin may have any length from 0 to 65,535 bytes; it\n"
    "is the payload as decoded with the patch region restored, so the bytes at\n"
    "the patch region become the saved patch bytes. Prints the image's length\n"
    "and its two CRC-16 values as 'fwunpack info' shows them.\n"
    "\n"
    "  -o, --output IMAGE  the file to write\n"
    "  --force             replace IMAGE if it exists\n"
    "\n"
    "IMAGE is written to a new file beside it that then takes its place in one\n"
    "rename, so a failure never leaves a half-written IMAGE behind.\n"
    "Exit status: 0 when IMAGE was written, 1 on failure, 2 for usage errors.\n";

constexpr char kPackHelp[] =
    "Usage: fwunpack pack PAYLOAD -o IMAGE [--force] [TABLE] [MARK] [--patch ADDRESS]\n"
    "\n"
    "Makes a fresh packed image of the plain payload PAYLOAD (0 to 65,535\n"
    "bytes). The trailer bytes that no option sets are 0. Prints the table used,\n"
    "the image's length and its two CRC-16 values as 'fwunpack info' shows them.\n"
    "\n"
    "  -o, --output IMAGE      the file to write\n"
    "  --force                 replace IMAGE if it exists\n"
    "\n"
    "TABLE, one of them (default: a random permutation from a fresh seed, shown):\n"
    "  --seed N                a random permutation from seed N (0 to 4294967295);\n"
    "                          the same N gives the same table on every build\n"
    "  --identity-table        entry v is v\n"
    "  --table-file FILE       the 256 bytes of FILE, as the trailer stores them\n"
    "                          (entry v is the decoded value of encoded byte v)\n"
    "\n"
    "MARK, one of them (default: --mark 259, the table applies):\n"
    "  --mark N                the cipher mark, 0 to 65535; 258 or less stores the\n"
    "                          image plain\n"
    "  --plain                 the same as --mark 0\n"
    "\n"
    "  --patch ADDRESS         set the patch bit, with the 16-byte patch region at\n"
    "                          ADDRESS (0 to 65535); its bytes become the saved\n"
    "                          patch bytes and stay in the payload as well\n"
    "\n"
    "Numbers are decimal or 0x hex.\n"
    "\n"
    "IMAGE is written to a new file beside it that then takes its place in one\n"
    "rename, so a failure never leaves a half-written IMAGE behind.\n"
    "Exit status: 0 when IMAGE was written, 1 on failure, 2 for usage errors.\n";

constexpr OptionSpec kRepackOptions[] = {
    {u"output", u'o', true},
    {u"force", 0, false},
};

constexpr OptionSpec kPackOptions[] = {
    {u"output", u'o', true},  {u"force", 0, false},      {u"seed", 0, true},
    {u"identity-table", 0, false}, {u"table-file", 0, true}, {u"mark", 0, true},
    {u"plain", 0, false},     {u"patch", 0, true},
};

bool ReadPayload(std::string_view command, const std::u16string& path,
                 std::vector<uint8_t>* payload) {
    bool tooLong = false;
    std::string reason;
    if (operations::ReadFileUpTo(path, trailer::kMaxPayload, payload, &tooLong, &reason))
        return true;
    ReportFailure(command, path,
                  tooLong ? "payload longer than 65,535 bytes, the most a packed image holds"
                          : reason);
    return false;
}

bool ReadManifest(const std::u16string& path, ImageParts* parts) {
    std::vector<uint8_t> bytes;
    bool tooLong = false;
    std::string reason;
    if (!operations::ReadFileUpTo(path, operations::kMaxManifestBytes, &bytes, &tooLong, &reason)) {
        ReportFailure("repack", path, tooLong ? "longer than 1 MiB: not a manifest" : reason);
        return false;
    }
    const std::string text(bytes.begin(), bytes.end());
    if (!operations::ParseManifest(text, parts, &reason)) {
        ReportFailure("repack", path, reason);
        return false;
    }
    return true;
}

// Encodes parts; a byte without an encoded form is blamed on the file it
// came from: the payload, or whatever gave the trailer and stored region.
bool Encode(std::string_view command, const ImageParts& parts, const std::u16string& payloadFile,
            const std::u16string& trailerFile, std::vector<uint8_t>* image) {
    EncodeError error;
    if (EncodeImage(parts, image, &error))
        return true;
    const bool fromTrailer = error.code == EncodeErrorCode::NoEncodedForm &&
                             error.source != EncodeSource::Payload;
    ReportFailure(command, fromTrailer ? trailerFile : payloadFile, DescribeEncodeError(error));
    return false;
}

// A number option, or a usage error naming it.
bool NumberOption(const ParsedArgs& parsed, std::u16string_view name, std::optional<int64_t>* value,
                  int* exitStatus) {
    const std::u16string* text = parsed.Value(name);
    if (text == nullptr)
        return true;
    *value = ParseInteger(*text);
    if (!*value) {
        *exitStatus = UsageError("pack", "--" + operations::ToUtf8(name) + " takes a number, not '" +
                                             operations::ToUtf8(*text) + "'");
        return false;
    }
    return true;
}

// The request from the command line, the table file read in.
bool RequestFromArgs(const ParsedArgs& parsed, operations::PackRequest* request, int* exitStatus) {
    if (!NumberOption(parsed, u"seed", &request->seed, exitStatus) ||
        !NumberOption(parsed, u"mark", &request->cipherMark, exitStatus) ||
        !NumberOption(parsed, u"patch", &request->patchAddress, exitStatus))
        return false;
    request->identityTable = parsed.Has(u"identity-table");
    request->plain = parsed.Has(u"plain");
    if (const std::u16string* tableFile = parsed.Value(u"table-file")) {
        std::vector<uint8_t> table;
        bool tooLong = false;
        std::string reason;
        if (!operations::ReadFileUpTo(*tableFile, 256, &table, &tooLong, &reason)) {
            // The read stops a byte past 256, so a longer file's size is unknown.
            ReportFailure("pack", *tableFile,
                          tooLong ? "table data longer than 256 bytes; a table is 256 bytes"
                                  : reason);
            *exitStatus = kExitFailure;
            return false;
        }
        request->table = std::move(table);  // a short one is refused below
    }
    return true;
}

}  // namespace

int RunRepack(std::span<const std::u16string> args) {
    int exitStatus = kExitOk;
    const auto parsed = ParseCommand("repack", args, kRepackOptions, kRepackHelp, &exitStatus);
    if (!parsed)
        return exitStatus;
    if (parsed->operands.size() != 1)
        return UsageError("repack", parsed->operands.empty() ? "no DIR given"
                                                             : "only one DIR per call");
    const std::u16string* output = parsed->Value(u"output");
    if (output == nullptr || output->empty())
        return UsageError("repack", "no IMAGE given (-o IMAGE)");
    const std::u16string& directory = parsed->operands.front();
    const std::u16string payloadPath = operations::InDirectory(directory, operations::kPayloadFile);
    const std::u16string manifestPath = operations::InDirectory(directory, operations::kManifestFile);

    ImageParts parts;
    std::vector<uint8_t> image;
    if (!ReadPayload("repack", payloadPath, &parts.payload) || !ReadManifest(manifestPath, &parts) ||
        !Encode("repack", parts, payloadPath, manifestPath, &image) ||
        !WriteOutputFile("repack", *output, image, parsed->Has(u"force")))
        return kExitFailure;
    Out(PackedImageSummary(image, *output));
    if (operations::NeedsLowestFormNote(parts))
        ReportWarning("repack", manifestPath, operations::kLowestFormNote);
    return kExitOk;
}

int RunPack(std::span<const std::u16string> args) {
    int exitStatus = kExitOk;
    const auto parsed = ParseCommand("pack", args, kPackOptions, kPackHelp, &exitStatus);
    if (!parsed)
        return exitStatus;
    if (parsed->operands.size() != 1)
        return UsageError("pack", parsed->operands.empty() ? "no PAYLOAD given"
                                                           : "only one PAYLOAD per call");
    const std::u16string* output = parsed->Value(u"output");
    if (output == nullptr || output->empty())
        return UsageError("pack", "no IMAGE given (-o IMAGE)");
    const std::u16string& payloadPath = parsed->operands.front();

    operations::PackRequest request;
    if (!RequestFromArgs(*parsed, &request, &exitStatus))
        return exitStatus;
    PackOptions options;
    operations::PackRequestError requestError;
    std::string reason;
    if (!operations::ResolvePackRequest(request, &options, &requestError, &reason)) {
        if (requestError != operations::PackRequestError::TableSize)
            return UsageError("pack", reason);
        ReportFailure("pack", *parsed->Value(u"table-file"), reason);
        return kExitFailure;
    }
    const std::u16string* tableFile = parsed->Value(u"table-file");

    std::vector<uint8_t> payload;
    ImageParts parts;
    EncodeError error;
    std::vector<uint8_t> image;
    if (!ReadPayload("pack", payloadPath, &payload))
        return kExitFailure;
    if (!BuildImageParts(payload, options, &parts, &error)) {
        ReportFailure("pack", payloadPath, DescribeEncodeError(error));
        return kExitFailure;
    }
    if (!Encode("pack", parts, payloadPath, tableFile ? *tableFile : payloadPath, &image) ||
        !WriteOutputFile("pack", *output, image, parsed->Has(u"force")))
        return kExitFailure;
    Out(PackedImageSummary(image, *output) + FieldRow("table", operations::DescribeTableChoice(options)));
    if (operations::NeedsLowestFormNote(parts))
        ReportWarning("pack", *tableFile, operations::kLowestFormNote);
    return kExitOk;
}

}  // namespace rvo::fwunpack
