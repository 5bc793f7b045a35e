// The library's five entry points. Each compares its mode with the values it
// knows and runs the selected operation through its runner; any other mode
// runs nothing and gives 0. A null pointer that the selected operation would
// read or write through gives -1 before anything is touched.
#include "interface/Runners.h"
#include "RaVerOdiVadevuza.h"

namespace {

static_assert(sizeof(RVO_CHAR16) == sizeof(char16_t), "paths are UTF-16");

constexpr int32_t kNullPointer = RVO_REFUSED;

const char16_t* AsUtf16(const RVO_CHAR16* path) {
    return reinterpret_cast<const char16_t*>(path);
}

}  // namespace

extern "C" {

RVO_API int32_t RVO_CALL DecryptB(const uint8_t* input, uint8_t* output, uint32_t totalLength,
                                  int32_t mode) {
    int32_t result = RVO_OK;
    if (mode == 0)
        result = input == nullptr || output == nullptr ? kNullPointer
                                                       : rvo::RunDecryptImage(input, output, totalLength);
    return result;
}

RVO_API int32_t RVO_CALL DecryptF(const RVO_CHAR16* inputPath, const RVO_CHAR16* outputPath,
                                  int32_t /*reserved*/, int32_t mode) {
    int32_t result = RVO_OK;
    if (mode == 0)
        result = rvo::RunDecryptFile(AsUtf16(inputPath), AsUtf16(outputPath));
    return result;
}

RVO_API int32_t RVO_CALL KvDecryptBuf(const uint8_t* input, uint8_t* output, int32_t* length,
                                      int32_t mode) {
    int32_t result = RVO_OK;
    const bool usable = input != nullptr && output != nullptr && length != nullptr;
    if (mode == 0)
        result = usable ? rvo::RunDecryptImage(input, output, static_cast<uint32_t>(*length)) : kNullPointer;
    else if (mode == 1)
        result = usable ? rvo::RunDecryptBuffer(input, output, length) : kNullPointer;
    return result;
}

RVO_API int32_t RVO_CALL KvDecryptFile(const RVO_CHAR16* inputPath, const RVO_CHAR16* outputPath,
                                       int32_t /*reserved*/, int32_t mode) {
    int32_t result = RVO_OK;
    if (mode == 0)
        result = rvo::RunDecryptFile(AsUtf16(inputPath), AsUtf16(outputPath));
    else if (mode == 1)
        result = rvo::RunDecryptFileMode1(AsUtf16(inputPath), AsUtf16(outputPath));
    return result;
}

RVO_API int32_t RVO_CALL KvEncryptFile(int32_t, int32_t, int32_t, int32_t) {
    return RVO_OK;
}

}  // extern "C"
