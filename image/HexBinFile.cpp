/*
 * Keeps the settings that HexToBin reads and the results it leaves in extendedAddress and
 * imageCrc. Setters only store, so they must run before the conversion, and their values stay in
 * force for later ones.
 */
#include "image/HexBinFile.h"

#include <cstring>

#include "image/Crc16.h"

namespace rvo {

HexBinFile::HexBinFile()
    : fileName{}, extendedAddress(0), imageCrc(0), fileType(0), tailBlock{}, imageSize(0) {}

void HexBinFile::SetFileName(const char16_t* name) {
    std::memcpy(fileName, name, sizeof fileName);
}

int32_t HexBinFile::SetFileType(int32_t type, const uint8_t* source, uint32_t count) {
    fileType = type;
    if (source != nullptr)
        std::memcpy(tailBlock, source, count);
    return 0;
}

void HexBinFile::SetImageSize(uint16_t size) {
    imageSize = size;
}

int32_t HexBinFile::Reserved(uint32_t, uint32_t) {
    return 0;
}

int32_t HexBinFile::GetExtendedAddress(uint32_t* address) const {
    if (address == nullptr)
        return -1;
    *address = extendedAddress;
    return 0;
}

bool HexBinFile::CopyPath(const char16_t* path, char16_t (&copy)[kPathUnits]) {
    if (path == nullptr) {
        copy[0] = u'\0';
        return true;
    }
    // A 255-unit path returns true at i = 255, its terminator filling the last slot; with 256
    // units the loop runs out and the terminator replaces the last unit copied.
    for (int i = 0; i < kPathUnits; ++i) {
        copy[i] = path[i];
        if (path[i] == u'\0')
            return true;
    }
    copy[kPathUnits - 1] = u'\0';
    return false;
}

uint16_t HexBinFile::Crc16(const uint8_t* data, uint16_t length) {
    return Crc16Update(0xFFFF, data, length);
}

// Passing the CRC of one block as start continues it over the next.
uint16_t HexBinFile::Crc16Continue(const uint8_t* data, uint16_t length, uint16_t start) {
    return Crc16Update(start, data, length);
}

}  // namespace rvo
