// The forms behind SubstituteBytes and SubstituteWithCrc, for the files that
// implement and choose them. Each takes any length and alignment, and in == out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/CpuFeatures.h"

namespace rvo::substitute {

void Portable(const uint8_t* table, const uint8_t* in, uint8_t* out, std::size_t length);
// On a processor that the matching ...RunsOn accepts.
void Avx2(const uint8_t* table, const uint8_t* in, uint8_t* out, std::size_t length);
void Avx512Vbmi(const uint8_t* table, const uint8_t* in, uint8_t* out, std::size_t length);

constexpr bool Avx2RunsOn(const platform::CpuFeatures& cpu) {
    return cpu.avx2;
}
constexpr bool Avx512VbmiRunsOn(const platform::CpuFeatures& cpu) {
    return cpu.avx512f && cpu.avx512bw && cpu.avx512vbmi;
}

// The decode pass: Avx512Vbmi and the 512-bit CRC fold in one loop.
uint16_t OnePass(const uint8_t* table, const uint8_t* in, uint8_t* out, std::size_t length,
                 std::size_t crcLength, uint16_t crc);
bool OnePassRunsOn(const platform::CpuFeatures& cpu);

}  // namespace rvo::substitute
