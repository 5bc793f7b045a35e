#include "operations/PayloadDecode.h"

namespace rvo::operations {

std::size_t DecodePayloadInto(std::span<const uint8_t> image, uint8_t* out, bool restorePatch, bool* patch) {
    const uint32_t totalLength = static_cast<uint32_t>(image.size());
    const uint32_t payloadLength = totalLength - trailer::kSize;
    BinFilePacker packer;
    packer.DecryptImage(image.data(), out, totalLength);
    // An image of the trailer alone has an empty payload: no region to restore.
    if (restorePatch)
        packer.RestorePatchRegion(out, payloadLength);
    if (patch != nullptr)
        *patch = (packer.GetFlags() & trailer::kPatchBit) != 0;
    return payloadLength;
}

void DecodePayload(std::vector<uint8_t>& image, bool restorePatch, bool* patch) {
    image.resize(DecodePayloadInto(image, image.data(), restorePatch, patch));
}

}  // namespace rvo::operations
