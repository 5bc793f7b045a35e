// The in-memory entry points as a caller sees them: the public header and the
// shared library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "RaVerOdiVadevuza.h"
#include "tests/support/ImagePacker.h"
#include "tests/support/TestFiles.h"

namespace {

using rvo::test::ImageRecipe;
using rvo::test::PackImage;

// Fills outputs before a call; bytes that must stay unwritten are then checked for this value.
constexpr uint8_t kPoison = 0xCD;

// Checks the bytes from index from to the end; from must not be greater than the size.
bool AllPoison(const std::vector<uint8_t>& bytes, std::size_t from = 0) {
    return std::all_of(bytes.begin() + from, bytes.end(), [](uint8_t b) { return b == kPoison; });
}

// Builds the expected payload from the recipe. With restorePatch set and bit 2 of the flags on,
// the saved patch bytes replace the stored ones, but only inside the payload: at 4091 of 4096,
// five bytes are replaced and the other eleven dropped.
std::vector<uint8_t> Payload(const ImageRecipe& recipe, bool restorePatch) {
    std::vector<uint8_t> payload = recipe.payload;
    if (restorePatch && (recipe.flags & 4))
        for (std::size_t i = 0; i < 16 && recipe.patchAddress + i < payload.size(); ++i)
            payload[recipe.patchAddress + i] = recipe.patchBytes[i];
    return payload;
}

TEST(DecryptB, DecodesPayloadAndTrailerHeadWithoutRestoringThePatch) {
    const ImageRecipe recipe = rvo::test::SampleRecipe(3000, 17, true);
    const auto image = PackImage(recipe);
    const auto total = static_cast<uint32_t>(image.size());
    std::vector<uint8_t> output(total, kPoison);
    EXPECT_EQ(DecryptB(image.data(), output.data(), total, 0), 0);
    EXPECT_TRUE(std::equal(recipe.payload.begin(), recipe.payload.end(), output.begin()));
    const auto head = rvo::test::PlainTrailerHead(recipe);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), output.begin() + 3000));
    // The buffer is as long as the image, but the last 272 bytes, where the table and the mark lie
    // in the image, get no output.
    EXPECT_TRUE(AllPoison(output, total - 272));
}

TEST(DecryptB, SecondCallStartsFromAFreshContext) {
    const auto image = PackImage(rvo::test::SampleRecipe(800, 4, true));
    // Both buffers start as zeros, so their unwritten tails match as well and whole vectors can be
    // compared. A difference would mean that the first call left state behind for the second.
    std::vector<uint8_t> first(image.size()), second(image.size());
    DecryptB(image.data(), first.data(), 1824, 0);
    DecryptB(image.data(), second.data(), 1824, 0);
    EXPECT_EQ(first, second);
}

TEST(DecryptB, InPlace) {
    const ImageRecipe recipe = rvo::test::SampleRecipe(500, 6, true);
    auto buffer = PackImage(recipe);
    EXPECT_EQ(DecryptB(buffer.data(), buffer.data(), 1524, 0), 0);
    EXPECT_TRUE(std::equal(recipe.payload.begin(), recipe.payload.end(), buffer.begin()));
}

TEST(DecryptB, RefusesLengthsOutsideTheFormat) {
    std::vector<uint8_t> input(66560, 0x33);
    // 1023 is one byte short of a bare trailer, and 66560 is one byte more than the largest
    // payload with its trailer.
    for (uint32_t total : {0u, 1023u, 66560u}) {
        std::vector<uint8_t> output(66560, kPoison);
        EXPECT_EQ(DecryptB(input.data(), output.data(), total, 0), -1) << total;
        EXPECT_TRUE(AllPoison(output));
    }
}

// Modes that select nothing read no argument: null pointers are fine.
TEST(Exports, ModesThatSelectNothingDoNothing) {
    // Mode 1 does nothing here although it selects a decode in KvDecryptBuf. The last two values
    // are the largest and the smallest 32-bit modes.
    for (int32_t mode : {1, 2, -1, 0x7FFFFFFF, static_cast<int32_t>(0x80000000)})
        EXPECT_EQ(DecryptB(nullptr, nullptr, 0, mode), 0) << mode;
    // 256 has a zero low byte, so it would count as mode 0 if the mode were cut down to eight
    // bits.
    for (int32_t mode : {2, -1, 256})
        EXPECT_EQ(KvDecryptBuf(nullptr, nullptr, nullptr, mode), 0) << mode;
    // Returns 0 for both sets of arguments, a negative first one included.
    EXPECT_EQ(KvEncryptFile(0, 0, 0, 0), 0);
    EXPECT_EQ(KvEncryptFile(-1, 7, 1, 1), 0);
}

// A null pointer that the selected mode would read or write through gives
// -1 and touches nothing, even with a length the format accepts.
TEST(Exports, NullBuffersAreRefusedWhereTheModeWouldUseThem) {
    const auto image = PackImage(rvo::test::SampleRecipe(1500, 9, true));
    const auto total = static_cast<uint32_t>(image.size());
    std::vector<uint8_t> output(image.size(), kPoison);
    EXPECT_EQ(DecryptB(nullptr, output.data(), total, 0), -1);
    EXPECT_EQ(DecryptB(image.data(), nullptr, total, 0), -1);
    EXPECT_EQ(DecryptB(nullptr, nullptr, total, 0), -1);
    for (int32_t mode : {0, 1}) {
        // The length is set again for each mode, so the check at the end of the loop compares with
        // a value that only this mode's refused calls could have changed.
        int32_t length = static_cast<int32_t>(total);
        EXPECT_EQ(KvDecryptBuf(nullptr, output.data(), &length, mode), -1) << mode;
        EXPECT_EQ(KvDecryptBuf(image.data(), nullptr, &length, mode), -1) << mode;
        EXPECT_EQ(KvDecryptBuf(image.data(), output.data(), nullptr, mode), -1) << mode;
        EXPECT_EQ(length, static_cast<int32_t>(total)) << mode;
    }
    EXPECT_TRUE(AllPoison(output));
}

TEST(KvDecryptBuf, ModeZeroIsDecryptBAndLeavesTheLength) {
    const auto image = PackImage(rvo::test::SampleRecipe(1500, 9, true));
    std::vector<uint8_t> viaB(image.size(), kPoison), viaBuf(image.size(), kPoison);
    int32_t length = static_cast<int32_t>(image.size());
    EXPECT_EQ(DecryptB(image.data(), viaB.data(), 2524, 0), 0);
    EXPECT_EQ(KvDecryptBuf(image.data(), viaBuf.data(), &length, 0), 0);
    EXPECT_EQ(viaB, viaBuf);
    // Mode 0 only reads the length: it is still 1500 + 1024 = 2524, not the payload size that mode
    // 1 would store.
    EXPECT_EQ(length, 2524);
}

// One image for the mode 1 test. The name becomes part of the test's name, so it must be unique
// and hold only letters, digits and underscores.
struct BufferCase {
    const char* name;
    uint32_t payload;
    uint8_t flags;
    uint16_t patchAddress;
    // 259 or more packs the image with the substitution table in use; 258 gives an image whose
    // bytes are already plain.
    uint16_t cipherMark;
};

class KvDecryptBufMode1 : public ::testing::TestWithParam<BufferCase> {};

// The payload alone, patch region restored as far as it lies in the
// payload, exactly payloadLength bytes written.
TEST_P(KvDecryptBufMode1, WritesThePayloadWithThePatchRestored) {
    const BufferCase& c = GetParam();
    ImageRecipe recipe = rvo::test::SampleRecipe(c.payload, c.payload + 3, false);
    recipe.flags = c.flags;
    recipe.patchAddress = c.patchAddress;
    recipe.cipherMark = c.cipherMark;
    // Sixteen distinct values, so a patch restored at a shifted position would show.
    for (int i = 0; i < 16; ++i)
        recipe.patchBytes[i] = static_cast<uint8_t>(0xE0 + i);
    const auto image = PackImage(recipe);

    // The 64 spare bytes catch a trailer head written after the payload, which mode 0 would put
    // there.
    std::vector<uint8_t> output(c.payload + 64, kPoison);
    // The length goes in as the image size and comes back as the payload size.
    int32_t length = static_cast<int32_t>(image.size());
    EXPECT_EQ(KvDecryptBuf(image.data(), output.data(), &length, 1), 0);
    EXPECT_EQ(length, static_cast<int32_t>(c.payload));
    const auto expected = Payload(recipe, true);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), output.begin()));
    EXPECT_TRUE(AllPoison(output, c.payload));

    // The same buffer for input and output.
    auto buffer = image;
    // The first call replaced the length by the payload size, so the image size has to be set
    // again before the second call.
    length = static_cast<int32_t>(image.size());
    EXPECT_EQ(KvDecryptBuf(buffer.data(), buffer.data(), &length, 1), 0);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin()));
}

// The patch region is placed at the start, inside, ending exactly at 4096, running past it from
// 4091, and wholly outside at 0xF000. Other cases drop the patch bit, leave the image plain, or
// use the longest payload and one with 256-byte blocks.
INSTANTIATE_TEST_SUITE_P(
    Images, KvDecryptBufMode1,
    ::testing::Values(BufferCase{"OneByteNoPatch", 1, 0x00, 0, 259},
                      BufferCase{"PatchAtStart", 4096, 0x04, 0, 259},
                      BufferCase{"PatchInside", 4096, 0xFF, 0x3B0, 0xFFFF},
                      BufferCase{"PatchAtTheEnd", 4096, 0x04, 4096 - 16, 259},
                      BufferCase{"PatchRunsPastTheEnd", 4096, 0x04, 4096 - 5, 259},
                      BufferCase{"PatchPastThePayload", 4096, 0x04, 0xF000, 259},
                      BufferCase{"FlagsWithoutPatchBit", 4096, 0xFB, 0x10, 259},
                      BufferCase{"PlainImage", 2000, 0x04, 0x100, 258},
                      BufferCase{"MaximumPayload", 65535, 0x04, 0xFFF0, 259},
                      BufferCase{"BlockSize256", 0x8000, 0x04, 0x3FB0, 259}),
    [](const testing::TestParamInfo<BufferCase>& info) { return info.param.name; });

TEST(KvDecryptBuf, ModeOneMatchesTheStoredPatchRegionOnlyWhereItDiffers) {
    const ImageRecipe recipe = rvo::test::SampleRecipe(5000, 77, true);
    const auto image = PackImage(recipe);
    std::vector<uint8_t> mode0(image.size()), mode1(5000);
    int32_t length = static_cast<int32_t>(image.size());
    // Mode 0 has to run first: it leaves the length as it was, so the same variable can be passed
    // on to mode 1, which changes it.
    KvDecryptBuf(image.data(), mode0.data(), &length, 0);
    KvDecryptBuf(image.data(), mode1.data(), &length, 1);
    for (std::size_t i = 0; i < 5000; ++i) {
        // Inside the 16-byte region mode 1 must give the saved patch bytes; everywhere else it
        // must agree with mode 0.
        const bool inRegion = i >= recipe.patchAddress && i < recipe.patchAddress + 16u;
        ASSERT_EQ(mode1[i], inRegion ? recipe.patchBytes[i - recipe.patchAddress] : mode0[i]) << i;
    }
}

TEST(KvDecryptBuf, ModeOneRefusesLengthsOutsideTheFormat) {
    std::vector<uint8_t> input(70000, 0x11);
    // 1024 is an image without payload: DecryptImage accepts it, but mode 1 has nothing to write
    // and refuses it. -5 would be a huge length if it were taken as unsigned.
    for (int32_t total : {1024, 1023, 0, -5, 66560, 70000}) {
        std::vector<uint8_t> output(70000, kPoison);
        int32_t length = total;
        EXPECT_EQ(KvDecryptBuf(input.data(), output.data(), &length, 1), -1) << total;
        EXPECT_EQ(length, total);
        EXPECT_TRUE(AllPoison(output));
    }
}

// Only the pointer type changes and nothing is copied, so the string must outlive the call; a
// temporary argument lasts until the end of the full statement.
const RVO_CHAR16* Path(const std::u16string& path) {
    return reinterpret_cast<const RVO_CHAR16*>(path.c_str());
}

// Only mode 0 of either file export (and mode 1 of KvDecryptFile, which is
// accepted) runs anything; the others touch no file whatever the paths.
TEST(FileExports, ModeTable) {
    rvo::test::TempDir dir;
    const ImageRecipe recipe = rvo::test::SampleRecipe(2500, 41, true);
    const auto image = PackImage(recipe);
    const std::u16string input = dir.File(u"in.pkg");
    const std::u16string output = dir.File(u"out.bin");
    rvo::test::WriteFile(input, image);

    for (int32_t mode : {1, 2, -1})
        EXPECT_EQ(DecryptF(Path(input), Path(output), 0, mode), 0) << mode;
    for (int32_t mode : {1, 2, -1})
        EXPECT_EQ(KvDecryptFile(Path(input), nullptr, 0, mode), 0) << mode;
    // Mode 1 returns before it looks at a path, so even a null input gives 0 and not
    // RVO_INPUT_NOT_OPENED.
    EXPECT_EQ(KvDecryptFile(nullptr, nullptr, 0, 1), 0);
    EXPECT_EQ(DecryptF(nullptr, nullptr, 0, 2), 0);
    EXPECT_EQ(dir.List(), std::vector<std::u16string>{u"in.pkg"});
    EXPECT_EQ(rvo::test::ReadFile(input), image);

    // The third argument has no effect on the result. This call writes to a separate file, so the
    // input is still packed for the in-place call that follows.
    EXPECT_EQ(DecryptF(Path(input), Path(output), 12345, 0), 0);
    EXPECT_EQ(rvo::test::ReadFile(output), recipe.payload);
    EXPECT_EQ(KvDecryptFile(Path(input), nullptr, 0, 0), 0);
    EXPECT_EQ(rvo::test::ReadFile(input), recipe.payload);
    EXPECT_EQ(KvDecryptFile(Path(dir.File(u"missing")), Path(output), 0, 0), RVO_INPUT_NOT_OPENED);
}

// A null input path names no file; a null output path means the input.
TEST(FileExports, NullPaths) {
    rvo::test::TempDir dir;
    const std::u16string output = dir.File(u"out.bin");
    // The null input is reported although the output path is usable, and no output file is
    // created.
    EXPECT_EQ(DecryptF(nullptr, Path(output), 0, 0), RVO_INPUT_NOT_OPENED);
    EXPECT_EQ(KvDecryptFile(nullptr, nullptr, 0, 0), RVO_INPUT_NOT_OPENED);
    EXPECT_TRUE(dir.List().empty());
}

#if !defined(_WIN32)
// Natively a path carries a file name that is not UTF-8 as U+DC80..U+DCFF.
TEST(FileExports, NamesThatAreNotUtf8) {
    rvo::test::TempDir dir;
    const ImageRecipe recipe = rvo::test::SampleRecipe(700, 3, false);
    // The file is made with the raw bytes 0xFF and 0xFE, which never occur in UTF-8, so its name
    // cannot come from an ordinary conversion.
    const std::string native = dir.Path().string() + "/\xff\xfe.pkg";
    const auto image = PackImage(recipe);
    std::FILE* stream = std::fopen(native.c_str(), "wb");
    ASSERT_NE(stream, nullptr);
    std::fwrite(image.data(), 1, image.size(), stream);
    std::fclose(stream);
    // Each raw byte becomes 0xDC00 plus its value: 0xFF is U+DCFF and 0xFE is U+DCFE. The output
    // name goes the other way, from U+DCE9 to the byte 0xE9.
    const std::u16string input = dir.File(u"") + u"\xDCFF\xDCFE.pkg";
    const std::u16string output = dir.File(u"") + u"\xDCE9.bin";
    EXPECT_EQ(DecryptF(Path(input), Path(output), 0, 0), RVO_OK);
    std::FILE* decoded = std::fopen((dir.Path().string() + "/\xe9.bin").c_str(), "rb");
    ASSERT_NE(decoded, nullptr);
    // The buffer is larger than the 700-byte payload, and it is then cut to what was read, so
    // surplus bytes in the file would make the comparison fail.
    std::vector<uint8_t> bytes(800);
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), decoded));
    std::fclose(decoded);
    EXPECT_EQ(bytes, recipe.payload);
}
#endif

}  // namespace
