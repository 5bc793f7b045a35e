// The system's half of PrintConsole: text straight to standard output.
#pragma once

#include <cstddef>

namespace rvo::platform {

// As PrintConsole without a sink.
bool PrintToStandardOutput(const char16_t* text, std::size_t length);

}  // namespace rvo::platform
