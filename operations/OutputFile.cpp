/*
 * Writes output files through the platform layer and turns its results into Failure values with
 * words for the user. There are two ways to write: WriteOutput takes finished bytes, while
 * WriteThroughStaging lets a callback fill a temporary file that is then moved into place. Both
 * use the same options and first check that the path fits. The wording depends on the system's
 * last error code, so it has to be made directly after the call that failed.
 */
#include "operations/OutputFile.h"

#include <cerrno>

#include "operations/FileReading.h"
#include "operations/TextConversion.h"
#include "platform/Platform.h"

namespace rvo::operations {
namespace {

// Where a link at path that names nothing points, where the system can
// tell: the words for it.
std::string DanglingLinkReason(const std::u16string& path) {
    char16_t end[platform::kStagingPathUnits];
    bool dangling = false;
    platform::ResolveLinks(path.c_str(), end, platform::kStagingPathUnits, &dangling);
    const std::u16string_view where(end);
    // The links led nowhere else, so there is no target to name and the general words are used.
    if (where == path)
        return OutputFailureReason(platform::OutputResult::kDanglingLink);
    return "a symbolic link to " + ToUtf8(where) + ", which names nothing; not written through";
}

// The failure for result, its words and the system's code read now.
Failure WriteFailure(const std::u16string& path, platform::OutputResult result) {
    // An empty Failure tests as false, which is how the callers here recognise success.
    if (result == platform::OutputResult::kWritten)
        return {};
    // Read before anything else is called, since resolving the link for the message may itself
    // change the system's last error.
    const uint32_t code = platform::LastErrorCode();
    if (result == platform::OutputResult::kDanglingLink)
        return {FailureKind::kSystem, code, path, DanglingLinkReason(path)};
    return {FailureKind::kSystem, code, path, OutputFailureReason(result)};
}

}  // namespace

// force decides only whether an existing file may be replaced; the other two options are on in
// either case.
platform::OutputOptions OutputOptionsFor(bool force) {
    platform::OutputOptions options;
    options.replaceExisting = force;
    options.keepPermissions = true;
    options.clearReadOnly = true;
    return options;
}

std::string OutputFailureReason(platform::OutputResult result) {
    const std::string system = platform::ErrorText(platform::LastErrorCode());
    switch (result) {
    case platform::OutputResult::kWritten: return {};
    case platform::OutputResult::kExists: return "already exists (--force replaces it)";
    case platform::OutputResult::kNotAFile:
        return kNotARegularFile + (" (" + system + "); a directory, device, FIFO or socket is never replaced "
                                   "nor written through a link");
    case platform::OutputResult::kDanglingLink: return "a symbolic link that names nothing; not written through";
    case platform::OutputResult::kReadOnly: return "read-only (" + system + ")";
    case platform::OutputResult::kCannotCreate:
    case platform::OutputResult::kWriteFailed:
    case platform::OutputResult::kCannotReplace:
        return "cannot write it: " + system + "; nothing was changed";
    }
    return system;
}

Failure CheckOutputPath(const std::u16string& path, bool force) {
    if (Failure tooLong = CheckPathFits(path))
        return tooLong;
    return WriteFailure(path, platform::CheckOutputTarget(path.c_str(), OutputOptionsFor(force)));
}

Failure WriteOutput(const std::u16string& path, std::span<const uint8_t> bytes, bool force) {
    // WriteFileContents makes CheckOutputPath's refusals itself, before it
    // makes anything.
    if (Failure tooLong = CheckPathFits(path))
        return tooLong;
    return WriteFailure(path, platform::WriteFileContents(path.c_str(), bytes.data(), bytes.size(),
                                                          OutputOptionsFor(force)));
}

bool HasOtherLinks(const std::u16string& path) {
    return platform::LinkCount(path.c_str()) > 1;
}

StagedWrite WriteThroughStaging(const std::u16string& path, bool force,
                                const std::function<bool(const std::u16string& stagingPath)>& produce,
                                Failure* failure) {
    // The assignment is meant: the failure is stored for the caller and tested at once.
    if ((*failure = CheckPathFits(path)))
        return StagedWrite::kFailed;
    // The staging file goes beside the file that a link at path names.
    char16_t finalPath[platform::kStagingPathUnits];
    *failure = WriteFailure(path, platform::ResolveOutputTarget(path.c_str(), finalPath, OutputOptionsFor(force)));
    if (*failure)
        return StagedWrite::kFailed;
    char16_t staging[platform::kStagingPathUnits];
    std::FILE* stream = platform::CreateTempFileBeside(finalPath, staging, platform::kStagingPathUnits);
    // produce is given a path and not this stream, so the stream is finished before the callback
    // runs.
    if (stream == nullptr || !platform::FinishWrite(stream)) {
        *failure = WriteFailure(path, platform::OutputResult::kCannotCreate);
        return StagedWrite::kFailed;
    }
    const std::u16string stagingPath(staging);
    // When produce fails, *failure stays empty, and only the returned value tells the caller; the
    // cause is for produce to report.
    if (!produce(stagingPath)) {
        platform::RemoveFile(staging);
        return StagedWrite::kProducerFailed;
    }
    // produce may succeed and yet leave no file at the staging path. There is then nothing to
    // commit, and this is reported apart from a failure.
    if (platform::InspectPath(staging) == platform::PathKind::kNothing)
        return StagedWrite::kNothingProduced;
    *failure = WriteFailure(path, platform::CommitStagingFile(staging, path.c_str(), OutputOptionsFor(force)));
    return *failure ? StagedWrite::kFailed : StagedWrite::kPlaced;
}

}  // namespace rvo::operations
