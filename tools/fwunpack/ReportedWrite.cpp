/*
 * Carries out the tool's writes and turns a Failure from the shared file operations into a printed
 * message and a false result. An output named - leaves the path early and goes to standard output,
 * so neither the file checks nor force apply to it. For any other path the check, the write and
 * the report use the same Failure, and a warning about hard links can follow a write that
 * succeeded.
 */
#include "tools/fwunpack/ReportedWrite.h"

#include "operations/OutputFile.h"
#include "platform/Platform.h"
#include "tools/fwunpack/Console.h"
#include "tools/fwunpack/Report.h"

namespace rvo::fwunpack {
namespace {

// A Failure converts to true when it holds one, so the sense is turned round here: true means the
// caller may go on.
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
    if (words.starts_with(operations::kNotARegularFile) && command != "hex2bin")
        words += " (-o - writes to standard output)";
    ReportFailure(command, failure.file, words);
}

bool CheckOutputFile(std::string_view command, const std::u16string& path, bool force) {
    return Reported(command, operations::CheckOutputPath(path, force));
}

void NoteOtherLinks(std::string_view command, const std::u16string& path) {
    ReportWarning(command, path, "replaced by a new file; other links to it keep the old contents");
}

bool IsStandardOutput(const std::u16string& path) { return path == u"-"; }

void Tell(const std::u16string& output, std::string_view text) {
    if (IsStandardOutput(output))
        Err(text);
    else
        Out(text);
}

namespace {

// The bytes to standard output; a failed write there is reported at the
// end, as for all of standard output (FinishOutput).
bool WriteStandardOutput(std::string_view command, std::span<const uint8_t> bytes) {
    if (platform::IsTerminal(platform::StandardStream::kOutput)) {
        ReportFailure(command, u"-",
                      "binary data is not written to a terminal; redirect standard output or name a file");
        return false;
    }
    // The explicit size keeps zero bytes in the data; a view made from the pointer alone would end
    // at the first.
    return Out(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

}  // namespace

bool WriteOutputFile(std::string_view command, const std::u16string& path,
                     std::span<const uint8_t> bytes, bool force) {
    if (IsStandardOutput(path))
        return WriteStandardOutput(command, bytes);
    // Asked before the write, because afterwards path names the new file and the old one's links
    // can no longer be found through it. Without force an existing file is refused, so there is
    // nothing to ask.
    const bool otherLinks = force && operations::HasOtherLinks(path);
    if (!Reported(command, operations::WriteOutput(path, bytes, force)))
        return false;
    if (otherLinks)
        NoteOtherLinks(command, path);
    return true;
}

}  // namespace rvo::fwunpack
