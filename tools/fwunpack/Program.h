// The tool as a program runs it, for its main() and for python -m fwunpack.
#pragma once

#include <span>
#include <string>

namespace rvo::fwunpack {

// The whole command line after the program name: the standard descriptors
// reserved first, the command run, and a failed write to standard output
// turned into the exit status, which is returned.
int RunProgram(std::span<const std::u16string> args);

}  // namespace rvo::fwunpack
