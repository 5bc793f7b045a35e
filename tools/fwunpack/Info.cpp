// fwunpack info: what the trailer of each image says and what the decode
// computed from it.
#include <string>
#include <vector>

#include "operations/FileReading.h"
#include "operations/ImageInfo.h"
#include "operations/JsonLine.h"
#include "operations/NumberText.h"
#include "operations/TextConversion.h"
#include "tools/fwunpack/Args.h"
#include "tools/fwunpack/Commands.h"
#include "tools/fwunpack/Console.h"
#include "tools/fwunpack/FieldListing.h"
#include "tools/fwunpack/Report.h"

namespace rvo::fwunpack {
namespace {

constexpr char kHelp[] =
    "Usage: fwunpack info [--json] IMAGE...\n"
    "\n"
    "Shows what the trailer of each packed image holds and what decoding it\n"
    "computes: lengths, the cipher mark and whether the table applies, whether\n"
    "the table is a permutation, the flags and the patch bit, the patch and\n"
    "block addresses, the saved patch bytes, and the two CRC-16 values (the\n"
    "bytes before the patch block, and on through the block with the patch\n"
    "region restored). Without the patch bit the patch fields hold the\n"
    "decoder's defaults and both CRCs cover the whole payload.\n"
    "\n"
    "  --json   one JSON object per image and line\n"
    "\n"
    "A file that is not a packed image (under 1024 or over 66,559 bytes, or\n"
    "unreadable) is reported on standard error; the others are still shown.\n"
    "Exit status: 0 when every image was shown, 1 otherwise, 2 for usage errors.\n";

constexpr OptionSpec kOptions[] = {{u"json", 0, false}};

std::string JsonFacts(const std::u16string& file, const operations::ImageInfo& f) {
    const std::string patchBytes = operations::HexBytes(f.patchBytes.data(), f.patchBytes.size());
    return operations::JsonLine()
        .Literal("file", operations::JsonString(file))
        .Number("totalLength", f.totalLength)
        .Number("payloadLength", f.payloadLength)
        .Number("cipherMark", f.cipherMark)
        .Bool("substituted", f.substituted)
        .Bool("tableIsPermutation", f.TableIsPermutation())
        .Number("flags", f.flags)
        .Bool("patch", f.Patch())
        .Number("patchAddress", f.patchAddress)
        .Number("blockAddress", f.blockAddress)
        .Number("blockSize", f.blockSize)
        .Literal("patchBytes", operations::JsonString(std::u16string(patchBytes.begin(), patchBytes.end())))
        .Number("crcBeforeBlock", f.crcBeforeBlock)
        .Number("crcThroughBlock", f.crcThroughBlock)
        .Finish();
}

std::string TableText(const operations::ImageInfo& f) {
    if (f.TableIsPermutation())
        return "a permutation";
    return "not a permutation: 256 encoded values give " +
           operations::CountOf(f.distinctTableValues, "decoded value");
}

// Images after the first are set apart by an empty line.
std::string TextBlock(const std::u16string& file, const operations::ImageInfo& f, bool first) {
    const std::string unused = f.Patch() ? "" : " (unused: patch bit clear)";
    return std::string(first ? "" : "\n") + operations::ToUtf8(file) + "\n" +
           FieldRow("totalLength", operations::CountOf(f.totalLength, "byte")) +
           FieldRow("payloadLength", operations::CountOf(f.payloadLength, "byte")) +
           FieldRow("cipherMark", std::to_string(f.cipherMark) + " (" + operations::Hex(f.cipherMark, 4) + "): " +
                                 (f.substituted ? "the table applies"
                                                : "stored plain, the table does not apply")) +
           FieldRow("table", TableText(f)) +
           FieldRow("flags", operations::Hex(f.flags, 2) + ": patch bit " + (f.Patch() ? "set" : "clear")) +
           FieldRow("patchAddress", operations::Hex(f.patchAddress, 4) + unused) +
           FieldRow("blockAddress", operations::Hex(f.blockAddress, 4) + ", blockSize " + std::to_string(f.blockSize)) +
           FieldRow("patchBytes", operations::HexBytes(f.patchBytes.data(), f.patchBytes.size()) + unused) +
           FieldRow("crcBeforeBlock", operations::Hex(f.crcBeforeBlock, 4)) +
           FieldRow("crcThroughBlock", operations::Hex(f.crcThroughBlock, 4));
}

// Shows one image; false when it could not be read as one.
bool ShowImage(const std::u16string& file, bool json, bool first) {
    std::vector<uint8_t> image;
    std::string reason;
    if (!operations::ReadPackedImage(file, &image, &reason)) {
        ReportFailure("info", file, reason);
        return false;
    }
    const operations::ImageInfo facts = operations::Inspect(image);
    if (facts.substituted && !facts.TableIsPermutation())
        ReportWarning("info", file,
                      std::string("substitution table is ") + TableText(facts) +
                          ", so different stored bytes decode alike");
    if (json)
        Out(JsonFacts(file, facts));
    else
        Out(TextBlock(file, facts, first));
    return true;
}

}  // namespace

int RunInfo(std::span<const std::u16string> args) {
    int exitStatus = kExitOk;
    const auto parsed = ParseCommand("info", args, kOptions, kHelp, &exitStatus);
    if (!parsed)
        return exitStatus;
    if (parsed->operands.empty())
        return UsageError("info", "no IMAGE given");
    const bool json = parsed->Has(u"json");
    bool allShown = true;
    bool first = true;
    for (const std::u16string& file : parsed->operands) {
        if (ShowImage(file, json, first))
            first = false;
        else
            allShown = false;
    }
    return allShown ? kExitOk : kExitFailure;
}

}  // namespace rvo::fwunpack
