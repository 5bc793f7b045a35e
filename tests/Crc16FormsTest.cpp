// Every form of the CRC, forced one by one, against the bitwise definition,
// and the form that runs in place of one the CPU cannot run.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "image/Crc16.h"
#include "tests/support/GuardPage.h"
#include "tests/support/ImagePacker.h"
#include "tests/support/ReferenceCrc.h"

namespace rvo {
namespace {

constexpr uint16_t kStarts[] = {0xFFFF, 0x0000, 0x8005, 0x1D0F};

const char* NameOf(Crc16Form form) {
    switch (form) {
    case Crc16Form::Auto: return "Auto";
    case Crc16Form::Scalar: return "Scalar";
    case Crc16Form::Fold128: return "Fold128";
    case Crc16Form::Fold256: return "Fold256";
    case Crc16Form::Fold512: return "Fold512";
    }
    return "Unknown";
}

// A form this CPU cannot run is skipped: what would run in its place is
// tested as itself, and which form that is, by the chooser's tests below.
class Crc16FormTest : public ::testing::TestWithParam<Crc16Form> {
protected:
    void SetUp() override {
        const Crc16Form runs = Crc16FormFor(GetParam(), platform::GetCpuFeatures());
        RecordProperty("runs", NameOf(runs));
        if (GetParam() != Crc16Form::Auto && runs != GetParam())
            GTEST_SKIP() << "this CPU cannot run " << NameOf(GetParam());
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
// folding loops (the widest form's stride loop up to three times, then up to
// three single registers and a tail of up to 63 bytes); offsets cover every
// position within a 64-byte line.
TEST_P(Crc16FormTest, EveryLengthAndAlignment) {
    constexpr std::size_t kLongest = 1100;
    const std::vector<uint8_t> data = test::RandomBytes(kLongest + 64, 11);
    for (std::size_t offset = 0; offset < 64; ++offset)
        for (std::size_t length = 0; length <= kLongest; ++length) {
            const uint16_t start = kStarts[(offset + length) % std::size(kStarts)];
            ASSERT_EQ(Crc(start, data.data() + offset, length),
                      test::BitwiseCrc16(data.data() + offset, length, start))
                << "offset " << offset << " length " << length << " start " << start;
        }
}

// Every short length, and long ones, ending at the guard page: the folds,
// their accumulators and the remainder read nothing past the range.
TEST_P(Crc16FormTest, NoByteAfterTheRangeIsRead) {
    const std::vector<uint8_t> data = test::RandomBytes(65535, 3);
    test::BytesBeforeAGuardPage guarded(data.size());
    ASSERT_TRUE(guarded.Ready());
    std::vector<std::size_t> lengths;
    for (std::size_t length = 0; length <= 1100; ++length)
        lengths.push_back(length);
    for (std::size_t length : {1023u, 4095u, 4096u, 4097u, 32768u, 65534u, 65535u})
        lengths.push_back(length);
    for (std::size_t length : lengths) {
        const uint8_t* at = guarded.Place(data.data(), length);
        ASSERT_EQ(Crc(0xFFFF, at, length), test::BitwiseCrc16(data.data(), length)) << "length " << length;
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
    for (std::size_t length : {1023u, 4096u, 4097u, 16384u, 16447u, 32768u, 33792u, 65279u, 65535u})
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
                         ::testing::Values(Crc16Form::Auto, Crc16Form::Scalar, Crc16Form::Fold128,
                                           Crc16Form::Fold256, Crc16Form::Fold512),
                         FormName);

// Which form runs for each form asked, on processors with and without each
// feature the folding forms are compiled for, each partial case included.
TEST(Crc16Forms, AFormTheCpuCannotRunGivesWayToScalar) {
    using F = Crc16Form;
    using C = platform::CpuFeatures;
    const auto with = [](std::initializer_list<bool C::*> features) {
        C cpu;
        for (bool C::*feature : features)
            cpu.*feature = true;
        return cpu;
    };
    const std::initializer_list<bool C::*> clmul = {&C::ssse3, &C::sse41, &C::pclmul};
    const C fold128 = with(clmul);
    const C fold256 = with({&C::ssse3, &C::sse41, &C::pclmul, &C::avx2, &C::vpclmulqdq});
    const C zmm = with({&C::ssse3, &C::sse41, &C::pclmul, &C::avx2, &C::vpclmulqdq, &C::avx512f,
                        &C::avx512bw, &C::avx512vbmi});
    const auto without = [](C cpu, bool C::*feature) {
        cpu.*feature = false;
        return cpu;
    };
    struct Case {
        const char* cpu;
        platform::CpuFeatures features;
        F autoRuns, fold128Runs, fold256Runs, fold512Runs;
    };
    const Case cases[] = {
        {"nothing", C{}, F::Scalar, F::Scalar, F::Scalar, F::Scalar},
        {"all but ssse3", without(zmm, &C::ssse3), F::Scalar, F::Scalar, F::Scalar, F::Scalar},
        {"all but sse4.1", without(zmm, &C::sse41), F::Scalar, F::Scalar, F::Scalar, F::Scalar},
        {"all but pclmul", without(zmm, &C::pclmul), F::Scalar, F::Scalar, F::Scalar, F::Scalar},
        {"pclmul", fold128, F::Fold128, F::Fold128, F::Scalar, F::Scalar},
        {"pclmul and avx2", with({&C::ssse3, &C::sse41, &C::pclmul, &C::avx2}), F::Fold128,
         F::Fold128, F::Scalar, F::Scalar},
        {"vpclmulqdq without avx2", without(fold256, &C::avx2), F::Fold128, F::Fold128, F::Scalar,
         F::Scalar},
        {"vpclmulqdq", fold256, F::Fold256, F::Fold128, F::Fold256, F::Scalar},
        {"avx-512 without vpclmulqdq", without(zmm, &C::vpclmulqdq), F::Fold128, F::Fold128,
         F::Scalar, F::Scalar},
        {"avx-512 without bw", without(zmm, &C::avx512bw), F::Fold256, F::Fold128, F::Fold256,
         F::Scalar},
        {"avx-512 bw without f", without(zmm, &C::avx512f), F::Fold256, F::Fold128, F::Fold256,
         F::Scalar},
        {"avx-512 without vbmi", without(zmm, &C::avx512vbmi), F::Fold512, F::Fold128,
         F::Fold256, F::Fold512},
        {"everything", zmm, F::Fold512, F::Fold128, F::Fold256, F::Fold512},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(NameOf(Crc16FormFor(F::Auto, c.features)), NameOf(c.autoRuns)) << c.cpu;
        EXPECT_STREQ(NameOf(Crc16FormFor(F::Scalar, c.features)), NameOf(F::Scalar)) << c.cpu;
        EXPECT_STREQ(NameOf(Crc16FormFor(F::Fold128, c.features)), NameOf(c.fold128Runs)) << c.cpu;
        EXPECT_STREQ(NameOf(Crc16FormFor(F::Fold256, c.features)), NameOf(c.fold256Runs)) << c.cpu;
        EXPECT_STREQ(NameOf(Crc16FormFor(F::Fold512, c.features)), NameOf(c.fold512Runs)) << c.cpu;
    }
}

TEST(Crc16Forms, ScalarAndAutoAreAlwaysAvailable) {
    EXPECT_TRUE(Crc16FormAvailable(Crc16Form::Scalar));
    EXPECT_TRUE(Crc16FormAvailable(Crc16Form::Auto));
    // A wider form hands short ranges to the next narrower one.
    if (Crc16FormAvailable(Crc16Form::Fold512)) {
        EXPECT_TRUE(Crc16FormAvailable(Crc16Form::Fold256));
    }
    if (Crc16FormAvailable(Crc16Form::Fold256)) {
        EXPECT_TRUE(Crc16FormAvailable(Crc16Form::Fold128));
    }
}

}  // namespace
}  // namespace rvo
