// The encoder and the manifest on any bytes. As an image: split, manifest
// text and back, encode; the image must come back byte for byte when its
// table is a permutation or it is stored plain, decode the same otherwise,
// and give its payload back through KvDecryptBuf mode 1's form. As manifest
// text: a manifest that reads must read again the same from its own text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "operations/Manifest.h"
#include "packer/BinFilePacker.h"
#include "packer/ImageEncoder.h"

using rvo::fuzz::HeapBytes;

namespace {

bool SameParts(const rvo::ImageParts& a, const rvo::ImageParts& b) {
    return a.payload == b.payload && a.trailerHead == b.trailerHead &&
           a.trailerEnd == b.trailerEnd && a.storedRegion == b.storedRegion;
}

std::vector<uint8_t> Decoded(const std::vector<uint8_t>& image) {
    std::vector<uint8_t> decoded(image.size());
    rvo::BinFilePacker packer;
    packer.DecryptImage(image.data(), decoded.data(), static_cast<uint32_t>(image.size()));
    decoded.resize(image.size() - 272);
    return decoded;
}

std::vector<uint8_t> Mode1(const std::vector<uint8_t>& image) {
    if (image.size() == 1024)
        return {};
    std::vector<uint8_t> payload(image.size() - 1024);
    int32_t length = static_cast<int32_t>(image.size());
    rvo::BinFilePacker packer;
    RVO_CHECK(packer.DecryptBuffer(image.data(), payload.data(), &length) == 0);
    return payload;
}

void AsImage(const HeapBytes& input) {
    rvo::ImageParts parts;
    rvo::EncodeError error;
    const bool split = rvo::SplitImage({input.data(), input.size()}, &parts, &error);
    RVO_CHECK(split == (input.size() >= 1024 && input.size() <= 66559));
    if (!split)
        return;

    rvo::ImageParts read;
    read.payload = parts.payload;
    std::string reason;
    RVO_CHECK(rvo::operations::ParseManifest(rvo::operations::ManifestText(parts), &read, &reason));
    RVO_CHECK(SameParts(read, parts));

    std::vector<uint8_t> image;
    RVO_CHECK(rvo::EncodeImage(parts, &image, &error));  // every decoded value has a form
    const std::vector<uint8_t> original(input.data(), input.data() + input.size());
    if (!parts.Substituted() || rvo::TableIsPermutation(parts.Table()))
        RVO_CHECK(image == original);
    RVO_CHECK(image.size() == original.size());
    RVO_CHECK(Decoded(image) == Decoded(original));
    RVO_CHECK(Mode1(image) == parts.payload);

    // An edit that cuts the payload in half keeps mode 1 and the fields.
    parts.payload.resize(parts.payload.size() / 2);
    RVO_CHECK(rvo::EncodeImage(parts, &image, &error));
    RVO_CHECK(Mode1(image) == parts.payload);
    const std::vector<uint8_t> decoded = Decoded(image);
    RVO_CHECK(decoded[parts.payload.size() + 9] == parts.Flags());
}

void AsManifest(const HeapBytes& input) {
    const std::string_view text(reinterpret_cast<const char*>(input.data()), input.size());
    rvo::ImageParts parts;
    std::string reason;
    if (!rvo::operations::ParseManifest(text, &parts, &reason)) {
        RVO_CHECK(!reason.empty());
        return;
    }
    rvo::ImageParts again;
    RVO_CHECK(rvo::operations::ParseManifest(rvo::operations::ManifestText(parts), &again, &reason));
    RVO_CHECK(SameParts(again, parts));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const HeapBytes input(data, size);
    AsImage(input);
    AsManifest(input);
    return 0;
}
