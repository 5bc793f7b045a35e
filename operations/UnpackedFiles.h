// The two files of an unpacked image, as unpack writes them and repack reads
// them back.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rvo::operations {

constexpr std::u16string_view kPayloadFile = u"payload.bin";
constexpr std::u16string_view kManifestFile = u"image.json";

// A manifest is a few kilobytes; anything much larger is not one.
constexpr std::size_t kMaxManifestBytes = 1 << 20;

// name inside directory.
std::u16string InDirectory(const std::u16string& directory, std::u16string_view name);

}  // namespace rvo::operations
