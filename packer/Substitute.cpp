#include "Substitute.h"

namespace rvo {

void SubstituteBytes(const uint8_t* table, const uint8_t* in, uint8_t* out, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
        out[i] = table[in[i]];
}

}  // namespace rvo
