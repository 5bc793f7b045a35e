/*
 * Builds the tool's error lines and hands each to standard error in one Err call. Failures and
 * warnings first go, without the "fwunpack: COMMAND: " prefix, to the calling thread's current
 * recorder if it has one; usage errors are only printed.
 */
#include "tools/fwunpack/Report.h"

#include "operations/TextConversion.h"
#include "tools/fwunpack/Console.h"

namespace rvo::fwunpack {
namespace {

// Head of a per-thread chain linked through outer. Only the innermost recorder gets a message; the
// ones outside it do not.
thread_local ReportRecorder* recorder = nullptr;

std::string Prefix(std::string_view command) {
    std::string prefix = "fwunpack: ";
    if (!command.empty())
        prefix.append(command).append(": ");
    return prefix;
}

}  // namespace

int UsageError(std::string_view command, std::string_view message) {
    std::string help = "fwunpack ";
    if (!command.empty())
        help.append(command).append(" ");
    Err(Prefix(command) + std::string(message) + "\nTry '" + help + "--help'.\n");
    return kExitUsage;
}

ReportRecorder::ReportRecorder() : outer(recorder) { recorder = this; }

// Recorders must end in reverse order of creation, on the thread that made them, or this would
// restore the wrong one.
ReportRecorder::~ReportRecorder() { recorder = outer; }

void ReportFailure(std::string_view command, std::u16string_view file, std::string_view reason) {
    const std::string message = operations::ToUtf8(file) + ": " + std::string(reason);
    if (recorder != nullptr)
        recorder->errors.push_back(message);
    Err(Prefix(command) + message + "\n");
}

void ReportWarning(std::string_view command, std::u16string_view file, std::string_view text) {
    const std::string message = operations::ToUtf8(file) + ": " + std::string(text);
    if (recorder != nullptr)
        recorder->warnings.push_back(message);
    Err(Prefix(command) + "warning: " + message + "\n");
}

}  // namespace rvo::fwunpack
