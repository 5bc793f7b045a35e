/*
 * Splits an image and encodes its parts again to compare the bytes; if only the encoding fails,
 * *parts is already filled and *sameBytes untouched.
 */
#include "operations/Unpacking.h"

#include <algorithm>
#include <vector>

namespace rvo::operations {

bool UnpackImage(std::span<const uint8_t> image, ImageParts* parts, bool* sameBytes, EncodeError* error) {
    std::vector<uint8_t> repacked;
    if (!SplitImage(image, parts, error) || !EncodeImage(*parts, &repacked, error))
        return false;
    *sameBytes = std::equal(repacked.begin(), repacked.end(), image.begin(), image.end());
    return true;
}

}  // namespace rvo::operations
