/*
 * Takes the CRC values by decoding the finished image again, so the summary reports what a decode
 * of the written bytes computes.
 */
#include "tools/fwunpack/ImageSummary.h"

#include "operations/NumberText.h"
#include "operations/TextConversion.h"
#include "packer/BinFilePacker.h"
#include "tools/fwunpack/FieldListing.h"

namespace rvo::fwunpack {

std::string PackedImageSummary(const std::vector<uint8_t>& image, const std::u16string& path) {
    const uint32_t totalLength = static_cast<uint32_t>(image.size());
    std::vector<uint8_t> decoded(image.size());
    BinFilePacker packer;
    // Must run before GetCrc, which hands back what this pass computed; decoded is only a place to
    // decode into and is dropped.
    packer.DecryptImage(image.data(), decoded.data(), totalLength);
    return "wrote " + operations::CountOf(totalLength, "byte") + " to " + operations::ToUtf8(path) + "\n" +
           FieldRow("totalLength", operations::CountOf(totalLength, "byte")) +
           FieldRow("crcBeforeBlock", operations::Hex(packer.GetCrc(1), 4)) +
           FieldRow("crcThroughBlock", operations::Hex(packer.GetCrc(0), 4));
}

}  // namespace rvo::fwunpack
