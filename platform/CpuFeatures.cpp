#include "platform/CpuFeatures.h"

#include "platform/ChosenOnce.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace rvo::platform {
namespace {

constexpr uint32_t kLeaf1EcxSsse3 = 1u << 9;
constexpr uint32_t kLeaf1EcxSse41 = 1u << 19;
constexpr uint32_t kLeaf1EcxPclmul = 1u << 1;
constexpr uint32_t kLeaf1EcxOsxsave = 1u << 27;
constexpr uint32_t kLeaf1EcxAvx = 1u << 28;
constexpr uint32_t kLeaf7EbxAvx2 = 1u << 5;
constexpr uint32_t kLeaf7EbxAvx512f = 1u << 16;
constexpr uint32_t kLeaf7EbxAvx512bw = 1u << 30;
constexpr uint32_t kLeaf7EcxAvx512vbmi = 1u << 1;
constexpr uint32_t kLeaf7EcxVpclmulqdq = 1u << 10;
// XCR0: bit 1 SSE, bit 2 YMM upper halves; bit 5 opmask, bit 6 the upper
// halves of ZMM0-15, bit 7 ZMM16-31.
constexpr uint64_t kXcr0SseAndYmm = 0x06;
constexpr uint64_t kXcr0Zmm = 0xE6;

bool AllOf(uint64_t word, uint64_t bits) {
    return (word & bits) == bits;
}

}  // namespace

CpuFeatures FeaturesFrom(const CpuidWords& w) {
    CpuFeatures f;
    f.ssse3 = AllOf(w.leaf1Ecx, kLeaf1EcxSsse3);
    f.sse41 = AllOf(w.leaf1Ecx, kLeaf1EcxSse41);
    f.pclmul = AllOf(w.leaf1Ecx, kLeaf1EcxPclmul);

    // Wider registers are usable only when the system saves them whole.
    const bool xsave = AllOf(w.leaf1Ecx, kLeaf1EcxOsxsave);
    const bool ymmSaved =
        xsave && AllOf(w.leaf1Ecx, kLeaf1EcxAvx) && AllOf(w.xcr0, kXcr0SseAndYmm) && w.hasLeaf7;
    if (!ymmSaved)
        return f;
    f.avx2 = AllOf(w.leaf7Ebx, kLeaf7EbxAvx2);
    f.vpclmulqdq = f.avx2 && AllOf(w.leaf7Ecx, kLeaf7EcxVpclmulqdq);

    if (!AllOf(w.xcr0, kXcr0Zmm))
        return f;
    f.avx512f = AllOf(w.leaf7Ebx, kLeaf7EbxAvx512f);
    // BW and VBMI extend F; a processor that claims them without it has none.
    f.avx512bw = f.avx512f && AllOf(w.leaf7Ebx, kLeaf7EbxAvx512bw);
    f.avx512vbmi = f.avx512f && AllOf(w.leaf7Ecx, kLeaf7EcxAvx512vbmi);
    return f;
}

#if defined(__i386__) || defined(__x86_64__)

namespace {

// False on processors without the leaf (or, on i386, without cpuid at all).
bool QueryCpuid(unsigned leaf, unsigned subleaf, unsigned (&out)[4]) {
    if (static_cast<unsigned>(__get_cpuid_max(leaf & 0x80000000u, nullptr)) < leaf)
        return false;
    __cpuid_count(leaf, subleaf, out[0], out[1], out[2], out[3]);
    return true;
}

// XCR0: which register states the operating system saves. Written as raw
// bytes so that no function needs the xsave target.
uint64_t ReadXcr0() {
    unsigned eax = 0, edx = 0;
    __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(eax), "=d"(edx) : "c"(0));
    return (static_cast<uint64_t>(edx) << 32) | eax;
}

}  // namespace

CpuFeatures DetectCpuFeatures() {
    CpuidWords words;
    unsigned leaf1[4];
    if (!QueryCpuid(1, 0, leaf1))
        return {};
    words.leaf1Ecx = leaf1[2];
    // xgetbv faults unless the system has enabled it (OSXSAVE).
    if (AllOf(words.leaf1Ecx, kLeaf1EcxOsxsave))
        words.xcr0 = ReadXcr0();
    unsigned leaf7[4];
    words.hasLeaf7 = QueryCpuid(7, 0, leaf7);
    if (words.hasLeaf7) {
        words.leaf7Ebx = leaf7[1];
        words.leaf7Ecx = leaf7[2];
    }
    return FeaturesFrom(words);
}

#else

CpuFeatures DetectCpuFeatures() {
    return {};
}

#endif

namespace {

// The features as bits of one word, so that one atomic store keeps them all.
// The top bit marks a word that has been filled in.
constexpr uint32_t kKnown = 1u << 31;

// Each feature's bit in the word is its place in this list.
constexpr bool CpuFeatures::*kFeatureBits[] = {
    &CpuFeatures::ssse3,      &CpuFeatures::sse41,   &CpuFeatures::pclmul,
    &CpuFeatures::avx2,       &CpuFeatures::vpclmulqdq, &CpuFeatures::avx512f,
    &CpuFeatures::avx512bw,   &CpuFeatures::avx512vbmi,
};

uint32_t Pack(const CpuFeatures& f) {
    uint32_t word = kKnown;
    uint32_t bit = 1;
    for (bool CpuFeatures::*feature : kFeatureBits) {
        word |= f.*feature ? bit : 0;
        bit <<= 1;
    }
    return word;
}

CpuFeatures Unpack(uint32_t word) {
    CpuFeatures f;
    uint32_t bit = 1;
    for (bool CpuFeatures::*feature : kFeatureBits) {
        f.*feature = (word & bit) != 0;
        bit <<= 1;
    }
    return f;
}

constinit ChosenOnce<uint32_t> detected;

}  // namespace

CpuFeatures GetCpuFeatures() {
    return Unpack(detected.Get([] { return Pack(DetectCpuFeatures()); }));
}

}  // namespace rvo::platform
