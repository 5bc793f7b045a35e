// CRC-16 by folding with 256-bit carry-less multiplies: two blocks per
// register (see Crc16FoldBody.h).
#include "image/Crc16Forms.h"

#if defined(__i386__) || defined(__x86_64__)

// The 128-bit features are listed too, because the shared body joins the lanes and stores the
// remainder with 128-bit instructions.
#define RVO_FOLD_TARGET __attribute__((target("avx2,pclmul,vpclmulqdq,ssse3,sse4.1")))
#include "image/Crc16FoldBody.h"

namespace rvo::crc16 {
namespace {

struct Ymm {
    using Vector = __m256i;
    static constexpr std::size_t kLanes = 2;
    // i386 has eight vector registers, x86-64 sixteen.
    static constexpr std::size_t kAccumulators = sizeof(void*) == 8 ? 8 : 4;

    RVO_FOLD_TARGET static Vector Load(const uint8_t* data) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data));
    }
    RVO_FOLD_TARGET static Vector Reverse(Vector value) {
        const __m128i lane = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        // This shuffle works within each 128-bit lane, so the mask is needed in both, and the
        // earlier block stays in lane 0.
        return _mm256_shuffle_epi8(value, _mm256_broadcastsi128_si256(lane));
    }
    RVO_FOLD_TARGET static Vector Constants(uint64_t high, uint64_t low) {
        return _mm256_set_epi64x(static_cast<long long>(high), static_cast<long long>(low),
                                 static_cast<long long>(high), static_cast<long long>(low));
    }
    RVO_FOLD_TARGET static Vector Fold(Vector acc, Vector constants, Vector next) {
        // Each lane is multiplied by its own copy of the constants, and nothing crosses between
        // lanes until FoldRegisters joins them.
        return _mm256_xor_si256(_mm256_xor_si256(_mm256_clmulepi64_epi128(acc, constants, 0x00),
                                                 _mm256_clmulepi64_epi128(acc, constants, 0x11)),
                                next);
    }
    RVO_FOLD_TARGET static Vector WithStart(Vector first, uint16_t crc) {
        const __m128i start = _mm_slli_si128(_mm_cvtsi32_si128(crc), 14);
        // The zero extension guarantees a clear upper half; a plain cast leaves it undefined, and
        // the XOR could then corrupt lane 1.
        return _mm256_xor_si256(first, _mm256_zextsi128_si256(start));
    }
    RVO_FOLD_TARGET static __m128i Lane(Vector value, std::size_t lane) {
        // Any nonzero index yields lane 1, so callers must stay below kLanes.
        return lane == 0 ? _mm256_castsi256_si128(value) : _mm256_extracti128_si256(value, 1);
    }
};

}  // namespace

uint16_t UpdateFold256(uint16_t crc, const uint8_t* data, std::size_t length) {
    // With eight accumulators the threshold is 512 bytes: a 300-byte range goes to the 128-bit
    // form, which still folds it, while 100 bytes pass through that form to the tables.
    if (length < kMinFoldLength<Ymm>)
        return UpdateFold128(crc, data, length);
    return FoldAll<Ymm>(crc, data, length);
}

}  // namespace rvo::crc16

#else

namespace rvo::crc16 {

uint16_t UpdateFold256(uint16_t crc, const uint8_t* data, std::size_t length) {
    return UpdateScalar(crc, data, length);
}

}  // namespace rvo::crc16

#endif
