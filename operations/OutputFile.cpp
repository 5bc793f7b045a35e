#include "operations/OutputFile.h"

#include "platform/Platform.h"

namespace rvo::operations {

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

}  // namespace rvo::operations
