// Numbers and byte strings as the messages and the manifest write them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rvo::operations {

// value as lowercase hex, at least digits digits, without a prefix.
std::string HexDigits(uint32_t value, int digits);
// "0x" and HexDigits.
std::string Hex(uint32_t value, int digits);
// count and the noun, made plural unless count is 1: "1 byte", "2 bytes".
std::string CountOf(uint64_t count, std::string_view noun);
// bytes as lowercase hex, two digits each.
std::string HexBytes(const uint8_t* bytes, std::size_t count);

}  // namespace rvo::operations
