/*
 * Feeds the bytes through a 16-bit shift register, high bit first; a length of 0 returns start and
 * reads nothing.
 */
#include "tests/support/ReferenceCrc.h"

namespace rvo::test {

uint16_t BitwiseCrc16(const uint8_t* data, std::size_t length, uint16_t start) {
    uint16_t crc = start;
    uint16_t word = 0;
    for (std::size_t i = 0; i < 8 * length; ++i) {
        if (i % 8 == 0)
            word = static_cast<uint16_t>(*data++ << 8);
        // Taken before the shifts, which push both top bits out.
        const uint16_t t = crc ^ word;
        crc = static_cast<uint16_t>(crc << 1);
        word = static_cast<uint16_t>(word << 1);
        if (t & 0x8000)
            crc ^= 0x1021;
    }
    return crc;
}

}  // namespace rvo::test
