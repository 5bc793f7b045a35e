#include "operations/ImageInfo.h"

#include <cstring>
#include <memory>

#include "packer/ImageEncoder.h"

namespace rvo::operations {

ImageInfo Inspect(std::span<const uint8_t> image) {
    ImageInfo facts;
    facts.totalLength = static_cast<uint32_t>(image.size());
    facts.payloadLength = facts.totalLength - trailer::kSize;
    facts.cipherMark = CipherMarkOf(image.data(), facts.totalLength);
    facts.substituted = facts.cipherMark >= trailer::kMinSubstitutingMark;
    // The table as stored: its entries are the decoded values.
    facts.distinctTableValues = DistinctValues(image.data() + facts.payloadLength + trailer::kCipherTable);

    // Room for the decode, which the facts need only while it runs: not zeroed.
    const auto decoded = std::make_unique_for_overwrite<uint8_t[]>(image.size());
    BinFilePacker packer;
    packer.DecryptImage(image.data(), decoded.get(), facts.totalLength);
    facts.flags = packer.GetFlags();
    facts.patchAddress = packer.GetPatchAddress();
    facts.blockAddress = static_cast<uint32_t>(packer.GetBlockAddress());
    facts.blockSize = BlockSizeFor(facts.payloadLength);
    std::memcpy(facts.patchBytes.data(), packer.GetPatchBytes(), facts.patchBytes.size());
    facts.crcBeforeBlock = packer.GetCrc(1);
    facts.crcThroughBlock = packer.GetCrc(0);
    return facts;
}

}  // namespace rvo::operations
