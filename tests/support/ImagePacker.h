// Builds packed images for the tests from recipes, independently of the
// library's encoder, so that each checks the other.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace rvo::test {

struct ImageRecipe {
    std::vector<uint8_t> payload;                // plain payload, at most 65,535 bytes
    std::array<uint8_t, 256> table{};            // decoded value of each encoded byte
    uint16_t cipherMark = 0x0103;                // 259: the table applies
    uint8_t flags = 0;
    uint16_t patchAddress = 0;
    std::array<uint8_t, 16> patchBytes{};
    uint32_t seed = 1;                           // fills the uninterpreted trailer bytes
};

// A table that is a permutation, different for each seed.
std::array<uint8_t, 256> PermutationTable(uint32_t seed);
std::vector<uint8_t> RandomBytes(std::size_t count, uint32_t seed);

// The packed image: payload and trailer head encoded through the inverse of
// table when the mark calls for it, stored plain otherwise. With a table that
// is not a permutation, a plain byte with no encoded value is stored as 0.
std::vector<uint8_t> PackImage(const ImageRecipe& recipe);

// The decoded trailer head (752 bytes) that PackImage encodes for recipe.
std::vector<uint8_t> PlainTrailerHead(const ImageRecipe& recipe);

// A packed image with a fixed patch and random contents of the given size.
ImageRecipe SampleRecipe(std::size_t payloadLength, uint32_t seed, bool patch);

}  // namespace rvo::test
