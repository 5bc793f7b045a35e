// The plain payload of a packed image, as decode writes it: the patch region
// restored (as KvDecryptBuf mode 1 gives it) or as stored (as the file
// decode writes it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "packer/BinFilePacker.h"

namespace rvo::operations {

// The room DecodePayloadInto needs for an image of imageLength bytes: the
// payload and the decoded trailer head that the decode writes after it.
constexpr std::size_t DecodeRoom(std::size_t imageLength) {
    return imageLength - (trailer::kSize - trailer::kEncodedBytes);
}

// Decodes image (a length IsPackedImageLength accepts) into out, which holds
// DecodeRoom bytes and may be image itself, and restores the patch region
// when restorePatch says so. Returns the payload's length: out's first
// bytes. *patch (when given): whether the flags hold the patch bit.
std::size_t DecodePayloadInto(std::span<const uint8_t> image, uint8_t* out, bool restorePatch,
                              bool* patch = nullptr);

// The same in place: image becomes its payload.
void DecodePayload(std::vector<uint8_t>& image, bool restorePatch, bool* patch = nullptr);

}  // namespace rvo::operations
