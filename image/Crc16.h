// CRC-16/CCITT-FALSE (alias CRC-16/IBM-3740): width 16, poly 0x1021,
// init 0xFFFF, not reflected, no final XOR, check value 0x29B1.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/CpuFeatures.h"

namespace rvo {

// The ways the CRC can be computed; all give the same values.
enum class Crc16Form {
    Auto,     // the fastest form this CPU has
    Scalar,   // slicing-by-16 tables, any CPU
    Fold128,  // 128-bit carry-less multiply folding (PCLMULQDQ, SSSE3, SSE4.1)
    Fold256,  // 256-bit folding (VPCLMULQDQ, AVX2)
    Fold512,  // 512-bit folding (VPCLMULQDQ, AVX-512 F and BW, the ZMM state saved)
};

// Continues crc over length bytes of data; the fastest form this CPU has.
uint16_t Crc16Update(uint16_t crc, const uint8_t* data, std::size_t length);

// The form that runs when form is asked for on a CPU with these features:
// Auto is the fastest form the CPU has, and a form it cannot run gives way
// to the scalar one.
Crc16Form Crc16FormFor(Crc16Form form, const platform::CpuFeatures& cpu);

// Whether this CPU can run form (Auto and Scalar always can).
bool Crc16FormAvailable(Crc16Form form);

// Crc16Update through one chosen form, for tests and measurements; the form
// that runs is Crc16FormFor(form, this CPU's features).
uint16_t Crc16UpdateWith(Crc16Form form, uint16_t crc, const uint8_t* data, std::size_t length);

}  // namespace rvo
