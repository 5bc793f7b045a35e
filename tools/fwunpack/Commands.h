// The tool's commands. Each takes the arguments after its name, prints its
// own help for --help and returns the exit status.
#pragma once

#include <span>
#include <string>

namespace rvo::fwunpack {

int RunInfo(std::span<const std::u16string> args);
int RunDecode(std::span<const std::u16string> args);
int RunHexToBin(std::span<const std::u16string> args);
int RunCrc(std::span<const std::u16string> args);

// The whole command line after the program name.
int RunTool(std::span<const std::u16string> args);

}  // namespace rvo::fwunpack
