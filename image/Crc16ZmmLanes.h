// The lanes type of the 512-bit fold (see Crc16FoldBody.h): four blocks per
// register. Shared by the CRC form and the decode pass that folds as it
// substitutes; include it after Crc16FoldBody.h, under a target that has
// AVX-512 F and BW and VPCLMULQDQ.
#pragma once

#include "image/Crc16FoldBody.h"

namespace rvo::crc16 {
namespace {

struct Zmm {
    using Vector = __m512i;
    static constexpr std::size_t kLanes = 4;
    // Four registers already hide the multiply's latency at this width, and
    // leave room beside them on i386, which has eight vector registers.
    static constexpr std::size_t kAccumulators = 4;

    RVO_FOLD_TARGET static Vector Load(const uint8_t* data) { return _mm512_loadu_si512(data); }
    RVO_FOLD_TARGET static Vector Reverse(Vector value) {
        // Bytes 15 to 0 in each lane, as 32-bit words from the lowest.
        const __m512i reverse =
            _mm512_set4_epi32(0x00010203, 0x04050607, 0x08090A0B, 0x0C0D0E0F);
        return _mm512_shuffle_epi8(value, reverse);
    }
    RVO_FOLD_TARGET static Vector Constants(uint64_t high, uint64_t low) {
        const auto h = static_cast<long long>(high);
        const auto l = static_cast<long long>(low);
        return _mm512_set_epi64(h, l, h, l, h, l, h, l);
    }
    // The three-way XOR in one instruction (truth table 0x96).
    RVO_FOLD_TARGET static Vector Fold(Vector acc, Vector constants, Vector next) {
        return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(acc, constants, 0x00),
                                         _mm512_clmulepi64_epi128(acc, constants, 0x11), next,
                                         0x96);
    }
    RVO_FOLD_TARGET static Vector WithStart(Vector first, uint16_t crc) {
        const __m128i start = _mm_slli_si128(_mm_cvtsi32_si128(crc), 14);
        return _mm512_xor_si512(first, _mm512_inserti32x4(_mm512_setzero_si512(), start, 0));
    }
    // Through memory: gcc 12 warns of the extract instructions' undefined
    // merge source as if it were read, and this runs once per range.
    RVO_FOLD_TARGET static __m128i Lane(Vector value, std::size_t lane) {
        uint8_t lanes[kLanes * 16];
        _mm512_storeu_si512(lanes, value);
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes + 16 * lane));
    }
};

}  // namespace
}  // namespace rvo::crc16
