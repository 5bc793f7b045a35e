// Small number formatting shared by the commands.
#pragma once

#include <cstdint>
#include <string>

namespace rvo::fwunpack {

// value as lowercase hex, at least digits digits, without a prefix.
std::string HexDigits(uint32_t value, int digits);
// "0x" and HexDigits.
std::string Hex(uint32_t value, int digits);
// bytes as lowercase hex, two digits each.
std::string HexBytes(const uint8_t* bytes, std::size_t count);

}  // namespace rvo::fwunpack
