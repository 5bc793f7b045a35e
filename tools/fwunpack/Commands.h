// The tool's commands. Each takes the arguments after its name, prints its
// own help for --help and returns the exit status.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tools/fwunpack/Args.h"

namespace rvo::fwunpack {

int RunInfo(std::span<const std::u16string> args);
int RunDecode(std::span<const std::u16string> args);
int RunHexToBin(std::span<const std::u16string> args);
int RunCrc(std::span<const std::u16string> args);
int RunUnpack(std::span<const std::u16string> args);
int RunRepack(std::span<const std::u16string> args);
int RunPack(std::span<const std::u16string> args);

// What every command does first: --help prints help and ends with status 0,
// a line that does not parse is a usage error. The parsed arguments, or
// nothing with the exit status in *exitStatus.
std::optional<ParsedArgs> ParseCommand(std::string_view command, std::span<const std::u16string> args,
                                       std::span<const OptionSpec> options, std::string_view help,
                                       int* exitStatus);

// The whole command line after the program name.
int RunTool(std::span<const std::u16string> args);

}  // namespace rvo::fwunpack
