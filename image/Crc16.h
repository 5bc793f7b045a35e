// CRC-16/CCITT-FALSE (alias CRC-16/IBM-3740): width 16, poly 0x1021,
// init 0xFFFF, not reflected, no final XOR, check value 0x29B1.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rvo {

// The ways the CRC can be computed; all give the same values.
enum class Crc16Form {
    Auto,    // the fastest form this CPU has
    Scalar,  // slicing-by-16 tables, any CPU
    Clmul,   // 128-bit carry-less multiply folding (PCLMULQDQ, SSE4.1)
    Vclmul,  // 256-bit carry-less multiply folding (VPCLMULQDQ, AVX2)
};

// Continues crc over length bytes of data; the fastest form this CPU has.
uint16_t Crc16Update(uint16_t crc, const uint8_t* data, std::size_t length);

// Whether this CPU can run form (Auto and Scalar always can).
bool Crc16FormAvailable(Crc16Form form);

// Crc16Update through one chosen form, for tests and measurements. A form
// this CPU cannot run is replaced by the scalar one.
uint16_t Crc16UpdateWith(Crc16Form form, uint16_t crc, const uint8_t* data, std::size_t length);

}  // namespace rvo
