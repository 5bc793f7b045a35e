/*
 * Gathers the facts of a packed image and words the case where its patch region leaves the
 * payload. Inspect takes the lengths, cipher mark and table from the stored bytes, then runs a
 * whole decode into a scratch buffer to read the remaining facts back from the packer.
 */
#include "operations/ImageInfo.h"

#include <cstring>
#include <memory>

#include "operations/NumberText.h"
#include "packer/ImageEncoder.h"

namespace rvo::operations {

PatchPlace PatchPlaceOf(uint32_t patchAddress, uint32_t payloadLength) {
    // With a payload of 3620 bytes, address 3604 is still Inside (3604 + 16 = 3620), 3605 is
    // PartlyOutside and 3620 is Outside.
    if (patchAddress + trailer::kPatchLength <= payloadLength)
        return PatchPlace::Inside;
    return patchAddress < payloadLength ? PatchPlace::PartlyOutside : PatchPlace::Outside;
}

std::string PatchPlaceProblem(uint32_t patchAddress, uint32_t payloadLength) {
    const std::string region = "the 16-byte patch region at " + Hex(patchAddress, 4);
    const std::string payload = "the payload of " + CountOf(payloadLength, "byte");
    switch (PatchPlaceOf(patchAddress, payloadLength)) {
    case PatchPlace::Inside: return {};
    case PatchPlace::PartlyOutside:
        // For a payload of 3620 bytes and address 3610, this reports 10 bytes restored.
        return region + " runs past the end of " + payload + ", so the decode restores only " +
               CountOf(payloadLength - patchAddress, "byte") + " of it";
    case PatchPlace::Outside: break;
    }
    return region + " lies past the end of " + payload + ", so the decode restores none of it";
}

ImageInfo Inspect(std::span<const uint8_t> image) {
    ImageInfo facts;
    facts.totalLength = static_cast<uint32_t>(image.size());
    // An image shorter than the trailer would make this unsigned subtraction wrap, hence the
    // length condition on callers.
    facts.payloadLength = facts.totalLength - trailer::kSize;
    facts.cipherMark = CipherMarkOf(image.data(), facts.totalLength);
    facts.substituted = facts.cipherMark >= trailer::kMinSubstitutingMark;
    // The table as stored: its entries are the decoded values.
    facts.distinctTableValues = DistinctValues(image.data() + facts.payloadLength + trailer::kCipherTable);

    // Room for the decode, which the facts need only while it runs: not zeroed.
    const auto decoded = std::make_unique_for_overwrite<uint8_t[]>(image.size());
    BinFilePacker packer;
    // Must come before the getters below, which report what this decode found.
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
