#include "platform/CpuFeatures.h"

#include <cstdint>

#include "platform/ChosenOnce.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace rvo::platform {

#if defined(__i386__) || defined(__x86_64__)

namespace {

struct CpuidResult {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
};

// False on processors without the leaf (or, on i386, without cpuid at all).
bool QueryCpuid(unsigned leaf, unsigned subleaf, CpuidResult& out) {
    if (static_cast<unsigned>(__get_cpuid_max(leaf & 0x80000000u, nullptr)) < leaf)
        return false;
    __cpuid_count(leaf, subleaf, out.eax, out.ebx, out.ecx, out.edx);
    return true;
}

// XCR0: which register states the operating system saves. Written as raw
// bytes so that no function needs the xsave target.
unsigned long long ReadXcr0() {
    unsigned eax = 0, edx = 0;
    __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(eax), "=d"(edx) : "c"(0));
    return (static_cast<unsigned long long>(edx) << 32) | eax;
}

constexpr unsigned kLeaf1EcxSsse3 = 1u << 9;
constexpr unsigned kLeaf1EcxSse41 = 1u << 19;
constexpr unsigned kLeaf1EcxPclmul = 1u << 1;
constexpr unsigned kLeaf1EcxOsxsave = 1u << 27;
constexpr unsigned kLeaf1EcxAvx = 1u << 28;
constexpr unsigned kLeaf7EbxAvx2 = 1u << 5;
constexpr unsigned kLeaf7EcxVpclmulqdq = 1u << 10;
constexpr unsigned long long kXcr0SseAndYmm = 0x6;

}  // namespace

CpuFeatures DetectCpuFeatures() {
    CpuFeatures features;
    CpuidResult leaf1;
    if (!QueryCpuid(1, 0, leaf1))
        return features;
    features.ssse3 = (leaf1.ecx & kLeaf1EcxSsse3) != 0;
    features.sse41 = (leaf1.ecx & kLeaf1EcxSse41) != 0;
    features.pclmul = (leaf1.ecx & kLeaf1EcxPclmul) != 0;

    // AVX registers are usable only when the system saves their upper halves.
    const bool ymmSaved = (leaf1.ecx & kLeaf1EcxOsxsave) && (leaf1.ecx & kLeaf1EcxAvx) &&
                          (ReadXcr0() & kXcr0SseAndYmm) == kXcr0SseAndYmm;
    CpuidResult leaf7;
    if (ymmSaved && QueryCpuid(7, 0, leaf7)) {
        features.avx2 = (leaf7.ebx & kLeaf7EbxAvx2) != 0;
        features.vpclmulqdq = features.avx2 && (leaf7.ecx & kLeaf7EcxVpclmulqdq) != 0;
    }
    return features;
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

uint32_t Pack(const CpuFeatures& f) {
    return kKnown | uint32_t{f.ssse3} << 0 | uint32_t{f.sse41} << 1 | uint32_t{f.pclmul} << 2 |
           uint32_t{f.avx2} << 3 | uint32_t{f.vpclmulqdq} << 4;
}

CpuFeatures Unpack(uint32_t bits) {
    CpuFeatures f;
    f.ssse3 = (bits >> 0) & 1;
    f.sse41 = (bits >> 1) & 1;
    f.pclmul = (bits >> 2) & 1;
    f.avx2 = (bits >> 3) & 1;
    f.vpclmulqdq = (bits >> 4) & 1;
    return f;
}

constinit ChosenOnce<uint32_t> detected;

}  // namespace

CpuFeatures GetCpuFeatures() {
    return Unpack(detected.Get([] { return Pack(DetectCpuFeatures()); }));
}

}  // namespace rvo::platform
