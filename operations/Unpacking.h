// An image taken apart into the parts unpack writes, and the notes for a
// table that is not a permutation, whose images the encoder makes in other
// bytes than a packer may have.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "packer/ImageEncoder.h"

namespace rvo::operations {

// The parts of image (a length IsPackedImageLength accepts), checked by
// encoding them again: *sameBytes says whether that gives image byte for
// byte. False, with *error, when the parts cannot be made or encoded.
bool UnpackImage(std::span<const uint8_t> image, ImageParts* parts, bool* sameBytes, EncodeError* error);

// The note for an unpacked image that repacks to other bytes.
constexpr std::string_view kRepackDiffersNote =
    "the table is not a permutation, and repack stores each value by the lowest encoded value "
    "that the table maps to it: the image it makes will differ from this one in its bytes, but "
    "decode the same";

// The note for an image made with a table that is not a permutation.
constexpr std::string_view kLowestFormNote =
    "the table is not a permutation: each value is stored by the lowest encoded value that the "
    "table maps to it, so the bytes may differ from an image packed otherwise, while the decode "
    "is the same";

// Whether kLowestFormNote applies to an image made from parts.
inline bool NeedsLowestFormNote(const ImageParts& parts) {
    return parts.Substituted() && !TableIsPermutation(parts.Table());
}

}  // namespace rvo::operations
