// File decode: the packed image is read whole, decoded in memory and its
// payload written to a new file that takes the output path's place in one
// rename, so no failure can cost the caller the file that stood there.
#include <cstdio>
#include <memory>
#include <new>

#include "packer/BinFilePacker.h"
#include "platform/Platform.h"
#include "platform/ReplaceFile.h"

namespace rvo {
namespace {

constexpr int32_t kDone = 0;
constexpr int32_t kInputNotOpened = 1;
constexpr int32_t kShortRead = 2;
constexpr int32_t kOutputFailed = 3;
constexpr int32_t kNotAnImage = 4;

constexpr std::size_t kPathUnits = HexBinFile::kPathUnits;

struct FileCloser {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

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
        return kInputNotOpened;

    uint32_t totalLength = 0;
    std::unique_ptr<uint8_t[]> image;
    {
        UniqueFile input(platform::OpenFile(fileName, "rb"));
        if (!input)
            return kInputNotOpened;
        totalLength = PackedImageLength(input.get());
        if (totalLength == 0)
            return kNotAnImage;
        image.reset(new (std::nothrow) uint8_t[totalLength]);
        if (!image || std::fread(image.get(), 1, totalLength, input.get()) != totalLength)
            return kShortRead;
    }
    if (!HexBinFile::CopyPath(outputPath != nullptr ? outputPath : inputPath, tempFileName))
        return kOutputFailed;

    // Decoded in place: the payload is all that is written out.
    DecryptImage(image.get(), image.get(), totalLength);
    const uint32_t payloadLength = totalLength - trailer::kSize;
    // As callers know it: a new hidden file, whatever stood there replaced.
    platform::OutputOptions options;
    options.hidden = true;
    if (platform::WriteFileContents(tempFileName, image.get(), payloadLength, options) !=
        platform::OutputResult::kWritten)
        return kOutputFailed;
    return kDone;
}

}  // namespace rvo
