// The forms behind SubstituteBytes, for the files that implement and choose
// them. Each takes any length and alignment, and in == out.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rvo::substitute {

void Portable(const uint8_t* table, const uint8_t* in, uint8_t* out, std::size_t length);
// Needs AVX2.
void Avx2(const uint8_t* table, const uint8_t* in, uint8_t* out, std::size_t length);

}  // namespace rvo::substitute
