/*
 * Joins the paths of an unpacked directory's files, and decodes a packed image again to summarize
 * its length and CRCs.
 */
#include "Packing.h"

#include "BinFilePacker.h"
#include "Format.h"
#include "Text.h"

namespace rvo::fwunpack {

std::u16string InDirectory(const std::u16string& directory, std::u16string_view name) {
    std::u16string path = directory;
    // "out" and "out/" both give "out/payload.bin". An empty directory gets no slash, as
    // "/payload.bin" would name a file in the root.
    if (!path.empty() && path.back() != u'/' && path.back() != u'\\')
        path += u'/';
    return path.append(name);
}

std::string PackedImageSummary(const std::vector<uint8_t>& image, const std::u16string& path) {
    const uint32_t totalLength = static_cast<uint32_t>(image.size());
    std::vector<uint8_t> decoded(image.size());
    BinFilePacker packer;
    // Leaves the CRCs in packer for the GetCrc calls below; the decoded bytes are not used.
    packer.DecryptImage(image.data(), decoded.data(), totalLength);
    return "wrote " + CountOf(totalLength, "byte") + " to " + ToUtf8(path) + "\n" +
           FieldRow("totalLength", CountOf(totalLength, "byte")) +
           FieldRow("crcBeforeBlock", Hex(packer.GetCrc(1), 4)) +
           FieldRow("crcThroughBlock", Hex(packer.GetCrc(0), 4));
}

}  // namespace rvo::fwunpack
