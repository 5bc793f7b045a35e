// CRC-16 by folding with 512-bit carry-less multiplies: four blocks per
// register (see Crc16FoldBody.h and Crc16ZmmLanes.h).
#include "image/Crc16Forms.h"

#if defined(__i386__) || defined(__x86_64__)

#define RVO_FOLD_TARGET \
    __attribute__((target("avx512f,avx512bw,avx2,pclmul,vpclmulqdq,ssse3,sse4.1")))
#include "image/Crc16ZmmLanes.h"

namespace rvo::crc16 {

uint16_t UpdateFold512(uint16_t crc, const uint8_t* data, std::size_t length) {
    if (length < kMinFoldLength<Zmm>)
        return UpdateFold256(crc, data, length);
    return FoldAll<Zmm>(crc, data, length);
}

}  // namespace rvo::crc16

#else

namespace rvo::crc16 {

uint16_t UpdateFold512(uint16_t crc, const uint8_t* data, std::size_t length) {
    return UpdateScalar(crc, data, length);
}

}  // namespace rvo::crc16

#endif
