// What repack and pack print about the image they wrote.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rvo::fwunpack {

// "wrote N bytes to PATH" and the image's length and CRC-16 values as info
// shows them.
std::string PackedImageSummary(const std::vector<uint8_t>& image, const std::u16string& path);

}  // namespace rvo::fwunpack
