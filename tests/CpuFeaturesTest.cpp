// What the library detects of the processor, against the compiler's own
// detection: a feature wrongly found absent would otherwise only make the
// library slower, and no other test would notice.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "image/Crc16.h"
#include "packer/Substitute.h"
#include "platform/CpuFeatures.h"

namespace rvo::platform {
namespace {

struct Compiler {
    bool ssse3 = false, sse41 = false, pclmul = false, avx2 = false, vpclmulqdq = false;
};

#if defined(__i386__) || defined(__x86_64__)

// The compiler's run-time library asks cpuid and xgetbv in its own way.
// Its VPCLMULQDQ needs only the YMM state; the library's also needs AVX2.
Compiler AskCompiler() {
    __builtin_cpu_init();
    Compiler c;
    c.ssse3 = __builtin_cpu_supports("ssse3") != 0;
    c.sse41 = __builtin_cpu_supports("sse4.1") != 0;
    c.pclmul = __builtin_cpu_supports("pclmul") != 0;
    c.avx2 = __builtin_cpu_supports("avx2") != 0;
    c.vpclmulqdq = c.avx2 && __builtin_cpu_supports("vpclmulqdq") != 0;
    return c;
}

#else

Compiler AskCompiler() {
    return {};  // the library reports no feature on other processors
}

#endif

std::string Describe(const CpuFeatures& f) {
    const std::pair<const char*, bool> features[] = {{"ssse3", f.ssse3},   {"sse4.1", f.sse41},
                                                     {"pclmul", f.pclmul}, {"avx2", f.avx2},
                                                     {"vpclmulqdq", f.vpclmulqdq}};
    std::string text;
    for (auto [name, present] : features)
        if (present)
            text += std::string(text.empty() ? "" : " ") + name;
    return text.empty() ? "none" : text;
}

TEST(CpuFeatures, DetectionAgreesWithTheCompiler) {
    const Compiler compiler = AskCompiler();
    const CpuFeatures detected = DetectCpuFeatures();
    RecordProperty("features", Describe(detected));
    EXPECT_EQ(detected.ssse3, compiler.ssse3);
    EXPECT_EQ(detected.sse41, compiler.sse41);
    EXPECT_EQ(detected.pclmul, compiler.pclmul);
    EXPECT_EQ(detected.avx2, compiler.avx2);
    EXPECT_EQ(detected.vpclmulqdq, compiler.vpclmulqdq);
}

// The kept copy holds every feature the processor was found to have.
TEST(CpuFeatures, KeptFeaturesAreTheDetectedOnes) {
    const CpuFeatures detected = DetectCpuFeatures();
    EXPECT_EQ(Describe(GetCpuFeatures()), Describe(detected));
    EXPECT_EQ(Describe(GetCpuFeatures()), Describe(detected));  // now from the kept copy
}

// Each vector form runs exactly where the processor has every feature its
// code is compiled for, as the compiler finds them.
TEST(CpuFeatures, EachFormIsAvailableWhereTheCompilerFindsWhatItNeeds) {
    const Compiler c = AskCompiler();
    const bool clmul = c.pclmul && c.ssse3 && c.sse41;
    EXPECT_EQ(Crc16FormAvailable(Crc16Form::Clmul), clmul);
    EXPECT_EQ(Crc16FormAvailable(Crc16Form::Vclmul), clmul && c.avx2 && c.vpclmulqdq);
    EXPECT_EQ(SubstituteFormAvailable(SubstituteForm::Avx2), c.avx2);
}

}  // namespace
}  // namespace rvo::platform
