// CRC-16 by folding with 256-bit carry-less multiplies: the folding of
// Crc16Clmul.cpp on two 16-byte blocks per register. Lane 0 of a register
// holds the earlier block, lane 1 the one after it; the lanes are folded into
// one only at the end.
#include "image/Crc16Forms.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

#define RVO_TARGET_VCLMUL __attribute__((target("avx2,pclmul,vpclmulqdq,sse4.1")))

// Windows guarantees 32-bit code only a 4-byte aligned stack, and a caller
// of the DLL may hand over just that, while the compiler keeps vector
// spills in 16-byte aligned slots: the vector entry points realign.
#if defined(__i386__)
#define RVO_REALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define RVO_REALIGN_STACK
#endif

namespace rvo::crc16 {
namespace {

constexpr std::size_t kBlock = 16;
constexpr std::size_t kPair = 2 * kBlock;
// i386 has eight vector registers, x86-64 sixteen.
constexpr std::size_t kAccumulators = sizeof(void*) == 8 ? 8 : 4;
constexpr std::size_t kStride = kAccumulators * kPair;
// Shorter ranges go to the 128-bit form.
constexpr std::size_t kMinLength = 2 * kStride;

// The multipliers that move each lane on by Bits bits (see Crc16Clmul.cpp).
template <unsigned Bits>
RVO_TARGET_VCLMUL __m256i FoldConstants() {
    constexpr auto high = static_cast<long long>(XPowerModP(Bits + 64));
    constexpr auto low = static_cast<long long>(XPowerModP(Bits));
    return _mm256_set_epi64x(high, low, high, low);
}

// Reverses the bytes of each 128-bit lane.
RVO_TARGET_VCLMUL __m256i ByteReverseMask() {
    const __m128i lane = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    return _mm256_broadcastsi128_si256(lane);
}

RVO_TARGET_VCLMUL __m256i LoadPair(const uint8_t* data, __m256i reverse) {
    return _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(data)),
                               reverse);
}

RVO_TARGET_VCLMUL __m256i Fold(__m256i acc, __m256i constants, __m256i next) {
    const __m256i low = _mm256_clmulepi64_epi128(acc, constants, 0x00);
    const __m256i high = _mm256_clmulepi64_epi128(acc, constants, 0x11);
    return _mm256_xor_si256(_mm256_xor_si256(low, high), next);
}

// The start value enters as the first sixteen message bits, in lane 0.
RVO_TARGET_VCLMUL __m256i WithStart(__m256i first, uint16_t crc) {
    const __m128i start = _mm_slli_si128(_mm_cvtsi32_si128(crc), 14);
    return _mm256_xor_si256(first, _mm256_inserti128_si256(_mm256_setzero_si256(), start, 0));
}

// Lane 0 moved on by one block, plus lane 1: one 128-bit remainder.
RVO_TARGET_VCLMUL __m128i JoinLanes(__m256i acc) {
    constexpr auto high = static_cast<long long>(XPowerModP(8 * kBlock + 64));
    constexpr auto low = static_cast<long long>(XPowerModP(8 * kBlock));
    const __m128i constants = _mm_set_epi64x(high, low);
    const __m128i first = _mm256_castsi256_si128(acc);
    const __m128i second = _mm256_extracti128_si256(acc, 1);
    const __m128i folded = _mm_xor_si128(_mm_clmulepi64_si128(first, constants, 0x00),
                                         _mm_clmulepi64_si128(first, constants, 0x11));
    return _mm_xor_si128(folded, second);
}

RVO_TARGET_VCLMUL uint16_t FinishRemainder(__m256i acc, __m256i reverse, const uint8_t* rest,
                                           std::size_t restLength) {
    uint8_t remainder[kBlock];
    const __m128i joined = JoinLanes(acc);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(remainder),
                     _mm_shuffle_epi8(joined, _mm256_castsi256_si128(reverse)));
    return UpdateScalar(RemainderCrc(remainder), rest, restLength);
}

RVO_REALIGN_STACK RVO_TARGET_VCLMUL uint16_t FoldAll(uint16_t crc, const uint8_t* data,
                                                     std::size_t length) {
    const __m256i reverse = ByteReverseMask();
    __m256i acc[kAccumulators];
    for (std::size_t j = 0; j < kAccumulators; ++j)
        acc[j] = LoadPair(data + j * kPair, reverse);
    acc[0] = WithStart(acc[0], crc);
    data += kStride;
    length -= kStride;

    const __m256i acrossStride = FoldConstants<8 * kStride>();
    for (; length >= kStride; data += kStride, length -= kStride)
        for (std::size_t j = 0; j < kAccumulators; ++j)
            acc[j] = Fold(acc[j], acrossStride, LoadPair(data + j * kPair, reverse));

    const __m256i acrossPair = FoldConstants<8 * kPair>();
    __m256i total = acc[0];
    for (std::size_t j = 1; j < kAccumulators; ++j)
        total = Fold(total, acrossPair, acc[j]);
    for (; length >= kPair; data += kPair, length -= kPair)
        total = Fold(total, acrossPair, LoadPair(data, reverse));
    return FinishRemainder(total, reverse, data, length);
}

}  // namespace

uint16_t UpdateVclmul(uint16_t crc, const uint8_t* data, std::size_t length) {
    if (length < kMinLength)
        return UpdateClmul(crc, data, length);
    return FoldAll(crc, data, length);
}

}  // namespace rvo::crc16

#else

namespace rvo::crc16 {

uint16_t UpdateVclmul(uint16_t crc, const uint8_t* data, std::size_t length) {
    return UpdateScalar(crc, data, length);
}

}  // namespace rvo::crc16

#endif
