// The tool's writes: the shared output path (operations/OutputFile.h), a
// failure reported as "fwunpack: COMMAND: PATH: REASON".
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "operations/Failure.h"
#include "platform/ReplaceFile.h"

namespace rvo::fwunpack {

// Writes bytes to path. Without force anything at path is refused, and the
// final step (the link of an unnamed staging file, or the rename of a named
// one) refuses it too, so of two racing writers only one wins. With
// force an existing file is replaced, read-only or not; the new file keeps
// its permission bits (and hidden/system attributes) but not read-only. A
// symbolic link is written through: the file it names is replaced, the link
// stays; one that names nothing, and a directory, device, FIFO or socket
// (at path or named by a link there), are refused. A replaced file with
// other hard links gets a warning that those keep the old contents. On
// failure reports "fwunpack: COMMAND: PATH: REASON",
// the system's reason included, and returns false; what stood at path is
// then kept as it was. A replaced file holding data is synced before and
// after the rename; a new file costs no sync.
bool WriteOutputFile(std::string_view command, const std::u16string& path,
                     std::span<const uint8_t> bytes, bool force);

// An output named - is standard output: the bytes go there (refused on a
// terminal, as gzip refuses), and what the command says of them goes to
// standard error instead, so that standard output holds exactly the file.
bool IsStandardOutput(const std::u16string& path);

// The command's report of a write to output: standard output, or standard
// error when the written bytes went to standard output.
void Tell(const std::u16string& output, std::string_view text);

// "fwunpack: COMMAND: PATH: REASON" for a failed write, with where standard
// output is for a write that no file could take.
void ReportWriteFailure(std::string_view command, const operations::Failure& failure);

// The warning that a replaced file's other hard links keep its old bytes.
void NoteOtherLinks(std::string_view command, const std::u16string& path);

// The refusals of WriteOutputFile, reported, before any work is done: false
// when path cannot be written as asked.
bool CheckOutputFile(std::string_view command, const std::u16string& path, bool force);

}  // namespace rvo::fwunpack
