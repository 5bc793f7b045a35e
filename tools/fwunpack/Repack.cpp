// fwunpack repack and pack: packed images made from an unpacked directory or
// from a plain payload.
#include <string>
#include <vector>

#include "operations/FileReading.h"
#include "operations/ImageInfo.h"
#include "operations/JsonLine.h"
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
#include "tools/fwunpack/JsonReport.h"
#include "tools/fwunpack/Report.h"
#include "tools/fwunpack/ReportedWrite.h"
#include "tools/fwunpack/NamedInput.h"

namespace rvo::fwunpack {
namespace {

using operations::DescribeTableChoice;
using operations::Hex;
using operations::ImageInfo;
using operations::InDirectory;
using operations::Inspect;
using operations::JsonLine;
using operations::kManifestFile;
using operations::kManifestHelp;
using operations::kMaxManifestBytes;
using operations::kPayloadFile;
using operations::kLowestFormNote;
using operations::NeedsLowestFormNote;
using operations::PackRequest;
using operations::PackRequestError;
using operations::ParseManifest;
using operations::PatchPlace;
using operations::PatchPlaceOf;
using operations::PatchPlaceProblem;
using operations::ReadFileUpTo;
using operations::ResolvePackRequest;
using operations::TableLacks;
using operations::ToUtf8;

// The help is held in two parts because the manifest's own description, kManifestHelp, goes
// between them.
constexpr char kRepackHelpHead[] =
    "Usage: fwunpack repack DIR -o IMAGE [--force] [--json]\n"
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
    "  --json              standard output is one JSON object (below)\n"
    "\n"
    "A patch region that does not lie wholly inside payload.bin is kept as the\n"
    "manifest says, so that an image comes back as it was, with a warning: the\n"
    "decode restores only the part inside.\n"
    "\n";

constexpr char kRepackHelpTail[] =
    "\n"
    "JSON: {\"file\": DIR, \"payloadFile\": PATH, \"manifestFile\": PATH,\n"
    "\"output\": IMAGE, the fields of 'fwunpack info --json' (totalLength to\n"
    "patchRegionInPayload), \"status\": \"ok\", \"warnings\": [TEXT, ...]}; on\n"
    "failure \"status\": \"failed\" and \"error\": TEXT, without the image's fields.\n"
    "\n"
    "IMAGE is written to a new file beside it that then takes its place in one\n"
    "rename, so a failure never leaves a half-written IMAGE behind.\n"
    "Exit status: 0 when IMAGE was written, 1 on failure, 2 for usage errors.\n";

// Joined on the first call and kept in a static, so the reference handed out stays valid until the
// program ends.
const std::string& RepackHelp() {
    static const std::string help = std::string(kRepackHelpHead) + kManifestHelp + kRepackHelpTail;
    return help;
}

constexpr char kPackHelp[] =
    "Usage: fwunpack pack PAYLOAD -o IMAGE [--force] [TABLE] [MARK] [--patch ADDRESS]\n"
    "                     [--json]\n"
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
    "                          ADDRESS; its bytes become the saved patch bytes and\n"
    "                          stay in the payload as well. The region must lie\n"
    "                          inside PAYLOAD: ADDRESS is 0 to its length less 16\n"
    "  --json                  standard output is one JSON object (below)\n"
    "\n"
    "Numbers are decimal or 0x hex. With a mark of 258 or less the table is\n"
    "stored in the trailer but not applied, and the summary says so.\n"
    "\n"
    "JSON: {\"file\": PAYLOAD, \"output\": IMAGE, \"table\": \"random\", \"identity\"\n"
    "or \"given\", \"seed\": N (the seed drawn or given; null for another table),\n"
    "the fields of 'fwunpack info --json' (totalLength to patchRegionInPayload),\n"
    "\"status\": \"ok\", \"warnings\": [TEXT, ...]}; on failure \"status\": \"failed\"\n"
    "and \"error\": TEXT, without the fields not known by then.\n"
    "\n"
    "IMAGE is written to a new file beside it that then takes its place in one\n"
    "rename, so a failure never leaves a half-written IMAGE behind.\n"
    "Exit status: 0 when IMAGE was written, 1 on failure, 2 for usage errors.\n";

// Only the output takes a value, and only it has a short letter. The names here must match those
// that RunRepack asks for through Has and Value.
constexpr OptionSpec kRepackOptions[] = {
    {u"output", u'o', true},
    {u"force", 0, false},
    {u"json", 0, false},
};

// Options that exclude one another, such as --seed and --identity-table, are listed without any
// link between them; they are passed on together and ResolvePackRequest judges the request.
constexpr OptionSpec kPackOptions[] = {
    {u"output", u'o', true},  {u"force", 0, false},      {u"seed", 0, true},
    {u"identity-table", 0, false}, {u"table-file", 0, true}, {u"mark", 0, true},
    {u"plain", 0, false},     {u"patch", 0, true},       {u"json", 0, false},
};

// Shared by repack and pack, hence the command name for the report. Through ReadNamedUpTo the path
// "-" reads the payload from standard input.
bool ReadPayload(std::string_view command, const std::u16string& path,
                 std::vector<uint8_t>* payload) {
    bool tooLong = false;
    std::string reason;
    if (ReadNamedUpTo(path, trailer::kMaxPayload, payload, &tooLong, &reason))
        return true;
    // reason is used only when the length was not the trouble, as the message for a file that is
    // too long is worded here.
    ReportFailure(command, path,
                  tooLong ? "payload longer than 65,535 bytes, the most a packed image holds"
                          : reason);
    return false;
}

// In Repack, parts already holds the payload when it gets here; the manifest supplies the rest.
bool ReadManifest(const std::u16string& path, ImageParts* parts) {
    std::vector<uint8_t> bytes;
    bool tooLong = false;
    std::string reason;
    // The limit is 1 << 20 = 1,048,576 bytes, so a large file named by mistake is refused without
    // being read whole.
    if (!ReadFileUpTo(path, kMaxManifestBytes, &bytes, &tooLong, &reason)) {
        ReportFailure("repack", path, tooLong ? "longer than 1 MiB: not a manifest" : reason);
        return false;
    }
    // The parser takes text, so the bytes are copied into a string as they are, without any
    // conversion.
    const std::string text(bytes.begin(), bytes.end());
    if (!ParseManifest(text, parts, &reason)) {
        ReportFailure("repack", path, reason);
        return false;
    }
    return true;
}

// Encodes parts. A byte without an encoded form is blamed on what lacks it:
// a table that is not a permutation (tableFile, where tableName names it
// there), or else the file the byte came from, the payload or whatever gave
// the trailer and stored region.
struct EncodeSources {
    // Named when a payload byte has no encoded form, and for any other encode error that is not
    // about a missing form.
    std::u16string payloadFile;
    // Named when the byte came from somewhere other than the payload and the table lacks nothing.
    std::u16string trailerFile;
    // Named when the table itself is at fault, which is checked before the other two.
    std::u16string tableFile;
    std::string tableName;  // "field \"table\" is " in a manifest; empty for a table file
};

// The sources only decide which file a failure is reported against; they have no part in the
// encoding.
bool Encode(std::string_view command, const ImageParts& parts, const EncodeSources& sources,
            std::vector<uint8_t>* image) {
    EncodeError error;
    if (EncodeImage(parts, image, &error))
        return true;
    // The table is looked into only for a byte without an encoded form, since no other error can
    // be blamed on it. An empty lacks then means that the table is not at fault.
    const bool noForm = error.code == EncodeErrorCode::NoEncodedForm;
    const std::string lacks = noForm ? TableLacks(parts.Table()) : std::string();
    // The message is put together as tableName, what the table lacks, ", so " and the encode
    // error, which is why tableName ends in "is " for a manifest.
    if (!lacks.empty()) {
        ReportFailure(command, sources.tableFile,
                      sources.tableName + lacks + ", so " + DescribeEncodeError(error));
        return false;
    }
    const bool fromTrailer = noForm && error.source != EncodeSource::Payload;
    ReportFailure(command, fromTrailer ? sources.trailerFile : sources.payloadFile, DescribeEncodeError(error));
    return false;
}

// A number option, or a usage error naming it.
bool NumberOption(const ParsedArgs& parsed, std::u16string_view name, std::optional<int64_t>* value,
                  int* exitStatus) {
    // An option that was not given leaves *value alone, so an empty optional in the request means
    // "not given" and differs from a 0 that the user typed.
    const std::u16string* text = parsed.Value(name);
    if (text == nullptr)
        return true;
    *value = ParseInteger(*text);
    // Only text that is no number is refused here. No range is checked, so "--mark 70000" gets
    // past this point and goes into the request as 70000.
    if (!*value) {
        *exitStatus = UsageError("pack", "--" + ToUtf8(name) + " takes a number, not '" +
                                             ToUtf8(*text) + "'");
        return false;
    }
    return true;
}

// The request from the command line, the table file read in.
bool RequestFromArgs(const ParsedArgs& parsed, PackRequest* request, int* exitStatus) {
    // The chain stops at the first bad option, so one usage error is reported even when several
    // numbers are wrong.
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
        // The table may come from standard input too, which is why RunPack checks beforehand that
        // PAYLOAD and FILE are not both "-". A file that cannot be read ends with status 1, not 2,
        // as the command line itself was well formed.
        if (!ReadNamedUpTo(*tableFile, 256, &table, &tooLong, &reason)) {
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

// What repack made, and from where.
bool Repack(const std::u16string& directory, const std::u16string& output, bool force, bool json,
            JsonLine* fields) {
    const std::u16string payloadPath = InDirectory(directory, kPayloadFile);
    const std::u16string manifestPath = InDirectory(directory, kManifestFile);
    ImageParts parts;
    std::vector<uint8_t> image;
    // Each step runs only if those before it succeeded, and the write comes last, so bad input
    // never touches the output file. The manifest is named as the source of both the trailer and
    // the table because it holds both.
    if (!ReadPayload("repack", payloadPath, &parts.payload) || !ReadManifest(manifestPath, &parts) ||
        !Encode("repack", parts, {payloadPath, manifestPath, manifestPath, "field \"table\" is "}, &image) ||
        !WriteOutputFile("repack", output, image, force))
        return false;
    // Reads the facts from the encoded image instead of from parts, so what is reported is what
    // the written bytes say.
    const ImageInfo facts = Inspect(image);
    // Only fields is filled with --json, because RunRepack prints the one object after the outcome
    // is known.
    if (json)
        AddFacts(*fields, facts);
    else
        Tell(output, PackedImageSummary(image, output));
    // From here on the image is written, so what is found is a warning and the result stays true.
    if (NeedsLowestFormNote(parts))
        ReportWarning("repack", manifestPath, kLowestFormNote);
    // Kept as the manifest says, so that an unedited image comes back whole.
    if (facts.Patch() && facts.Place() != PatchPlace::Inside)
        ReportWarning("repack", manifestPath,
                      PatchPlaceProblem(facts.patchAddress, facts.payloadLength) +
                          "; patchAddress is kept as it is");
    return true;
}

// The request and options of pack, the table file read in; false with the
// exit status when they are not right.
bool PackOptionsFromArgs(const ParsedArgs& parsed, PackOptions* options, int* exitStatus) {
    PackRequest request;
    // On failure RequestFromArgs has already reported the trouble and set exitStatus: usage for a
    // bad number, failure for a table file that could not be read.
    if (!RequestFromArgs(parsed, &request, exitStatus))
        return false;
    PackRequestError requestError;
    std::string reason;
    if (ResolvePackRequest(request, options, &requestError, &reason))
        return true;
    // A table of the wrong size is the fault of a file's content and ends with status 1; every
    // other refusal is about the options and ends with status 2. A table file of 255 bytes is read
    // without complaint and ends up here.
    if (requestError != PackRequestError::TableSize) {
        *exitStatus = UsageError("pack", reason);
        return false;
    }
    // The dereference relies on TableSize being reported only for a request that holds a table,
    // and RequestFromArgs sets one from --table-file alone.
    ReportFailure("pack", *parsed.Value(u"table-file"), reason);
    *exitStatus = kExitFailure;
    return false;
}

// A patch region that the decode could not restore whole is refused.
bool CheckPatchRegion(const PackOptions& options, const std::u16string& payloadPath,
                      std::size_t payloadLength) {
    // For a payload of 100 bytes the highest address is 100 - 16 = 84; at 85 the region would end
    // a byte past the payload. Repack is milder and only warns, since it has to give back an image
    // as it was.
    const std::string fault = operations::PatchRegionFault(options, payloadLength, "--patch");
    if (fault.empty())
        return true;
    ReportFailure("pack", payloadPath, fault);
    return false;
}

// The table row of pack's summary: what was chosen, and whether it applies.
std::string TableRow(const PackOptions& options) {
    std::string text = DescribeTableChoice(options);
    // A mark of 258 gets the added text and 259 does not. The table is in the trailer either way,
    // so without this a reader could take it for the one the payload was encoded with.
    if (options.cipherMark < trailer::kMinSubstitutingMark)
        text += "; stored but not applied (cipher mark " + std::to_string(options.cipherMark) +
                " stores the image plain)";
    return FieldRow("table", text);
}

// These names are part of the JSON that the help describes. The switch has no default, so a
// compiler can warn when a new TableKind is left out; Given falls to the return below.
const char* TableKindName(TableKind kind) {
    switch (kind) {
    case TableKind::Random: return "random";
    case TableKind::Identity: return "identity";
    case TableKind::Given: break;
    }
    return "given";
}

// Expects RunPack to have checked that there is exactly one operand and to have put the table's
// kind and seed into fields.
bool Pack(const ParsedArgs& parsed, const PackOptions& options, const std::u16string& output,
          bool json, JsonLine* fields) {
    const std::u16string& payloadPath = parsed.operands.front();
    const std::u16string* tableFile = parsed.Value(u"table-file");
    std::vector<uint8_t> payload;
    ImageParts parts;
    EncodeError error;
    std::vector<uint8_t> image;
    // The patch region can be checked only once the payload's length is known, and it is checked
    // before any encoding is done.
    if (!ReadPayload("pack", payloadPath, &payload) ||
        !CheckPatchRegion(options, payloadPath, payload.size()))
        return false;
    if (!BuildImageParts(payload, options, &parts, &error)) {
        ReportFailure("pack", payloadPath, DescribeEncodeError(error));
        return false;
    }
    // Without a table file nothing but the payload was read, so it is the one file that an error
    // can name.
    const std::u16string& trailerFile = tableFile ? *tableFile : payloadPath;
    // The table name is empty because a table file holds nothing else: the file name alone tells
    // which table is meant.
    if (!Encode("pack", parts, {payloadPath, trailerFile, trailerFile, ""}, &image) ||
        !WriteOutputFile("pack", output, image, parsed.Has(u"force")))
        return false;
    // The text summary gets a row for the table, which info's facts do not describe in this form;
    // with --json RunPack has already added "table" and "seed".
    if (json)
        AddFacts(*fields, Inspect(image));
    else
        Tell(output, PackedImageSummary(image, output) + TableRow(options));
    // tableFile is null without --table-file, so this relies on the note being called for only
    // with a table from a file. Random and identity tables are permutations, in which each value
    // has a single encoded form.
    if (NeedsLowestFormNote(parts))
        ReportWarning("pack", *tableFile, kLowestFormNote);
    return true;
}

}  // namespace

int RunRepack(std::span<const std::u16string> args) {
    int exitStatus = kExitOk;
    // RepackHelp joins the text at run time, whereas the other commands here pass a constant.
    const auto parsed = ParseCommand("repack", args, kRepackOptions, RepackHelp(), &exitStatus);
    if (!parsed)
        return exitStatus;
    if (parsed->operands.size() != 1)
        return UsageError("repack", parsed->operands.empty() ? "no DIR given"
                                                             : "only one DIR per call");
    const std::u16string* output = parsed->Value(u"output");
    // An empty value, as in -o "", is treated like a missing one.
    if (output == nullptr || output->empty())
        return UsageError("repack", "no IMAGE given (-o IMAGE)");
    const std::u16string& directory = parsed->operands.front();
    const bool json = parsed->Has(u"json");
    // Made before any work starts, so that the first error and the warnings of Repack are there
    // for ResultJson.
    const ReportRecorder recorder;
    JsonLine fields;
    // These four are known before anything is read, so they appear in the object even when the
    // very first step fails.
    fields.String("file", directory)
        .String("payloadFile", InDirectory(directory, kPayloadFile))
        .String("manifestFile", InDirectory(directory, kManifestFile))
        .String("output", *output);
    const bool ok = Repack(directory, *output, parsed->Has(u"force"), json, &fields);
    // Printed on success and failure alike. ResultJson works on a copy of fields and ends without
    // a line end, hence the one added here.
    if (json)
        Tell(*output, ResultJson(fields, ok, recorder) + "\n");
    return ok ? kExitOk : kExitFailure;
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
    // The two inputs are an operand and an option's value, so they are gathered in one array for
    // the check. It has to come before PackOptionsFromArgs, which already reads the table file.
    if (const std::u16string* tableFile = parsed->Value(u"table-file")) {
        const std::u16string inputs[] = {parsed->operands.front(), *tableFile};
        if (const int refused = RefuseStandardInputTwice("pack", inputs))
            return refused;
    }
    const bool json = parsed->Has(u"json");
    // Has to precede PackOptionsFromArgs as well, so that a failure to read the table file can be
    // given as "error" in the JSON.
    const ReportRecorder recorder;
    PackOptions options;
    const bool resolved = PackOptionsFromArgs(*parsed, &options, &exitStatus);
    // A usage error ends here without a JSON object. A table file that is unreadable or has the
    // wrong size goes on with resolved false, so that it is still reported as JSON.
    if (!resolved && exitStatus == kExitUsage)
        return exitStatus;
    JsonLine fields;
    fields.String("file", parsed->operands.front()).String("output", *output);
    // When the options were not resolved, the kind and the seed are not known and both fields are
    // left out.
    if (resolved) {
        fields.String("table", TableKindName(options.tableKind));
        // The seed is shown even when it was drawn afresh, so the same table can be made again
        // with --seed. Other tables have none and get null.
        if (options.tableKind == TableKind::Random)
            fields.Number("seed", static_cast<int64_t>(options.seed));
        else
            fields.Null("seed");
    }
    // Pack is not called with options that were not resolved; the false then leads to the failure
    // object and status 1.
    const bool ok = resolved && Pack(*parsed, options, *output, json, &fields);
    if (json)
        Tell(*output, ResultJson(fields, ok, recorder) + "\n");
    return ok ? kExitOk : kExitFailure;
}

}  // namespace rvo::fwunpack
