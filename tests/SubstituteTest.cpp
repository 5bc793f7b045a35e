// Every form of the substitution, forced one by one, against the plain loop,
// and the form that runs in place of one the CPU cannot run.
#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <numeric>
#include <string>
#include <vector>

#include "packer/Substitute.h"
#include "tests/support/GuardPage.h"
#include "tests/support/ImagePacker.h"
#include "tests/support/ReferenceCrc.h"

namespace rvo {
namespace {

constexpr uint16_t kStarts[] = {0xFFFF, 0x0000, 0x8005, 0x1D0F};

std::vector<uint8_t> PlainSubstitute(const uint8_t* table, const uint8_t* in, std::size_t n) {
    std::vector<uint8_t> out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = table[in[i]];
    return out;
}

// Tables that expose a wrong slice or a lost bit: a random permutation, one
// that is not (repeated and zero entries), and each entry its own index
// with its high bit flipped.
std::vector<std::array<uint8_t, 256>> Tables() {
    std::array<uint8_t, 256> folded{};
    std::array<uint8_t, 256> flipped{};
    for (unsigned v = 0; v < 256; ++v) {
        folded[v] = static_cast<uint8_t>(v % 7 == 0 ? 0 : (v * 37) & 0xF0);
        flipped[v] = static_cast<uint8_t>(v ^ 0x80);
    }
    return {test::PermutationTable(17), folded, flipped};
}

const char* NameOf(SubstituteForm form) {
    switch (form) {
    case SubstituteForm::Auto: return "Auto";
    case SubstituteForm::Portable: return "Portable";
    case SubstituteForm::Avx2: return "Avx2";
    case SubstituteForm::Avx512Vbmi: return "Avx512Vbmi";
    }
    return "Unknown";
}

// A form this CPU cannot run is skipped: what would run in its place is
// tested as itself, and which form that is, by the chooser's tests below.
class SubstituteFormTest : public ::testing::TestWithParam<SubstituteForm> {
protected:
    void SetUp() override {
        const SubstituteForm runs = SubstituteFormFor(GetParam(), platform::GetCpuFeatures());
        RecordProperty("runs", NameOf(runs));
        if (GetParam() != SubstituteForm::Auto && runs != GetParam())
            GTEST_SKIP() << "this CPU cannot run " << NameOf(GetParam());
    }
};

// Every byte value reaches every slice and every lane position.
TEST_P(SubstituteFormTest, EveryByteValueThroughEveryTable) {
    std::vector<uint8_t> in(256 * 3);
    std::iota(in.begin(), in.end(), uint8_t{0});
    for (const auto& table : Tables()) {
        std::vector<uint8_t> out(in.size(), 0xCD);
        SubstituteBytesWith(GetParam(), table.data(), in.data(), out.data(), in.size());
        ASSERT_EQ(out, PlainSubstitute(table.data(), in.data(), in.size()));
    }
}

// Lengths across the vector and word steps, at every alignment; nothing
// outside the range is written.
TEST_P(SubstituteFormTest, EveryLengthAndAlignmentLeavesTheRestAlone) {
    const auto table = test::PermutationTable(3);
    const std::vector<uint8_t> in = test::RandomBytes(300 + 64, 21);
    for (std::size_t offset = 0; offset < 64; ++offset)
        for (std::size_t length = 0; length <= 300; ++length) {
            std::vector<uint8_t> out(length + 128, 0xCD);
            SubstituteBytesWith(GetParam(), table.data(), in.data() + offset,
                                out.data() + 64 + (offset * 7) % 64, length);
            const std::vector<uint8_t> expected =
                PlainSubstitute(table.data(), in.data() + offset, length);
            const std::size_t at = 64 + (offset * 7) % 64;
            for (std::size_t i = 0; i < out.size(); ++i) {
                const bool inside = i >= at && i < at + length;
                ASSERT_EQ(out[i], inside ? expected[i - at] : 0xCD)
                    << "offset " << offset << " length " << length << " byte " << i;
            }
        }
}

// Input and output each ending where an inaccessible page begins: the
// vector steps and the masked tail neither read nor write past the range.
TEST_P(SubstituteFormTest, NoByteAfterTheRangeIsTouched) {
    const auto table = test::PermutationTable(5);
    const std::vector<uint8_t> data = test::RandomBytes(66287, 6);
    test::BytesBeforeAGuardPage input(data.size()), output(data.size());
    ASSERT_TRUE(input.Ready() && output.Ready());
    std::vector<std::size_t> lengths;
    for (std::size_t length = 0; length <= 300; ++length)
        lengths.push_back(length);
    for (std::size_t length : {4095u, 4096u, 4097u, 66287u})
        lengths.push_back(length);
    for (std::size_t length : lengths) {
        uint8_t* out = output.Last(length);
        SubstituteBytesWith(GetParam(), table.data(), input.Place(data.data(), length), out, length);
        const std::vector<uint8_t> expected = PlainSubstitute(table.data(), data.data(), length);
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), out)) << "length " << length;
    }
}

TEST_P(SubstituteFormTest, InPlace) {
    const auto table = test::PermutationTable(9);
    for (std::size_t length : {0u, 1u, 31u, 32u, 33u, 95u, 1000u, 66287u})
        for (std::size_t offset : {0u, 1u, 13u, 32u}) {
            std::vector<uint8_t> buffer = test::RandomBytes(length + offset, 4);
            const std::vector<uint8_t> expected =
                PlainSubstitute(table.data(), buffer.data() + offset, length);
            uint8_t* range = buffer.data() + offset;
            SubstituteBytesWith(GetParam(), table.data(), range, range, length);
            ASSERT_TRUE(std::equal(expected.begin(), expected.end(), range))
                << "offset " << offset << " length " << length;
        }
}

std::string FormName(const ::testing::TestParamInfo<SubstituteForm>& info) {
    return NameOf(info.param);
}

INSTANTIATE_TEST_SUITE_P(Forms, SubstituteFormTest,
                         ::testing::Values(SubstituteForm::Auto, SubstituteForm::Portable,
                                           SubstituteForm::Avx2, SubstituteForm::Avx512Vbmi),
                         FormName);

using C = platform::CpuFeatures;

C With(std::initializer_list<bool C::*> features) {
    C cpu;
    for (bool C::*feature : features)
        cpu.*feature = true;
    return cpu;
}

C Without(C cpu, bool C::*feature) {
    cpu.*feature = false;
    return cpu;
}

// Everything the vector forms use, for the partial cases to take from.
const C kEverything = With({&C::ssse3, &C::sse41, &C::pclmul, &C::avx2, &C::vpclmulqdq,
                            &C::avx512f, &C::avx512bw, &C::avx512vbmi});

TEST(SubstituteForms, AFormTheCpuCannotRunGivesWayToPortable) {
    using F = SubstituteForm;
    struct Case {
        const char* cpu;
        C features;
        F autoRuns, avx2Runs, avx512Runs;
    };
    const Case cases[] = {
        {"nothing", C{}, F::Portable, F::Portable, F::Portable},
        {"all but avx2", Without(With({&C::ssse3, &C::sse41, &C::pclmul}), &C::avx2), F::Portable,
         F::Portable, F::Portable},
        {"avx2", With({&C::avx2}), F::Avx2, F::Avx2, F::Portable},
        {"avx-512 without vbmi", Without(kEverything, &C::avx512vbmi), F::Avx2, F::Avx2,
         F::Portable},
        {"avx-512 without bw", Without(kEverything, &C::avx512bw), F::Avx2, F::Avx2, F::Portable},
        {"vbmi and bw without f", Without(kEverything, &C::avx512f), F::Avx2, F::Avx2,
         F::Portable},
        {"everything", kEverything, F::Avx512Vbmi, F::Avx2, F::Avx512Vbmi},
        {"avx-512 vbmi without avx2", Without(kEverything, &C::avx2), F::Avx512Vbmi, F::Portable,
         F::Avx512Vbmi},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(NameOf(SubstituteFormFor(F::Auto, c.features)), NameOf(c.autoRuns)) << c.cpu;
        EXPECT_STREQ(NameOf(SubstituteFormFor(F::Portable, c.features)), "Portable") << c.cpu;
        EXPECT_STREQ(NameOf(SubstituteFormFor(F::Avx2, c.features)), NameOf(c.avx2Runs)) << c.cpu;
        EXPECT_STREQ(NameOf(SubstituteFormFor(F::Avx512Vbmi, c.features)), NameOf(c.avx512Runs))
            << c.cpu;
    }
}

const char* NameOf(DecodePassForm form) {
    switch (form) {
    case DecodePassForm::Auto: return "Auto";
    case DecodePassForm::TwoPasses: return "TwoPasses";
    case DecodePassForm::OnePass: return "OnePass";
    }
    return "Unknown";
}

// One pass needs both the AVX-512 substitution and the 512-bit fold.
TEST(DecodePassForms, OnePassOnlyWhereBothOfItsHalvesRun) {
    using F = DecodePassForm;
    struct Case {
        const char* cpu;
        C features;
        F runs;
    };
    const Case cases[] = {
        {"nothing", C{}, F::TwoPasses},
        {"avx2 and vpclmulqdq", Without(Without(Without(kEverything, &C::avx512f), &C::avx512bw),
                                        &C::avx512vbmi),
         F::TwoPasses},
        {"avx-512 without vbmi", Without(kEverything, &C::avx512vbmi), F::TwoPasses},
        {"avx-512 vbmi without vpclmulqdq", Without(kEverything, &C::vpclmulqdq), F::TwoPasses},
        {"avx-512 vbmi without pclmul", Without(kEverything, &C::pclmul), F::TwoPasses},
        {"avx-512 without bw", Without(kEverything, &C::avx512bw), F::TwoPasses},
        {"everything", kEverything, F::OnePass},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(NameOf(DecodePassFormFor(F::Auto, c.features)), NameOf(c.runs)) << c.cpu;
        EXPECT_STREQ(NameOf(DecodePassFormFor(F::OnePass, c.features)), NameOf(c.runs)) << c.cpu;
        EXPECT_STREQ(NameOf(DecodePassFormFor(F::TwoPasses, c.features)), "TwoPasses") << c.cpu;
    }
}

class DecodePassTest : public ::testing::TestWithParam<DecodePassForm> {
protected:
    void SetUp() override {
        const DecodePassForm runs = DecodePassFormFor(GetParam(), platform::GetCpuFeatures());
        RecordProperty("runs", NameOf(runs));
        if (GetParam() != DecodePassForm::Auto && runs != GetParam())
            GTEST_SKIP() << "this CPU cannot run " << NameOf(GetParam());
    }

    // Runs the pass over in[0, length) into a guarded buffer and checks the
    // bytes, the CRC of the first crcLength and that nothing else is written.
    void Check(const std::array<uint8_t, 256>& table, const uint8_t* in, std::size_t length,
               std::size_t crcLength, uint16_t start, std::size_t outOffset) const {
        std::vector<uint8_t> out(length + 128, 0xCD);
        const uint16_t crc = SubstituteWithCrcWith(GetParam(), table.data(), in,
                                                   out.data() + outOffset, length, crcLength, start);
        const std::vector<uint8_t> expected = PlainSubstitute(table.data(), in, length);
        ASSERT_EQ(crc, test::BitwiseCrc16(expected.data(), crcLength, start))
            << "length " << length << " CRC over " << crcLength;
        for (std::size_t i = 0; i < out.size(); ++i) {
            const bool inside = i >= outOffset && i < outOffset + length;
            ASSERT_EQ(out[i], inside ? expected[i - outOffset] : 0xCD)
                << "length " << length << " CRC over " << crcLength << " byte " << i;
        }
    }
};

// Every CRC range up to past the widest fold's thresholds (the range ending
// at every position of a 64-byte step), with bytes substituted beyond it
// that cross a step too, at several alignments of input and output.
TEST_P(DecodePassTest, EveryCrcRangeAndAlignment) {
    const auto table = test::PermutationTable(31);
    const std::vector<uint8_t> in = test::RandomBytes(1200 + 64, 8);
    for (std::size_t offset : {0u, 1u, 31u, 63u})
        for (std::size_t crcLength = 0; crcLength <= 1100; ++crcLength)
            Check(table, in.data() + offset, crcLength + crcLength % 97, crcLength,
                  kStarts[crcLength % std::size(kStarts)], (offset * 5) % 64);
}

// Where the decode's CRC range ends in practice: inside a step, at 16 KiB
// (a patch block at 0x4000), at a block's start and end, the whole payload,
// with the trailer head substituted after it.
TEST_P(DecodePassTest, TheDecodesRanges) {
    const auto table = test::PermutationTable(32);
    const std::vector<uint8_t> in = test::RandomBytes(66287 + 64, 9);
    for (std::size_t length : {130u + 752u, 16384u + 752u, 33792u + 752u, 66287u})
        for (std::size_t crcLength : {std::size_t{100}, std::size_t{16320}, std::size_t{16383},
                                      std::size_t{16384}, std::size_t{16385}, std::size_t{16512},
                                      std::size_t{33792}, length - 752, length - 753, length})
            if (crcLength <= length)
                Check(table, in.data() + 1, length, crcLength, 0xFFFF, 0);
}

TEST_P(DecodePassTest, NoByteAfterTheRangeIsTouched) {
    const auto table = test::PermutationTable(34);
    const std::vector<uint8_t> data = test::RandomBytes(66287, 11);
    test::BytesBeforeAGuardPage input(data.size()), output(data.size());
    ASSERT_TRUE(input.Ready() && output.Ready());
    for (std::size_t length : {0u, 63u, 700u, 1100u, 16384u + 752u, 66287u})
        for (std::size_t crcLength : {std::size_t{0}, length / 2, length}) {
            uint8_t* out = output.Last(length);
            const uint16_t crc = SubstituteWithCrcWith(
                GetParam(), table.data(), input.Place(data.data(), length), out, length, crcLength,
                0xFFFF);
            const std::vector<uint8_t> expected = PlainSubstitute(table.data(), data.data(), length);
            ASSERT_TRUE(std::equal(expected.begin(), expected.end(), out)) << "length " << length;
            ASSERT_EQ(crc, test::BitwiseCrc16(expected.data(), crcLength)) << "length " << length;
        }
}

TEST_P(DecodePassTest, InPlace) {
    const auto table = test::PermutationTable(33);
    for (std::size_t crcLength : {0u, 700u, 16384u, 65535u}) {
        std::vector<uint8_t> buffer = test::RandomBytes(66287, 10);
        const std::vector<uint8_t> expected = PlainSubstitute(table.data(), buffer.data(), 66287);
        const uint16_t crc = SubstituteWithCrcWith(GetParam(), table.data(), buffer.data(),
                                                   buffer.data(), buffer.size(), crcLength, 0xFFFF);
        EXPECT_EQ(crc, test::BitwiseCrc16(expected.data(), crcLength)) << crcLength;
        EXPECT_EQ(buffer, expected) << crcLength;
    }
}

std::string PassName(const ::testing::TestParamInfo<DecodePassForm>& info) {
    return NameOf(info.param);
}

INSTANTIATE_TEST_SUITE_P(Forms, DecodePassTest,
                         ::testing::Values(DecodePassForm::Auto, DecodePassForm::TwoPasses,
                                           DecodePassForm::OnePass),
                         PassName);

}  // namespace
}  // namespace rvo
