// ImageInfo: what a packed image's trailer holds and what decoding it computes:
// what `fwunpack info` shows and the Python module's inspect() returns.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "packer/BinFilePacker.h"

namespace rvo::operations {

// Where a patch region at patchAddress lies in a payload of payloadLength
// bytes. The decode restores only the bytes inside, so a region that is not
// wholly inside restores less than it says, or nothing.
enum class PatchPlace { Inside, PartlyOutside, Outside };

PatchPlace PatchPlaceOf(uint32_t patchAddress, uint32_t payloadLength);

// Why a region that is not Inside restores less: "the 16-byte patch region
// at 0x3fb0 lies past the end of the payload of 3620 bytes, so the decode
// restores none of it". Empty for Inside.
std::string PatchPlaceProblem(uint32_t patchAddress, uint32_t payloadLength);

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
    PatchPlace Place() const { return PatchPlaceOf(patchAddress, payloadLength); }
};

// The facts of an image whose length IsPackedImageLength accepts.
ImageInfo Inspect(std::span<const uint8_t> image);

}  // namespace rvo::operations
