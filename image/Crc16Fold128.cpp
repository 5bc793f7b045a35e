// CRC-16 by folding with 128-bit carry-less multiplies: one block per
// register (see Crc16FoldBody.h).
#include "image/Crc16Forms.h"

#if defined(__i386__) || defined(__x86_64__)

// Must precede the include, which stops the build without it. The attribute applies per function,
// so the rest of the file needs none of these instructions.
#define RVO_FOLD_TARGET __attribute__((target("pclmul,ssse3,sse4.1")))
#include "image/Crc16FoldBody.h"

namespace rvo::crc16 {
namespace {

struct Xmm {
    using Vector = __m128i;
    static constexpr std::size_t kLanes = 1;
    // i386 has eight vector registers, x86-64 sixteen.
    static constexpr std::size_t kAccumulators = sizeof(void*) == 8 ? 8 : 4;

    RVO_FOLD_TARGET static Vector Load(const uint8_t* data) {
        // The unaligned load lets data start at any address.
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
    }
    RVO_FOLD_TARGET static Vector Reverse(Vector value) { return ReverseBlock(value); }
    RVO_FOLD_TARGET static Vector Constants(uint64_t high, uint64_t low) {
        return _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
    }
    RVO_FOLD_TARGET static Vector Fold(Vector acc, Vector constants, Vector next) {
        // Selector 0x00 multiplies the two low halves and 0x11 the two high halves, matching the
        // order in which Constants places its arguments.
        return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(acc, constants, 0x00),
                                           _mm_clmulepi64_si128(acc, constants, 0x11)),
                             next);
    }
    RVO_FOLD_TARGET static Vector WithStart(Vector first, uint16_t crc) {
        // Shifting by 14 bytes puts crc in bits 112 to 127, where the message's first two bytes
        // sit once the block is reversed.
        return _mm_xor_si128(first, _mm_slli_si128(_mm_cvtsi32_si128(crc), 14));
    }
    RVO_FOLD_TARGET static __m128i Lane(Vector value, std::size_t) { return value; }
};

}  // namespace

uint16_t UpdateFold128(uint16_t crc, const uint8_t* data, std::size_t length) {
    // With eight accumulators the stride is 128 bytes and folding starts at 256; with four it
    // starts at 128. FoldAll reads a whole stride unconditionally, so short input must not reach
    // it.
    if (length < kMinFoldLength<Xmm>)
        return UpdateScalar(crc, data, length);
    return FoldAll<Xmm>(crc, data, length);
}

}  // namespace rvo::crc16

#else

namespace rvo::crc16 {

uint16_t UpdateFold128(uint16_t crc, const uint8_t* data, std::size_t length) {
    return UpdateScalar(crc, data, length);
}

}  // namespace rvo::crc16

#endif
