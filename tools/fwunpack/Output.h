// Every file the tool writes goes through here: a staging file beside the
// target that takes the target's place in one rename, so a failure never
// leaves a half-written or lost file behind.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace rvo::fwunpack {

// Writes bytes to path. Without force an existing path is refused. On
// failure reports "fwunpack: COMMAND: PATH: REASON" and returns false; what
// stood at path is then kept as it was.
bool WriteOutputFile(std::string_view command, const std::u16string& path,
                     std::span<const uint8_t> bytes, bool force);

}  // namespace rvo::fwunpack
