/*
 * Checks BinFilePacker against a second, straightforward decode of the same image. Reference works
 * out the decoded bytes, flags, addresses and both CRCs from the image alone, and
 * ExpectDecodeMatches compares them with the packer's output and getters. A typical test adjusts a
 * recipe, packs it, decodes it and hands image, packer and output to that helper. An image is the
 * payload followed by a 1024-byte trailer: the first 752 trailer bytes are decoded along with the
 * payload, the last 272 are not. Output buffers are often filled with poison to show which bytes a
 * decode wrote.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "packer/BinFilePacker.h"
#include "tests/support/ImagePacker.h"
#include "tests/support/ReferenceCrc.h"

namespace rvo {
namespace {

using test::ImageRecipe;
using test::PackImage;

// Output is filled with this value before a decode; a stretch that still holds it throughout is
// taken as not written.
constexpr uint8_t kPoison = 0xCD;

// What a decode must produce, worked out the plain way from the image.
struct Expected {
    std::vector<uint8_t> decoded;  // payload and trailer head
    uint8_t flags;
    uint16_t patchAddress;
    uint16_t blockAddress;
    // CRC of the decoded payload from its start up to the patch block.
    uint16_t crcBeforeBlock;
    // The same CRC carried on through the patch block, with the saved patch bytes in place of the
    // stored ones. Without the patch bit it equals crcBeforeBlock.
    uint16_t crcThroughBlock;
};

Expected Reference(const std::vector<uint8_t>& image) {
    // The image must hold at least 1024 bytes, or this unsigned subtraction wraps.
    const uint32_t payload = static_cast<uint32_t>(image.size()) - 1024;
    const uint8_t* trailer = image.data() + payload;
    // The mark is little-endian, with its low byte at trailer offset 1011. Bytes 3 and 1 give 3 +
    // 256 = 259, the smallest mark that turns substitution on; 2 and 1 give 258 and leave the
    // bytes as they are.
    const bool substituted = (trailer[1011] | trailer[1012] << 8) >= 259;
    Expected e;
    // 752 is where the 256-byte table starts, so the table and the mark stay outside the decoded
    // range.
    e.decoded.assign(image.begin(), image.begin() + payload + 752);
    if (substituted)
        for (auto& b : e.decoded)
            b = trailer[752 + b];
    // The flags, patch address and patch bytes are themselves encoded, so they are read from the
    // decoded copy and not from the image.
    const uint8_t* head = e.decoded.data() + payload;
    e.flags = head[9];
    // A packer keeps its constructor value when the patch bit is clear, so this expectation holds
    // only for one that has not decoded a patched image before.
    e.patchAddress = 0x3FB0;
    if (e.flags & 4) {
        e.patchAddress = static_cast<uint16_t>(head[46] | head[47] << 8);
        // The block size follows from the exact payload length: 256 for these two lengths, 128 for
        // any other, even one byte away.
        const uint32_t blockSize = (payload == 0x8000 || payload == 0x8400) ? 256 : 128;
        // Integer division rounds down to the start of the block: address 250 with 128-byte blocks
        // gives 250 / 128 = 1, so block 128.
        e.blockAddress = static_cast<uint16_t>(e.patchAddress / blockSize * blockSize);
        // Both ends are cut at the payload. With 200 payload bytes and address 250 the block
        // starts at 128 and its range is 128 to 200. With address 0xFFFF both ends become 200, the
        // block is empty and the two CRCs are equal.
        const uint32_t before = std::min<uint32_t>(e.blockAddress, payload);
        const uint32_t through = std::min<uint32_t>(e.blockAddress + blockSize, payload);
        e.crcBeforeBlock = test::BitwiseCrc16(e.decoded.data(), before);
        // The patch region may run past its block: only its bytes inside
        // the block count.
        std::vector<uint8_t> block(e.decoded.begin() + before, e.decoded.begin() + through);
        for (uint32_t i = 0; i < 16; ++i) {
            const uint32_t pos = e.patchAddress + i;
            // At address 127 in a 128-byte block only the first patch byte, at 127, passes this
            // test; the other fifteen fall in the next block and are left out.
            if (pos >= before && pos < through)
                block[pos - before] = head[48 + i];
        }
        // The earlier CRC is the starting value, so the result equals one CRC run over both
        // ranges.
        e.crcThroughBlock = test::BitwiseCrc16(block.data(), block.size(), e.crcBeforeBlock);
    } else {
        // With no patch the block address is simply the payload length, and both CRCs cover the
        // whole payload.
        e.blockAddress = static_cast<uint16_t>(payload);
        e.crcBeforeBlock = e.crcThroughBlock = test::BitwiseCrc16(e.decoded.data(), payload);
    }
    return e;
}

void ExpectDecodeMatches(const std::vector<uint8_t>& image, const BinFilePacker& packer,
                         const std::vector<uint8_t>& output) {
    const Expected e = Reference(image);
    // std::equal takes no end for the output, so its size has to be checked first or a short
    // buffer would be read past its end.
    ASSERT_GE(output.size(), e.decoded.size());
    EXPECT_TRUE(std::equal(e.decoded.begin(), e.decoded.end(), output.begin()));
    EXPECT_EQ(packer.GetFlags(), e.flags);
    EXPECT_EQ(packer.GetPatchAddress(), e.patchAddress);
    EXPECT_EQ(packer.GetBlockAddress(), e.blockAddress);
    // The index runs against intuition: 1 is the CRC before the block, 0 the one through it.
    EXPECT_EQ(packer.GetCrc(1), e.crcBeforeBlock);
    EXPECT_EQ(packer.GetCrc(0), e.crcThroughBlock);
}

TEST(BinFilePacker, ConstructorDefaults) {
    BinFilePacker packer;
    EXPECT_EQ(packer.GetFlags(), 0);
    EXPECT_EQ(packer.GetPatchAddress(), 0x3FB0);
    // This start value is not the block of the default patch address, which would be 0x3F80 or
    // 0x3F00.
    EXPECT_EQ(packer.GetBlockAddress(), 0x7F00);
    EXPECT_TRUE(std::all_of(packer.GetPatchBytes(), packer.GetPatchBytes() + 16,
                            [](uint8_t b) { return b == 0; }));
}

TEST(BinFilePacker, ResetClearsToZeroNotToTheDefaults) {
    BinFilePacker packer;
    // The decode first fills the fields, so the zeros below show that Reset cleared them. Both
    // temporaries live until the end of the statement, and 300 + 752 bytes is all the output the
    // decode needs.
    packer.DecryptImage(PackImage(test::SampleRecipe(300, 5, true)).data(),
                        std::vector<uint8_t>(300 + 752).data(), 300 + 1024);
    packer.Reset();
    EXPECT_EQ(packer.GetFlags(), 0);
    EXPECT_EQ(packer.GetPatchAddress(), 0);
    EXPECT_EQ(packer.GetBlockAddress(), 0);
    EXPECT_EQ(packer.GetCrc(0), 0);
    EXPECT_EQ(packer.GetCrc(1), 0);
    EXPECT_TRUE(std::all_of(packer.GetPatchBytes(), packer.GetPatchBytes() + 16,
                            [](uint8_t b) { return b == 0; }));
}

TEST(BinFilePacker, AccessorsAndCopyOfThePatchBytes) {
    ImageRecipe recipe = test::SampleRecipe(500, 8, true);
    const auto image = PackImage(recipe);
    std::vector<uint8_t> output(image.size());
    BinFilePacker packer;
    packer.DecryptImage(image.data(), output.data(), static_cast<uint32_t>(image.size()));
    // The copy is a separate array that the caller owns and must free with delete[].
    uint8_t* copy = packer.CopyPatchBytes();
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(std::equal(recipe.patchBytes.begin(), recipe.patchBytes.end(), copy));
    EXPECT_NE(copy, packer.GetPatchBytes());
    delete[] copy;
    // An index of 2 is accepted and gives the same value as index 0.
    EXPECT_EQ(packer.GetCrc(2), packer.GetCrc(0));
    packer.SetBlockAddress(0x1234);
    EXPECT_EQ(packer.GetBlockAddress(), 0x1234);
}

// Payload sizes at the block-size edges and through the format's range, each
// with and without the patch, into a separate buffer and in place.
TEST(DecryptImage, AgreesWithThePlainDecodeAcrossSizes) {
    // The values surround the 16-byte patch length, the 128-byte block and the two payload lengths
    // with 256-byte blocks, 0x8000 and 0x8400, and end at the largest payload, 0xFFFF.
    const uint32_t sizes[] = {0,      1,      15,     16,     17,     127,    128,   129,
                              300,    0x3FFF, 0x7FFF, 0x8000, 0x8001, 0x83FF, 0x8400, 0x8401,
                              0xC000, 0xFFFE, 0xFFFF};
    uint32_t seed = 1;
    for (uint32_t size : sizes)
        for (bool patch : {false, true}) {
            SCOPED_TRACE(testing::Message() << "payload " << size << " patch " << patch);
            const auto image = PackImage(test::SampleRecipe(size, seed++, patch));
            const auto total = static_cast<uint32_t>(image.size());

            std::vector<uint8_t> separate(total, kPoison);
            BinFilePacker one;
            EXPECT_EQ(one.DecryptImage(image.data(), separate.data(), total), 0);
            ExpectDecodeMatches(image, one, separate);
            // The plain trailer tail is never written.
            EXPECT_TRUE(std::all_of(separate.begin() + (total - 272), separate.end(),
                                    [](uint8_t b) { return b == kPoison; }));

            // In place, the decoded bytes overwrite the encoded ones, so the untouched image is
            // kept for Reference to work from.
            std::vector<uint8_t> inPlace = image;
            BinFilePacker two;
            EXPECT_EQ(two.DecryptImage(inPlace.data(), inPlace.data(), total), 0);
            ExpectDecodeMatches(image, two, inPlace);
            // The table and the mark lie in these 272 bytes, and an in-place decode must leave
            // them as they were.
            EXPECT_TRUE(std::equal(image.end() - 272, image.end(), inPlace.end() - 272));
        }
}

TEST(DecryptImage, BlockSizeDependsOnTheLengthAlone) {
    struct Case {
        uint32_t total;
        uint16_t expectedBlock;
    };
    // patchAddress 0x3FB0: 128-byte blocks start at 0x3F80, 256-byte at 0x3F00.
    for (Case c : {Case{0x8400, 0x3F00}, Case{0x8800, 0x3F00}, Case{0x83FF, 0x3F80},
                   Case{0x8401, 0x3F80}, Case{0x87FF, 0x3F80}, Case{0x8801, 0x3F80},
                   Case{0x4400, 0x3F80}}) {
        ImageRecipe recipe = test::SampleRecipe(c.total - 1024, c.total, true);
        recipe.patchAddress = 0x3FB0;
        const auto image = PackImage(recipe);
        std::vector<uint8_t> output(image.size());
        BinFilePacker packer;
        packer.DecryptImage(image.data(), output.data(), c.total);
        EXPECT_EQ(packer.GetBlockAddress(), c.expectedBlock) << "total " << c.total;
        ExpectDecodeMatches(image, packer, output);
    }
}

TEST(DecryptImage, EmptyPayloadDecodesTheTrailerHead) {
    ImageRecipe recipe = test::SampleRecipe(0, 11, false);
    // Clearing the flags drops the patch bit, so the block address is the payload length, here 0.
    recipe.flags = 0x00;
    const auto image = PackImage(recipe);
    std::vector<uint8_t> output(1024, kPoison);
    BinFilePacker packer;
    EXPECT_EQ(packer.DecryptImage(image.data(), output.data(), 1024), 0);
    EXPECT_EQ(std::vector<uint8_t>(output.begin(), output.begin() + 752), test::PlainTrailerHead(recipe));
    EXPECT_EQ(packer.GetFlags(), output[9]);
    EXPECT_EQ(packer.GetBlockAddress(), 0);
    // No bytes are folded in, so both CRCs keep their starting value 0xFFFF.
    EXPECT_EQ(packer.GetCrc(0), 0xFFFF);
    EXPECT_EQ(packer.GetCrc(1), 0xFFFF);
}

TEST(DecryptImage, MarkDecidesWhetherTheTableApplies) {
    // 259 is the bytes 3 and 1. Mark 3 has the same low byte and 258 the same high byte, and
    // neither turns the table on, so both bytes have to be read as one number.
    for (uint16_t mark : {uint16_t{259}, uint16_t{0xFFFF}, uint16_t{258}, uint16_t{3}, uint16_t{0}}) {
        ImageRecipe recipe = test::SampleRecipe(200, mark, true);
        recipe.cipherMark = mark;
        const auto image = PackImage(recipe);
        std::vector<uint8_t> output(image.size(), kPoison);
        BinFilePacker packer;
        EXPECT_EQ(packer.DecryptImage(image.data(), output.data(), 1224), 0);
        // Either way the output is the plain payload and trailer head.
        EXPECT_TRUE(std::equal(recipe.payload.begin(), recipe.payload.end(), output.begin())) << mark;
        ExpectDecodeMatches(image, packer, output);
        EXPECT_EQ(packer.GetPatchAddress(), recipe.patchAddress);
    }
}

TEST(DecryptImage, FlagsTravelWholeAndOnlyBitTwoSelectsThePatch) {
    // 0xFB is every bit except bit 2 and 0x04 is bit 2 alone, so the patch must follow that bit
    // while the whole byte is still reported.
    for (uint8_t flags : {uint8_t{0xFB}, uint8_t{0x04}, uint8_t{0xFF}, uint8_t{0x00}}) {
        ImageRecipe recipe = test::SampleRecipe(1000, 21, true);
        recipe.flags = flags;
        // 0x100 is a multiple of 128, so the block starts at the patch address itself and both
        // getters give the same value.
        recipe.patchAddress = 0x100;
        const auto image = PackImage(recipe);
        std::vector<uint8_t> output(image.size());
        BinFilePacker packer;
        packer.DecryptImage(image.data(), output.data(), 2024);
        EXPECT_EQ(packer.GetFlags(), flags);
        const bool patch = flags & 4;
        EXPECT_EQ(packer.GetPatchAddress(), patch ? 0x100 : 0x3FB0);
        EXPECT_EQ(packer.GetBlockAddress(), patch ? 0x100 : 1000);
        // A new packer holds zeros for its patch bytes, so the comparison tells the cases apart
        // only because the sample's first patch byte is not zero.
        EXPECT_EQ(patch, packer.GetPatchBytes()[0] == recipe.patchBytes[0]);
        ExpectDecodeMatches(image, packer, output);
    }
}

// Where the patch region sits in its block: at the start, ending exactly at
// the block's end, and with only its first byte inside.
TEST(DecryptImage, PatchRegionPlacementInItsBlock) {
    // 112 and 240 put the region at the end of a block; 255 leaves one byte inside for either
    // block size, 127 only for 128-byte blocks. 0x7FF0 ends exactly at the end of the 0x8000
    // payload.
    for (uint16_t address : {0, 0x3FB0, 128 - 16, 256 - 16, 127, 255, 0x7FF0}) {
        // 0x8000 gives 256-byte blocks and 0x9000 gives 128-byte blocks, so each address is tried
        // with both sizes.
        for (uint32_t payload : {0x8000u, 0x9000u}) {
            ImageRecipe recipe = test::SampleRecipe(payload, address + payload, true);
            recipe.patchAddress = address;
            const auto image = PackImage(recipe);
            std::vector<uint8_t> output(image.size());
            BinFilePacker packer;
            packer.DecryptImage(image.data(), output.data(), payload + 1024);
            SCOPED_TRACE(testing::Message() << "address " << address << " payload " << payload);
            ExpectDecodeMatches(image, packer, output);
            if (address == 0) {
                EXPECT_EQ(packer.GetCrc(1), 0xFFFF);
            }
            // The output keeps the stored patch region; only the CRC sees the
            // saved bytes.
            EXPECT_TRUE(std::equal(recipe.payload.begin() + address,
                                   recipe.payload.begin() + address + 16, output.begin() + address));
        }
    }
}

// A trailer that places its patch block partly or wholly past the payload:
// the CRCs stop at the payload's end and nothing past it is read or written.
TEST(DecryptImage, PatchBlockOutsideThePayloadIsCutAtItsEnd) {
    // With 200 payload bytes, 90 and 100 lie in the full block 0 to 128. 199 keeps one patch byte
    // inside the payload, and 200 and 250 keep none though their block still overlaps it. 0xFFFF
    // puts the whole block outside.
    for (uint16_t address : {90, 100, 199, 200, 250, 0xFFFF}) {
        ImageRecipe recipe = test::SampleRecipe(200, address, true);
        recipe.patchAddress = address;
        const auto image = PackImage(recipe);
        std::vector<uint8_t> output(image.size() - 272);  // exactly the contract
        BinFilePacker packer;
        EXPECT_EQ(packer.DecryptImage(image.data(), output.data(), 1224), 0);
        SCOPED_TRACE(testing::Message() << "address " << address);
        ExpectDecodeMatches(image, packer, output);

        // Restored into a buffer of the payload's size alone (what follows
        // it here must stay as it is): the region's bytes inside it, no more.
        std::vector<uint8_t> payload(output.begin(), output.begin() + 200);
        payload.resize(200 + 16, kPoison);
        // The address and patch bytes come from the packer's last decode, so it has to be the same
        // packer that decoded this image.
        packer.RestorePatchRegion(payload.data(), 200);
        for (uint32_t i = 0; i < payload.size(); ++i) {
            // The test for i >= address comes first because i - address is unsigned and would wrap
            // for smaller i. At address 199 only byte 199 is restored.
            const bool restored = i >= address && i < 200 && i - address < 16;
            const uint8_t wanted = restored ? recipe.patchBytes[i - address] : i < 200 ? output[i] : kPoison;
            ASSERT_EQ(payload[i], wanted) << "byte " << i;
        }
    }
}

TEST(DecryptImage, EqualEncodedBytesDecodeToEqualValues) {
    ImageRecipe recipe = test::SampleRecipe(0, 3, false);
    recipe.payload.assign(500, 0x42);
    const auto image = PackImage(recipe);
    std::vector<uint8_t> output(image.size());
    BinFilePacker packer;
    packer.DecryptImage(image.data(), output.data(), 1524);
    EXPECT_TRUE(std::all_of(output.begin(), output.begin() + 500, [](uint8_t b) { return b == 0x42; }));
}

TEST(DecryptImage, LengthsOutsideTheFormatAreRefusedUntouched) {
    std::vector<uint8_t> input(70000, 0x11);
    // 1023 and 66560 are the nearest lengths outside the accepted range of 1024 to 66559. The last
    // value is far larger than the input buffer, so it must be refused before any byte is read.
    for (uint32_t total : {0u, 1u, 1023u, 66560u, 70000u, 0xFFFFFFFFu}) {
        std::vector<uint8_t> output(16, kPoison);
        BinFilePacker packer;
        EXPECT_EQ(packer.DecryptImage(input.data(), output.data(), total), -1) << total;
        EXPECT_TRUE(std::all_of(output.begin(), output.end(), [](uint8_t b) { return b == kPoison; }));
        // A refused call leaves the packer's fields alone too; the constructor's address is still
        // there.
        EXPECT_EQ(packer.GetPatchAddress(), 0x3FB0);
    }
}

TEST(DecryptImage, WithoutPatchKeepsEarlierPatchFields) {
    BinFilePacker packer;
    ImageRecipe first = test::SampleRecipe(400, 1, true);
    first.patchAddress = 0x20;
    std::vector<uint8_t> output(2000);
    packer.DecryptImage(PackImage(first).data(), output.data(), 1424);
    // This image has no patch bit, so address 0x20 and the patch bytes stay from the first decode
    // while the block address moves to 400. Reference assumes a fresh packer, so the fields are
    // checked one by one.
    ImageRecipe second = test::SampleRecipe(400, 2, false);
    packer.DecryptImage(PackImage(second).data(), output.data(), 1424);
    EXPECT_EQ(packer.GetPatchAddress(), 0x20);
    EXPECT_EQ(packer.GetPatchBytes()[15], first.patchBytes[15]);
    EXPECT_EQ(packer.GetBlockAddress(), 400);
}

// Where the CRC before the block ends, and so where the decode stops folding
// as it substitutes: inside a 64-byte step (payloads without the patch),
// at 16 KiB, at a block's start and end, at the payload's end for a block
// cut there; every payload of 0 to 130 bytes and the largest.
TEST(DecryptImage, CrcRangeEdgesAgreeWithThePlainDecode) {
    struct Case {
        uint32_t payload;
        int patchAddress;  // -1: no patch bit
    };
    std::vector<Case> cases;
    for (uint32_t payload = 0; payload <= 130; ++payload) {
        cases.push_back({payload, -1});
        // Half the payload keeps the patch address inside it, from 0 up to 65, so every such block
        // starts at 0 and is cut at the payload's end where that is shorter than 128.
        cases.push_back({payload, static_cast<int>(payload / 2)});
    }
    // Some of these traced: 65535 with 0x4000 ends the first CRC at exactly 16384. 1000 with 960
    // gives block 896, cut from 1024 to 1000. 575 with 520 gives block 512, cut from 640 to 575.
    const Case edges[] = {
        {65535, -1},     {65535, 0x4000}, {65535, 0x3FF0}, {65535, 0x407F}, {65535, 0xFFF0},
        {65535, 0x0000}, {0x8000, 0x4000}, {0x8000, 0x40FF}, {16385, -1},   {16447, -1},
        {16384, -1},     {16511, 0x4000}, {1000, -1},     {1000, 960},     {575, 520},
    };
    cases.insert(cases.end(), std::begin(edges), std::end(edges));
    uint32_t seed = 500;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "payload " << c.payload << " patch at " << c.patchAddress);
        ImageRecipe recipe = test::SampleRecipe(c.payload, seed++, false);
        if (c.patchAddress >= 0) {
            // The recipe was made without a patch, so the flag, the address and sixteen distinct
            // patch bytes are set by hand.
            recipe.flags = 0x04;
            recipe.patchAddress = static_cast<uint16_t>(c.patchAddress);
            for (int i = 0; i < 16; ++i)
                recipe.patchBytes[i] = static_cast<uint8_t>(0x5A ^ i);
        }
        const auto image = PackImage(recipe);
        const auto total = static_cast<uint32_t>(image.size());
        // This is the payload plus 752 bytes, exactly what a decode writes, with no spare room
        // behind it.
        std::vector<uint8_t> separate(total - 272, kPoison);
        BinFilePacker one;
        one.DecryptImage(image.data(), separate.data(), total);
        ExpectDecodeMatches(image, one, separate);
        std::vector<uint8_t> inPlace = image;
        BinFilePacker two;
        two.DecryptImage(inPlace.data(), inPlace.data(), total);
        ExpectDecodeMatches(image, two, inPlace);
        // One failing case is enough to report; stopping here avoids hundreds of repeats of the
        // same mismatch.
        if (HasFailure())
            return;
    }
}

// Thousands of random images, table, flags and patch address included.
TEST(DecryptImage, RandomImagesAgreeWithThePlainDecode) {
    std::vector<uint8_t> output;
    for (uint32_t seed = 100; seed < 1100; ++seed) {
        const auto sizes = test::RandomBytes(4, seed);
        // Two random bytes give a payload of 0 to 2999 bytes.
        const uint32_t payload = (sizes[0] | sizes[1] << 8) % 3000;
        ImageRecipe recipe = test::SampleRecipe(payload, seed, true);
        recipe.flags = sizes[2];
        // The address reaches 255 * 13 = 3315, so some patch regions lie partly or wholly past the
        // payload.
        recipe.patchAddress = static_cast<uint16_t>(sizes[3] * 13);
        // A table like this cannot be inverted, so the expected bytes come from Reference and not
        // from the recipe's payload.
        if (seed % 7 == 0)
            recipe.table = std::array<uint8_t, 256>{};  // not a permutation
        const auto image = PackImage(recipe);
        output.assign(image.size() - 272, kPoison);
        BinFilePacker packer;
        packer.DecryptImage(image.data(), output.data(), static_cast<uint32_t>(image.size()));
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        ExpectDecodeMatches(image, packer, output);
        if (HasFailure())
            return;
    }
}

}  // namespace
}  // namespace rvo
