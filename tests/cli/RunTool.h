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

// The directory of the running test program, where the build puts the tool
// and the samples. UTF-8.
std::string TestProgramDirectory();

}  // namespace rvo::test
