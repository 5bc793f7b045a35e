#include "tools/fwunpack/ReportedWrite.h"

#include "operations/OutputFile.h"
#include "tools/fwunpack/Report.h"

namespace rvo::fwunpack {
namespace {

bool Reported(std::string_view command, const operations::Failure& failure) {
    if (!failure)
        return true;
    ReportFailure(command, failure.file, failure.words);
    return false;
}

}  // namespace

bool CheckOutputFile(std::string_view command, const std::u16string& path, bool force) {
    return Reported(command, operations::CheckOutputPath(path, force));
}

bool WriteOutputFile(std::string_view command, const std::u16string& path,
                     std::span<const uint8_t> bytes, bool force) {
    return Reported(command, operations::WriteOutput(path, bytes, force));
}

}  // namespace rvo::fwunpack
