/*
 * Builds packed images whose filler comes from seeded generators, so a recipe can be packed again
 * to the same bytes. SampleRecipe fills a recipe and PlainTrailerHead lays out the first 752
 * trailer bytes. PackImage appends that head to the payload, encodes both if the mark asks for it,
 * then adds the table and 16 more bytes unencoded.
 */
#include "tests/support/ImagePacker.h"

#include <algorithm>
#include <numeric>
#include <random>

namespace rvo::test {

std::array<uint8_t, 256> PermutationTable(uint32_t seed) {
    std::array<uint8_t, 256> table;
    std::iota(table.begin(), table.end(), 0);
    std::mt19937 random(seed);
    std::shuffle(table.begin(), table.end(), random);
    return table;
}

std::vector<uint8_t> RandomBytes(std::size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(count);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(random());
    return bytes;
}

std::vector<uint8_t> PlainTrailerHead(const ImageRecipe& recipe) {
    std::vector<uint8_t> head = RandomBytes(752, recipe.seed ^ 0x5EED);
    head[9] = recipe.flags;
    head[46] = static_cast<uint8_t>(recipe.patchAddress);
    head[47] = static_cast<uint8_t>(recipe.patchAddress >> 8);
    std::copy(recipe.patchBytes.begin(), recipe.patchBytes.end(), head.begin() + 48);
    return head;
}

std::vector<uint8_t> PackImage(const ImageRecipe& recipe) {
    std::array<uint8_t, 256> encode{};
    // Counting down lets the lowest encoded byte win when the table repeats a value: if entries 3
    // and 7 are both 0x41, 0x41 encodes as 3.
    for (int e = 255; e >= 0; --e)
        encode[recipe.table[e]] = static_cast<uint8_t>(e);
    const bool substituted = recipe.cipherMark >= 259;

    std::vector<uint8_t> image(recipe.payload);
    const std::vector<uint8_t> head = PlainTrailerHead(recipe);
    image.insert(image.end(), head.begin(), head.end());
    if (substituted)
        for (auto& b : image)
            b = encode[b];
    image.insert(image.end(), recipe.table.begin(), recipe.table.end());
    const std::vector<uint8_t> rest = RandomBytes(16, recipe.seed ^ 0x7A11);
    image.insert(image.end(), rest.begin(), rest.end());
    const std::size_t trailer = recipe.payload.size();
    // The trailer is 752 + 256 + 16 = 1024 bytes, so the mark overwrites two of the last 16, low
    // byte first, and must be written after they are appended.
    image[trailer + 1011] = static_cast<uint8_t>(recipe.cipherMark);
    image[trailer + 1012] = static_cast<uint8_t>(recipe.cipherMark >> 8);
    return image;
}

ImageRecipe SampleRecipe(std::size_t payloadLength, uint32_t seed, bool patch) {
    ImageRecipe recipe;
    recipe.payload = RandomBytes(payloadLength, seed);
    recipe.table = PermutationTable(seed);
    recipe.seed = seed;
    if (patch && payloadLength >= 16) {
        recipe.flags = 0x04;
        // Keeps all 16 patch bytes inside the payload: length 100 allows addresses 0 to 84, and
        // seed 1 gives 7919 % 85 = 14.
        recipe.patchAddress = static_cast<uint16_t>((seed * 7919u) % (payloadLength - 15));
        for (int i = 0; i < 16; ++i)
            recipe.patchBytes[i] = static_cast<uint8_t>(0xA0 + i);
    }
    return recipe;
}

}  // namespace rvo::test
