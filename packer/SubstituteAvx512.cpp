// The substitution 64 bytes at a time with byte permutes, and the decode
// pass that folds each substituted register into the CRC-16 as it goes.
//
// The table is held in four 64-byte registers, Q0 to Q3. A two-table
// permute (vpermi2b) looks up 128 entries by the low seven bits of each
// index byte: Q0:Q1 give entries 0 to 127, Q2:Q3 entries 128 to 255, and
// bit 7 of the index (vpmovb2m) picks between the two. Per 64 bytes that is
// two permutes and two mask operations; a masked load and store take the
// bytes that do not fill a register, so no length needs a byte loop.
#include "packer/SubstituteForms.h"

#include "image/Crc16Forms.h"

#if defined(__i386__) || defined(__x86_64__)

// The substitution needs only its own three extensions; the pass that folds
// as it goes needs what the 512-bit CRC fold needs as well.
#define RVO_TARGET_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))
#define RVO_FOLD_TARGET                                                                    \
    __attribute__((target("avx512f,avx512bw,avx512vbmi,avx2,pclmul,vpclmulqdq,ssse3,sse4.1")))
#include "image/Crc16ZmmLanes.h"

namespace rvo::substitute {
namespace {

constexpr std::size_t kVector = 64;
// Registers in flight per step: i386 has eight vector registers, four of
// which hold the table, and each lookup needs two.
constexpr std::size_t kUnroll = sizeof(void*) == 8 ? 4 : 2;

struct Table {
    __m512i quarter[4];
};

RVO_TARGET_VBMI Table LoadTable(const uint8_t* table) {
    Table t;
    for (int q = 0; q < 4; ++q)
        t.quarter[q] = _mm512_loadu_si512(table + q * kVector);
    return t;
}

// Each permute writes only the bytes whose index lies in its half and keeps
// the rest of its index register (vpermi2b's merge), so the second permute
// takes the first's result as its index and no blend is needed.
RVO_TARGET_VBMI __m512i Lookup(const Table& t, __m512i x) {
    const __mmask64 high = _mm512_movepi8_mask(x);
    const __m512i highDone = _mm512_mask2_permutex2var_epi8(t.quarter[2], x, high, t.quarter[3]);
    return _mm512_mask2_permutex2var_epi8(t.quarter[0], highDone, _knot_mask64(high),
                                          t.quarter[1]);
}

RVO_TARGET_VBMI __m512i Load(const uint8_t* in) {
    return _mm512_loadu_si512(in);
}

RVO_TARGET_VBMI void Store(uint8_t* out, __m512i value) {
    _mm512_storeu_si512(out, value);
}

// Every register is read whole before it is written, so in == out holds.
// The table comes by value: behind a reference, every byte stored might
// change it, and it would be loaded again for every register.
RVO_TARGET_VBMI void SubstituteAll(const Table t, const uint8_t* in, uint8_t* out,
                                   std::size_t length) {
    std::size_t i = 0;
    for (; length - i >= kUnroll * kVector; i += kUnroll * kVector) {
        __m512i value[kUnroll];
        for (std::size_t j = 0; j < kUnroll; ++j)
            value[j] = Lookup(t, Load(in + i + j * kVector));
        for (std::size_t j = 0; j < kUnroll; ++j)
            Store(out + i + j * kVector, value[j]);
    }
    for (; length - i >= kVector; i += kVector)
        Store(out + i, Lookup(t, Load(in + i)));
    if (i < length) {
        // Masked-off bytes are neither read nor written, so the register may
        // reach past the buffer's end.
        const __mmask64 tail = (uint64_t{1} << (length - i)) - 1;
        _mm512_mask_storeu_epi8(out + i, tail, Lookup(t, _mm512_maskz_loadu_epi8(tail, in + i)));
    }
}

// The fold's registers: each substituted, stored, and handed on with its
// blocks' bytes most significant first.
struct SubstitutedRegisters {
    const Table table;
    const uint8_t* in;
    uint8_t* out;

    RVO_FOLD_TARGET __m512i operator()() {
        const __m512i value = Lookup(table, Load(in));
        Store(out, value);
        in += kVector;
        out += kVector;
        return crc16::Zmm::Reverse(value);
    }
};

RVO_REALIGN_STACK RVO_TARGET_VBMI void SubstituteVectors(const uint8_t* table, const uint8_t* in,
                                                         uint8_t* out, std::size_t length) {
    SubstituteAll(LoadTable(table), in, out, length);
}

// While the CRC range lasts each register is folded as it is stored; the
// rest of the range and of the bytes follow as the plain forms take them.
RVO_REALIGN_STACK RVO_FOLD_TARGET uint16_t FoldingPass(const uint8_t* table, const uint8_t* in,
                                                       uint8_t* out, std::size_t length,
                                                       std::size_t crcLength, uint16_t crc) {
    const Table t = LoadTable(table);
    SubstitutedRegisters next{t, in, out};
    std::size_t folded = 0;
    const __m128i block = crc16::FoldRegisters<crc16::Zmm>(crc, crcLength, next, &folded);
    SubstituteAll(t, in + folded, out + folded, length - folded);
    return crc16::FinishRemainder(block, out + folded, crcLength - folded);
}

}  // namespace

void Avx512Vbmi(const uint8_t* table, const uint8_t* in, uint8_t* out, std::size_t length) {
    if (length > 0)
        SubstituteVectors(table, in, out, length);
}

uint16_t OnePass(const uint8_t* table, const uint8_t* in, uint8_t* out, std::size_t length,
                 std::size_t crcLength, uint16_t crc) {
    if (crcLength < crc16::kMinFoldLength<crc16::Zmm>) {
        Avx512Vbmi(table, in, out, length);
        return crc16::UpdateFold512(crc, out, crcLength);
    }
    return FoldingPass(table, in, out, length, crcLength, crc);
}

}  // namespace rvo::substitute

#else

namespace rvo::substitute {

void Avx512Vbmi(const uint8_t* table, const uint8_t* in, uint8_t* out, std::size_t length) {
    Portable(table, in, out, length);
}

uint16_t OnePass(const uint8_t* table, const uint8_t* in, uint8_t* out, std::size_t length,
                 std::size_t crcLength, uint16_t crc) {
    Portable(table, in, out, length);
    return crc16::UpdateScalar(crc, out, crcLength);
}

}  // namespace rvo::substitute

#endif

namespace rvo::substitute {

bool OnePassRunsOn(const platform::CpuFeatures& cpu) {
    return Avx512VbmiRunsOn(cpu) && crc16::Fold512RunsOn(cpu);
}

}  // namespace rvo::substitute
