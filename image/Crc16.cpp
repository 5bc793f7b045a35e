#include "Crc16.h"

#include <array>

namespace rvo {
namespace {

constexpr uint16_t kPolynomial = 0x1021;

// table[k][b]: the register contribution of byte b followed by k zero bytes,
// so eight bytes are folded in per step (slicing-by-8).
constexpr std::array<std::array<uint16_t, 256>, 8> MakeTables() {
    std::array<std::array<uint16_t, 256>, 8> table{};
    for (unsigned b = 0; b < 256; ++b) {
        uint16_t crc = static_cast<uint16_t>(b << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ kPolynomial : crc << 1);
        table[0][b] = crc;
    }
    for (int k = 1; k < 8; ++k)
        for (unsigned b = 0; b < 256; ++b) {
            const uint16_t prev = table[k - 1][b];
            table[k][b] = static_cast<uint16_t>((prev << 8) ^ table[0][prev >> 8]);
        }
    return table;
}

constexpr auto kTables = MakeTables();

}  // namespace

uint16_t Crc16Update(uint16_t crc, const uint8_t* data, std::size_t length) {
    while (length >= 8) {
        const unsigned b0 = data[0] ^ (crc >> 8);
        const unsigned b1 = data[1] ^ (crc & 0xFF);
        crc = static_cast<uint16_t>(kTables[7][b0] ^ kTables[6][b1] ^ kTables[5][data[2]] ^
                                    kTables[4][data[3]] ^ kTables[3][data[4]] ^
                                    kTables[2][data[5]] ^ kTables[1][data[6]] ^
                                    kTables[0][data[7]]);
        data += 8;
        length -= 8;
    }
    while (length-- > 0)
        crc = static_cast<uint16_t>((crc << 8) ^ kTables[0][(crc >> 8) ^ *data++]);
    return crc;
}

}  // namespace rvo
