#include "tools/fwunpack/ReportedWrite.h"

#include "operations/OutputFile.h"
#include "tools/fwunpack/Report.h"

namespace rvo::fwunpack {
namespace {

bool Reported(std::string_view command, const operations::Failure& failure) {
    if (!failure)
        return true;
    ReportWriteFailure(command, failure);
    return false;
}

}  // namespace

void ReportWriteFailure(std::string_view command, const operations::Failure& failure) {
    std::string words = failure.words;
    // What a user writing to /dev/stdout or a FIFO wants instead.
    if (words.starts_with(operations::kNotARegularFile))
        words += command == "hex2bin" ? " (an OUTPUT of - is standard output)" : " (-o - writes to standard output)";
    ReportFailure(command, failure.file, words);
}

bool CheckOutputFile(std::string_view command, const std::u16string& path, bool force) {
    return Reported(command, operations::CheckOutputPath(path, force));
}

void NoteOtherLinks(std::string_view command, const std::u16string& path) {
    ReportWarning(command, path, "replaced by a new file; other links to it keep the old contents");
}

bool WriteOutputFile(std::string_view command, const std::u16string& path,
                     std::span<const uint8_t> bytes, bool force) {
    const bool otherLinks = force && operations::HasOtherLinks(path);
    if (!Reported(command, operations::WriteOutput(path, bytes, force)))
        return false;
    if (otherLinks)
        NoteOtherLinks(command, path);
    return true;
}

}  // namespace rvo::fwunpack
