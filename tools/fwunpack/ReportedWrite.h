// The tool's writes: the shared output path (operations/OutputFile.h), a
// failure reported as "fwunpack: COMMAND: PATH: REASON".
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/ReplaceFile.h"

namespace rvo::fwunpack {

// Writes bytes to path. Without force anything at path is refused, and the
// final step (the link of an unnamed staging file, or the rename of a named
// one) refuses it too, so of two racing writers only one wins. With
// force an existing file is replaced, read-only or not; the new file keeps
// its permission bits (and hidden/system attributes) but not read-only. A
// symbolic link is replaced as a link; a directory, device, FIFO or socket
// is never replaced. On failure reports "fwunpack: COMMAND: PATH: REASON",
// the system's reason included, and returns false; what stood at path is
// then kept as it was. A replaced file holding data is synced before and
// after the rename; a new file costs no sync.
bool WriteOutputFile(std::string_view command, const std::u16string& path,
                     std::span<const uint8_t> bytes, bool force);

// The refusals of WriteOutputFile, reported, before any work is done: false
// when path cannot be written as asked.
bool CheckOutputFile(std::string_view command, const std::u16string& path, bool force);

}  // namespace rvo::fwunpack
