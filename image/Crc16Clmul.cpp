// CRC-16 by folding with 128-bit carry-less multiplies.
//
// The CRC is not reflected, so sixteen message bytes are loaded with their
// first byte as the most significant: the register then holds a polynomial
// A whose bit k is the coefficient of x^k. Moving A on by D bits multiplies
// it by x^D; modulo P that is hi(A) * (x^(D+64) mod P) ^ lo(A) * (x^D mod P),
// two 64 x 16-bit products that fit a 128-bit register again. Several
// registers fold side by side to hide the multiply latency; at the end the
// folded remainder is run through the table form together with the bytes
// that did not fill a register.
#include "image/Crc16Forms.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

#define RVO_TARGET_CLMUL __attribute__((target("pclmul,ssse3,sse4.1")))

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
// i386 has eight vector registers, x86-64 sixteen.
constexpr std::size_t kAccumulators = sizeof(void*) == 8 ? 8 : 4;
constexpr std::size_t kStride = kAccumulators * kBlock;
// Below this the folding does not pay for its setup.
constexpr std::size_t kMinLength = 2 * kStride;

// The multipliers that move a register on by Bits bits, worked out when
// compiling: high lane for its high half, low lane for its low half.
template <unsigned Bits>
RVO_TARGET_CLMUL __m128i FoldConstants() {
    constexpr uint64_t high = XPowerModP(Bits + 64);
    constexpr uint64_t low = XPowerModP(Bits);
    return _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
}

RVO_TARGET_CLMUL __m128i ByteReverseMask() {
    return _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
}

RVO_TARGET_CLMUL __m128i LoadBlock(const uint8_t* data, __m128i reverse) {
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data)), reverse);
}

// acc moved on by the distance that constants were made for, plus next.
RVO_TARGET_CLMUL __m128i Fold(__m128i acc, __m128i constants, __m128i next) {
    const __m128i low = _mm_clmulepi64_si128(acc, constants, 0x00);
    const __m128i high = _mm_clmulepi64_si128(acc, constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

// The start value enters as the first sixteen message bits.
RVO_TARGET_CLMUL __m128i WithStart(__m128i first, uint16_t crc) {
    return _mm_xor_si128(first, _mm_slli_si128(_mm_cvtsi32_si128(crc), 14));
}

RVO_TARGET_CLMUL uint16_t FinishRemainder(__m128i acc, __m128i reverse, const uint8_t* rest,
                                          std::size_t restLength) {
    uint8_t remainder[kBlock];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(remainder), _mm_shuffle_epi8(acc, reverse));
    return UpdateScalar(RemainderCrc(remainder), rest, restLength);
}

RVO_REALIGN_STACK RVO_TARGET_CLMUL uint16_t FoldAll(uint16_t crc, const uint8_t* data,
                                                    std::size_t length) {
    const __m128i reverse = ByteReverseMask();
    __m128i acc[kAccumulators];
    for (std::size_t j = 0; j < kAccumulators; ++j)
        acc[j] = LoadBlock(data + j * kBlock, reverse);
    acc[0] = WithStart(acc[0], crc);
    data += kStride;
    length -= kStride;

    const __m128i acrossStride = FoldConstants<8 * kStride>();
    for (; length >= kStride; data += kStride, length -= kStride)
        for (std::size_t j = 0; j < kAccumulators; ++j)
            acc[j] = Fold(acc[j], acrossStride, LoadBlock(data + j * kBlock, reverse));

    const __m128i acrossBlock = FoldConstants<8 * kBlock>();
    __m128i total = acc[0];
    for (std::size_t j = 1; j < kAccumulators; ++j)
        total = Fold(total, acrossBlock, acc[j]);
    for (; length >= kBlock; data += kBlock, length -= kBlock)
        total = Fold(total, acrossBlock, LoadBlock(data, reverse));
    return FinishRemainder(total, reverse, data, length);
}

}  // namespace

uint16_t UpdateClmul(uint16_t crc, const uint8_t* data, std::size_t length) {
    if (length < kMinLength)
        return UpdateScalar(crc, data, length);
    return FoldAll(crc, data, length);
}

}  // namespace rvo::crc16

#else

namespace rvo::crc16 {

uint16_t UpdateClmul(uint16_t crc, const uint8_t* data, std::size_t length) {
    return UpdateScalar(crc, data, length);
}

}  // namespace rvo::crc16

#endif
