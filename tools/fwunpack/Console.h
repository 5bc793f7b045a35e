// The tool's own output. Each piece goes out at once, unbuffered, so it
// interleaves in order with what the library prints to the console itself.
// A failed write to standard output is remembered: nothing more is written
// there, and FinishOutput turns it into the exit status, as coreutils'
// close_stdout does, so a truncated output is never reported as success.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rvo::fwunpack {

// UTF-8 text to standard output or standard error. A Windows console gets it
// through the wide console API; pipes and files get the UTF-8 bytes. Out
// returns false once standard output has failed.
bool Out(std::string_view text);
void Err(std::string_view text);

// Whether standard error is a terminal (a console on Windows).
bool ErrIsTerminal();

// How many columns standard error's terminal shows; 0 when that cannot be
// told.
unsigned ErrTerminalColumns();

// One piece of text for standard output (toErr false) or standard error.
struct OutputPiece {
    bool toErr;
    std::string text;
};

// While one lives, Out and Err on its thread keep their text in it instead of
// printing it, so that work done on several threads can be printed in a
// fixed order afterwards. Text the library prints itself is not caught
// (platform::ConsoleCapture catches that).
class OutputCapture {
public:
    OutputCapture();
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    void Keep(bool toErr, std::string_view text);
    std::vector<OutputPiece> Take() { return std::move(pieces); }

private:
    std::vector<OutputPiece> pieces;
    OutputCapture* outer;
};

// Prints pieces in their order through Out and Err (on a thread that does
// not capture).
void Replay(const std::vector<OutputPiece>& pieces);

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
