// The CRC-16 fold, written once for every register width and compiled by
// each width's file for its own instruction set.
//
// The CRC is not reflected, so sixteen message bytes are loaded with their
// first byte as the most significant: a 16-byte block then holds a
// polynomial A whose bit k is the coefficient of x^k. Moving A on by D bits
// multiplies it by x^D; modulo P that is hi(A) * (x^(D+64) mod P) ^
// lo(A) * (x^D mod P), two 64 x 16-bit products that fit 128 bits again. A
// register holds kLanes such blocks side by side, the earliest in lane 0,
// and every lane is folded at once. Several registers fold side by side to
// hide the multiply latency; at the end the registers are folded into one,
// its lanes into one block, and that remainder is run through the table
// form together with the bytes that did not fill a register.
//
// A file that instantiates the fold defines RVO_FOLD_TARGET, the target
// attribute of its width, before including this header, and then a lanes
// type L for its width:
//   using Vector;                                  the register
//   static constexpr std::size_t kLanes;           16-byte blocks in it
//   static constexpr std::size_t kAccumulators;    registers folded side by side
//   static Vector Load(const uint8_t*);            unaligned, as stored
//   static Vector Reverse(Vector);                 each block's bytes reversed
//   static Vector Constants(uint64_t high, uint64_t low);  in every lane
//   static Vector Fold(Vector acc, Vector constants, Vector next);
//   static Vector WithStart(Vector first, uint16_t crc);   crc into lane 0's top
//   static __m128i Lane(Vector, std::size_t lane);
// Everything here has internal linkage: each file compiles its own copy for
// its own target, and the linker must never take one file's copy for another.
#pragma once

#ifndef RVO_FOLD_TARGET
#error "define RVO_FOLD_TARGET before including Crc16FoldBody.h"
#endif

#include <immintrin.h>

#include "image/Crc16Forms.h"

// Windows guarantees 32-bit code only a 4-byte aligned stack, and a caller
// of the DLL may hand over just that, while the compiler keeps vector
// spills in aligned slots: the vector entry points realign.
#if defined(__i386__)
#define RVO_REALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define RVO_REALIGN_STACK
#endif

namespace rvo::crc16 {
namespace {

constexpr std::size_t kBlock = 16;

template <typename L>
constexpr std::size_t kRegister = kBlock * L::kLanes;
template <typename L>
constexpr std::size_t kStride = kRegister<L> * L::kAccumulators;
// Below this the folding does not pay for its setup.
template <typename L>
constexpr std::size_t kMinFoldLength = 2 * kStride<L>;

// The multipliers that move each lane on by Bits bits, worked out when
// compiling: the high half of a lane for its high half, the low for its low.
template <typename L, unsigned Bits>
RVO_FOLD_TARGET typename L::Vector FoldConstants() {
    constexpr uint64_t high = XPowerModP(Bits + 64);
    constexpr uint64_t low = XPowerModP(Bits);
    return L::Constants(high, low);
}

RVO_FOLD_TARGET __m128i ReverseBlock(__m128i block) {
    return _mm_shuffle_epi8(block,
                            _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

// acc moved on by one block, plus next.
RVO_FOLD_TARGET __m128i FoldBlock(__m128i acc, __m128i next) {
    constexpr auto high = static_cast<long long>(XPowerModP(8 * kBlock + 64));
    constexpr auto low = static_cast<long long>(XPowerModP(8 * kBlock));
    const __m128i constants = _mm_set_epi64x(high, low);
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(acc, constants, 0x00),
                                       _mm_clmulepi64_si128(acc, constants, 0x11)),
                         next);
}

// The message's registers, one per call, as stored in memory.
template <typename L>
struct StoredRegisters {
    const uint8_t* data;

    RVO_FOLD_TARGET typename L::Vector operator()() {
        const typename L::Vector value = L::Reverse(L::Load(data));
        data += kRegister<L>;
        return value;
    }
};

// Folds the registers that next() hands out, each with its blocks' bytes
// most significant first, down to one 16-byte remainder; crc enters as the
// message's first sixteen bits. Takes whole registers while at least one
// is left of length (at least kStride<L>) and says in *folded how many
// bytes it took.
template <typename L, typename Next>
RVO_FOLD_TARGET __m128i FoldRegisters(uint16_t crc, std::size_t length, Next& next,
                                      std::size_t* folded) {
    using Vector = typename L::Vector;
    Vector acc[L::kAccumulators];
    for (std::size_t j = 0; j < L::kAccumulators; ++j)
        acc[j] = next();
    acc[0] = L::WithStart(acc[0], crc);
    std::size_t done = kStride<L>;

    const Vector acrossStride = FoldConstants<L, 8 * kStride<L>>();
    for (; length - done >= kStride<L>; done += kStride<L>)
        for (std::size_t j = 0; j < L::kAccumulators; ++j)
            acc[j] = L::Fold(acc[j], acrossStride, next());

    const Vector acrossRegister = FoldConstants<L, 8 * kRegister<L>>();
    Vector total = acc[0];
    for (std::size_t j = 1; j < L::kAccumulators; ++j)
        total = L::Fold(total, acrossRegister, acc[j]);
    for (; length - done >= kRegister<L>; done += kRegister<L>)
        total = L::Fold(total, acrossRegister, next());

    __m128i block = L::Lane(total, 0);
    for (std::size_t lane = 1; lane < L::kLanes; ++lane)
        block = FoldBlock(block, L::Lane(total, lane));
    *folded = done;
    return block;
}

// The CRC of the folded message followed by rest.
RVO_FOLD_TARGET uint16_t FinishRemainder(__m128i block, const uint8_t* rest,
                                         std::size_t restLength) {
    uint8_t remainder[kBlock];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(remainder), ReverseBlock(block));
    return UpdateScalar(RemainderCrc(remainder), rest, restLength);
}

// Continues crc over length bytes of data, at least kStride<L> of them.
template <typename L>
RVO_REALIGN_STACK RVO_FOLD_TARGET uint16_t FoldAll(uint16_t crc, const uint8_t* data,
                                                   std::size_t length) {
    StoredRegisters<L> next{data};
    std::size_t folded = 0;
    const __m128i block = FoldRegisters<L>(crc, length, next, &folded);
    return FinishRemainder(block, data + folded, length - folded);
}

}  // namespace
}  // namespace rvo::crc16
