#include "tools/fwunpack/ReportedWrite.h"

#include "operations/FileReading.h"
#include "operations/OutputFile.h"
#include "platform/Platform.h"
#include "platform/ReplaceFile.h"
#include "tools/fwunpack/Report.h"

namespace rvo::fwunpack {

namespace {

bool Report(std::string_view command, const std::u16string& path, platform::OutputResult result) {
    if (result == platform::OutputResult::kWritten)
        return true;
    ReportFailure(command, path, operations::OutputFailureReason(result));
    return false;
}

bool FitsLibraryPath(std::string_view command, const std::u16string& path) {
    if (path.size() <= operations::kMaxLibraryPathUnits)
        return true;
    ReportFailure(command, path, "path longer than 255 UTF-16 units");
    return false;
}

}  // namespace

bool CheckOutputFile(std::string_view command, const std::u16string& path, bool force) {
    return FitsLibraryPath(command, path) &&
           Report(command, path, platform::CheckOutputTarget(path.c_str(), operations::OutputOptionsFor(force)));
}

bool WriteOutputFile(std::string_view command, const std::u16string& path,
                     std::span<const uint8_t> bytes, bool force) {
    // WriteFileContents makes CheckOutputFile's refusals itself, before it
    // makes anything.
    if (!FitsLibraryPath(command, path))
        return false;
    return Report(command, path,
                  platform::WriteFileContents(path.c_str(), bytes.data(), bytes.size(), operations::OutputOptionsFor(force)));
}

bool WriteOutputFile(std::string_view command, const std::u16string& path, bool force,
                     const std::function<bool(const std::u16string& stagingPath)>& produce) {
    if (!CheckOutputFile(command, path, force))
        return false;
    char16_t staging[platform::kStagingPathUnits];
    std::FILE* stream = platform::CreateTempFileBeside(path.c_str(), staging, platform::kStagingPathUnits);
    if (stream == nullptr || !platform::FinishWrite(stream))
        return Report(command, path, platform::OutputResult::kCannotCreate);
    const std::u16string stagingPath(staging);
    if (!produce(stagingPath)) {
        platform::RemoveFile(staging);
        return false;
    }
    if (platform::InspectPath(staging) == platform::PathKind::kNothing)
        return true;  // the producer chose to write nothing
    return Report(command, path, platform::CommitStagingFile(staging, path.c_str(), operations::OutputOptionsFor(force)));
}

}  // namespace rvo::fwunpack
