// The image-file record: settings and results of the Intel HEX to BIN
// conversion, and the library's CRC-16 (CCITT-FALSE).
#pragma once

#include <cstdint>

namespace rvo {

// The file types SetFileType takes. Every value not named here converts HEX
// to an 0xFF-filled image written whole.
enum HexFileType : int32_t {
    kHexImage16K = 1,       // HEX to a zero-filled image of 16384 bytes, ending in the tail; CRC-16
    kHexDataLength = 2,     // HEX to an 0xFF-filled image, its first n bytes written (n data bytes)
    kBinWholeFile = 3,      // a BIN source read whole; CRC-16 only
    kHexImage32K = 4,       // as kHexImage16K, 32768 bytes
    kHexImage6K = 5,        // as kHexImage16K, 6144 bytes
    kBinGivenSize = 6,      // a BIN source of SetImageSize bytes; CRC-16 only
};

constexpr bool IsBinFileType(int32_t fileType) {
    return fileType == kBinWholeFile || fileType == kBinGivenSize;
}

// What HexToBin gives back.
enum HexConversionResult : int32_t {
    kHexDone = 0,
    kHexSourceNotOpened = 1,
    kHexShortRead = 2,        // a BIN source shorter than the image size
    kHexAddressOverSize = 3,  // a data record beyond the end of the image
    kHexOutputFailed = -1,    // the BIN file not written, or a BIN source not read whole
};

class HexBinFile {
public:
    static constexpr int kPathUnits = 256;  // 255 units and the terminator
    static constexpr int kTailBlockBytes = 256;

    HexBinFile();

    // Copies all 256 units of name, terminator and whatever follows it.
    void SetFileName(const char16_t* name);
    // Sets fileType, then copies count (0..256) bytes of source, when not
    // null, over the head of tailBlock. Always 0.
    int32_t SetFileType(int32_t type, const uint8_t* source, uint32_t count);
    void SetImageSize(uint16_t size);
    int32_t Reserved(uint32_t first, uint32_t second);
    // Stores extendedAddress through address; -1 (nothing written) for null.
    int32_t GetExtendedAddress(uint32_t* address) const;

    // Copies a path of at most 255 units, reading no more than 256; false
    // when it does not fit, the copy then holding its first 255 units. A
    // null path copies as an empty one, which names no file.
    static bool CopyPath(const char16_t* path, char16_t (&copy)[kPathUnits]);

    // CRC-16/CCITT-FALSE of length bytes, from 0xFFFF or from start. The
    // length is 16 bits wide: callers with wider lengths pass the low 16 bits.
    static uint16_t Crc16(const uint8_t* data, uint16_t length);
    static uint16_t Crc16Continue(const uint8_t* data, uint16_t length, uint16_t start);

    // Converts (convert != 0) or probes the HEX or BIN file sourceFileName as
    // fileType says; *crc receives imageCrc first and any new CRC-16 at the end.
    int32_t HexToBin(int32_t convert, const char16_t* sourceFileName, int32_t* crc);
    // Two hex digit units, high first, to a byte; other units count as their
    // own value.
    static void HexCharsToByte(const uint16_t* data, uint8_t* byteData);

    const char16_t* FileName() const { return fileName; }
    uint16_t ImageCrc() const { return imageCrc; }
    int32_t FileType() const { return fileType; }
    const uint8_t* TailBlock() const { return tailBlock; }
    uint16_t ImageSize() const { return imageSize; }

private:
    char16_t fileName[kPathUnits];
    uint32_t extendedAddress;
    uint16_t imageCrc;
    int32_t fileType;
    uint8_t tailBlock[kTailBlockBytes];
    uint16_t imageSize;
};

}  // namespace rvo
