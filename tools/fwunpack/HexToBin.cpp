// fwunpack hex2bin: the library's Intel HEX to BIN conversion, with its own
// console text, followed by a summary of what it handed back.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "image/HexBinFile.h"
#include "operations/HexConversion.h"
#include "operations/JsonLine.h"
#include "operations/NumberText.h"
#include "operations/OutputFile.h"
#include "operations/TextConversion.h"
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
    "                   \"messages\": \"...\", \"file\": SOURCE, \"output\": OUTPUT\n"
    "                   or null, and on failure \"error\": TEXT}\n"
    "  --force          replace OUTPUT if it exists (read-only or not)\n"
    "\n"
    "OUTPUT is needed when converting a HEX type and refused otherwise. It is\n"
    "written to a new file beside it that then takes its place in one rename,\n"
    "so a failure never leaves a half-written OUTPUT behind; a replaced OUTPUT\n"
    "keeps its permissions. A symbolic link is written through: the file it\n"
    "names is replaced and the link stays. A directory, device, FIFO or socket,\n"
    "a link to one or to nothing, and the SOURCE itself are refused. A BIN\n"
    "SOURCE must be a regular file of at most 2,147,483,647 bytes. Paths hold\n"
    "at most 255 UTF-16 units.\n"
    "When OUTPUT cannot be written the result shown is -1 (BIN file not written).\n"
    "Exit status: 0 when the result is 0, 1 otherwise, 2 for usage errors.\n";

// ReadRequest and RunHexToBin look these up by name. The first three carry a value, the others are
// plain switches.
constexpr OptionSpec kOptions[] = {
    {u"type", 0, true}, {u"tail", 0, true}, {u"size", 0, true},
    {u"probe", 0, false}, {u"json", 0, false}, {u"force", 0, false},
};

// The request's parts as the command line names them.
constexpr operations::HexRequestNames kNames{"SOURCE", "OUTPUT", "--tail", "--size", "--type 6", "--size N"};

// Fills request from the command line; an empty result means success,
// anything else is the usage error to show.
std::string ReadRequest(const ParsedArgs& parsed, operations::HexRequest* request) {
    // One or two operands are taken; with more, the third is the one the message names.
    if (parsed.operands.empty() || parsed.operands.size() > 2)
        return parsed.operands.empty() ? "no SOURCE given" : ExtraOperand(parsed.operands[2]);
    request->source = parsed.operands[0];
    // An empty OUTPUT counts as none, so request->output stays unset and the request is judged as
    // one without an output.
    if (parsed.operands.size() == 2 && !parsed.operands[1].empty())
        request->output = parsed.operands[1];
    if (const std::u16string* type = parsed.Value(u"type")) {
        const auto value = ParseInteger(*type);
        // Tested before the cast, which would otherwise change a larger number into another type.
        // Negative types pass: -1 is accepted, 2147483648 is not.
        if (!value || *value < INT32_MIN || *value > INT32_MAX)
            return "--type needs a 32-bit integer";
        request->fileType = static_cast<int32_t>(*value);
    }
    if (const std::u16string* tail = parsed.Value(u"tail")) {
        auto bytes = ParseHexBytes(*tail);
        // Three cases share one message: text that is not pairs of hex digits, no bytes at all,
        // and more than the tail block holds.
        if (!bytes || bytes->empty() || bytes->size() > HexBinFile::kTailBlockBytes)
            return "--tail needs 1 to 256 bytes as pairs of hex digits";
        request->tail = std::move(*bytes);
    }
    if (const std::u16string* size = parsed.Value(u"size")) {
        request->imageSize = ParseInteger(*size);
        // Catches just what is no number. The range is not tested at this point; the value goes on
        // to CheckHexRequest with the rest of the request.
        if (!request->imageSize)
            return "--size needs a number from 0 to 65535";
    }
    request->probe = parsed.Has(u"probe");
    request->force = parsed.Has(u"force");
    // Comes last because it looks at the request as a whole, so every part has to be filled in
    // first. kNames gives its messages the words of the command line, and empty words mean there
    // is nothing to object to.
    return operations::CheckHexRequest(*request, kNames).words;
}

void Report(const operations::Failure& failure) { ReportWriteFailure("hex2bin", failure); }

// The summary's fields, the converter's messages, the file names and, when
// something failed, what the message on standard error says.
std::string JsonSummary(const operations::HexRequest& request, const operations::HexOutcome& o) {
    operations::JsonLine line;
    // A conversion that did not run is shown as result -1 with crc and address 0, whatever the
    // outcome's fields hold. JsonString has already turned the messages into a JSON string, so
    // they go in as a literal.
    line.Number("result", o.ran ? o.result : -1)
        .Number("crc", o.ran ? o.crc : 0)
        .Number("extendedAddress", o.ran ? o.extendedAddress : 0)
        .Literal("messages", operations::JsonString(o.consoleText))
        .String("file", request.source);
    // The key is present either way, null when no output was asked for, so a reader need not test
    // for it.
    if (request.output)
        line.String("output", *request.output);
    else
        line.Null("output");
    // "error" is there just when something failed: the file, a colon and the reason.
    if (o.failure)
        line.String("error", operations::ToUtf8(o.failure.file) + ": " + o.failure.words);
    return line.Finish();
}

// Shows the outcome's fields directly, without JsonSummary's test of ran, so it must be called
// after a conversion that ran. RunHexToBin returns earlier otherwise.
std::string TextSummary(const operations::HexOutcome& o) {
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
    operations::HexRequest request;
    const std::string error = ReadRequest(*parsed, &request);
    if (!error.empty())
        return UsageError("hex2bin", error);
    // The converter reads and writes its files by name; the standard streams
    // have none.
    if (request.source == u"-")
        return UsageError("hex2bin", "SOURCE - (standard input) is not taken: the converter reads a file");
    if (request.output && *request.output == u"-")
        return UsageError("hex2bin", "OUTPUT - (standard output) is not taken: the converter writes a file");
    // Asked before the conversion because OUTPUT is replaced by renaming a new file into its
    // place, and the new file no longer shares the old one's links. Without --force an existing
    // OUTPUT is not replaced, so there is nothing to ask.
    const bool otherLinks = request.output && request.force && operations::HasOtherLinks(*request.output);
    const operations::HexOutcome outcome = operations::ConvertHex(request, kNames);
    const bool json = parsed->Has(u"json");
    // The converter gave no result, so there are no messages or summary to print as text. With
    // --json the object is still printed, to keep standard output to its form.
    if (!outcome.ran) {
        Report(outcome.failure);
        if (json)
            Out(JsonSummary(request, outcome));
        return kExitFailure;
    }
    // With --json the messages go inside the object; printed here they would break it.
    if (!json)
        Out(operations::ToUtf8(outcome.consoleText));
    // A failure to place OUTPUT is reported ahead of the summary, any other after it. The two
    // conditions exclude each other, so a failure is reported once.
    if (outcome.outputNotPlaced)
        Report(outcome.failure);
    if (json) {
        Out(JsonSummary(request, outcome));
    } else {
        // The converter's messages end without a line end; the summary
        // starts on a line of its own.
        Out("\n");
        Out(TextSummary(outcome));
    }
    if (outcome.failure && !outcome.outputNotPlaced)
        Report(outcome.failure);
    // Said just after a result of 0, when OUTPUT was in fact replaced and the other links still
    // hold the old contents. otherLinks is true only if request.output is set, which makes the
    // dereference valid.
    if (outcome.result == 0 && otherLinks)
        NoteOtherLinks("hex2bin", *request.output);
    // The status follows the result code alone; the converter's codes are not passed on, as each
    // nonzero one becomes kExitFailure.
    return outcome.result == 0 ? kExitOk : kExitFailure;
}

}  // namespace rvo::fwunpack
