// The tool's own output. Each piece goes out at once, unbuffered, so it
// interleaves in order with what the library prints to the console itself.
// A failed write to standard output is remembered: nothing more is written
// there, and FinishOutput turns it into the exit status, as coreutils'
// close_stdout does, so a truncated output is never reported as success.
#pragma once

#include <string_view>

namespace rvo::fwunpack {

// UTF-8 text to standard output or standard error. A Windows console gets it
// through the wide console API; pipes and files get the UTF-8 bytes. Out
// returns false once standard output has failed.
bool Out(std::string_view text);
void Err(std::string_view text);

// POSIX: a standard descriptor that was closed is opened on /dev/null the
// other way round (standard input for writing, the outputs for reading), so
// no file the tool opens takes its number and using it still fails. Call
// before anything else.
void ReserveStandardDescriptors();

// The exit status once the command has run: status as it is when standard
// output took everything; otherwise a message on standard error and 1 (a
// usage error keeps its 2).
int FinishOutput(int status);

}  // namespace rvo::fwunpack
