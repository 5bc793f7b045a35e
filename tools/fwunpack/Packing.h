// What unpack, repack and pack share: the files of an unpacked image and
// the summary of an image written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rvo::fwunpack {

constexpr std::u16string_view kPayloadFile = u"payload.bin";
constexpr std::u16string_view kManifestFile = u"image.json";

// A manifest is a few kilobytes; anything much larger is not one.
constexpr std::size_t kMaxManifestBytes = 1 << 20;

// name inside directory.
std::u16string InDirectory(const std::u16string& directory, std::u16string_view name);

// "wrote N bytes to PATH" and the image's length and CRC-16 values as info
// shows them.
std::string PackedImageSummary(const std::vector<uint8_t>& image, const std::u16string& path);

}  // namespace rvo::fwunpack
