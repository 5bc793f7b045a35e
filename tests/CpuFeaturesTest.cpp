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
    bool avx512f = false, avx512bw = false, avx512vbmi = false;
};

#if defined(__i386__) || defined(__x86_64__)

// The compiler's run-time library asks cpuid and xgetbv in its own way
// (for AVX-512, as the library does, whether all of the ZMM state is saved).
// Its VPCLMULQDQ needs only the YMM state; the library's also needs AVX2.
Compiler AskCompiler() {
    __builtin_cpu_init();
    Compiler c;
    c.ssse3 = __builtin_cpu_supports("ssse3") != 0;
    c.sse41 = __builtin_cpu_supports("sse4.1") != 0;
    c.pclmul = __builtin_cpu_supports("pclmul") != 0;
    c.avx2 = __builtin_cpu_supports("avx2") != 0;
    c.vpclmulqdq = c.avx2 && __builtin_cpu_supports("vpclmulqdq") != 0;
    c.avx512f = __builtin_cpu_supports("avx512f") != 0;
    c.avx512bw = c.avx512f && __builtin_cpu_supports("avx512bw") != 0;
    c.avx512vbmi = c.avx512f && __builtin_cpu_supports("avx512vbmi") != 0;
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
                                                     {"vpclmulqdq", f.vpclmulqdq},
                                                     {"avx512f", f.avx512f},
                                                     {"avx512bw", f.avx512bw},
                                                     {"avx512vbmi", f.avx512vbmi}};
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
    EXPECT_EQ(detected.avx512f, compiler.avx512f);
    EXPECT_EQ(detected.avx512bw, compiler.avx512bw);
    EXPECT_EQ(detected.avx512vbmi, compiler.avx512vbmi);
}

// What cpuid and xgetbv might answer, and what the library makes of it:
// no feature without the register state that holds its registers, and no
// AVX-512 at all unless the opmask and every ZMM register are saved.
TEST(CpuFeatures, FeaturesComeOnlyWithTheStateThatHoldsTheirRegisters) {
    constexpr uint32_t ssse3 = 1u << 9, sse41 = 1u << 19, pclmul = 1u << 1;
    constexpr uint32_t osxsave = 1u << 27, avx = 1u << 28;
    constexpr uint32_t avx2 = 1u << 5, f = 1u << 16, bw = 1u << 30;  // leaf 7 EBX
    constexpr uint32_t vbmi = 1u << 1, vpclmulqdq = 1u << 10;        // leaf 7 ECX
    const CpuidWords full{ssse3 | sse41 | pclmul | osxsave | avx, true, avx2 | f | bw,
                          vbmi | vpclmulqdq, 0xE7};
    const auto change = [&](auto edit) {
        CpuidWords words = full;
        edit(words);
        return words;
    };
    struct Case {
        const char* what;
        CpuidWords words;
        const char* features;
    };
    const Case cases[] = {
        {"everything", full, "ssse3 sse4.1 pclmul avx2 vpclmulqdq avx512f avx512bw avx512vbmi"},
        {"nothing", CpuidWords{}, "none"},
        {"XCR0 without opmask and ZMM state (0x07)", change([](CpuidWords& w) { w.xcr0 = 0x07; }),
         "ssse3 sse4.1 pclmul avx2 vpclmulqdq"},
        {"XCR0 without opmask (0xC7)", change([](CpuidWords& w) { w.xcr0 = 0xC7; }),
         "ssse3 sse4.1 pclmul avx2 vpclmulqdq"},
        {"XCR0 without ZMM0-15's upper halves (0xA7)", change([](CpuidWords& w) { w.xcr0 = 0xA7; }),
         "ssse3 sse4.1 pclmul avx2 vpclmulqdq"},
        {"XCR0 without ZMM16-31 (0x67)", change([](CpuidWords& w) { w.xcr0 = 0x67; }),
         "ssse3 sse4.1 pclmul avx2 vpclmulqdq"},
        {"XCR0 without YMM state (0xE3)", change([](CpuidWords& w) { w.xcr0 = 0xE3; }),
         "ssse3 sse4.1 pclmul"},
        {"XCR0 without SSE state (0xE5)", change([](CpuidWords& w) { w.xcr0 = 0xE5; }),
         "ssse3 sse4.1 pclmul"},
        {"xgetbv not enabled", change([&](CpuidWords& w) { w.leaf1Ecx &= ~osxsave; }),
         "ssse3 sse4.1 pclmul"},
        {"no AVX", change([&](CpuidWords& w) { w.leaf1Ecx &= ~avx; }), "ssse3 sse4.1 pclmul"},
        {"no leaf 7", change([](CpuidWords& w) { w.hasLeaf7 = false; }), "ssse3 sse4.1 pclmul"},
        {"no AVX2", change([&](CpuidWords& w) { w.leaf7Ebx &= ~avx2; }),
         "ssse3 sse4.1 pclmul avx512f avx512bw avx512vbmi"},
        {"no AVX-512 F", change([&](CpuidWords& w) { w.leaf7Ebx &= ~f; }),
         "ssse3 sse4.1 pclmul avx2 vpclmulqdq"},
        {"no AVX-512 BW", change([&](CpuidWords& w) { w.leaf7Ebx &= ~bw; }),
         "ssse3 sse4.1 pclmul avx2 vpclmulqdq avx512f avx512vbmi"},
        {"no VBMI", change([&](CpuidWords& w) { w.leaf7Ecx &= ~vbmi; }),
         "ssse3 sse4.1 pclmul avx2 vpclmulqdq avx512f avx512bw"},
        {"no VPCLMULQDQ", change([&](CpuidWords& w) { w.leaf7Ecx &= ~vpclmulqdq; }),
         "ssse3 sse4.1 pclmul avx2 avx512f avx512bw avx512vbmi"},
        {"only PCLMULQDQ of leaf 1", change([&](CpuidWords& w) { w.leaf1Ecx = pclmul; }),
         "pclmul"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Describe(FeaturesFrom(c.words)), c.features) << c.what;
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
    const bool fold256 = clmul && c.avx2 && c.vpclmulqdq;
    const bool fold512 = fold256 && c.avx512f && c.avx512bw;
    const bool vbmi = c.avx512f && c.avx512bw && c.avx512vbmi;
    EXPECT_EQ(Crc16FormAvailable(Crc16Form::Fold128), clmul);
    EXPECT_EQ(Crc16FormAvailable(Crc16Form::Fold256), fold256);
    EXPECT_EQ(Crc16FormAvailable(Crc16Form::Fold512), fold512);
    EXPECT_EQ(SubstituteFormAvailable(SubstituteForm::Avx2), c.avx2);
    EXPECT_EQ(SubstituteFormAvailable(SubstituteForm::Avx512Vbmi), vbmi);
    EXPECT_EQ(DecodePassFormAvailable(DecodePassForm::OnePass), vbmi && fold512);
}

}  // namespace
}  // namespace rvo::platform
