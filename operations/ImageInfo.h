// ImageInfo: what a packed image's trailer holds and what decoding it computes:
// what `fwunpack info` shows and the Python module's inspect() returns.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "packer/BinFilePacker.h"

namespace rvo::operations {

struct ImageInfo {
    uint32_t totalLength = 0;
    uint32_t payloadLength = 0;
    uint16_t cipherMark = 0;
    bool substituted = false;
    int distinctTableValues = 0;
    uint8_t flags = 0;
    uint16_t patchAddress = 0;
    uint32_t blockAddress = 0;
    uint32_t blockSize = 0;
    std::array<uint8_t, trailer::kPatchLength> patchBytes{};
    uint16_t crcBeforeBlock = 0;
    uint16_t crcThroughBlock = 0;

    bool Patch() const { return (flags & trailer::kPatchBit) != 0; }
    bool TableIsPermutation() const { return distinctTableValues == 256; }
};

// The facts of an image whose length IsPackedImageLength accepts.
ImageInfo Inspect(std::span<const uint8_t> image);

}  // namespace rvo::operations
