#include "CpuFeatures.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace rvo::platform {
namespace {

#if defined(__i386__) || defined(__x86_64__)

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

CpuFeatures Detect() {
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

CpuFeatures Detect() {
    return {};
}

#endif

}  // namespace

const CpuFeatures& GetCpuFeatures() {
    static const CpuFeatures features = Detect();
    return features;
}

}  // namespace rvo::platform
