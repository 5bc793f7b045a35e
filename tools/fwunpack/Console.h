// The tool's own output. Each piece goes out at once, unbuffered, so it
// interleaves in order with what the library prints to the console itself.
#pragma once

#include <string_view>

namespace rvo::fwunpack {

// UTF-8 text to standard output or standard error. A Windows console gets it
// through the wide console API; pipes and files get the UTF-8 bytes.
void Out(std::string_view text);
void Err(std::string_view text);

}  // namespace rvo::fwunpack
