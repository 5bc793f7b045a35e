// The 32-bit DLL may be entered with a stack that is only 4-byte aligned, as
// Windows allows: the vector forms must not count on more.
#include <gtest/gtest.h>

#include <vector>

#include "image/Crc16.h"
#include "packer/Substitute.h"
#include "tests/support/ImagePacker.h"
#include "tests/support/ReferenceCrc.h"

namespace rvo {
namespace {

#if defined(__i386__)

using Callee = uint32_t (*)(void*);

// Calls callee(argument) with the stack pointer 8 bytes off a multiple of 16
// at the call, where the compiler's own calls keep it on one.
uint32_t CallWithMisalignedStack(Callee callee, void* argument) {
    uint32_t result;
    // The call may overwrite ecx and edx, and a register used as an input cannot also be listed as
    // clobbered, so both are tied to outputs whose values are dropped.
    uint32_t clobberedCx;
    uint32_t clobberedDx;
    // From esp 0x1008 the steps give 0x1000, 0xFFC and, after the push, 0xFF8: 8 past a multiple
    // of 16. The old esp waits in esi, which the callee must preserve, and restoring it also drops
    // the argument.
    __asm__ volatile(
        "mov %%esp, %%esi\n\t"
        "and $-16, %%esp\n\t"
        "sub $4, %%esp\n\t"
        "push %%edx\n\t"
        "call *%%ecx\n\t"
        "mov %%esi, %%esp\n\t"
        : "=a"(result), "=c"(clobberedCx), "=d"(clobberedDx)
        : "1"(callee), "2"(argument)
        : "esi", "memory", "cc");
    return result;
}

struct Work {
    std::vector<uint8_t> data = test::RandomBytes(4096, 77);
    std::vector<uint8_t> out = std::vector<uint8_t>(4096);
    Crc16Form crcForm = Crc16Form::Scalar;
    SubstituteForm substituteForm = SubstituteForm::Portable;
    DecodePassForm passForm = DecodePassForm::TwoPasses;
};

uint32_t RunCrc(void* argument) {
    auto& work = *static_cast<Work*>(argument);
    // The start value has to match the one BitwiseCrc16 uses when given none, or the comparison in
    // the test fails.
    return Crc16UpdateWith(work.crcForm, 0xFFFF, work.data.data(), work.data.size());
}

uint32_t RunSubstitute(void* argument) {
    auto& work = *static_cast<Work*>(argument);
    // data is both table and input: its first 256 bytes are the table, so out[i] becomes
    // data[data[i]].
    SubstituteBytesWith(work.substituteForm, work.data.data(), work.data.data(), work.out.data(),
                        work.out.size());
    return work.out[4095];
}

uint32_t RunPass(void* argument) {
    auto& work = *static_cast<Work*>(argument);
    return SubstituteWithCrcWith(work.passForm, work.data.data(), work.data.data(),
                                 work.out.data(), work.out.size(), work.out.size(), 0xFFFF);
}

TEST(StackAlignment, VectorFormsRunOnAMisalignedStack) {
    Work work;
    const uint16_t expected = test::BitwiseCrc16(work.data.data(), work.data.size());
    for (Crc16Form form : {Crc16Form::Fold128, Crc16Form::Fold256, Crc16Form::Fold512}) {
        work.crcForm = form;
        EXPECT_EQ(CallWithMisalignedStack(RunCrc, &work), expected);
    }
    // A form the CPU cannot run gives way to Portable, which yields the same bytes, so no skip is
    // needed here.
    for (SubstituteForm form : {SubstituteForm::Avx2, SubstituteForm::Avx512Vbmi}) {
        work.substituteForm = form;
        EXPECT_EQ(CallWithMisalignedStack(RunSubstitute, &work), work.data[work.data[4095]]);
    }
    // The pass returns the CRC of the substituted bytes, not of its input, so they are rebuilt
    // here with a plain loop.
    std::vector<uint8_t> substituted(work.data.size());
    for (std::size_t i = 0; i < substituted.size(); ++i)
        substituted[i] = work.data[work.data[i]];
    work.passForm = DecodePassForm::OnePass;
    EXPECT_EQ(CallWithMisalignedStack(RunPass, &work),
              test::BitwiseCrc16(substituted.data(), substituted.size()));
}

#else

TEST(StackAlignment, VectorFormsRunOnAMisalignedStack) {
    GTEST_SKIP() << "only 32-bit x86 callers may misalign the stack";
}

#endif

}  // namespace
}  // namespace rvo
