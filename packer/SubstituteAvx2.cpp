// The substitution 32 bytes at a time with byte shuffles.
//
// A shuffle looks up sixteen entries by the low nibble of each index byte
// and gives 0 where the index has bit 7 set. The table is cut into sixteen
// slices of sixteen entries, S0 to S15, and byte x with high nibble h needs
// S_h[x & 15]. Bit 3 of h (bit 7 of x) costs nothing: shuffling S_j by x and
// S_(j+8) by x ^ 0x80 leaves one of the two zero, so their OR is the entry
// of slice j + 8 * (bit 7 of x) for each j < 8. The other three bits of h
// pick one of those eight through a tree of byte blends, which select by
// bit 7 of their mask: x doubled once, twice and three times brings bits
// 6, 5 and 4 there. Per 32 bytes that is 16 shuffles, 8 ORs, 7 blends and
// 4 index operations, where a compare per slice would need about 48.
#include "packer/SubstituteForms.h"

#if defined(__i386__) || defined(__x86_64__)
#include <immintrin.h>

#define RVO_TARGET_AVX2 __attribute__((target("avx2")))

// Windows guarantees 32-bit code only a 4-byte aligned stack, and a caller
// of the DLL may hand over just that, while the compiler keeps vector
// spills in 16-byte aligned slots: the vector entry points realign.
#if defined(__i386__)
#define RVO_REALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define RVO_REALIGN_STACK
#endif

namespace rvo::substitute {
namespace {

constexpr std::size_t kVector = 32;
constexpr int kSlices = 16;
constexpr int kHalfSlices = 8;

// Slice i of the table, in both 128-bit lanes (shuffles stay within a lane).
RVO_TARGET_AVX2 __m256i Slice(const uint8_t* table, int i) {
    return _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16 * i)));
}

// Where bit 7 of mask is set the byte of b, elsewhere the byte of a. Written
// as the instruction itself: gcc turns the intrinsic into a select on
// "mask < 0" and, for a mask used by more than one blend, rebuilds it with a
// compare against zero that the blend does not need.
RVO_TARGET_AVX2 __m256i Select(__m256i mask, __m256i a, __m256i b) {
    __m256i result;
    __asm__("vpblendvb %3, %2, %1, %0" : "=x"(result) : "x"(a), "xm"(b), "x"(mask));
    return result;
}

// The entry of slice j or j + 8, chosen by bit 7 of x (flipped is x ^ 0x80).
RVO_TARGET_AVX2 __m256i Pair(const __m256i (&slices)[kSlices], int j, __m256i x,
                             __m256i flipped) {
    return _mm256_or_si256(_mm256_shuffle_epi8(slices[j], x),
                           _mm256_shuffle_epi8(slices[j + kHalfSlices], flipped));
}

// Pairs j and j + 1 blended by bit 4 of x (bit4: x doubled three times).
RVO_TARGET_AVX2 __m256i Couple(const __m256i (&slices)[kSlices], int j, __m256i x,
                               __m256i flipped, __m256i bit4) {
    return Select(bit4, Pair(slices, j, x, flipped), Pair(slices, j + 1, x, flipped));
}

// The tree is walked depth first, each pair blended as soon as it is made,
// so that few partial results are live at once and more of the slices stay
// in registers.
RVO_TARGET_AVX2 __m256i Lookup(const __m256i (&slices)[kSlices], __m256i x) {
    const __m256i flipped = _mm256_xor_si256(x, _mm256_set1_epi8(static_cast<char>(0x80)));
    // Byte-wise doubling is a shift left by one that drops the carry out:
    // an add runs on more ports than a vector shift.
    const __m256i bit6 = _mm256_add_epi8(x, x);
    const __m256i bit5 = _mm256_add_epi8(bit6, bit6);
    const __m256i bit4 = _mm256_add_epi8(bit5, bit5);
    const __m256i quad0 = Select(bit5, Couple(slices, 0, x, flipped, bit4),
                                 Couple(slices, 2, x, flipped, bit4));
    const __m256i quad1 = Select(bit5, Couple(slices, 4, x, flipped, bit4),
                                 Couple(slices, 6, x, flipped, bit4));
    return Select(bit6, quad0, quad1);
}

RVO_TARGET_AVX2 __m256i Load(const uint8_t* in) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
}

RVO_TARGET_AVX2 void Store(uint8_t* out, __m256i value) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), value);
}

RVO_REALIGN_STACK RVO_TARGET_AVX2 void SubstituteVectors(const uint8_t* table, const uint8_t* in,
                                                         uint8_t* out, std::size_t count) {
    __m256i slices[kSlices];
    for (int i = 0; i < kSlices; ++i)
        slices[i] = Slice(table, i);
    for (std::size_t i = 0; i < count; ++i)
        Store(out + i * kVector, Lookup(slices, Load(in + i * kVector)));
}

}  // namespace

void Avx2(const uint8_t* table, const uint8_t* in, uint8_t* out, std::size_t length) {
    const std::size_t vectors = length / kVector;
    // Each vector is read whole before it is written, so in == out holds.
    if (vectors > 0)
        SubstituteVectors(table, in, out, vectors);
    const std::size_t done = vectors * kVector;
    Portable(table, in + done, out + done, length - done);
}

}  // namespace rvo::substitute

#else

namespace rvo::substitute {

void Avx2(const uint8_t* table, const uint8_t* in, uint8_t* out, std::size_t length) {
    Portable(table, in, out, length);
}

}  // namespace rvo::substitute

#endif
