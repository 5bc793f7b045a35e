// The per-call decoding context of a packed image: a payload of at most
// 65,535 bytes followed by a 1024-byte trailer.
#pragma once

#include <cstdint>

#include "image/HexBinFile.h"
#include "packer/TrailerLayout.h"

namespace rvo {

// Whether totalLength bytes can be a packed image: one trailer and a payload
// that 16-bit offsets can address.
constexpr bool IsPackedImageLength(uint32_t totalLength) {
    return totalLength >= trailer::kSize && totalLength <= trailer::kMaxTotalLength;
}

// 256 for payloads of exactly 0x8000 or 0x8400 bytes, 128 for all others.
constexpr uint32_t BlockSizeFor(uint32_t payloadLength) {
    return (payloadLength == 0x8000 || payloadLength == 0x8400) ? 256 : 128;
}

uint16_t CipherMarkOf(const uint8_t* image, uint32_t totalLength);

class BinFilePacker {
public:
    BinFilePacker();

    // Decodes totalLength bytes of input into output (totalLength - 272
    // bytes: payload and trailer head); input may be output. Fills flags,
    // the patch fields and both CRCs. -1, nothing written, for a length
    // outside the format; otherwise 0.
    int32_t DecryptImage(const uint8_t* input, uint8_t* output, uint32_t totalLength);
    // Decodes the file inputPath to a hidden plain payload at outputPath
    // (null: inputPath); 0 to 4 as documented in the public header.
    int32_t DecryptFile(const char16_t* inputPath, const char16_t* outputPath);
    int32_t DecryptFileMode1(const char16_t* inputPath, const char16_t* outputPath);
    // The payload with its patch region restored into output; *length from
    // totalLength to payloadLength. -1 with nothing touched when refused.
    int32_t DecryptBuffer(const uint8_t* input, uint8_t* output, int32_t* length);
    // After DecryptImage: puts the saved patch bytes back into the decoded
    // payload when the patch bit is set, as far as the region lies inside it.
    void RestorePatchRegion(uint8_t* payload, uint32_t payloadLength) const;

    void Reset();
    // A heap copy of patchBytes that the caller frees with delete[]; null
    // when the heap has no 16 bytes.
    uint8_t* CopyPatchBytes() const;
    const uint8_t* GetPatchBytes() const { return patchBytes; }
    uint16_t GetPatchAddress() const { return patchAddress; }
    int32_t GetBlockAddress() const { return blockAddress; }
    void SetBlockAddress(uint16_t value) { blockAddress = value; }
    uint8_t GetFlags() const { return flags; }
    // crcBeforeBlock for selector 1, crcThroughBlock for every other value.
    uint16_t GetCrc(uint8_t selector) const {
        return selector == 1 ? crcBeforeBlock : crcThroughBlock;
    }

private:
    uint16_t PatchedBlockCrc(const uint8_t* decoded, uint32_t payloadLength,
                             uint32_t blockStart) const;

    uint8_t flags;
    uint16_t patchAddress;
    uint16_t blockAddress;
    uint16_t crcBeforeBlock;
    uint16_t crcThroughBlock;
    uint8_t patchBytes[trailer::kPatchLength];
    HexBinFile hexBinFile;
};

}  // namespace rvo
