// One free function per operation that an export can reach: each builds a
// fresh decoding context, runs the one operation on it and returns its result.
#pragma once

#include <cstdint>

namespace rvo {

int32_t RunDecryptImage(const uint8_t* input, uint8_t* output, uint32_t totalLength);
int32_t RunDecryptFile(const char16_t* inputPath, const char16_t* outputPath);
int32_t RunDecryptFileMode1(const char16_t* inputPath, const char16_t* outputPath);
int32_t RunDecryptBuffer(const uint8_t* input, uint8_t* output, int32_t* length);

}  // namespace rvo
