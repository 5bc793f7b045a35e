// Every form of the substitution, forced one by one, against the plain loop,
// and the form that runs in place of one the CPU cannot run.
#include <gtest/gtest.h>

#include <array>
#include <iostream>
#include <numeric>
#include <string>
#include <vector>

#include "packer/Substitute.h"
#include "tests/support/ImagePacker.h"

namespace rvo {
namespace {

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
    }
    return "Unknown";
}

// A form this CPU cannot run is still tested: the call then takes the form
// that stands in for it, which must give the same bytes (and not fault).
class SubstituteFormTest : public ::testing::TestWithParam<SubstituteForm> {
protected:
    void SetUp() override {
        const SubstituteForm runs = SubstituteFormFor(GetParam(), platform::GetCpuFeatures());
        RecordProperty("runs", NameOf(runs));
        if (GetParam() != SubstituteForm::Auto && runs != GetParam())
            std::cout << "[   NOTE   ] this CPU cannot run " << NameOf(GetParam())
                      << "; the calls run " << NameOf(runs) << "\n";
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
                                           SubstituteForm::Avx2),
                         FormName);

TEST(SubstituteForms, AFormTheCpuCannotRunGivesWayToPortable) {
    platform::CpuFeatures withAvx2;
    withAvx2.avx2 = true;
    platform::CpuFeatures allButAvx2{true, true, true, false, false};
    using F = SubstituteForm;
    EXPECT_STREQ(NameOf(SubstituteFormFor(F::Auto, withAvx2)), "Avx2");
    EXPECT_STREQ(NameOf(SubstituteFormFor(F::Avx2, withAvx2)), "Avx2");
    EXPECT_STREQ(NameOf(SubstituteFormFor(F::Portable, withAvx2)), "Portable");
    for (const platform::CpuFeatures& cpu : {platform::CpuFeatures{}, allButAvx2})
        for (F form : {F::Auto, F::Portable, F::Avx2})
            EXPECT_STREQ(NameOf(SubstituteFormFor(form, cpu)), "Portable") << NameOf(form);
}

}  // namespace
}  // namespace rvo
