// CRC-16/CCITT-FALSE the way it is defined, one bit at a time: the reference
// every faster form must agree with.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rvo::test {

uint16_t BitwiseCrc16(const uint8_t* data, std::size_t length, uint16_t start = 0xFFFF);

}  // namespace rvo::test
