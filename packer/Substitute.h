// Byte substitution through a 256-entry table: out[i] = table[in[i]].
#pragma once

#include <cstddef>
#include <cstdint>

namespace rvo {

// in and out are the same buffer or do not overlap at all.
void SubstituteBytes(const uint8_t* table, const uint8_t* in, uint8_t* out, std::size_t length);

}  // namespace rvo
