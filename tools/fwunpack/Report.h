// The messages that go with a failure, on standard error.
#pragma once

#include <string>
#include <string_view>

#include "tools/fwunpack/ExitStatus.h"

namespace rvo::fwunpack {

// "fwunpack: COMMAND: MESSAGE" and a hint where help is, on standard error;
// returns kExitUsage. An empty command means the tool as a whole.
int UsageError(std::string_view command, std::string_view message);

// "fwunpack: COMMAND: FILE: REASON" on standard error.
void ReportFailure(std::string_view command, std::u16string_view file, std::string_view reason);

// "fwunpack: COMMAND: warning: FILE: TEXT" on standard error.
void ReportWarning(std::string_view command, std::u16string_view file, std::string_view text);

}  // namespace rvo::fwunpack
