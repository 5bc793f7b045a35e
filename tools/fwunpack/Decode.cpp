// fwunpack decode: a packed image to its plain payload.
#include <optional>
#include <string>
#include <vector>

#include "operations/FileReading.h"
#include "operations/ImageInfo.h"
#include "operations/JsonLine.h"
#include "operations/NumberText.h"
#include "operations/PayloadDecode.h"
#include "operations/TextConversion.h"
#include "tools/fwunpack/Args.h"
#include "tools/fwunpack/Batch.h"
#include "tools/fwunpack/Commands.h"
#include "tools/fwunpack/Console.h"
#include "tools/fwunpack/JsonReport.h"
#include "tools/fwunpack/Report.h"
#include "tools/fwunpack/ReportedWrite.h"
#include "tools/fwunpack/NamedInput.h"

namespace rvo::fwunpack {
namespace {

using operations::JsonLine;

constexpr char kHelp[] =
    "Usage: fwunpack decode IMAGE -o OUTPUT [--raw] [--force] [--quiet] [--json]\n"
    "  or:  fwunpack decode IMAGE... -d DIR [--raw] [--force] [-j N] [--quiet]\n"
    "                       [--json]\n"
    "\n"
    "Writes the plain payload of the packed image IMAGE to OUTPUT, without the\n"
    "trailer. By default the saved patch bytes are put back into the patch\n"
    "region, as the in-memory decode does.\n"
    "\n"
    "  -o, --output OUTPUT  the file to write (may be IMAGE itself, with --force)\n"
    "  -d, --directory DIR  write each IMAGE to DIR/NAME.bin, NAME being its file\n"
    "                       name without its last extension\n"
    "  --raw                leave the patch region as stored, as the file decode\n"
    "                       writes it\n"
    "  --force              replace OUTPUT if it exists (read-only or not)\n"
    "  -j, --jobs N         decode N images at once (default: the number of cores)\n"
    "  --quiet              no line per image written, no progress line (failures\n"
    "                       and the count of them are still shown)\n"
    "  --json               standard output is one JSON object (below)\n"
    "\n"
    "OUTPUT is written to a new file beside it that then takes its place in one\n"
    "step, so a failure never leaves a half-written OUTPUT behind; a replaced\n"
    "OUTPUT keeps its permissions and is synced to disk first (other hard links\n"
    "to it keep the old contents). A symbolic link is written through: the file\n"
    "it names is replaced and the link stays. A directory, device, FIFO or\n"
    "socket, or a link to one or to nothing, is refused. With -d, two images\n"
    "that would be written to one file, or a name the file system would not\n"
    "keep as made ('..', a trailing dot on Windows), are refused before\n"
    "anything is written; the others are decoded when one fails,\n"
    "and the results are shown in the order of the images. A run of more than a\n"
    "second on a terminal shows its progress on standard error.\n"
    "\n"
    "JSON, of -o: {\"file\": IMAGE, \"output\": OUTPUT, the fields of 'fwunpack info\n"
    "--json' (totalLength to patchRegionInPayload), \"patchRestored\": BOOL,\n"
    "\"status\": \"ok\", \"warnings\": [TEXT, ...]}; on failure \"status\": \"failed\"\n"
    "and \"error\": TEXT, without the fields not known by then. Of -d:\n"
    "{\"results\": [such an object per IMAGE, in the order given], \"count\": N,\n"
    "\"succeeded\": N, \"failed\": N, \"status\": \"ok\" or \"failed\"}. Messages\n"
    "still go to standard error.\n"
    "Ctrl-C (SIGINT, SIGTERM, SIGHUP) stops a run once the images begun are\n"
    "done, leaving no staging file; a second one ends it at once.\n"
    "Exit status: 0 when every output was written, 1 on failure, 2 for usage\n"
    "errors, 128 + the signal's number when interrupted.\n";

// RunDecode looks these names up again as strings, so a name changed here has to change there as
// well.
constexpr OptionSpec kOptions[] = {
    {u"output", u'o', true},
    {u"directory", u'd', true},
    {u"raw", 0, false},
    {u"force", 0, false},
    {u"jobs", u'j', true},
    {u"quiet", 0, false},
    {u"json", 0, false},
};

std::string Summary(std::size_t bytes, const std::u16string& output, bool raw, bool patch) {
    // A missing patch region is tested first, since raw makes no difference then: --raw on such an
    // image still says "no patch region".
    const char* region = !patch ? "no patch region"
                         : raw  ? "patch region as stored"
                                : "patch region restored";
    return "wrote " + operations::CountOf(bytes, "byte") + " to " + operations::ToUtf8(output) + " (" + region + ")\n";
}

// RunDecode fills this by position, so the order of the fields must stay raw, force, quiet, json;
// as all are bool, a swap would compile unnoticed.
struct DecodeSettings {
    bool raw = false;
    bool force = false;
    bool quiet = false;  // no summary line
    bool json = false;   // the result as JSON instead of the summary line
};

// One image to one output, with the summary line or the failure reported.
bool DecodeImage(const std::u16string& input, const std::u16string& output,
                 const DecodeSettings& settings, uint64_t* bytesRead, JsonLine* fields) {
    // Holds the packed image first and, after DecodePayload, the payload that is written out.
    std::vector<uint8_t> image;
    std::string error;
    // The input is read whole before the output is touched, which is what lets OUTPUT be IMAGE
    // itself with --force.
    if (!ReadNamedImage(input, &image, &error)) {
        ReportFailure("decode", input, error);
        return false;
    }
    *bytesRead += image.size();
    // Has to come before DecodePayload, which works on the same buffer: the facts are those of the
    // packed image. Added this early, they are also in the JSON of an image whose output could not
    // be written.
    if (settings.json)
        AddFacts(*fields, operations::Inspect(image));
    bool patch = false;
    // Takes the wish to restore, hence !raw, and tells through patch whether the image has a patch
    // region. From here on image.size() is the payload's length, the number Summary shows.
    operations::DecodePayload(image, !settings.raw, &patch);
    if (!WriteOutputFile("decode", output, image, settings.force))
        return false;
    // Both conditions are needed: patch says that a region exists, and with --raw it was left as
    // stored. An image with a region decoded with --raw thus gives false.
    if (settings.json)
        fields->Bool("patchRestored", patch && !settings.raw);
    else if (!settings.quiet)
        Tell(output, Summary(image.size(), output, settings.raw, patch));
    return true;
}

// DecodeImage; with --json its result object goes to *json.
bool DecodeOne(const std::u16string& input, const std::u16string& output,
               const DecodeSettings& settings, uint64_t* bytesRead, std::string* json) {
    // Made before DecodeImage so that it is in place when a failure is reported; ResultJson gets
    // it together with ok.
    const ReportRecorder recorder;
    JsonLine fields;
    // Put in first, so that the object names both files even when the image could not be read.
    fields.String("file", input).String("output", output);
    const bool ok = DecodeImage(input, output, settings, bytesRead, &fields);
    if (settings.json)
        *json = ResultJson(fields, ok, recorder);
    return ok;
}

// Plans all outputs first, then decodes the images as a batch, and prints the JSON object once the
// batch has ended. PrepareBatch can refuse the run before anything is decoded.
int DecodeMany(const ParsedArgs& parsed, const DecodeSettings& settings) {
    int exitStatus = kExitOk;
    // Stands ahead of PrepareBatch because RefusedBatchJson needs it for a refused batch.
    const ReportRecorder recorder;
    const auto batch = PrepareBatch("decode", parsed, u".bin", &exitStatus);
    if (!batch) {
        // A JSON object is printed for a batch refused with status 1. A usage error, status 2,
        // leaves standard output without one, as the usage errors in RunDecode do.
        if (settings.json && exitStatus == kExitFailure)
            Out(RefusedBatchJson(parsed.operands.size(), recorder));
        return exitStatus;
    }
    // One slot per image, made before the jobs start. Each job writes slot i alone, so jobs
    // running at once need no lock and the results stay in the order of the images. The vector
    // must not change size while the batch runs.
    std::vector<std::string> results(parsed.operands.size());
    const BatchOutcome outcome =
        RunBatch(parsed.operands.size(), batch->settings, [&](std::size_t i, uint64_t* bytes) {
            return DecodeOne(parsed.operands[i], batch->outputs[i], settings, bytes, &results[i]);
        });
    // An interrupted run shows the images it did, none that it never began.
    results.resize(outcome.finished);
    // Comes after the resize, so the counts in the object are drawn from the images that were
    // done. Without --json the slots are empty strings and are not used.
    if (settings.json)
        Out(BatchJson(results, outcome.failed));
    return FinishBatch("decode", outcome, parsed.operands.size());
}

}  // namespace

// Two forms share this entry: -d goes to DecodeMany, and -o decodes one image here. The checks of
// the command line come before any image is read, so a usage error leaves the files as they were.
int RunDecode(std::span<const std::u16string> args) {
    int exitStatus = kExitOk;
    const auto parsed = ParseCommand("decode", args, kOptions, kHelp, &exitStatus);
    if (!parsed)
        return exitStatus;
    if (parsed->operands.empty())
        return UsageError("decode", "no IMAGE given");
    const std::u16string* output = parsed->Value(u"output");
    const std::u16string* directory = parsed->Value(u"directory");
    if (output != nullptr && directory != nullptr)
        return UsageError("decode", "-o and -d exclude each other");
    // By position, in the order in which DecodeSettings declares its fields.
    const DecodeSettings settings{parsed->Has(u"raw"), parsed->Has(u"force"), parsed->Has(u"quiet"),
                                  parsed->Has(u"json")};
    // An empty -d is refused here and not taken as absent, which would lead to the misleading
    // message that OUTPUT is missing.
    if (directory != nullptr) {
        if (directory->empty())
            return UsageError("decode", "-d needs a directory");
        return DecodeMany(*parsed, settings);
    }
    // An empty list was refused above, so a size other than 1 means at least two operands and
    // operands[1] exists.
    if (parsed->operands.size() != 1)
        return UsageError("decode", ExtraOperand(parsed->operands[1]) +
                                        " (one IMAGE with -o; -d DIR takes several)");
    // An empty name is treated like a missing one, so WriteOutputFile is not called without a
    // name.
    if (output == nullptr || output->empty())
        return UsageError("decode", "no OUTPUT given (-o OUTPUT, or -d DIR)");
    // Refused and not ignored: a single image leaves nothing to share among jobs.
    if (parsed->Has(u"jobs"))
        return UsageError("decode", "-j goes with -d DIR");
    uint64_t bytes = 0;
    std::string json;
    const bool ok = DecodeOne(parsed->operands.front(), *output, settings, &bytes, &json);
    // Printed after a failure as well, since DecodeOne fills json in both cases.
    if (settings.json)
        Tell(*output, json + "\n");
    return ok ? kExitOk : kExitFailure;
}

}  // namespace rvo::fwunpack
