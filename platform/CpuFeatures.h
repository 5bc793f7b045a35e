// What the processor offers beyond the baseline the library is built for.
// Only the instruction set is asked (cpuid, and xgetbv for whether the
// vector registers are saved on context switches); nothing here depends on
// the operating system.
#pragma once

namespace rvo::platform {

struct CpuFeatures {
    bool ssse3 = false;
    bool sse41 = false;
    bool pclmul = false;
    bool avx2 = false;        // and the YMM state is enabled
    bool vpclmulqdq = false;  // 256-bit carry-less multiply; implies avx2

    bool operator==(const CpuFeatures&) const = default;
};

// The features of the processor this runs on, asked of it at every call.
// On processors other than x86 every feature is absent.
CpuFeatures DetectCpuFeatures();

// DetectCpuFeatures() as asked on the first call and kept (asking can cost
// microseconds where a hypervisor answers it). Safe on any number of threads.
CpuFeatures GetCpuFeatures();

}  // namespace rvo::platform
