/*
 * Builds the hex and count wording; Hex and HexBytes both go through HexDigits, so padding is
 * decided there.
 */
#include "operations/NumberText.h"

#include <cstdio>

namespace rvo::operations {

std::string HexDigits(uint32_t value, int digits) {
    char text[16];
    // The width only pads: 5 with two digits gives 05, while 0x123 keeps all three.
    std::snprintf(text, sizeof text, "%0*lx", digits, static_cast<unsigned long>(value));
    return text;
}

std::string Hex(uint32_t value, int digits) { return "0x" + HexDigits(value, digits); }

std::string CountOf(uint64_t count, std::string_view noun) {
    std::string text = std::to_string(count) + " ";
    text += noun;
    return count == 1 ? text : text + "s";
}

std::string HexBytes(const uint8_t* bytes, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += HexDigits(bytes[i], 2);
    return text;
}

}  // namespace rvo::operations
