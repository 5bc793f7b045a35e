// Writing a file without ever losing the one that stood at its path.
#pragma once

#include <cstdint>

namespace rvo::platform {

// Writes length bytes to a new file beside target (hidden when asked), then
// moves it in place of target in one rename, replacing a read-only target.
// On any failure the new file is removed and target is left exactly as it
// was. The new file has the attributes of a newly created file (plus hidden).
bool ReplaceFileContents(const char16_t* target, const uint8_t* bytes, uint32_t length, bool hidden);

}  // namespace rvo::platform
