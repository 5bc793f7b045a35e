#include "ReplaceFile.h"

#include <cstdio>

#include "Platform.h"

namespace rvo::platform {
namespace {

// Room for the target's directory (255 units at most) and a generated name.
constexpr std::size_t kStagingPathUnits = 512;

}  // namespace

bool ReplaceFileContents(const char16_t* target, const uint8_t* bytes, uint32_t length, bool hidden) {
    char16_t stagingPath[kStagingPathUnits];
    std::FILE* staging = CreateTempFileBeside(target, stagingPath, kStagingPathUnits);
    if (staging == nullptr)
        return false;
    const bool written = std::fwrite(bytes, 1, length, staging) == length;
    if (!FinishWrite(staging) || !written) {
        RemoveFile(stagingPath);
        return false;
    }
    if (hidden) {
        // A file system that cannot record hidden still gets the payload.
        const uint32_t attributes = GetAttributes(stagingPath);
        if (attributes != kInvalidAttributes)
            SetAttributes(stagingPath, attributes | kAttributeHidden);
    }
    if (!ReplaceByRename(stagingPath, target)) {
        RemoveFile(stagingPath);
        return false;
    }
    return true;
}

}  // namespace rvo::platform
