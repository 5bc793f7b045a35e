// fwunpack hex2bin: the library's Intel HEX to BIN conversion, with its own
// console text, followed by a summary of what it handed back.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "image/HexBinFile.h"
#include "operations/FileReading.h"
#include "operations/JsonLine.h"
#include "operations/NumberText.h"
#include "operations/TextConversion.h"
#include "platform/Platform.h"
#include "tools/fwunpack/Args.h"
#include "tools/fwunpack/Commands.h"
#include "tools/fwunpack/Console.h"
#include "tools/fwunpack/Report.h"
#include "tools/fwunpack/ReportedWrite.h"

namespace rvo::fwunpack {
namespace {

constexpr char kHelp[] =
    "Usage: fwunpack hex2bin SOURCE [OUTPUT] [--type N] [--tail HEXBYTES]\n"
    "                        [--size N] [--probe] [--json] [--force]\n"
    "\n"
    "Converts the Intel HEX file SOURCE to the BIN file OUTPUT, or reads the BIN\n"
    "file SOURCE, as the file type selects, and prints the result code, the\n"
    "CRC-16 and the extended linear address. The converter's own messages come\n"
    "first, as it prints them (with --json, inside the object).\n"
    "\n"
    "  --type N         file type (default 0):\n"
    "                     1, 4, 5  HEX to an image of 16384, 32768, 6144 bytes,\n"
    "                              zero-filled, ending in the tail's first 4 bytes;\n"
    "                              CRC-16 of the image\n"
    "                     2        HEX to an 0xFF-filled image, the first n bytes\n"
    "                              written (n = data bytes in the records)\n"
    "                     3        BIN source read whole; CRC-16 only\n"
    "                     6        BIN source of --size bytes; CRC-16 only\n"
    "                     other    HEX to an 0xFF-filled image, written whole\n"
    "  --tail HEXBYTES  head of the tail block, up to 256 bytes as hex digits\n"
    "  --size N         image size for type 6, 0 to 65535 (required there)\n"
    "  --probe          read only: no file written, no CRC; a HEX scan stops at\n"
    "                   the first extended linear address record\n"
    "  --json           standard output is one JSON object on one line, the\n"
    "                   converter's messages in it rather than before it:\n"
    "                   {\"result\": R, \"crc\": C, \"extendedAddress\": E,\n"
    "                   \"messages\": \"...\"}\n"
    "  --force          replace OUTPUT if it exists (read-only or not)\n"
    "\n"
    "OUTPUT is needed when converting a HEX type and refused otherwise. It is\n"
    "written to a new file beside it that then takes its place in one rename,\n"
    "so a failure never leaves a half-written OUTPUT behind; a replaced OUTPUT\n"
    "keeps its permissions. A symbolic link is replaced as a link, not followed;\n"
    "a directory, device, FIFO or socket is never replaced, nor the SOURCE\n"
    "itself. A BIN SOURCE must be a regular file of at most 2,147,483,647 bytes.\n"
    "Paths hold at most 255 UTF-16 units.\n"
    "When OUTPUT cannot be written the result shown is -1 (BIN file not written).\n"
    "Exit status: 0 when the result is 0, 1 otherwise, 2 for usage errors.\n";

constexpr OptionSpec kOptions[] = {
    {u"type", 0, true}, {u"tail", 0, true}, {u"size", 0, true},
    {u"probe", 0, false}, {u"json", 0, false}, {u"force", 0, false},
};

constexpr int32_t kBinWhole = 3;
constexpr int32_t kBinSized = 6;

struct Request {
    std::u16string source;
    std::u16string output;  // empty: none
    int32_t fileType = 0;
    std::vector<uint8_t> tail;
    bool hasTail = false;
    uint16_t imageSize = 0;
    bool probe = false;
    bool json = false;
    bool force = false;
    bool writes = false;  // a converting call of a HEX type: OUTPUT is written
};

bool IsBinType(int32_t type) { return type == kBinWhole || type == kBinSized; }

// Fills request from the command line; an empty result means success,
// anything else is the usage error to show.
std::string ReadRequest(const ParsedArgs& parsed, Request* request) {
    if (parsed.operands.empty() || parsed.operands.size() > 2)
        return parsed.operands.empty() ? "no SOURCE given" : ExtraOperand(parsed.operands[2]);
    request->source = parsed.operands[0];
    if (parsed.operands.size() == 2)
        request->output = parsed.operands[1];
    if (const std::u16string* type = parsed.Value(u"type")) {
        const auto value = ParseInteger(*type);
        if (!value || *value < INT32_MIN || *value > INT32_MAX)
            return "--type needs a 32-bit integer";
        request->fileType = static_cast<int32_t>(*value);
    }
    if (const std::u16string* tail = parsed.Value(u"tail")) {
        auto bytes = ParseHexBytes(*tail);
        if (!bytes || bytes->empty() || bytes->size() > HexBinFile::kTailBlockBytes)
            return "--tail needs 1 to 256 bytes as pairs of hex digits";
        request->tail = std::move(*bytes);
        request->hasTail = true;
    }
    if (const std::u16string* size = parsed.Value(u"size")) {
        const auto value = ParseInteger(*size);
        if (!value || *value < 0 || *value > 0xFFFF)
            return "--size needs a number from 0 to 65535";
        if (request->fileType != kBinSized)
            return "--size applies to --type 6 only";
        request->imageSize = static_cast<uint16_t>(*value);
    } else if (request->fileType == kBinSized) {
        return "--type 6 needs --size N";
    }
    request->probe = parsed.Has(u"probe");
    request->json = parsed.Has(u"json");
    request->force = parsed.Has(u"force");
    request->writes = !request->probe && !IsBinType(request->fileType);
    if (request->writes && request->output.empty())
        return "no OUTPUT given: converting a HEX type writes a BIN file";
    if (!request->writes && !request->output.empty())
        return request->probe ? "a probe writes no OUTPUT" : "BIN types write no OUTPUT";
    return {};
}

// The path checks that the library's 256-unit buffers need; false after
// reporting the path that does not fit.
bool PathsFit(const Request& request) {
    for (const std::u16string* path : {&request.source, &request.output}) {
        if (path->size() > operations::kMaxLibraryPathUnits) {
            ReportFailure("hex2bin", *path, "path longer than 255 UTF-16 units");
            return false;
        }
    }
    return true;
}

struct Outcome {
    int32_t result = 0;
    int32_t crc = 0;
    uint32_t extendedAddress = 0;
    std::string writeError;  // why the BIN file could not be written (result -1)
};

// The converter's console text: printed as it comes, or kept for the JSON
// summary, so that standard output holds one JSON object and nothing else.
// Either way the tool writes it, and a failed write counts as its own.
struct ConverterText {
    bool keep = false;
    std::u16string kept;
};

bool TakeConverterText(void* context, const char16_t* text, std::size_t length) {
    auto* converterText = static_cast<ConverterText*>(context);
    if (converterText->keep) {
        converterText->kept.append(text, length);
        return true;
    }
    return Out(operations::ToUtf8(std::u16string_view(text, length)));
}

// The conversion, writing the BIN file (when it writes one) to outputPath.
Outcome Convert(const Request& request, const std::u16string& outputPath, ConverterText* text) {
    HexBinFile record;
    record.SetFileType(request.fileType, request.hasTail ? request.tail.data() : nullptr,
                       static_cast<uint32_t>(request.tail.size()));
    if (request.fileType == kBinSized)
        record.SetImageSize(request.imageSize);
    if (!outputPath.empty()) {
        // The record copies a full buffer of 256 units, not just the string.
        char16_t fileName[HexBinFile::kPathUnits] = {};
        outputPath.copy(fileName, std::min<std::size_t>(outputPath.size(), HexBinFile::kPathUnits - 1));
        record.SetFileName(fileName);
    }
    const platform::ConsoleSink sink = {TakeConverterText, text};
    const platform::ConsoleSink* previous = platform::SetConsoleSink(&sink);
    Outcome outcome;
    outcome.result = record.HexToBin(request.probe ? 0 : 1, request.source.c_str(), &outcome.crc);
    if (outcome.result == -1)
        outcome.writeError = platform::ErrorText(platform::LastErrorCode());
    platform::SetConsoleSink(previous);
    record.GetExtendedAddress(&outcome.extendedAddress);
    return outcome;
}

// The refusals that come before any work: OUTPUT as the SOURCE, and what
// WriteOutputFile refuses. False after reporting.
bool OutputAllowed(const Request& request) {
    if (!request.writes)
        return true;
    if (platform::SameFile(request.source.c_str(), request.output.c_str())) {
        ReportFailure("hex2bin", request.output, "is the SOURCE itself; it is never replaced");
        return false;
    }
    return CheckOutputFile("hex2bin", request.output, request.force);
}

// The converter writes OUTPUT itself, through the library's own output path
// (nothing lost on failure, permissions kept). Used when a staging path
// beside OUTPUT would not fit the converter's 255 units: the refusal of an
// existing OUTPUT is then the check made before, not the rename. --force
// clears read-only first, and gives it back when the conversion fails.
bool ConvertDirectly(const Request& request, ConverterText* text, Outcome* outcome) {
    const uint32_t attributes = platform::GetAttributes(request.output.c_str());
    const bool readOnly = attributes != platform::kInvalidAttributes &&
                          (attributes & platform::kAttributeReadOnly) != 0;
    if (readOnly)
        platform::SetAttributes(request.output.c_str(), attributes & ~platform::kAttributeReadOnly);
    *outcome = Convert(request, request.output, text);
    if (readOnly && outcome->result != 0)
        platform::SetAttributes(request.output.c_str(), attributes);
    return true;
}

// Converts into a staging file beside OUTPUT that then takes its place; a
// conversion that writes nothing (an extended segment address record) leaves
// OUTPUT alone. False when the result could not be put in place.
bool ConvertToOutput(const Request& request, ConverterText* text, Outcome* outcome) {
    if (!request.writes) {
        *outcome = Convert(request, {}, text);
        return true;
    }
    bool stagingTooLong = false;
    const bool placed = WriteOutputFile("hex2bin", request.output, request.force,
                                        [&](const std::u16string& stagingPath) {
                                            if (stagingPath.size() > operations::kMaxLibraryPathUnits) {
                                                stagingTooLong = true;
                                                return false;
                                            }
                                            // The converter makes the file itself, in its own one way.
                                            platform::RemoveFile(stagingPath.c_str());
                                            *outcome = Convert(request, stagingPath, text);
                                            return outcome->result == 0;
                                        });
    return stagingTooLong ? ConvertDirectly(request, text, outcome) : placed;
}

// Why the converter could not open the source, asked of the system again:
// the converter's own console text may have changed the last error since.
std::string SourceReason(const Request& request) {
    const bool binSource = IsBinType(request.fileType);
    std::FILE* source = platform::OpenFile(request.source.c_str(), binSource ? "rb" : "r");
    if (source == nullptr)
        return platform::ErrorText(platform::LastErrorCode());
    std::fclose(source);
    return "it opens now";
}

void ReportResult(const Request& request, const Outcome& outcome) {
    switch (outcome.result) {
    case 0: return;
    case 1:
        ReportFailure("hex2bin", request.source, "cannot open it: " + SourceReason(request) + " (result 1)");
        return;
    case 2:
        ReportFailure("hex2bin", request.source, "holds fewer bytes than the image size (result 2)");
        return;
    case 3:
        ReportFailure("hex2bin", request.source,
                      "a data record lies beyond the end of the image (result 3)");
        return;
    case -1:
        if (!request.writes)
            ReportFailure("hex2bin", request.source,
                          "cannot be read whole: not a regular file, or longer than any image "
                          "(2,147,483,647 bytes) (result -1)");
        else
            ReportFailure("hex2bin", request.output,
                          "cannot write it: " + outcome.writeError + " (result -1); nothing was changed");
        return;
    default:
        ReportFailure("hex2bin", request.source,
                      std::string("conversion failed (result ") + std::to_string(outcome.result) + ")");
    }
}

std::string JsonSummary(const Outcome& o, const std::u16string& messages) {
    return operations::JsonLine()
        .Number("result", o.result)
        .Number("crc", o.crc)
        .Number("extendedAddress", o.extendedAddress)
        .Literal("messages", operations::JsonString(messages))
        .Finish();
}

std::string TextSummary(const Outcome& o) {
    std::string text = "result ";
    text += std::to_string(o.result);
    text += "\ncrc " + operations::Hex(static_cast<uint32_t>(o.crc), 4);
    text += "\nextendedAddress " + operations::Hex(o.extendedAddress, 8);
    return text + "\n";
}

}  // namespace

int RunHexToBin(std::span<const std::u16string> args) {
    int exitStatus = kExitOk;
    const auto parsed = ParseCommand("hex2bin", args, kOptions, kHelp, &exitStatus);
    if (!parsed)
        return exitStatus;
    Request request;
    const std::string error = ReadRequest(*parsed, &request);
    if (!error.empty())
        return UsageError("hex2bin", error);
    if (!PathsFit(request) || !OutputAllowed(request))
        return kExitFailure;
    ConverterText text;
    text.keep = request.json;
    Outcome outcome;
    const bool placed = ConvertToOutput(request, &text, &outcome);
    const bool converterFailed = outcome.result != 0;
    if (!placed && !converterFailed) {
        // OUTPUT was not written (reported already): the summary says so
        // with the converter's own code for a BIN file not written, so no
        // reader of the summary takes it for a success.
        outcome.result = -1;
        outcome.crc = 0;
    }
    if (request.json) {
        Out(JsonSummary(outcome, text.kept));
    } else {
        // The converter's messages end without a line end; the summary
        // starts on a line of its own.
        Out("\n");
        Out(TextSummary(outcome));
    }
    if (converterFailed)
        ReportResult(request, outcome);
    return outcome.result == 0 ? kExitOk : kExitFailure;
}

}  // namespace rvo::fwunpack
