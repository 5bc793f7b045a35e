// Exit statuses and the messages that go with them.
#pragma once

#include <string>
#include <string_view>

namespace rvo::fwunpack {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // something asked for could not be done
constexpr int kExitUsage = 2;    // the command line itself is wrong

// "fwunpack: COMMAND: MESSAGE" and a hint where help is, on standard error;
// returns kExitUsage. An empty command means the tool as a whole.
int UsageError(std::string_view command, std::string_view message);

// "fwunpack: COMMAND: FILE: REASON" on standard error.
void ReportFailure(std::string_view command, std::u16string_view file, std::string_view reason);

// "fwunpack: COMMAND: warning: FILE: TEXT" on standard error.
void ReportWarning(std::string_view command, std::u16string_view file, std::string_view text);

}  // namespace rvo::fwunpack
