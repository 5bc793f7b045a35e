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
#include "tools/fwunpack/JsonReport.h"
#include "tools/fwunpack/Report.h"
#include "tools/fwunpack/NamedInput.h"

namespace rvo::fwunpack {
namespace {

using operations::CountOf;
using operations::Hex;
using operations::HexBytes;
using operations::ImageInfo;
using operations::Inspect;
using operations::JsonLine;
using operations::PatchPlace;
using operations::PatchPlaceProblem;
using operations::ToUtf8;

// The two size bounds belong together: 1024 bytes come on top of a payload, so the smallest image
// has an empty one and the largest is 1024 + 65,535 = 66,559 bytes.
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
    "  --json   one JSON object per image and line (below)\n"
    "\n"
    "JSON, one object per IMAGE and line, in the order given:\n"
    "  {\"file\": IMAGE, \"totalLength\": N, \"payloadLength\": N, \"cipherMark\": N,\n"
    "   \"substituted\": BOOL, \"tableIsPermutation\": BOOL, \"flags\": N,\n"
    "   \"patch\": BOOL, \"patchAddress\": N, \"blockAddress\": N, \"blockSize\": N,\n"
    "   \"patchBytes\": HEX, \"crcBeforeBlock\": N, \"crcThroughBlock\": N,\n"
    "   \"patchRegionInPayload\": BOOL (null without the patch bit),\n"
    "   \"warnings\": [TEXT, ...]}\n"
    "  or, for a file that is not shown: {\"file\": IMAGE, \"error\": TEXT}\n"
    "\n"
    "A file that is not a packed image (under 1024 or over 66,559 bytes, or\n"
    "unreadable) is reported on standard error; the others are still shown. A\n"
    "patch region that does not lie wholly inside the payload, and a table that\n"
    "maps two encoded values to one, are warned of.\n"
    "Exit status: 0 when every image was shown, 1 otherwise, 2 for usage errors.\n";

// An entry holds the long name, the short letter (0 for none) and whether the option takes a
// value.
constexpr OptionSpec kOptions[] = {{u"json", 0, false}};

// Emits the fields in the order the help text gives. AddFacts hands back the same line it was
// given, which is why the chain can go on from its result, and Finish closes the object with a
// line end, so the caller adds none.
std::string JsonFacts(const std::u16string& file, const ImageInfo& f,
                      const std::vector<std::string>& warnings) {
    JsonLine line;
    line.String("file", file);
    return AddFacts(line, f).Strings("warnings", warnings).Finish();
}

// Serves both the "table" row and the warning in ShowImage, so the wording has to read well after
// "substitution table is ".
std::string TableText(const ImageInfo& f) {
    if (f.TableIsPermutation())
        return "a permutation";
    // If two of the 256 entries hold the same value and the others differ, distinctTableValues is
    // 255, and one byte value can never come out of the decode.
    return "not a permutation: 256 encoded values give " +
           CountOf(f.distinctTableValues, "decoded value");
}

// Images after the first are set apart by an empty line.
std::string TextBlock(const std::u16string& file, const ImageInfo& f, bool first) {
    // Without the patch bit the address and the saved bytes are the decoder's defaults; the mark
    // keeps them from being read as data of the image.
    const std::string unused = f.Patch() ? "" : " (unused: patch bit clear)";
    std::string place;
    // With a payload of 100 bytes and a patch address of 90, the 16-byte region ends at 106, and
    // 100 - 90 = 10 bytes are restored. The subtraction belongs to this case alone: for a region
    // past the end it would not give a byte count.
    if (f.Patch() && f.Place() == PatchPlace::PartlyOutside)
        place = " (runs past the payload's end: restores " +
                CountOf(f.payloadLength - f.patchAddress, "byte") + ")";
    else if (f.Patch() && f.Place() == PatchPlace::Outside)
        place = " (past the payload's end: restores nothing)";
    // The std::string around the separator is needed, since two plain character pointers cannot be
    // added.
    return std::string(first ? "" : "\n") + ToUtf8(file) + "\n" +
           FieldRow("totalLength", CountOf(f.totalLength, "byte")) +
           FieldRow("payloadLength", CountOf(f.payloadLength, "byte")) +
           FieldRow("cipherMark", std::to_string(f.cipherMark) + " (" + Hex(f.cipherMark, 4) + "): " +
                                 (f.substituted ? "the table applies"
                                                : "stored plain, the table does not apply")) +
           FieldRow("table", TableText(f)) +
           FieldRow("flags", Hex(f.flags, 2) + ": patch bit " + (f.Patch() ? "set" : "clear")) +
           FieldRow("patchAddress", Hex(f.patchAddress, 4) + unused + place) +
           FieldRow("blockAddress", Hex(f.blockAddress, 4) + ", blockSize " + std::to_string(f.blockSize)) +
           FieldRow("patchBytes", HexBytes(f.patchBytes.data(), f.patchBytes.size()) + unused) +
           FieldRow("crcBeforeBlock", Hex(f.crcBeforeBlock, 4)) +
           FieldRow("crcThroughBlock", Hex(f.crcThroughBlock, 4));
}

// Shows one image; false when it could not be read as one.
// With --json a file that is not shown gets a line of its own:
// {"file": FILE, "error": REASON}.
bool ShowImage(const std::u16string& file, bool json, bool first) {
    std::vector<uint8_t> image;
    std::string reason;
    // A failed read is reported on standard error and, with --json, also gets its object on
    // standard output, so a reader of the JSON still finds one line for each IMAGE.
    if (!ReadNamedImage(file, &image, &reason)) {
        ReportFailure("info", file, reason);
        if (json)
            Out(JsonLine().String("file", file).String("error", reason).Finish());
        return false;
    }
    const ImageInfo facts = Inspect(image);
    // Has to exist before the warnings below, because ReportWarning is what fills it and JsonFacts
    // reads it afterwards. Being local to the call, it is made anew for each image, and one
    // image's warnings are not listed under another.
    const ReportRecorder recorder;
    // A table that is not applied cannot make two stored bytes decode alike, so an image stored
    // plain gets no warning even when its table repeats values.
    if (facts.substituted && !facts.TableIsPermutation())
        ReportWarning("info", file,
                      std::string("substitution table is ") + TableText(facts) +
                          ", so different stored bytes decode alike");
    // Covers both a region that is cut off by the payload's end and one wholly past it. Neither
    // stops the image from being shown or changes the exit status.
    if (facts.Patch() && facts.Place() != PatchPlace::Inside)
        ReportWarning("info", file, PatchPlaceProblem(facts.patchAddress, facts.payloadLength));
    if (json)
        Out(JsonFacts(file, facts, recorder.warnings));
    else
        Out(TextBlock(file, facts, first));
    return true;
}

}  // namespace

// Checks the whole command line first and then shows the images one by one. A file that fails does
// not stop the loop; it only turns the final status into a failure.
int RunInfo(std::span<const std::u16string> args) {
    int exitStatus = kExitOk;
    // No result means the command is over, and exitStatus then holds the status to end with.
    const auto parsed = ParseCommand("info", args, kOptions, kHelp, &exitStatus);
    if (!parsed)
        return exitStatus;
    if (parsed->operands.empty())
        return UsageError("info", "no IMAGE given");
    // Comes before the loop so that a command line naming "-" twice is refused before any image is
    // read or printed.
    if (const int refused = RefuseStandardInputTwice("info", parsed->operands))
        return refused;
    const bool json = parsed->Has(u"json");
    bool allShown = true;
    bool first = true;
    for (const std::u16string& file : parsed->operands) {
        // first is cleared by an image that was shown, not by the first one tried. With a bad file
        // followed by a good one, the good one's block still starts without an empty line, as
        // nothing stands above it on standard output.
        if (ShowImage(file, json, first))
            first = false;
        else
            allShown = false;
    }
    return allShown ? kExitOk : kExitFailure;
}

}  // namespace rvo::fwunpack
