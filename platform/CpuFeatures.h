// What the processor offers beyond the baseline the library is built for.
// Only the instruction set is asked (cpuid, and xgetbv for which register
// states the system saves on context switches); nothing here asks the
// operating system, whose own answers can lag behind (Wine reports no
// AVX-512 through IsProcessorFeaturePresent, yet saves the registers).
#pragma once

#include <cstdint>

namespace rvo::platform {

struct CpuFeatures {
    bool ssse3 = false;
    bool sse41 = false;
    bool pclmul = false;
    bool avx2 = false;        // and the YMM state is saved
    bool vpclmulqdq = false;  // carry-less multiply on YMM (and ZMM) registers; implies avx2
    // Each of these only when the system saves the opmask and all 32 ZMM
    // registers whole (XCR0 bits 5 to 7, with SSE and YMM).
    bool avx512f = false;
    bool avx512bw = false;     // byte and word elements, 64-bit masks
    bool avx512vbmi = false;   // byte permutes across the register (vpermi2b)

    bool operator==(const CpuFeatures&) const = default;
};

// What cpuid and xgetbv answer, as far as the features above need it.
struct CpuidWords {
    uint32_t leaf1Ecx = 0;
    bool hasLeaf7 = false;
    uint32_t leaf7Ebx = 0;
    uint32_t leaf7Ecx = 0;
    uint64_t xcr0 = 0;  // read only when leaf 1 says OSXSAVE
};

// The features those answers give. A pure function, so that every partial
// case (a feature without the state that holds its registers) can be tested
// on any machine.
CpuFeatures FeaturesFrom(const CpuidWords& words);

// The features of the processor this runs on, asked of it at every call.
// On processors other than x86 every feature is absent.
CpuFeatures DetectCpuFeatures();

// DetectCpuFeatures() as asked on the first call and kept (asking can cost
// microseconds where a hypervisor answers it). Safe on any number of threads.
CpuFeatures GetCpuFeatures();

}  // namespace rvo::platform
