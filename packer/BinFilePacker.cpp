#include "packer/BinFilePacker.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "packer/Substitute.h"
#include "RaVerOdiVadevuza.h"

namespace rvo {
namespace {

uint16_t ReadLittleEndian16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

}  // namespace

uint16_t CipherMarkOf(const uint8_t* image, uint32_t totalLength) {
    return ReadLittleEndian16(image + (totalLength - trailer::kSize) + trailer::kCipherMark);
}

BinFilePacker::BinFilePacker()
    : flags(0),
      patchAddress(0x3FB0),
      blockAddress(0x7F00),
      crcBeforeBlock(0),
      crcThroughBlock(0),
      patchBytes{},
      hexBinFile() {}

void BinFilePacker::Reset() {
    flags = 0;
    patchAddress = 0;
    blockAddress = 0;
    crcBeforeBlock = 0;
    crcThroughBlock = 0;
    std::memset(patchBytes, 0, sizeof patchBytes);
}

uint8_t* BinFilePacker::CopyPatchBytes() const {
    uint8_t* copy = new (std::nothrow) uint8_t[trailer::kPatchLength];
    if (copy != nullptr)
        std::memcpy(copy, patchBytes, trailer::kPatchLength);
    return copy;
}

int32_t BinFilePacker::DecryptImage(const uint8_t* input, uint8_t* output, uint32_t totalLength) {
    if (!IsPackedImageLength(totalLength))
        return RVO_REFUSED;
    const uint32_t payloadLength = totalLength - trailer::kSize;
    const uint32_t decodedLength = payloadLength + trailer::kEncodedBytes;

    // An image whose mark does not call for the table is stored plain. The
    // table is copied out first, so output may be input.
    const bool substituted = CipherMarkOf(input, totalLength) >= trailer::kMinSubstitutingMark;
    uint8_t cipherTable[256];
    if (substituted)
        std::memcpy(cipherTable, input + payloadLength + trailer::kCipherTable, sizeof cipherTable);

    // The trailer's fields decoded ahead of the pass, each byte as the pass
    // will decode it, so that the pass knows where the CRC before the block
    // ends and can compute it on the way.
    const uint8_t* storedTrailer = input + payloadLength;
    const auto decoded = [&](uint32_t offset) {
        return substituted ? cipherTable[storedTrailer[offset]] : storedTrailer[offset];
    };
    flags = decoded(trailer::kFlags);
    const bool patched = (flags & trailer::kPatchBit) != 0;
    if (patched) {
        patchAddress = static_cast<uint16_t>(decoded(trailer::kPatchAddress) |
                                             decoded(trailer::kPatchAddress + 1) << 8);
        blockAddress =
            static_cast<uint16_t>(patchAddress - patchAddress % BlockSizeFor(payloadLength));
    } else {
        blockAddress = static_cast<uint16_t>(payloadLength);
    }
    // Neither CRC range reaches past the payload, whatever the trailer claims.
    const uint32_t beforeLength = std::min<uint32_t>(blockAddress, payloadLength);

    if (substituted) {
        crcBeforeBlock = SubstituteWithCrc(cipherTable, input, output, decodedLength,
                                           beforeLength, 0xFFFF);
    } else {
        if (input != output)
            std::memcpy(output, input, decodedLength);
        crcBeforeBlock = hexBinFile.Crc16(output, static_cast<uint16_t>(beforeLength));
    }

    if (patched) {
        std::memcpy(patchBytes, output + payloadLength + trailer::kPatchBytes, sizeof patchBytes);
        crcThroughBlock = PatchedBlockCrc(output, payloadLength, beforeLength);
    } else {
        crcThroughBlock = crcBeforeBlock;
    }
    return RVO_OK;
}

// The CRC continued through the block that holds the patch region, with the
// region holding its saved bytes; the decoded image itself keeps the stored
// bytes. The block stops at the payload's end.
uint16_t BinFilePacker::PatchedBlockCrc(const uint8_t* decoded, uint32_t payloadLength,
                                        uint32_t blockStart) const {
    const uint32_t blockLength = std::min(BlockSizeFor(payloadLength), payloadLength - blockStart);
    uint8_t tempBuf[256];
    std::memcpy(tempBuf, decoded + blockStart, blockLength);
    const uint32_t regionStart = patchAddress - blockAddress;
    if (regionStart < blockLength) {
        const uint32_t regionLength = std::min(trailer::kPatchLength, blockLength - regionStart);
        std::memcpy(tempBuf + regionStart, patchBytes, regionLength);
    }
    return hexBinFile.Crc16Continue(tempBuf, static_cast<uint16_t>(blockLength), crcBeforeBlock);
}

int32_t BinFilePacker::DecryptFileMode1(const char16_t*, const char16_t*) {
    return 0;
}

void BinFilePacker::RestorePatchRegion(uint8_t* payload, uint32_t payloadLength) const {
    // Only the part of the region that lies inside the payload is restored.
    if ((flags & trailer::kPatchBit) && patchAddress < payloadLength)
        std::memcpy(payload + patchAddress, patchBytes,
                    std::min(trailer::kPatchLength, payloadLength - patchAddress));
}

int32_t BinFilePacker::DecryptBuffer(const uint8_t* input, uint8_t* output, int32_t* length) {
    const int32_t totalLength = *length;
    if (totalLength <= static_cast<int32_t>(trailer::kSize) ||
        !IsPackedImageLength(static_cast<uint32_t>(totalLength)))
        return RVO_REFUSED;
    uint8_t* working = new (std::nothrow) uint8_t[totalLength];
    if (working == nullptr)
        return RVO_REFUSED;

    DecryptImage(input, working, static_cast<uint32_t>(totalLength));
    const uint32_t payloadLength = static_cast<uint32_t>(totalLength) - trailer::kSize;
    RestorePatchRegion(working, payloadLength);
    *length = static_cast<int32_t>(payloadLength);
    std::memcpy(output, working, payloadLength);
    delete[] working;
    return RVO_OK;
}

}  // namespace rvo
