/*
 * Checks the plain state of a HexBinFile without running a conversion: the zeroed start, the
 * setters read back through the getters, and a call that leaves everything alone. Each test builds
 * its own object, so no state passes between tests and their order does not matter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "image/HexBinFile.h"

namespace rvo {
namespace {

TEST(HexBinFile, StartsEmpty) {
    HexBinFile file;
    EXPECT_EQ(file.FileName()[0], u'\0');
    EXPECT_EQ(file.FileType(), 0);
    EXPECT_EQ(file.ImageCrc(), 0);
    EXPECT_TRUE(std::all_of(file.TailBlock(), file.TailBlock() + 256, [](uint8_t b) { return b == 0; }));
    uint32_t address = 0xDEADBEEF;
    EXPECT_EQ(file.GetExtendedAddress(&address), 0);
    EXPECT_EQ(address, 0u);
}

TEST(HexBinFile, GetExtendedAddressRefusesNull) {
    HexBinFile file;
    EXPECT_EQ(file.GetExtendedAddress(nullptr), -1);
}

TEST(HexBinFile, SetFileNameCopiesTheWholeBuffer) {
    std::array<char16_t, 256> name;
    for (std::size_t i = 0; i < name.size(); ++i)
        name[i] = static_cast<char16_t>(0x4E00 + i);
    // A zero in the middle tells a copy of all 256 units from a string copy, which would stop at
    // unit 3 and fail the comparison.
    name[3] = u'\0';
    HexBinFile file;
    file.SetFileName(name.data());
    EXPECT_TRUE(std::equal(name.begin(), name.end(), file.FileName()));
}

TEST(HexBinFile, SetFileTypeCopiesOnlyTheGivenHeadOfTheTail) {
    HexBinFile file;
    const std::array<uint8_t, 8> first{1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(file.SetFileType(1, first.data(), 8), 0);
    // Only bytes 0 to 3 are replaced; the values 5 to 8 stay from the first call.
    const std::array<uint8_t, 4> second{9, 9, 9, 9};
    EXPECT_EQ(file.SetFileType(4, second.data(), 4), 0);
    EXPECT_EQ(file.FileType(), 4);
    const std::array<uint8_t, 8> expected{9, 9, 9, 9, 5, 6, 7, 8};
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.TailBlock()));
    EXPECT_EQ(file.TailBlock()[8], 0);

    // With a null source the length of 200 has no effect on the tail: the type becomes 6 and the
    // bytes stay.
    EXPECT_EQ(file.SetFileType(6, nullptr, 200), 0);
    EXPECT_EQ(file.FileType(), 6);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.TailBlock()));

    std::array<uint8_t, 256> full;
    full.fill(0x5A);
    file.SetFileType(5, full.data(), 256);
    EXPECT_TRUE(std::equal(full.begin(), full.end(), file.TailBlock()));
}

TEST(HexBinFile, ReservedChangesNothing) {
    HexBinFile file;
    // Values other than the defaults are set first, so a call that reset them would show.
    file.SetImageSize(1234);
    const std::array<uint8_t, 2> tail{7, 7};
    file.SetFileType(3, tail.data(), 2);
    EXPECT_EQ(file.Reserved(0xFFFFFFFF, 17), 0);
    EXPECT_EQ(file.ImageSize(), 1234);
    EXPECT_EQ(file.FileType(), 3);
    EXPECT_EQ(file.TailBlock()[1], 7);
    EXPECT_EQ(file.FileName()[0], u'\0');
    EXPECT_EQ(file.ImageCrc(), 0);
}

}  // namespace
}  // namespace rvo
