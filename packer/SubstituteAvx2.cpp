// The substitution 32 bytes at a time with byte shuffles.
//
// A shuffle looks up sixteen entries by the low nibble of each index byte
// and gives 0 where the index has bit 7 set. The table is cut into sixteen
// slices of sixteen entries, S0 to S15; the lower eight cover bytes below
// 0x80. For slice i the index is min(x + 0x70, 0xFF) - 16i: its bit 7 is
// clear exactly when x < 16(i + 1), so a byte x in slice h finds its
// entry in the shuffles of slices h to 7. Shuffling L_i = S_i ^ S_(i+1)
// (L_7 = S_7) and XOR-ing the results leaves S_h[x & 15]: the terms from
// h + 1 on cancel in pairs. The upper slices do the same for x ^ 0x80.
#include "SubstituteForms.h"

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
constexpr int kHalfSlices = 8;

struct SliceTables {
    __m256i lower[kHalfSlices];  // L_0 .. L_7 as described above
    __m256i upper[kHalfSlices];  // the same for slices 8 .. 15
};

// Slice i of the table, in both 128-bit lanes (shuffles stay within a lane).
RVO_TARGET_AVX2 __m256i Slice(const uint8_t* table, int i) {
    return _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + 16 * i)));
}

// Differences of neighbouring slices, so that the lookups telescope.
RVO_TARGET_AVX2 void MakeHalf(const uint8_t* table, int firstSlice, __m256i (&half)[kHalfSlices]) {
    __m256i next = Slice(table, firstSlice + kHalfSlices - 1);
    half[kHalfSlices - 1] = next;
    for (int i = kHalfSlices - 2; i >= 0; --i) {
        const __m256i slice = Slice(table, firstSlice + i);
        half[i] = _mm256_xor_si256(slice, next);
        next = slice;
    }
}

// Two vectors go through the slices together, so each slice table is
// fetched once for both: i386 has eight vector registers for the sixteen.
struct Pair {
    __m256i first;
    __m256i second;
};

RVO_TARGET_AVX2 Pair Xor(Pair a, Pair b) {
    return {_mm256_xor_si256(a.first, b.first), _mm256_xor_si256(a.second, b.second)};
}

RVO_TARGET_AVX2 Pair Shuffle(__m256i slice, Pair index) {
    return {_mm256_shuffle_epi8(slice, index.first), _mm256_shuffle_epi8(slice, index.second)};
}

RVO_TARGET_AVX2 Pair AddSaturated(Pair x, __m256i y) {
    return {_mm256_adds_epu8(x.first, y), _mm256_adds_epu8(x.second, y)};
}

RVO_TARGET_AVX2 Pair Subtract(Pair x, __m256i y) {
    return {_mm256_sub_epi8(x.first, y), _mm256_sub_epi8(x.second, y)};
}

// The entries for bytes below 0x80 of x, 0 for all others.
RVO_TARGET_AVX2 Pair LookupHalf(const __m256i (&half)[kHalfSlices], Pair x) {
    // Slice 7 needs no index of its own: bit 7 of x is the test.
    Pair result = Shuffle(half[kHalfSlices - 1], x);
    const Pair saturated = AddSaturated(x, _mm256_set1_epi8(0x70));
    for (int i = 0; i < kHalfSlices - 1; ++i) {
        // Saturated indexes stay at 0xF0 - 16i >= 0x80: bit 7 never clears.
        const __m256i offset = _mm256_set1_epi8(static_cast<char>(16 * i));
        result = Xor(result, Shuffle(half[i], Subtract(saturated, offset)));
    }
    return result;
}

RVO_TARGET_AVX2 Pair Lookup(const SliceTables& tables, Pair x) {
    const __m256i highBit = _mm256_set1_epi8(static_cast<char>(0x80));
    const Pair flipped = {_mm256_xor_si256(x.first, highBit), _mm256_xor_si256(x.second, highBit)};
    return Xor(LookupHalf(tables.lower, x), LookupHalf(tables.upper, flipped));
}

RVO_TARGET_AVX2 __m256i Load(const uint8_t* in) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
}

RVO_TARGET_AVX2 void Store(uint8_t* out, __m256i value) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), value);
}

RVO_REALIGN_STACK RVO_TARGET_AVX2 void SubstituteVectors(const uint8_t* table, const uint8_t* in,
                                                         uint8_t* out, std::size_t count) {
    SliceTables tables;
    MakeHalf(table, 0, tables.lower);
    MakeHalf(table, kHalfSlices, tables.upper);
    std::size_t i = 0;
    for (; i + 2 <= count; i += 2) {
        const Pair x = {Load(in + i * kVector), Load(in + (i + 1) * kVector)};
        const Pair y = Lookup(tables, x);
        Store(out + i * kVector, y.first);
        Store(out + (i + 1) * kVector, y.second);
    }
    if (i < count) {
        const __m256i x = Load(in + i * kVector);
        Store(out + i * kVector, Lookup(tables, {x, x}).first);
    }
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
