// The messages that go with a failure, on standard error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/fwunpack/ExitStatus.h"

namespace rvo::fwunpack {

// "fwunpack: COMMAND: MESSAGE" and a hint where help is, on standard error;
// returns kExitUsage. An empty command means the tool as a whole.
int UsageError(std::string_view command, std::string_view message);

// "fwunpack: COMMAND: FILE: REASON" on standard error.
void ReportFailure(std::string_view command, std::u16string_view file, std::string_view reason);

// "fwunpack: COMMAND: warning: FILE: TEXT" on standard error.
void ReportWarning(std::string_view command, std::u16string_view file, std::string_view text);

// While one lives, the failures and warnings reported on its thread are also
// kept in it, as "FILE: REASON" (without the "fwunpack: COMMAND: " that
// standard error shows), so that --json can carry them.
class ReportRecorder {
public:
    ReportRecorder();
    ~ReportRecorder();
    ReportRecorder(const ReportRecorder&) = delete;
    ReportRecorder& operator=(const ReportRecorder&) = delete;

    std::vector<std::string> errors;
    std::vector<std::string> warnings;

private:
    ReportRecorder* outer;
};

}  // namespace rvo::fwunpack
