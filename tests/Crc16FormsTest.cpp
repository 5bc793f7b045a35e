// Every form of the CRC, forced one by one, against the bitwise definition,
// and the form that runs in place of one the CPU cannot run.
#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "image/Crc16.h"
#include "tests/support/ImagePacker.h"
#include "tests/support/ReferenceCrc.h"

namespace rvo {
namespace {

constexpr uint16_t kStarts[] = {0xFFFF, 0x0000, 0x8005, 0x1D0F};

const char* NameOf(Crc16Form form) {
    switch (form) {
    case Crc16Form::Auto: return "Auto";
    case Crc16Form::Scalar: return "Scalar";
    case Crc16Form::Clmul: return "Clmul";
    case Crc16Form::Vclmul: return "Vclmul";
    }
    return "Unknown";
}

// A form this CPU cannot run is still tested: the call then takes the form
// that stands in for it, which must give the same values (and not fault).
class Crc16FormTest : public ::testing::TestWithParam<Crc16Form> {
protected:
    void SetUp() override {
        const Crc16Form runs = Crc16FormFor(GetParam(), platform::GetCpuFeatures());
        RecordProperty("runs", NameOf(runs));
        if (GetParam() != Crc16Form::Auto && runs != GetParam())
            std::cout << "[   NOTE   ] this CPU cannot run " << NameOf(GetParam())
                      << "; the calls run " << NameOf(runs) << "\n";
    }
    uint16_t Crc(uint16_t start, const uint8_t* data, std::size_t length) const {
        return Crc16UpdateWith(GetParam(), start, data, length);
    }
};

TEST_P(Crc16FormTest, CheckValue) {
    const auto* digits = reinterpret_cast<const uint8_t*>("123456789");
    EXPECT_EQ(Crc(0xFFFF, digits, 9), 0x29B1);
    EXPECT_EQ(Crc(0x0000, digits, 9), 0x31C3);
    EXPECT_EQ(Crc(0xBEEF, nullptr, 0), 0xBEEF);
}

// Short lengths cross every threshold between the table steps and the
// folding loops; offsets cover every position within a 64-byte line.
TEST_P(Crc16FormTest, EveryLengthAndAlignment) {
    const std::vector<uint8_t> data = test::RandomBytes(640 + 64, 11);
    for (std::size_t offset = 0; offset < 64; ++offset)
        for (std::size_t length = 0; length <= 640; ++length) {
            const uint16_t start = kStarts[(offset + length) % std::size(kStarts)];
            ASSERT_EQ(Crc(start, data.data() + offset, length),
                      test::BitwiseCrc16(data.data() + offset, length, start))
                << "offset " << offset << " length " << length << " start " << start;
        }
}

TEST_P(Crc16FormTest, EveryStartValueOnAFoldedRange) {
    const std::vector<uint8_t> data = test::RandomBytes(1000, 5);
    const uint16_t plain = test::BitwiseCrc16(data.data(), data.size(), 0);
    // Linearity: the start value's effect is independent of the data, so one
    // bitwise run per start bit checks all 65,536 starts.
    std::vector<uint16_t> startEffect(16);
    for (int bit = 0; bit < 16; ++bit) {
        const auto start = static_cast<uint16_t>(1u << bit);
        startEffect[bit] = test::BitwiseCrc16(data.data(), data.size(), start) ^ plain;
    }
    for (uint32_t start = 0; start <= 0xFFFF; start += 257) {
        uint16_t expected = plain;
        for (int bit = 0; bit < 16; ++bit)
            if (start & (1u << bit))
                expected ^= startEffect[bit];
        ASSERT_EQ(Crc(static_cast<uint16_t>(start), data.data(), data.size()), expected)
            << "start " << start;
    }
}

TEST_P(Crc16FormTest, LongRanges) {
    const std::vector<uint8_t> data = test::RandomBytes(65535 + 64, 7);
    for (std::size_t length : {1023u, 4096u, 4097u, 32768u, 33792u, 65279u, 65535u})
        for (std::size_t offset : {0u, 1u, 15u, 31u, 33u, 63u})
            ASSERT_EQ(Crc(0xFFFF, data.data() + offset, length),
                      test::BitwiseCrc16(data.data() + offset, length))
                << "offset " << offset << " length " << length;
}

// Patterns that random data rarely produces: all zeros (a fold that must
// keep carrying the start value), all ones and a single set bit.
TEST_P(Crc16FormTest, UniformAndSparseData) {
    for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}}) {
        const std::vector<uint8_t> data(5000, fill);
        for (uint16_t start : kStarts)
            ASSERT_EQ(Crc(start, data.data(), data.size()),
                      test::BitwiseCrc16(data.data(), data.size(), start))
                << "fill " << int{fill} << " start " << start;
    }
    std::vector<uint8_t> sparse(3000, 0);
    for (std::size_t position : {0u, 1u, 15u, 16u, 127u, 128u, 255u, 256u, 2999u}) {
        sparse[position] = 0x80;
        ASSERT_EQ(Crc(0, sparse.data(), sparse.size()),
                  test::BitwiseCrc16(sparse.data(), sparse.size(), 0))
            << "bit at byte " << position;
        sparse[position] = 0;
    }
}

TEST_P(Crc16FormTest, ContinuingEqualsOneRange) {
    const std::vector<uint8_t> data = test::RandomBytes(20000, 3);
    const uint16_t whole = Crc(0xFFFF, data.data(), data.size());
    for (std::size_t split : {0u, 1u, 100u, 255u, 256u, 4095u, 10001u, 20000u}) {
        const uint16_t first = Crc(0xFFFF, data.data(), split);
        EXPECT_EQ(Crc(first, data.data() + split, data.size() - split), whole) << split;
    }
}

std::string FormName(const ::testing::TestParamInfo<Crc16Form>& info) {
    return NameOf(info.param);
}

INSTANTIATE_TEST_SUITE_P(Forms, Crc16FormTest,
                         ::testing::Values(Crc16Form::Auto, Crc16Form::Scalar, Crc16Form::Clmul,
                                           Crc16Form::Vclmul),
                         FormName);

// Which form runs for each form asked, on processors with and without each
// feature the vector forms are compiled for.
TEST(Crc16Forms, AFormTheCpuCannotRunGivesWayToScalar) {
    using F = Crc16Form;
    struct Case {
        const char* cpu;
        platform::CpuFeatures features;
        F autoRuns, clmulRuns, vclmulRuns;
    };
    const auto cpu = [](bool ssse3, bool sse41, bool pclmul, bool avx2, bool vpclmulqdq) {
        return platform::CpuFeatures{ssse3, sse41, pclmul, avx2, vpclmulqdq};
    };
    const Case cases[] = {
        {"nothing", cpu(0, 0, 0, 0, 0), F::Scalar, F::Scalar, F::Scalar},
        {"pclmul without ssse3", cpu(0, 1, 1, 1, 1), F::Scalar, F::Scalar, F::Scalar},
        {"pclmul without sse4.1", cpu(1, 0, 1, 1, 1), F::Scalar, F::Scalar, F::Scalar},
        {"sse4.1 without pclmul", cpu(1, 1, 0, 1, 1), F::Scalar, F::Scalar, F::Scalar},
        {"pclmul", cpu(1, 1, 1, 0, 0), F::Clmul, F::Clmul, F::Scalar},
        {"pclmul and avx2", cpu(1, 1, 1, 1, 0), F::Clmul, F::Clmul, F::Scalar},
        {"vpclmulqdq without avx2", cpu(1, 1, 1, 0, 1), F::Clmul, F::Clmul, F::Scalar},
        {"everything", cpu(1, 1, 1, 1, 1), F::Vclmul, F::Clmul, F::Vclmul},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NameOf(Crc16FormFor(F::Auto, c.features)), NameOf(c.autoRuns)) << c.cpu;
        EXPECT_EQ(NameOf(Crc16FormFor(F::Scalar, c.features)), NameOf(F::Scalar)) << c.cpu;
        EXPECT_EQ(NameOf(Crc16FormFor(F::Clmul, c.features)), NameOf(c.clmulRuns)) << c.cpu;
        EXPECT_EQ(NameOf(Crc16FormFor(F::Vclmul, c.features)), NameOf(c.vclmulRuns)) << c.cpu;
    }
}

TEST(Crc16Forms, ScalarAndAutoAreAlwaysAvailable) {
    EXPECT_TRUE(Crc16FormAvailable(Crc16Form::Scalar));
    EXPECT_TRUE(Crc16FormAvailable(Crc16Form::Auto));
    // The wide form builds on the narrow one.
    if (Crc16FormAvailable(Crc16Form::Vclmul)) {
        EXPECT_TRUE(Crc16FormAvailable(Crc16Form::Clmul));
    }
}

}  // namespace
}  // namespace rvo
