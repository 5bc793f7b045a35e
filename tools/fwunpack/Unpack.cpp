// fwunpack unpack: a packed image into its payload and its manifest, the two
// files from which repack makes the image again.
#include <optional>
#include <string>
#include <vector>

#include "operations/FileReading.h"
#include "operations/ImageInfo.h"
#include "operations/JsonLine.h"
#include "operations/Manifest.h"
#include "operations/NumberText.h"
#include "operations/TextConversion.h"
#include "operations/UnpackedFiles.h"
#include "operations/Unpacking.h"
#include "packer/ImageEncoder.h"
#include "platform/Platform.h"
#include "tools/fwunpack/Args.h"
#include "tools/fwunpack/Batch.h"
#include "tools/fwunpack/Commands.h"
#include "tools/fwunpack/Console.h"
#include "tools/fwunpack/ImageSummary.h"
#include "tools/fwunpack/JsonReport.h"
#include "tools/fwunpack/Report.h"
#include "tools/fwunpack/ReportedWrite.h"
#include "tools/fwunpack/NamedInput.h"

namespace rvo::fwunpack {
namespace {

using operations::CountOf;
using operations::Hex;
using operations::ImageInfo;
using operations::InDirectory;
using operations::Inspect;
using operations::JsonLine;
using operations::kManifestFile;
using operations::kManifestHelp;
using operations::kPayloadFile;
using operations::ManifestText;
using operations::PatchPlace;
using operations::PatchPlaceProblem;
using operations::ReadFileUpTo;
using operations::ToUtf8;

constexpr char kHelpHead[] =
    "Usage: fwunpack unpack IMAGE -o DIR [--force] [--quiet] [--json]\n"
    "  or:  fwunpack unpack IMAGE... -d DIR [--force] [-j N] [--quiet] [--json]\n"
    "\n"
    "Writes the packed image IMAGE as two files in DIR, from which 'fwunpack\n"
    "repack' makes IMAGE again:\n"
    "  payload.bin   the plain payload with the patch region restored, to edit\n"
    "  image.json    everything else: the trailer's fields and bytes, and what\n"
    "                the packed payload stores at the patch region\n"
    "DIR is created when it does not exist (its parent must).\n"
    "\n"
    "  -o, --output DIR     the directory to write to\n"
    "  -d, --directory DIR  unpack each IMAGE into DIR/NAME, NAME being its file\n"
    "                       name without its last extension\n"
    "  --force              write into a directory that is not empty, replacing\n"
    "                       payload.bin and image.json there\n"
    "  -j, --jobs N         unpack N images at once (default: the number of cores)\n"
    "  --quiet              no lines per image unpacked, no progress line\n"
    "                       (failures and the count of them are still shown)\n"
    "  --json               standard output is one JSON object (below)\n"
    "\n"
    "When unpack fails, DIR and the files in it are left as they were. With -d,\n"
    "two images that would be unpacked into one directory are refused before\n"
    "anything is written; the others are unpacked when one fails, and the\n"
    "results are shown in the order of the images. A run of more than a second\n"
    "on a terminal shows its progress on standard error.\n"
    "\n"
    "JSON, of -o: {\"file\": IMAGE, \"output\": DIR, \"payloadFile\": PATH,\n"
    "\"manifestFile\": PATH, the fields of 'fwunpack info --json' (totalLength to\n"
    "patchRegionInPayload), \"status\": \"ok\", \"warnings\": [TEXT, ...]}; on\n"
    "failure \"status\": \"failed\" and \"error\": TEXT, without the fields not known\n"
    "by then. Of -d: {\"results\": [such an object per IMAGE, in the order given],\n"
    "\"count\": N, \"succeeded\": N, \"failed\": N, \"status\": \"ok\" or \"failed\"}.\n"
    "\n";

constexpr char kHelpTail[] =
    "\n"
    "Ctrl-C (SIGINT, SIGTERM, SIGHUP) stops a run once the images begun are\n"
    "done, leaving no staging file; a second one ends it at once.\n"
    "Exit status: 0 when every image was unpacked, 1 on failure, 2 for usage\n"
    "errors, 128 + the signal's number when interrupted.\n";

// Joined on the first call and kept for the rest of the run, so the reference stays valid. The
// manifest's part comes from the operations library, which is why the text is in two halves here.
const std::string& Help() {
    static const std::string help = std::string(kHelpHead) + kManifestHelp + kHelpTail;
    return help;
}

// Long name, short letter (0 for none) and whether a value follows. RunUnpack looks options up by
// the long name, so the two must agree. Help is not listed, since ParseCommand deals with it
// before these are used.
constexpr OptionSpec kOptions[] = {
    {u"output", u'o', true},
    {u"directory", u'd', true},
    {u"force", 0, false},
    {u"jobs", u'j', true},
    {u"quiet", 0, false},
    {u"json", 0, false},
};

// A file about to be replaced, and how to give it back.
struct Written {
    std::u16string path;
    std::optional<std::vector<uint8_t>> previous;  // none: nothing stood there
};

// Puts back what stood at each path before, newest first.
void Undo(const std::vector<Written>& written) {
    // force is true because the new file now stands at the path and would otherwise be refused. A
    // path without previous bytes held nothing before, so its file is removed.
    for (auto it = written.rbegin(); it != written.rend(); ++it) {
        if (it->previous)
            WriteOutputFile("unpack", it->path, *it->previous, true);
        else
            platform::RemoveFile(it->path.c_str());
    }
}

// What stands at path now (through a link: the file it names), so that a
// failure later can give it back.
bool Remember(const std::u16string& path, Written* file) {
    // Leaves previous unset when nothing stands at path. That differs from an empty vector, which
    // stands for an empty file: Undo deletes in the first case and writes zero bytes in the
    // second.
    file->path = path;
    switch (platform::InspectPath(path.c_str())) {
    case platform::PathKind::kNothing:
        return true;
    case platform::PathKind::kEmptyFile:
        file->previous.emplace();
        return true;
    case platform::PathKind::kLink:   // written through: its file's bytes
    case platform::PathKind::kFile:
    case platform::PathKind::kOther:  // refused by CheckOutputFile before this
        break;
    }
    bool tooLong = false;
    std::string reason;
    std::vector<uint8_t> bytes;
    // The limit is 1 << 30 bytes, 1 GiB. When the old bytes cannot be read the unpack is refused
    // before anything is written, since a later failure could not be undone without them.
    if (!ReadFileUpTo(path, std::size_t{1} << 30, &bytes, &tooLong, &reason)) {
        ReportFailure("unpack", path, "cannot keep a copy to restore on failure: " + reason);
        return false;
    }
    file->previous = std::move(bytes);
    return true;
}

// Whether DIR can take the two files; *missing when unpack must make it.
bool CheckDirectory(const std::u16string& directory, bool force, bool* missing) {
    // A failed lookup counts as a missing directory. That is no error here: WriteBoth then tries
    // to create it and reports the system's reason if it cannot.
    const uint32_t attributes = platform::GetAttributes(directory.c_str());
    *missing = attributes == platform::kInvalidAttributes;
    if (*missing)
        return true;
    if ((attributes & platform::kAttributeDirectory) == 0) {
        ReportFailure("unpack", directory, "not a directory");
        return false;
    }
    bool hasEntries = false;
    if (!platform::DirectoryHasEntries(directory.c_str(), &hasEntries)) {
        ReportFailure("unpack", directory,
                      "cannot list the directory: " + platform::ErrorText(platform::LastErrorCode()));
        return false;
    }
    // The listing does not look at names, so any entry at all calls for --force, even one that
    // unpack would not touch.
    if (hasEntries && !force) {
        ReportFailure("unpack", directory,
                      "the directory is not empty (--force replaces payload.bin and image.json "
                      "in it)");
        return false;
    }
    return true;
}

// Both files, or neither: every refusal comes before the first write, and a
// write that fails after all takes back the one before it, and the
// directory when unpack made it.
bool WriteBoth(const std::u16string& directory, const std::vector<uint8_t>& payload,
               const std::string& manifest, bool force) {
    const std::u16string payloadPath = InDirectory(directory, kPayloadFile);
    const std::u16string manifestPath = InDirectory(directory, kManifestFile);
    bool missing = false;
    if (!CheckDirectory(directory, force, &missing))
        return false;
    // One entry is enough. The payload is written first and the manifest last, and a write that
    // fails leaves its own path as it was, so only the payload can ever need taking back.
    std::vector<Written> written(1);
    // Remember relies on CheckOutputFile having refused devices and the like, so it comes last. In
    // a directory that does not exist yet there is nothing to check or to keep, and all three are
    // skipped.
    if (!missing && (!CheckOutputFile("unpack", payloadPath, force) ||
                     !CheckOutputFile("unpack", manifestPath, force) || !Remember(payloadPath, &written[0])))
        return false;
    // Remember has not run when the directory was missing, so the path is set here for Undo.
    // previous is then still unset, which makes Undo delete the new payload.
    written[0].path = payloadPath;
    // Done only after the checks above, so a refused unpack leaves no new directory behind.
    if (missing && !platform::MakeDirectory(directory.c_str())) {
        ReportFailure("unpack", directory,
                      "cannot create the directory: " + platform::ErrorText(platform::LastErrorCode()) +
                          " (its parent must exist)");
        return false;
    }
    const std::vector<uint8_t> manifestBytes(manifest.begin(), manifest.end());
    if (WriteOutputFile("unpack", payloadPath, payload, force)) {
        if (WriteOutputFile("unpack", manifestPath, manifestBytes, force))
            return true;
        // Reached only when the payload was written and the manifest was not.
        Undo(written);
    }
    // Has to follow Undo: the payload must be gone before the directory is empty and can be
    // removed. A directory that was there before the run is kept.
    if (missing)
        platform::RemoveEmptyDirectory(directory.c_str());
    return false;
}

// Substituted is asked first, so the table is looked at only for a payload that uses one.
std::string TableSummary(const ImageParts& parts) {
    if (!parts.Substituted())
        return "stored plain";
    return TableIsPermutation(parts.Table()) ? "a permutation" : "not a permutation";
}

// Describes what was written from the decoded parts, not by reading the files back, and so holds
// only after WriteBoth has succeeded.
std::string Summary(const std::u16string& directory, const ImageParts& parts) {
    const std::string payload = ToUtf8(InDirectory(directory, kPayloadFile));
    const std::string manifest = ToUtf8(InDirectory(directory, kManifestFile));
    const char* region = !parts.Patch() ? "no patch region" : "patch region restored";
    return "wrote " + CountOf(parts.payload.size(), "byte") + " to " + payload + " (" +
           region + ")\n" + "wrote " + manifest + " (cipherMark " +
           std::to_string(parts.CipherMark()) + ", flags " + Hex(parts.Flags(), 2) +
           ", patchAddress " + Hex(parts.PatchAddress(), 4) + ", table " + TableSummary(parts) +
           ")\n";
}

// Filled once in RunUnpack and passed on as const, so the images of a batch all see the same
// values. Either quiet or json is enough to drop the summary lines; neither silences failures or
// warnings.
struct UnpackSettings {
    bool force = false;
    bool quiet = false;  // no summary lines
    bool json = false;   // the result as JSON instead of the summary lines
};

// One image into one directory, with the summary or the failure reported.
bool UnpackImage(const std::u16string& input, const std::u16string& directory,
                 const UnpackSettings& settings, uint64_t* bytesRead, JsonLine* fields) {
    // The steps run from reading to decoding to writing, and the first that fails reports its
    // reason and returns false. Nothing is written until the whole image has been decoded.
    std::vector<uint8_t> image;
    std::string reason;
    if (!ReadNamedImage(input, &image, &reason)) {
        ReportFailure("unpack", input, reason);
        return false;
    }
    *bytesRead += image.size();
    // The facts are taken and added to the JSON fields before the decode is tried, so a result
    // object for an image that cannot be unpacked still carries them.
    const ImageInfo facts = Inspect(image);
    if (settings.json)
        AddFacts(*fields, facts);
    ImageParts parts;
    bool sameBytes = false;
    EncodeError error;
    // Qualified because the function around it has the same name. sameBytes is used only further
    // down, after the files are written, to choose a warning.
    if (!operations::UnpackImage(image, &parts, &sameBytes, &error)) {
        ReportFailure("unpack", input, DescribeEncodeError(error));
        return false;
    }

    if (!WriteBoth(directory, parts.payload, ManifestText(parts), settings.force))
        return false;
    // Comes after WriteBoth, so the summary never names files that were not written.
    if (!settings.json && !settings.quiet)
        Out(Summary(directory, parts));
    // From here on the unpack has succeeded: these two conditions give warnings, and the result
    // stays true. One image can get both.
    if (facts.Patch() && facts.Place() != PatchPlace::Inside)
        ReportWarning("unpack", input, PatchPlaceProblem(facts.patchAddress, facts.payloadLength));
    if (!sameBytes)
        ReportWarning("unpack", input, operations::kRepackDiffersNote);
    return true;
}

// UnpackImage; with --json its result object goes to *json.
bool UnpackOne(const std::u16string& input, const std::u16string& directory,
               const UnpackSettings& settings, uint64_t* bytesRead, std::string* json) {
    const ReportRecorder recorder;
    JsonLine fields;
    // Set before any work, so a failed result names the input and the intended paths too. They are
    // the paths asked for, not proof that the files exist.
    fields.String("file", input)
        .String("output", directory)
        .String("payloadFile", InDirectory(directory, kPayloadFile))
        .String("manifestFile", InDirectory(directory, kManifestFile));
    const bool ok = UnpackImage(input, directory, settings, bytesRead, &fields);
    // Without --json the string is left untouched, and the callers do not print it.
    if (settings.json)
        *json = ResultJson(fields, ok, recorder);
    return ok;
}

int UnpackMany(const ParsedArgs& parsed, const UnpackSettings& settings) {
    int exitStatus = kExitOk;
    const ReportRecorder recorder;
    const auto batch = PrepareBatch("unpack", parsed, u"", &exitStatus);
    if (!batch) {
        // Only a refusal with kExitFailure gets a JSON object. A usage error returns its status
        // with nothing on standard output from here.
        if (settings.json && exitStatus == kExitFailure)
            Out(RefusedBatchJson(parsed.operands.size(), recorder));
        return exitStatus;
    }
    // One slot for each image, made before the run starts. A job writes only the slot of its own
    // index, so jobs running at once do not share a string, and the results keep the order of the
    // operands whichever ends first. The vector must not change size while the batch runs.
    std::vector<std::string> results(parsed.operands.size());
    const BatchOutcome outcome =
        RunBatch(parsed.operands.size(), batch->settings, [&](std::size_t i, uint64_t* bytes) {
            return UnpackOne(parsed.operands[i], batch->outputs[i], settings, bytes, &results[i]);
        });
    // An interrupted run shows the images it did, none that it never began.
    results.resize(outcome.finished);
    if (settings.json)
        Out(BatchJson(results, outcome.failed));
    // Gets the number of images asked for besides the outcome, because an interrupted run may have
    // finished fewer.
    return FinishBatch("unpack", outcome, parsed.operands.size());
}

}  // namespace

// Settles every usage question before an image is read or a directory touched. The -d form
// branches off early; the checks after that apply to -o alone.
int RunUnpack(std::span<const std::u16string> args) {
    int exitStatus = kExitOk;
    const auto parsed = ParseCommand("unpack", args, kOptions, Help(), &exitStatus);
    if (!parsed)
        return exitStatus;
    if (parsed->operands.empty())
        return UsageError("unpack", "no IMAGE given");
    const std::u16string* output = parsed->Value(u"output");
    const std::u16string* directory = parsed->Value(u"directory");
    // A null pointer means the option was not given, while an empty value was given as such. That
    // is why null and empty are tested separately here and below.
    if (output != nullptr && directory != nullptr)
        return UsageError("unpack", "-o and -d exclude each other");
    const UnpackSettings settings{parsed->Has(u"force"), parsed->Has(u"quiet"), parsed->Has(u"json")};
    if (directory != nullptr) {
        if (directory->empty())
            return UsageError("unpack", "-d needs a directory");
        return UnpackMany(*parsed, settings);
    }
    // operands[1] exists at this point: an empty list was refused above and the count is not one,
    // so there are at least two.
    if (parsed->operands.size() != 1)
        return UsageError("unpack", ExtraOperand(parsed->operands[1]) +
                                        " (one IMAGE with -o; -d DIR takes several)");
    if (output == nullptr || output->empty())
        return UsageError("unpack", "no DIR given (-o DIR, or -d DIR for several images)");
    // Two files cannot go to one stream, so - has no meaning here. A directory of that name can
    // still be given as ./-.
    if (*output == u"-")
        return UsageError("unpack", "-o takes a directory, not standard output (-)");
    // With one image there is nothing to run side by side, so -j is refused rather than ignored.
    if (parsed->Has(u"jobs"))
        return UsageError("unpack", "-j goes with -d DIR");
    // UnpackOne adds the image's size to this for the sake of a batch; a single unpack makes no
    // use of the total.
    uint64_t bytes = 0;
    std::string json;
    const bool ok = UnpackOne(parsed->operands.front(), *output, settings, &bytes, &json);
    // Printed on failure as well, so that with --json a caller gets an object holding the status
    // and the error in both cases.
    if (settings.json)
        Out(json + "\n");
    return ok ? kExitOk : kExitFailure;
}

}  // namespace rvo::fwunpack
