// Intel HEX to BIN conversion: builds a flat image from an Intel HEX text
// file or a BIN file, as fileType selects, and writes it out or takes its
// CRC-16. The console prompts are printed as the conversion goes.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "image/HexBinFile.h"
#include "platform/Platform.h"
#include "platform/ReplaceFile.h"

namespace rvo {
namespace {

constexpr uint8_t kDataRecord = 0;
constexpr uint8_t kEndOfFileRecord = 1;
constexpr uint8_t kExtendedSegmentRecord = 2;
constexpr uint8_t kExtendedLinearRecord = 4;

constexpr std::size_t kPathUnits = HexBinFile::kPathUnits;
constexpr std::size_t kTailBytes = 4;
// What a read that meets the end of the stream leaves in a digit unit.
constexpr uint16_t kEndOfStreamUnit = 0xFFFF;

constexpr char16_t kSourcePrompt[] = u"请输入HEX格式文件名：";
constexpr char16_t kLineEnd[] = u"\n";
constexpr char16_t kOpenFailedPath[] = u"打开文件%s失败!";
constexpr char16_t kOpenFailedCode[] = u"打开文件%d失败!";
constexpr char16_t kAddressOverSizeMessage[] = u"file addr over size!";
constexpr char16_t kEndOfFileMessage[] = u"文件结束记录!";
constexpr char16_t kSegmentMessage[] = u"不支持扩展段地址记录!";
constexpr char16_t kLinearMessage[] = u"支持扩展线性地址记录!";
constexpr char16_t kSavePrompt[] = u"请输入保存的BIN格式文件名：";

// ---- File types ------------------------------------------------------------

// The image size of the fixed-size HEX types; 0 for every other type.
int32_t FixedImageSize(int32_t fileType) {
    switch (fileType) {
        case kHexImage16K: return 0x4000;
        case kHexImage32K: return 0x8000;
        case kHexImage6K: return 0x1800;
        default: return 0;
    }
}

bool IsFixedSize(int32_t fileType) {
    return FixedImageSize(fileType) != 0;
}

bool TakesCrc(int32_t fileType) {
    return IsFixedSize(fileType) || IsBinFileType(fileType);
}

// Images whose size follows the HEX text start erased, as flash reads.
uint8_t InitialFill(int32_t fileType) {
    return TakesCrc(fileType) ? 0x00 : 0xFF;
}

// ---- Console ---------------------------------------------------------------

void Print(const char16_t* message) {
    platform::PrintConsole(message, std::char_traits<char16_t>::length(message));
}

// A message with its %s or %d filled in, kept on the stack: a path of 255
// units and a decimal number always fit.
class ConsoleLine {
public:
    void Append(char16_t unit) {
        if (length_ < kCapacity)
            units_[length_++] = unit;
    }

    void AppendText(const char16_t* text) {
        for (; *text != u'\0'; ++text)
            Append(*text);
    }

    void AppendDecimal(int32_t value) {
        // Widened so that the most negative value has a magnitude.
        int64_t magnitude = value;
        if (magnitude < 0) {
            Append(u'-');
            magnitude = -magnitude;
        }
        char16_t digits[10];
        int count = 0;
        do {
            digits[count++] = static_cast<char16_t>(u'0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude > 0);
        while (count > 0)
            Append(digits[--count]);
    }

    void Print() const { platform::PrintConsole(units_, length_); }

private:
    static constexpr std::size_t kCapacity = kPathUnits + 64;
    char16_t units_[kCapacity];
    std::size_t length_ = 0;
};

// Prints pattern with "%s" standing for path and "%d" for number.
void PrintFormatted(const char16_t* pattern, const char16_t* path, int32_t number) {
    ConsoleLine line;
    for (const char16_t* unit = pattern; *unit != u'\0'; ++unit) {
        if (unit[0] == u'%' && unit[1] == u's') {
            line.AppendText(path);
            ++unit;
        } else if (unit[0] == u'%' && unit[1] == u'd') {
            line.AppendDecimal(number);
            ++unit;
        } else {
            line.Append(*unit);
        }
    }
    line.Print();
}

// ---- Files and the image ---------------------------------------------------


struct Image {
    std::unique_ptr<uint8_t[]> bytes;
    int32_t size = 0;
};

// False when no buffer of that size can be had.
bool AllocateImage(int64_t size, uint8_t fill, Image& image) {
    if (size < 0 || size > INT32_MAX)
        return false;
    image.bytes.reset(new (std::nothrow) uint8_t[static_cast<std::size_t>(size)]);
    if (!image.bytes)
        return false;
    image.size = static_cast<int32_t>(size);
    std::memset(image.bytes.get(), fill, static_cast<std::size_t>(size));
    return true;
}

// The length of a BIN source, the stream left at its start; -1 when it
// cannot be told.
int64_t BinLength(std::FILE* source) {
    if (std::fseek(source, 0, SEEK_END) != 0)
        return -1;
    const long length = std::ftell(source);
    std::rewind(source);
    return length;
}

// ---- The text of a HEX source ---------------------------------------------

// A HEX source held whole, as the Windows C runtime's text mode reads it.
struct SourceText {
    std::unique_ptr<char[]> bytes;
    std::size_t length = 0;
    std::size_t capacity = 0;
};

// Makes room for twice as much; false when that cannot be had.
bool Grow(SourceText& text) {
    const std::size_t capacity = text.capacity * 2;
    if (capacity <= text.capacity)
        return false;
    std::unique_ptr<char[]> bytes(new (std::nothrow) char[capacity]);
    if (!bytes)
        return false;
    std::memcpy(bytes.get(), text.bytes.get(), text.length);
    text.bytes = std::move(bytes);
    text.capacity = capacity;
    return true;
}

// Reads source to its end and applies the text-mode rules in one pass. A
// read error ends the text as the end of the file does. False when the text
// cannot be held in memory.
bool ReadSourceText(std::FILE* source, SourceText& text) {
    // One byte more than the file's length, so that a single read meets its
    // end; a source whose length cannot be told grows as it is read.
    constexpr std::size_t kUnknownLengthStart = 64 * 1024;
    const int64_t fileLength = BinLength(source);
    if (fileLength >= 0 &&
        static_cast<uint64_t>(fileLength) >= std::numeric_limits<std::size_t>::max())
        return false;
    text.capacity = fileLength >= 0 ? static_cast<std::size_t>(fileLength) + 1 : kUnknownLengthStart;
    text.bytes.reset(new (std::nothrow) char[text.capacity]);
    if (!text.bytes)
        return false;
    for (;;) {
        if (text.length == text.capacity && !Grow(text))
            return false;
        const std::size_t wanted = text.capacity - text.length;
        const std::size_t got = std::fread(text.bytes.get() + text.length, 1, wanted, source);
        text.length += got;
        if (got < wanted)
            break;
    }
    text.length = platform::ApplyTextMode(text.bytes.get(), text.length);
    return true;
}

// The text's characters one at a time; past its end, end units.
struct Cursor {
    const char* next = nullptr;
    const char* end = nullptr;

    bool AtEnd() const { return next == end; }
};

// ---- Intel HEX records -----------------------------------------------------

uint16_t ReadUnit(Cursor& source) {
    return source.AtEnd() ? kEndOfStreamUnit : static_cast<uint8_t>(*source.next++);
}

// The value of a hex digit; any other unit counts as its own value.
constexpr uint32_t DigitValue(uint16_t unit) {
    if (unit >= u'0' && unit <= u'9')
        return unit - u'0';
    if (unit >= u'a' && unit <= u'f')
        return unit - u'a' + 10;
    if (unit >= u'A' && unit <= u'F')
        return unit - u'A' + 10;
    return unit;
}

// DigitValue of every character, modulo 256: all that a byte keeps of it.
struct DigitTable {
    uint8_t value[256];
};

constexpr DigitTable MakeDigitTable() {
    DigitTable table{};
    for (unsigned c = 0; c < 256; ++c)
        table.value[c] = static_cast<uint8_t>(DigitValue(static_cast<uint16_t>(c)));
    return table;
}

constexpr DigitTable kDigits = MakeDigitTable();

// A byte whose digits run into the end of the text, which reads as end units.
__attribute__((noinline)) uint8_t ReadByteAtTheEnd(Cursor& source) {
    uint16_t data[2];
    data[0] = ReadUnit(source);
    data[1] = ReadUnit(source);
    uint8_t byteData = 0;
    HexBinFile::HexCharsToByte(data, &byteData);
    return byteData;
}

// Two characters of the text as one byte: the table gives what
// HexCharsToByte does.
inline uint8_t ReadByte(Cursor& source) {
    if (source.end - source.next < 2)
        return ReadByteAtTheEnd(source);
    const uint8_t high = kDigits.value[static_cast<uint8_t>(source.next[0])];
    const uint8_t low = kDigits.value[static_cast<uint8_t>(source.next[1])];
    source.next += 2;
    return static_cast<uint8_t>(high * 16 + low);
}

struct RecordHeader {
    uint8_t dataLen = 0;
    uint8_t adressHigh = 0;
    uint8_t adressLow = 0;
    uint8_t dataType = 0;

    int32_t Address() const { return adressHigh * 256 + adressLow; }
};

RecordHeader ReadHeader(Cursor& source) {
    RecordHeader header;
    header.dataLen = ReadByte(source);
    header.adressHigh = ReadByte(source);
    header.adressLow = ReadByte(source);
    header.dataType = ReadByte(source);
    return header;
}

// Stores a data record's bytes at their 16-bit addresses; false at the first
// byte that falls outside the image.
bool PlaceData(Cursor& source, const RecordHeader& header, Image& image) {
    for (int32_t i = 0; i < header.dataLen; ++i) {
        const uint8_t byteData = ReadByte(source);
        const int32_t offset = header.Address() + i;
        if (offset >= image.size)
            return false;
        image.bytes[static_cast<std::size_t>(offset)] = byteData;
    }
    return true;
}

// The upper 16 address bits of an extended linear address record: the first
// data byte as the high byte, every further byte and the address field
// added, all modulo 65536. A record without data bytes starts from 0.
uint16_t ReadUpperAddress(Cursor& source, const RecordHeader& header) {
    uint16_t accumulator = 0;
    for (int32_t i = 0; i < header.dataLen; ++i) {
        const uint8_t byteData = ReadByte(source);
        accumulator = i == 0 ? static_cast<uint16_t>(byteData << 8)
                             : static_cast<uint16_t>(accumulator + byteData);
    }
    return static_cast<uint16_t>(accumulator + header.Address());
}

enum class ScanEnd { kImageReady, kSegmentRecord, kAddressOverSize };

// What handling one record leaves the scan to do.
enum class Next { kGoOn, kProbeDone, kSegmentRecord, kAddressOverSize };

struct Scan {
    Cursor source;
    bool convert;
    Image& image;
    uint32_t& extendedAddress;
    int64_t dataByteCount = 0;
};

// Handles one record whose ':' was just read.
Next HandleRecord(Scan& scan) {
    const RecordHeader header = ReadHeader(scan.source);
    switch (header.dataType) {
        case kDataRecord:
            if (!PlaceData(scan.source, header, scan.image)) {
                Print(kAddressOverSizeMessage);
                return Next::kAddressOverSize;
            }
            scan.dataByteCount += header.dataLen;
            return Next::kGoOn;
        case kEndOfFileRecord:
            Print(kEndOfFileMessage);
            return Next::kGoOn;
        case kExtendedSegmentRecord:
            Print(kSegmentMessage);
            return Next::kSegmentRecord;
        case kExtendedLinearRecord:
            scan.extendedAddress = static_cast<uint32_t>(ReadUpperAddress(scan.source, header)) << 16;
            Print(kLinearMessage);
            // A probe wants no more than the first base address.
            return scan.convert ? Next::kGoOn : Next::kProbeDone;
        default:
            return Next::kGoOn;
    }
}

// Reads records to the end of the source; a probe stops after the first
// extended linear address record. Whatever lies outside records is skipped.
ScanEnd ScanRecords(Scan& scan) {
    while (!scan.source.AtEnd()) {
        if (ReadUnit(scan.source) != ':')
            continue;
        switch (HandleRecord(scan)) {
            case Next::kGoOn: break;
            case Next::kProbeDone: return ScanEnd::kImageReady;
            case Next::kSegmentRecord: return ScanEnd::kSegmentRecord;
            case Next::kAddressOverSize: return ScanEnd::kAddressOverSize;
        }
    }
    return ScanEnd::kImageReady;
}

// ---- The two kinds of source -----------------------------------------------

// The image size of the types whose size follows the text: half its
// characters counted with the read that meets the end, as a text stream read
// one character at a time counts them.
int64_t TextImageSize(std::size_t characters) {
    return (static_cast<int64_t>(characters) + 1) / 2;
}

// Builds the image of a HEX source. The call's result when the call ends
// here; none when the image is ready.
std::optional<int32_t> LoadHexImage(std::FILE* source, Scan& scan, int32_t fileType) {
    SourceText text;
    if (!ReadSourceText(source, text))
        return kHexOutputFailed;
    scan.source = Cursor{text.bytes.get(), text.bytes.get() + text.length};
    const int64_t size = IsFixedSize(fileType) ? FixedImageSize(fileType) : TextImageSize(text.length);
    if (!AllocateImage(size, InitialFill(fileType), scan.image))
        return kHexOutputFailed;
    switch (ScanRecords(scan)) {
        case ScanEnd::kSegmentRecord: return kHexDone;
        case ScanEnd::kAddressOverSize: return kHexAddressOverSize;
        case ScanEnd::kImageReady: break;
    }
    return std::nullopt;
}

// Reads a BIN source whole, or its first imageSize bytes for the type that
// gives its size. As LoadHexImage.
std::optional<int32_t> LoadBinImage(std::FILE* source, int32_t fileType, uint16_t imageSize,
                                    Image& image) {
    const int64_t size = fileType == kBinWholeFile ? BinLength(source) : imageSize;
    if (!AllocateImage(size, InitialFill(fileType), image))
        return kHexOutputFailed;
    const auto wanted = static_cast<std::size_t>(image.size);
    if (std::fread(image.bytes.get(), 1, wanted, source) != wanted)
        return kHexShortRead;
    return std::nullopt;
}

// ---- The BIN file ----------------------------------------------------------

// Type 2 writes only as many bytes as its data records held; the other HEX
// types write the whole image. Never more than the image.
int32_t OutputLength(int32_t fileType, const Scan& scan) {
    if (fileType != kHexDataLength || scan.dataByteCount >= scan.image.size)
        return scan.image.size;
    return static_cast<int32_t>(scan.dataByteCount);
}

void ReportOutputNotOpened(const char16_t* fileName) {
    // Taken first: printing may change it.
    const auto code = static_cast<int32_t>(platform::LastErrorCode());
    PrintFormatted(kOpenFailedPath, fileName, 0);
    PrintFormatted(kOpenFailedCode, fileName, code);
}

// Writes the first length bytes of image to fileName in place of whatever
// file stood there, which a failure leaves as it was. The new file keeps the
// old one's permissions, as a file truncated for writing does; a read-only
// file is refused, as opening it for writing is. What would have kept the
// file from opening is reported as that; a write that stops part-way is not.
bool WriteBinFile(const char16_t* recordFileName, const uint8_t* image, int32_t length) {
    char16_t fileName[kPathUnits];
    if (!HexBinFile::CopyPath(recordFileName, fileName)) {
        ReportOutputNotOpened(fileName);
        return false;
    }
    platform::OutputOptions options;
    options.replaceReadOnly = false;
    options.keepPermissions = true;
    const platform::OutputResult result =
        platform::WriteFileContents(fileName, image, static_cast<std::size_t>(length), options);
    if (result == platform::OutputResult::kWritten)
        return true;
    if (result != platform::OutputResult::kWriteFailed)
        ReportOutputNotOpened(fileName);
    return false;
}

}  // namespace

void HexBinFile::HexCharsToByte(const uint16_t* data, uint8_t* byteData) {
    *byteData = static_cast<uint8_t>(DigitValue(data[0]) * 16 + DigitValue(data[1]));
}

int32_t HexBinFile::HexToBin(int32_t convert, const char16_t* sourceFileName, int32_t* crc) {
    *crc = imageCrc;
    Print(kSourcePrompt);
    char16_t fileName[kPathUnits];
    const bool pathFits = CopyPath(sourceFileName, fileName);
    Print(kLineEnd);

    const bool binSource = IsBinFileType(fileType);
    platform::UniqueFile source(pathFits ? platform::OpenFile(fileName, "rb") : nullptr);
    if (!source) {
        if (!binSource)
            PrintFormatted(kOpenFailedPath, fileName, 0);
        return kHexSourceNotOpened;
    }

    Image image;
    Scan scan{Cursor{}, convert != 0, image, extendedAddress};
    const std::optional<int32_t> early = binSource
        ? LoadBinImage(source.get(), fileType, imageSize, image)
        : LoadHexImage(source.get(), scan, fileType);
    if (early)
        return *early;
    source.reset();
    if (!binSource)
        Print(kSavePrompt);
    if (convert == 0)
        return kHexDone;

    if (!binSource) {
        if (IsFixedSize(fileType))
            std::memcpy(&image.bytes[static_cast<std::size_t>(image.size) - kTailBytes], tailBlock,
                        kTailBytes);
        if (!WriteBinFile(this->fileName, image.bytes.get(), OutputLength(fileType, scan)))
            return kHexOutputFailed;
    }
    if (TakesCrc(fileType)) {
        imageCrc = Crc16(image.bytes.get(), static_cast<uint16_t>(image.size));
        *crc = imageCrc;
    }
    return kHexDone;
}

}  // namespace rvo
