// File decode: the packed image is read whole, decoded in memory and its
// payload written to a new file that takes the output path's place in one
// rename, so no failure can cost the caller the file that stood there.
#include <cstdio>
#include <memory>
#include <new>

#include "packer/BinFilePacker.h"
#include "platform/Platform.h"
#include "platform/ReplaceFile.h"
#include "RaVerOdiVadevuza.h"

namespace rvo {
namespace {

constexpr std::size_t kPathUnits = HexBinFile::kPathUnits;

// The input's length when it can be a packed image, or 0.
uint32_t PackedImageLength(std::FILE* input) {
    if (std::fseek(input, 0, SEEK_END) != 0)
        return 0;
    const long size = std::ftell(input);
    std::rewind(input);
    if (size < 0 || !IsPackedImageLength(static_cast<unsigned long>(size)))
        return 0;
    return static_cast<uint32_t>(size);
}

}  // namespace

int32_t BinFilePacker::DecryptFile(const char16_t* inputPath, const char16_t* outputPath) {
    char16_t fileName[kPathUnits];
    char16_t tempFileName[kPathUnits];
    if (!HexBinFile::CopyPath(inputPath, fileName))
        return RVO_INPUT_NOT_OPENED;

    uint32_t totalLength = 0;
    std::unique_ptr<uint8_t[]> image;
    {
        platform::UniqueFile input(platform::OpenFile(fileName, "rb"));
        if (!input)
            return RVO_INPUT_NOT_OPENED;
        totalLength = PackedImageLength(input.get());
        if (totalLength == 0)
            return RVO_NOT_AN_IMAGE;
        image.reset(new (std::nothrow) uint8_t[totalLength]);
        if (!image || std::fread(image.get(), 1, totalLength, input.get()) != totalLength)
            return RVO_SHORT_READ;
    }
    if (!HexBinFile::CopyPath(outputPath != nullptr ? outputPath : inputPath, tempFileName))
        return RVO_OUTPUT_FAILED;

    // Decoded in place: the payload is all that is written out.
    DecryptImage(image.get(), image.get(), totalLength);
    const uint32_t payloadLength = totalLength - trailer::kSize;
    // As callers know it: a new hidden file, whatever stood there replaced.
    platform::OutputOptions options;
    options.hidden = true;
    if (platform::WriteFileContents(tempFileName, image.get(), payloadLength, options) !=
        platform::OutputResult::kWritten)
        return RVO_OUTPUT_FAILED;
    return RVO_OK;
}

}  // namespace rvo
