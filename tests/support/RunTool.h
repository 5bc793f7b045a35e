// Runs the real fwunpack program, the one beside the test program, and
// collects what it printed and its exit status.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace rvo::test {

struct ToolRun {
    int status = -1;
    std::string out;  // standard output, bytes as written
    std::string err;  // standard error
};

// args are UTF-8 (natively they go to the program as they are, so they may
// be malformed on purpose); stdinBytes, when given, is standard input.
ToolRun RunFwunpack(const std::vector<std::string>& args,
                    const std::optional<std::string>& stdinBytes = std::nullopt);

// Standard outputs that cannot be written. kUnwritable: /dev/full natively,
// a handle opened for reading only on Windows; kClosed: no standard output
// at all; kBrokenPipe: a pipe whose reading end is closed (natively with
// SIGPIPE ignored, so that the write fails with EPIPE).
enum class BrokenStdout { kUnwritable, kClosed, kBrokenPipe };

// As RunFwunpack, with standard output broken as how says (out stays empty).
ToolRun RunFwunpackWithBrokenStdout(const std::vector<std::string>& args, BrokenStdout how,
                                    const std::optional<std::string>& stdinBytes = std::nullopt);

#ifndef _WIN32
// RunFwunpack with standard error on a pseudo-terminal; err is what the
// terminal received (its line discipline turns "\n" into "\r\n").
// columns, when not 0, is the width the terminal says it has.
ToolRun RunFwunpackOnTerminal(const std::vector<std::string>& args, unsigned short columns = 0);
#endif

// The directory of the running test program, where the build puts the tool
// and the samples. UTF-8.
std::string TestProgramDirectory();

}  // namespace rvo::test
