// The forms behind Crc16Update, for the files that implement and choose
// them. Every form takes any length, alignment and start value.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/CpuFeatures.h"

namespace rvo::crc16 {

constexpr uint16_t kPolynomial = 0x1021;

uint16_t UpdateScalar(uint16_t crc, const uint8_t* data, std::size_t length);
// The folding forms, each on a processor that Fold...RunsOn accepts.
uint16_t UpdateFold128(uint16_t crc, const uint8_t* data, std::size_t length);
uint16_t UpdateFold256(uint16_t crc, const uint8_t* data, std::size_t length);
uint16_t UpdateFold512(uint16_t crc, const uint8_t* data, std::size_t length);

// What each folding form's code is compiled for (its target attribute). A
// wider form hands short ranges to the next narrower one, so it needs what
// that one needs as well.
constexpr bool Fold128RunsOn(const platform::CpuFeatures& cpu) {
    return cpu.pclmul && cpu.ssse3 && cpu.sse41;
}
constexpr bool Fold256RunsOn(const platform::CpuFeatures& cpu) {
    return Fold128RunsOn(cpu) && cpu.avx2 && cpu.vpclmulqdq;
}
constexpr bool Fold512RunsOn(const platform::CpuFeatures& cpu) {
    return Fold256RunsOn(cpu) && cpu.avx512f && cpu.avx512bw;
}

// x^n mod P, the weight of a bit n places before the end of a message:
// the folding forms multiply by these to move a remainder n bits on.
constexpr uint64_t XPowerModP(unsigned n) {
    uint32_t r = 1;  // x^0
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & 0x10000)
            r ^= 0x10000 | kPolynomial;
    }
    return r;
}

// The register that the CRC of a folded remainder starts the rest from: the
// remainder's 16 bytes, most significant first, run through from 0.
inline uint16_t RemainderCrc(const uint8_t (&remainder)[16]) {
    return UpdateScalar(0, remainder, sizeof remainder);
}

}  // namespace rvo::crc16
