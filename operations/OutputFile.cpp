#include "operations/OutputFile.h"

#include <cerrno>

#include "operations/FileReading.h"
#include "platform/Platform.h"

namespace rvo::operations {
namespace {

// The failure for result, its words and the system's code read now.
Failure WriteFailure(const std::u16string& path, platform::OutputResult result) {
    if (result == platform::OutputResult::kWritten)
        return {};
    const uint32_t code = platform::LastErrorCode();
    return {FailureKind::kSystem, code, path, OutputFailureReason(result)};
}

}  // namespace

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
        return "not a regular file (" + system + "); a directory, device, FIFO or socket is never replaced";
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

StagedWrite WriteThroughStaging(const std::u16string& path, bool force,
                                const std::function<bool(const std::u16string& stagingPath)>& produce,
                                Failure* failure) {
    *failure = CheckOutputPath(path, force);
    if (*failure)
        return StagedWrite::kFailed;
    char16_t staging[platform::kStagingPathUnits];
    std::FILE* stream = platform::CreateTempFileBeside(path.c_str(), staging, platform::kStagingPathUnits);
    if (stream == nullptr || !platform::FinishWrite(stream)) {
        *failure = WriteFailure(path, platform::OutputResult::kCannotCreate);
        return StagedWrite::kFailed;
    }
    const std::u16string stagingPath(staging);
    if (!produce(stagingPath)) {
        platform::RemoveFile(staging);
        return StagedWrite::kProducerFailed;
    }
    if (platform::InspectPath(staging) == platform::PathKind::kNothing)
        return StagedWrite::kNothingProduced;
    *failure = WriteFailure(path, platform::CommitStagingFile(staging, path.c_str(), OutputOptionsFor(force)));
    return *failure ? StagedWrite::kFailed : StagedWrite::kPlaced;
}

}  // namespace rvo::operations
