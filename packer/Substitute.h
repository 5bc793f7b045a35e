// Byte substitution through a 256-entry table: out[i] = table[in[i]]; and
// the decode pass that computes the CRC-16 of what it substitutes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/CpuFeatures.h"

namespace rvo {

// The ways the substitution can run; all give the same bytes.
enum class SubstituteForm {
    Auto,        // the fastest form this CPU has
    Portable,    // eight bytes per load and store, any CPU
    Avx2,        // 32 bytes per step through byte shuffles (AVX2)
    Avx512Vbmi,  // 64 bytes per step through two byte permutes (AVX-512 F, BW, VBMI)
};

// in and out are the same buffer or do not overlap at all.
void SubstituteBytes(const uint8_t* table, const uint8_t* in, uint8_t* out, std::size_t length);

// The form that runs when form is asked for on a CPU with these features:
// Auto is the fastest form the CPU has, and a form it cannot run gives way
// to the portable one.
SubstituteForm SubstituteFormFor(SubstituteForm form, const platform::CpuFeatures& cpu);

// Whether this CPU can run form (Auto and Portable always can).
bool SubstituteFormAvailable(SubstituteForm form);

// SubstituteBytes through one chosen form, for tests and measurements; the
// form that runs is SubstituteFormFor(form, this CPU's features).
void SubstituteBytesWith(SubstituteForm form, const uint8_t* table, const uint8_t* in,
                         uint8_t* out, std::size_t length);

// The ways the decode pass can run; all give the same bytes and CRC.
enum class DecodePassForm {
    Auto,       // the fastest form this CPU has
    TwoPasses,  // SubstituteBytes, then Crc16Update over what it wrote; any CPU
    OnePass,    // each 64 bytes substituted, stored and folded into the CRC at
                // once (the AVX-512 substitution and 512-bit CRC fold)
};

// SubstituteBytes over length bytes, and the CRC-16 continued from crc over
// the first crcLength (at most length) bytes it wrote. in and out are the
// same buffer or do not overlap at all.
uint16_t SubstituteWithCrc(const uint8_t* table, const uint8_t* in, uint8_t* out,
                           std::size_t length, std::size_t crcLength, uint16_t crc);

DecodePassForm DecodePassFormFor(DecodePassForm form, const platform::CpuFeatures& cpu);
bool DecodePassFormAvailable(DecodePassForm form);
uint16_t SubstituteWithCrcWith(DecodePassForm form, const uint8_t* table, const uint8_t* in,
                               uint8_t* out, std::size_t length, std::size_t crcLength,
                               uint16_t crc);

}  // namespace rvo
