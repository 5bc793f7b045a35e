// CRC-16/CCITT-FALSE (alias CRC-16/IBM-3740): width 16, poly 0x1021,
// init 0xFFFF, not reflected, no final XOR, check value 0x29B1.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rvo {

// Continues crc over length bytes of data; the fastest form this CPU has.
uint16_t Crc16Update(uint16_t crc, const uint8_t* data, std::size_t length);

}  // namespace rvo
