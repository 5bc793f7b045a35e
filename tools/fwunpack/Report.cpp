#include "tools/fwunpack/Report.h"

#include "operations/TextConversion.h"
#include "tools/fwunpack/Console.h"

namespace rvo::fwunpack {
namespace {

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

void ReportFailure(std::string_view command, std::u16string_view file, std::string_view reason) {
    Err(Prefix(command) + operations::ToUtf8(file) + ": " + std::string(reason) + "\n");
}

void ReportWarning(std::string_view command, std::u16string_view file, std::string_view text) {
    Err(Prefix(command) + "warning: " + operations::ToUtf8(file) + ": " + std::string(text) + "\n");
}

}  // namespace rvo::fwunpack
