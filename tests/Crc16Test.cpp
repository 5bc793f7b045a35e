/*
 * Checks the CRC-16 of HexBinFile and Crc16Update in two ways. Fixed vectors pin both the library
 * and the bitwise reference to known values, and random data then compares the two over many
 * lengths, offsets and start values. The remaining tests need no reference: they compare the
 * library with itself across split ranges and truncated lengths, or expect the start value back
 * for an empty range.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "image/Crc16.h"
#include "image/HexBinFile.h"
#include "tests/support/ImagePacker.h"
#include "tests/support/ReferenceCrc.h"

namespace rvo {
namespace {

// When continued is false, start is not used: both the library and the reference then begin at
// 0xFFFF.
struct CrcCase {
    const char* text;
    uint16_t start;
    bool continued;  // Crc16Continue from start, or Crc16
    uint16_t expected;
};

class Crc16Vectors : public ::testing::TestWithParam<CrcCase> {};

TEST_P(Crc16Vectors, MatchesCatalogueValues) {
    const CrcCase& c = GetParam();
    const auto* bytes = reinterpret_cast<const uint8_t*>(c.text);
    const auto length = static_cast<uint16_t>(std::strlen(c.text));
    const uint16_t crc = c.continued ? HexBinFile::Crc16Continue(bytes, length, c.start)
                                     : HexBinFile::Crc16(bytes, length);
    EXPECT_EQ(crc, c.expected);
    // The reference must meet the same values, since the random-data tests below take its result
    // as the expected one.
    EXPECT_EQ(test::BitwiseCrc16(bytes, length, c.continued ? c.start : 0xFFFF), c.expected);
}

// The result is the bare running state, so it can serve as the next start: "1234" gives 0x5349,
// and "56789" continued from 0x5349 gives 0x29B1, the value of "123456789" in one go. Empty text
// returns the start unchanged.
INSTANTIATE_TEST_SUITE_P(
    Catalogue, Crc16Vectors,
    ::testing::Values(CrcCase{"123456789", 0xFFFF, false, 0x29B1},
                      CrcCase{"123456789", 0x0000, true, 0x31C3},
                      CrcCase{"1234", 0xFFFF, false, 0x5349},
                      CrcCase{"56789", 0x5349, true, 0x29B1},
                      CrcCase{"123456789", 0xFFFF, true, 0x29B1},
                      CrcCase{"", 0xFFFF, false, 0xFFFF},
                      CrcCase{"", 0x1234, true, 0x1234},
                      CrcCase{"A", 0xFFFF, false, 0xB915}));

TEST(Crc16, EmptyRangeReadsNothing) {
    EXPECT_EQ(HexBinFile::Crc16(nullptr, 0), 0xFFFF);
    EXPECT_EQ(HexBinFile::Crc16Continue(nullptr, 0, 0xBEEF), 0xBEEF);
}

// Every length up to a few hundred bytes, at every alignment, from several
// start values, against the bitwise definition.
TEST(Crc16, AgreesWithBitwiseDefinitionForEveryLengthAndAlignment) {
    const std::vector<uint8_t> data = test::RandomBytes(4096 + 64, 42);
    for (std::size_t offset = 0; offset < 64; ++offset)
        for (std::size_t length = 0; length <= 300; ++length)
            for (uint16_t start : {uint16_t{0xFFFF}, uint16_t{0x0000}, uint16_t{0x8005}}) {
                ASSERT_EQ(Crc16Update(start, data.data() + offset, length),
                          test::BitwiseCrc16(data.data() + offset, length, start))
                    << "offset " << offset << " length " << length << " start " << start;
            }
}

TEST(Crc16, AgreesWithBitwiseDefinitionOnLongRanges) {
    // The 64 spare bytes keep the longest case inside the buffer: offset 63 plus length 65535 ends
    // at 65598 of 65599 bytes.
    const std::vector<uint8_t> data = test::RandomBytes(65535 + 64, 7);
    for (std::size_t length : {1000u, 4095u, 4096u, 4097u, 32768u, 65535u})
        for (std::size_t offset : {0u, 1u, 3u, 17u, 63u})
            ASSERT_EQ(HexBinFile::Crc16(data.data() + offset, static_cast<uint16_t>(length)),
                      test::BitwiseCrc16(data.data() + offset, length))
                << "offset " << offset << " length " << length;
}

TEST(Crc16, ContinuingEqualsOneRange) {
    const std::vector<uint8_t> data = test::RandomBytes(1000, 3);
    const uint16_t whole = HexBinFile::Crc16(data.data(), 1000);
    // Splits 0 and 1000 leave one side empty; 7, 8 and 9 lie around an eight-byte boundary.
    for (uint16_t split : {0, 1, 7, 8, 9, 500, 999, 1000}) {
        const uint16_t first = HexBinFile::Crc16(data.data(), split);
        EXPECT_EQ(HexBinFile::Crc16Continue(data.data() + split, 1000 - split, first), whole);
    }
}

// A caller with a wider length passes its low 16 bits.
TEST(Crc16, LengthIsSixteenBitsWide) {
    // 65541 becomes 5 in the cast and 65536 becomes 0, which leaves the start value 0xFFFF. The
    // buffer holds all 65541 bytes.
    const std::vector<uint8_t> data = test::RandomBytes(65536 + 5, 9);
    const uint32_t wide = 65536 + 5;
    EXPECT_EQ(HexBinFile::Crc16(data.data(), static_cast<uint16_t>(wide)),
              HexBinFile::Crc16(data.data(), 5));
    EXPECT_EQ(HexBinFile::Crc16(data.data(), static_cast<uint16_t>(65536)), 0xFFFF);
}

}  // namespace
}  // namespace rvo
