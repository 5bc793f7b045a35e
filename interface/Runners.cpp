/*
 * Gives every call its own BinFilePacker on the stack, so concurrent calls share no packer object.
 * Arguments and results pass through unchanged: the exports reject null buffers beforehand, but
 * null paths go on to the packer as they are.
 */
#include "interface/Runners.h"

#include "packer/BinFilePacker.h"

namespace rvo {

int32_t RunDecryptImage(const uint8_t* input, uint8_t* output, uint32_t totalLength) {
    BinFilePacker binFilePacker;
    return binFilePacker.DecryptImage(input, output, totalLength);
}

int32_t RunDecryptFile(const char16_t* inputPath, const char16_t* outputPath) {
    BinFilePacker binFilePacker;
    return binFilePacker.DecryptFile(inputPath, outputPath);
}

int32_t RunDecryptFileMode1(const char16_t* inputPath, const char16_t* outputPath) {
    BinFilePacker binFilePacker;
    return binFilePacker.DecryptFileMode1(inputPath, outputPath);
}

int32_t RunDecryptBuffer(const uint8_t* input, uint8_t* output, int32_t* length) {
    BinFilePacker binFilePacker;
    return binFilePacker.DecryptBuffer(input, output, length);
}

}  // namespace rvo
