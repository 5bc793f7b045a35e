// The encoder against the tests' own packer: split, edit and encode, then
// compare with the image the packer makes from the matching recipe.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "packer/BinFilePacker.h"
#include "packer/ImageEncoder.h"
#include "tests/support/ImagePacker.h"

namespace rvo {
namespace {

using test::ImageRecipe;
using test::PackImage;

constexpr uint8_t kRegion[16] = {'[', 'p', 'a', 't', 'c', 'h', ' ', 'r',
                                 'e', 's', 't', 'o', 'r', 'e', 'd', ']'};

// A table in which every decoded value below 0x80 has two encoded forms and
// the values from 0x80 up have none.
std::array<uint8_t, 256> TwoToOneTable() {
    std::array<uint8_t, 256> table;
    for (int e = 0; e < 256; ++e)
        table[e] = static_cast<uint8_t>(e >> 1);
    return table;
}

// Bytes that the given table can encode: each a value some entry holds.
std::vector<uint8_t> EncodableBytes(std::size_t count, const std::array<uint8_t, 256>& table,
                                    uint32_t seed) {
    std::vector<uint8_t> bytes = test::RandomBytes(count, seed);
    for (auto& b : bytes)
        b = table[b];
    return bytes;
}

// The payload as the buffer decode restores it from recipe: only the
// region's bytes inside the payload.
std::vector<uint8_t> RestoredPayload(const ImageRecipe& recipe) {
    std::vector<uint8_t> payload = recipe.payload;
    if (recipe.flags & 0x04)
        for (uint32_t i = 0; i < 16; ++i)
            if (recipe.patchAddress + i < payload.size())
                payload[recipe.patchAddress + i] = recipe.patchBytes[i];
    return payload;
}

std::vector<uint8_t> Mode1(const std::vector<uint8_t>& image) {
    std::vector<uint8_t> payload(image.size() - 1024);
    int32_t length = static_cast<int32_t>(image.size());
    BinFilePacker packer;
    EXPECT_EQ(packer.DecryptBuffer(image.data(), payload.data(), &length), 0);
    return payload;
}

std::vector<uint8_t> DecodedHeadAndPayload(const std::vector<uint8_t>& image) {
    std::vector<uint8_t> decoded(image.size());
    BinFilePacker packer;
    packer.DecryptImage(image.data(), decoded.data(), static_cast<uint32_t>(image.size()));
    decoded.resize(image.size() - 272);
    return decoded;
}

struct RoundTripCase {
    const char* name;
    std::size_t payloadLength;
    bool patch;
    uint16_t patchAddress;
    uint16_t cipherMark;
    bool twoToOneTable;
};

// Region inside, across the payload's end and outside it; plain marks;
// tables with two encoded forms per value; the empty and largest payloads.
const RoundTripCase kRoundTrips[] = {
    {"no_patch", 3000, false, 0, 259, false},
    {"region_inside", 3000, true, 0x0363, 259, false},
    {"region_at_zero", 3000, true, 0, 259, false},
    {"region_ends_at_payload_end", 3000, true, 2984, 259, false},
    {"region_across_payload_end", 3000, true, 2990, 259, false},
    {"region_last_byte_only", 3000, true, 2999, 259, false},
    {"region_outside", 3000, true, 3000, 259, false},
    {"region_far_outside", 3000, true, 0xFFF8, 259, false},
    {"plain_mark_258", 3000, true, 100, 258, false},
    {"plain_mark_3_no_patch", 3000, false, 0, 3, false},
    {"plain_mark_two_to_one_table", 3000, true, 100, 0, true},
    {"two_to_one_table", 3000, true, 100, 259, true},
    {"two_to_one_table_region_across_end", 2950, true, 2940, 0xFFFF, true},
    {"empty_payload", 0, false, 0, 259, false},
    {"empty_payload_with_patch", 0, true, 0, 259, false},
    {"one_byte_payload", 1, true, 0, 259, false},
    {"largest_payload", 65535, true, 65530, 259, false},
    {"largest_payload_block_256_size", 0x8000, true, 0x3FB0, 259, false},
};

ImageRecipe RecipeFor(const RoundTripCase& c, uint32_t seed) {
    ImageRecipe recipe;
    recipe.seed = seed;
    recipe.table = c.twoToOneTable ? TwoToOneTable() : test::PermutationTable(seed);
    recipe.cipherMark = c.cipherMark;
    recipe.payload = EncodableBytes(c.payloadLength, recipe.table, seed);
    if (c.patch) {
        recipe.flags = 0x04 | 0x41;  // the other bits travel along
        recipe.patchAddress = c.patchAddress;
        for (int i = 0; i < 16; ++i)
            recipe.patchBytes[i] = recipe.table[kRegion[i]];
    } else {
        recipe.flags = 0x13;
    }
    return recipe;
}

class EncoderRoundTrip : public testing::TestWithParam<RoundTripCase> {};

// The packer keeps the seed's random bytes in every uninterpreted trailer
// byte, so an exact image also shows that each of them came back.
TEST_P(EncoderRoundTrip, SplitGivesTheRestoredPartsAndEncodeTheImage) {
    const RoundTripCase& c = GetParam();
    const ImageRecipe recipe = RecipeFor(c, 41);
    const std::vector<uint8_t> image = PackImage(recipe);

    ImageParts parts;
    EncodeError error;
    ASSERT_TRUE(SplitImage(image, &parts, &error));
    EXPECT_EQ(parts.payload, RestoredPayload(recipe));
    // The packer stores a head byte with no encoded form as 0, so the head
    // is what the image decodes to.
    const std::vector<uint8_t> decoded = DecodedHeadAndPayload(image);
    EXPECT_TRUE(std::equal(parts.trailerHead.begin(), parts.trailerHead.end(),
                           decoded.begin() + c.payloadLength));
    if (!c.twoToOneTable) {
        const std::vector<uint8_t> head = test::PlainTrailerHead(recipe);
        EXPECT_TRUE(std::equal(head.begin(), head.end(), parts.trailerHead.begin()));
    }
    EXPECT_TRUE(std::equal(parts.trailerEnd.begin(), parts.trailerEnd.end(), image.end() - 272));
    const std::size_t regionInPayload =
        c.patch && c.patchAddress < c.payloadLength
            ? std::min<std::size_t>(16, c.payloadLength - c.patchAddress)
            : 0;
    ASSERT_EQ(parts.storedRegion.size(), regionInPayload);
    EXPECT_TRUE(std::equal(parts.storedRegion.begin(), parts.storedRegion.end(),
                           recipe.payload.begin() + (regionInPayload ? c.patchAddress : 0)));

    std::vector<uint8_t> repacked;
    ASSERT_TRUE(EncodeImage(parts, &repacked, &error)) << DescribeEncodeError(error);
    EXPECT_TRUE(repacked == image);
}

INSTANTIATE_TEST_SUITE_P(Cases, EncoderRoundTrip, testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return std::string(info.param.name); });

// A table with two forms per value: the image stores the higher forms, the
// encoder the lowest, so the bytes differ while the decode is the same.
TEST(EncodeImage, OtherEncodedFormsDecodeAlike) {
    for (const RoundTripCase& c : kRoundTrips) {
        if (!c.twoToOneTable || c.cipherMark < 259)
            continue;
        SCOPED_TRACE(c.name);
        const ImageRecipe recipe = RecipeFor(c, 43);
        std::vector<uint8_t> image = PackImage(recipe);
        for (std::size_t i = 0; i < c.payloadLength + 752; ++i)
            image[i] |= 1;  // the odd twin decodes to the same value

        ImageParts parts;
        EncodeError error;
        ASSERT_TRUE(SplitImage(image, &parts, &error));
        std::vector<uint8_t> repacked;
        ASSERT_TRUE(EncodeImage(parts, &repacked, &error));
        EXPECT_FALSE(repacked == image);
        EXPECT_TRUE(repacked == PackImage(recipe));
        EXPECT_EQ(DecodedHeadAndPayload(repacked), DecodedHeadAndPayload(image));
    }
}

struct EditCase {
    const char* name;
    std::size_t payloadLength;
    uint16_t patchAddress;
    long lengthChange;   // bytes added at the end (negative: cut off)
    std::size_t changedAt;  // a byte changed, when inside the new payload
};

// The region's part inside the payload changes as the payload grows or
// shrinks: the stored region fills what it has, the payload the rest.
const EditCase kEdits[] = {
    {"same_length_byte_in_region", 3000, 100, 0, 105},
    {"same_length_byte_outside_region", 3000, 100, 0, 7},
    {"grow_region_comes_inside", 2990, 2980, 100, 2995},
    {"grow_from_empty", 0, 0, 40, 3},
    {"shrink_region_across_end", 3000, 2980, -10, 2985},
    {"shrink_region_outside", 3000, 2980, -30, 5},
    {"shrink_to_empty", 3000, 10, -3000, 0},
    {"grow_to_largest", 65000, 64990, 535, 65534},
};

class EncoderEdit : public testing::TestWithParam<EditCase> {};

TEST_P(EncoderEdit, ModeOneGivesTheEditAndThePackerTheSameImage) {
    const EditCase& c = GetParam();
    ImageRecipe recipe = RecipeFor({c.name, c.payloadLength, true, c.patchAddress, 259, false}, 47);
    ImageParts parts;
    EncodeError error;
    ASSERT_TRUE(SplitImage(PackImage(recipe), &parts, &error));
    const std::vector<uint8_t> storedRegion = parts.storedRegion;

    std::vector<uint8_t>& edited = parts.payload;
    const std::size_t newLength = static_cast<std::size_t>(static_cast<long>(edited.size()) + c.lengthChange);
    const std::vector<uint8_t> grown = test::RandomBytes(newLength, 5);
    for (std::size_t i = edited.size(); i < newLength; ++i)
        edited.push_back(grown[i]);
    edited.resize(newLength);
    if (c.changedAt < newLength)
        edited[c.changedAt] ^= 0x5A;
    const std::vector<uint8_t> want = edited;

    std::vector<uint8_t> repacked;
    ASSERT_TRUE(EncodeImage(parts, &repacked, &error));
    ASSERT_EQ(repacked.size(), newLength + 1024);
    if (newLength > 0) {
        EXPECT_EQ(Mode1(repacked), want);
    }

    // The packer's recipe for it: the stored payload holds the stored region
    // (as far as it reaches, the edited bytes after it), patchBytes the
    // edited bytes of the region inside the payload and their old values
    // past its end.
    ImageRecipe expected = recipe;
    expected.payload = want;
    for (std::size_t i = 0; i < 16 && c.patchAddress + i < newLength; ++i) {
        expected.patchBytes[i] = want[c.patchAddress + i];
        if (i < storedRegion.size())
            expected.payload[c.patchAddress + i] = storedRegion[i];
    }
    EXPECT_TRUE(repacked == PackImage(expected));
}

INSTANTIATE_TEST_SUITE_P(Cases, EncoderEdit, testing::ValuesIn(kEdits),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EncodeImage, ValueWithoutEncodedFormNamesTheFirstByteAndItsOffset) {
    ImageParts parts;
    parts.SetTable(TwoToOneTable());  // nothing encodes 0x80 and above
    parts.SetCipherMark(259);
    parts.payload.assign(200, 0x10);
    parts.payload[150] = 0x90;
    parts.payload[170] = 0xA0;
    std::vector<uint8_t> image = {1, 2, 3};
    EncodeError error;
    ASSERT_FALSE(EncodeImage(parts, &image, &error));
    EXPECT_EQ(error.code, EncodeErrorCode::NoEncodedForm);
    EXPECT_EQ(error.offset, 150u);
    EXPECT_EQ(error.value, 0x90);
    EXPECT_EQ(DescribeEncodeError(error),
              "byte 0x90 at payload offset 150 has no encoded form: no entry of the table holds "
              "that value");
    EXPECT_EQ(image, (std::vector<uint8_t>{1, 2, 3}));

    // With the patch bit, each byte is named in the part it was written to:
    // the payload first, its region's bytes as payload bytes though the image
    // holds them as patch bytes, then the stored region, then the trailer
    // head, whose patch bytes that the payload replaces need no form.
    parts.payload.assign(200, 0x10);
    parts.SetFlags(0x04);
    parts.SetPatchAddress(120);
    parts.storedRegion.assign(10, 0x10);
    parts.storedRegion[7] = 0xB0;
    parts.trailerHead[48 + 5] = 0xEE;
    parts.trailerHead[700] = 0xFF;
    const struct {
        uint8_t* byte;
        EncodeSource source;
        uint32_t offset;
        uint8_t value;
        uint32_t imageOffset;
        const char* where;
    } found[] = {
        // The region's first byte, one inside, its last, and the byte after it.
        {&parts.payload[120], EncodeSource::Payload, 120, 0xC1, 200 + 48, "byte 0xc1 at payload offset 120"},
        {&parts.payload[125], EncodeSource::Payload, 125, 0xC0, 200 + 48 + 5,
         "byte 0xc0 at payload offset 125"},
        {&parts.payload[135], EncodeSource::Payload, 135, 0xC2, 200 + 48 + 15, "byte 0xc2 at payload offset 135"},
        {&parts.payload[136], EncodeSource::Payload, 136, 0xC3, 136, "byte 0xc3 at payload offset 136"},
        {&parts.storedRegion[7], EncodeSource::StoredRegion, 7, 0xB0, 127,
         "byte 0xb0 at stored region offset 7 (payload offset 127)"},
        {&parts.trailerHead[700], EncodeSource::TrailerHead, 700, 0xFF, 900,
         "byte 0xff at trailer offset 700 (image offset 900)"},
    };
    for (const auto& f : found)
        *f.byte = f.value;
    for (const auto& f : found) {
        SCOPED_TRACE(f.where);
        ASSERT_FALSE(EncodeImage(parts, &image, &error));
        EXPECT_EQ(error.code, EncodeErrorCode::NoEncodedForm);
        EXPECT_EQ(error.source, f.source);
        EXPECT_EQ(error.offset, f.offset);
        EXPECT_EQ(error.value, f.value);
        EXPECT_EQ(error.imageOffset, f.imageOffset);
        EXPECT_EQ(error.length, 200u);  // where the trailer head begins
        EXPECT_EQ(DescribeEncodeError(error),
                  std::string(f.where) +
                      " has no encoded form: no entry of the table holds that value");
        *f.byte = 0x10;  // and on to the next
    }
    EXPECT_TRUE(EncodeImage(parts, &image, &error));

    // A region cut by the payload's end: the patch bytes past it are the
    // trailer's own, and need a form.
    parts.payload.assign(0x140, 0x10);
    parts.SetPatchAddress(0x138);  // 8 bytes of it in the payload
    parts.storedRegion.assign(8, 0x10);
    parts.trailerHead[48 + 8] = 0xEE;
    ASSERT_FALSE(EncodeImage(parts, &image, &error));
    EXPECT_EQ(error.source, EncodeSource::TrailerHead);
    EXPECT_EQ(error.offset, 48u + 8);
    EXPECT_EQ(error.imageOffset, 0x140u + 48 + 8);
    parts.trailerHead[48 + 8] = 0x10;
    EXPECT_TRUE(EncodeImage(parts, &image, &error));

    // Stored plain, nothing needs a form.
    parts.payload[150] = 0x90;
    parts.SetCipherMark(258);
    EXPECT_TRUE(EncodeImage(parts, &image, &error));
}

TEST(EncodeImage, RefusesLengthsOutsideTheFormat) {
    ImageParts parts;
    parts.payload.assign(65536, 0);
    std::vector<uint8_t> image;
    EncodeError error;
    ASSERT_FALSE(EncodeImage(parts, &image, &error));
    EXPECT_EQ(error.code, EncodeErrorCode::PayloadTooLong);
    EXPECT_EQ(error.length, 65536u);
    EXPECT_FALSE(BuildImageParts(parts.payload, PackOptions{}, &parts, &error));
    EXPECT_EQ(error.code, EncodeErrorCode::PayloadTooLong);

    parts.payload.assign(100, 0);
    parts.storedRegion.assign(17, 0);
    ASSERT_FALSE(EncodeImage(parts, &image, &error));
    EXPECT_EQ(error.code, EncodeErrorCode::StoredRegionTooLong);
    EXPECT_EQ(error.length, 17u);

    for (std::size_t length : {std::size_t{0}, std::size_t{1023}, std::size_t{66560}}) {
        const std::vector<uint8_t> notAnImage(length);
        ASSERT_FALSE(SplitImage(notAnImage, &parts, &error));
        EXPECT_EQ(error.code, EncodeErrorCode::NotAnImage);
        EXPECT_EQ(error.length, length);
    }
}

// The table of a seed is part of what the tool promises (--seed N makes the
// same image on every build), so it is pinned here.
TEST(RandomPermutation, IsAFixedPermutationPerSeed) {
    const std::array<uint8_t, 256> table = RandomPermutation(1);
    EXPECT_TRUE(TableIsPermutation(table.data()));
    const std::vector<uint8_t> head(table.begin(), table.begin() + 8);
    EXPECT_EQ(head, (std::vector<uint8_t>{0x56, 0x54, 0x3e, 0x34, 0x7a, 0x9d, 0xb6, 0x8c}));
    EXPECT_NE(RandomPermutation(2), table);
    EXPECT_EQ(RandomPermutation(1), table);
    EXPECT_TRUE(TableIsPermutation(RandomPermutation(0xFFFFFFFFFFFFFFFFull).data()));
    EXPECT_FALSE(TableIsPermutation(TwoToOneTable().data()));
}

TEST(BuildImageParts, BothDecodesGiveThePayload) {
    const std::vector<uint8_t> payload = test::RandomBytes(5000, 9);
    struct Case {
        TableKind kind;
        uint16_t mark;
        bool patch;
        uint16_t address;
    } cases[] = {
        {TableKind::Random, 259, true, 4990},
        {TableKind::Identity, 259, false, 0},
        {TableKind::Given, 0xFFFF, true, 0},
        {TableKind::Random, 0, true, 200},
    };
    for (const Case& c : cases) {
        PackOptions options;
        options.tableKind = c.kind;
        options.seed = 77;
        options.table = test::PermutationTable(3);
        options.cipherMark = c.mark;
        options.patch = c.patch;
        options.patchAddress = c.address;
        ImageParts parts;
        std::vector<uint8_t> image;
        EncodeError error;
        ASSERT_TRUE(BuildImageParts(payload, options, &parts, &error));
        ASSERT_TRUE(EncodeImage(parts, &image, &error));

        EXPECT_EQ(Mode1(image), payload);
        const std::vector<uint8_t> decoded = DecodedHeadAndPayload(image);
        EXPECT_TRUE(std::equal(payload.begin(), payload.end(), decoded.begin()));
        const uint8_t* trailer = image.data() + payload.size();
        EXPECT_EQ(trailer[1011] | trailer[1012] << 8, c.mark);
        const std::array<uint8_t, 256> table = TableFor(options);
        EXPECT_TRUE(std::equal(table.begin(), table.end(), trailer + 752));
        const uint8_t* head = decoded.data() + payload.size();
        EXPECT_EQ(head[9], c.patch ? 0x04 : 0x00);
        if (c.patch) {
            EXPECT_EQ(head[46] | head[47] << 8, c.address);
            const std::size_t inside = std::min<std::size_t>(16, payload.size() - c.address);
            EXPECT_TRUE(std::equal(head + 48, head + 48 + inside, payload.begin() + c.address));
            EXPECT_TRUE(std::all_of(head + 48 + inside, head + 64, [](uint8_t b) { return b == 0; }));
        }
    }
    std::array<uint8_t, 256> identity;
    std::iota(identity.begin(), identity.end(), 0);
    PackOptions identityOptions;
    identityOptions.tableKind = TableKind::Identity;
    EXPECT_EQ(TableFor(identityOptions), identity);
}

}  // namespace
}  // namespace rvo
