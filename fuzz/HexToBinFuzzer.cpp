// Intel HEX to BIN on any bytes: the input as the HEX text of every HEX file
// type, converted and probed, and as the BIN source of types 3 and 6. A
// converting HEX call that reports success has written its BIN file, unless
// the text holds an extended segment address record, which ends the call
// with 0 and no file; a failure leaves no BIN file; a probe or a BIN-type
// call writes none. Sizes, the tail copy and the CRC-16 are checked against
// the written file.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "image/HexBinFile.h"

using rvo::HexBinFile;
using rvo::fuzz::ReadWhole;
using rvo::fuzz::WriteWhole;

namespace {

struct Paths {
    std::string dir, source, bin;
    char16_t source16[HexBinFile::kPathUnits];
    char16_t bin16[HexBinFile::kPathUnits];
};
Paths* paths = nullptr;

void Widen(const std::string& ascii, char16_t (&out)[HexBinFile::kPathUnits]) {
    RVO_CHECK(ascii.size() < HexBinFile::kPathUnits);
    std::memset(out, 0, sizeof out);
    for (std::size_t i = 0; i < ascii.size(); ++i)
        out[i] = static_cast<char16_t>(ascii[i]);
}

bool BinExists() {
    return access(paths->bin.c_str(), F_OK) == 0;
}

// Whether the record scan meets an extended segment address record: the
// text as a text-mode stream delivers it (CR LF as LF, 0x1A ends it), records
// from ':' on, data of types 0 and 4 consumed pair by pair.
class RecordScan {
public:
    RecordScan(const uint8_t* data, std::size_t size) {
        for (std::size_t i = 0; i < size && data[i] != 0x1A; ++i) {
            if (data[i] == '\r' && i + 1 < size && data[i + 1] == '\n')
                continue;
            text_.push_back(data[i]);
        }
    }

    bool MeetsSegmentRecord() {
        while (!ended_) {
            if (Next() != ':')
                continue;
            const uint8_t dataLen = Pair();
            Pair();
            Pair();
            const uint8_t dataType = Pair();
            if (dataType == 2)
                return true;
            if (dataType == 0 || dataType == 4)
                for (unsigned i = 0; i < dataLen; ++i)
                    Pair();
        }
        return false;
    }

private:
    static constexpr uint16_t kEnd = 0xFFFF;

    uint16_t Next() {
        if (pos_ < text_.size())
            return text_[pos_++];
        ended_ = true;
        return kEnd;
    }
    static unsigned Digit(uint16_t unit) {
        if (unit >= '0' && unit <= '9')
            return unit - '0';
        if (unit >= 'a' && unit <= 'f')
            return unit - 'a' + 10;
        if (unit >= 'A' && unit <= 'F')
            return unit - 'A' + 10;
        return unit;
    }
    uint8_t Pair() {
        const uint16_t high = Next();
        const uint16_t low = Next();
        return static_cast<uint8_t>(Digit(high) * 16 + Digit(low));
    }

    std::vector<uint8_t> text_;
    std::size_t pos_ = 0;
    bool ended_ = false;
};

const uint8_t kTail[4] = {0xC0, 0xFF, 0xEE, 0x42};

uint32_t FixedImageSize(int32_t fileType) {
    switch (fileType) {
    case 1: return 0x4000;
    case 4: return 0x8000;
    case 5: return 0x1800;
    default: return 0;
    }
}

void CheckHexType(int32_t fileType, bool segmentRecord) {
    unlink(paths->bin.c_str());
    HexBinFile record;
    record.SetFileType(fileType, kTail, sizeof kTail);
    record.SetFileName(paths->bin16);
    int32_t crc = -7;
    const int32_t result = record.HexToBin(1, paths->source16, &crc);
    RVO_CHECK(result == 0 || result == 3);

    const auto bin = ReadWhole(paths->bin);
    if (result != 0 || segmentRecord) {
        RVO_CHECK(!bin);  // a failure, or the segment record's stop, writes nothing
        RVO_CHECK(crc == 0 && record.ImageCrc() == 0);
    } else {
        RVO_CHECK(bin.has_value());  // success promised the BIN file
        if (const uint32_t size = FixedImageSize(fileType)) {
            RVO_CHECK(bin->size() == size);
            RVO_CHECK(std::memcmp(bin->data() + size - 4, kTail, 4) == 0);
            const uint16_t expected = HexBinFile::Crc16(bin->data(), static_cast<uint16_t>(size));
            RVO_CHECK(crc == expected && record.ImageCrc() == expected);
        } else {
            RVO_CHECK(crc == 0 && record.ImageCrc() == 0);
        }
    }

    // A probe reads the same source and writes nothing.
    unlink(paths->bin.c_str());
    HexBinFile probe;
    probe.SetFileType(fileType, kTail, sizeof kTail);
    probe.SetFileName(paths->bin16);
    crc = -7;
    const int32_t probed = probe.HexToBin(0, paths->source16, &crc);
    RVO_CHECK(probed == 0 || probed == 3);
    RVO_CHECK(!BinExists());
    RVO_CHECK(crc == 0 && probe.ImageCrc() == 0);
}

void CheckBinType(int32_t fileType, uint16_t imageSize, const uint8_t* data, std::size_t size) {
    unlink(paths->bin.c_str());
    HexBinFile record;
    record.SetFileType(fileType, kTail, sizeof kTail);
    record.SetImageSize(imageSize);
    record.SetFileName(paths->bin16);
    int32_t crc = -7;
    const int32_t result = record.HexToBin(1, paths->source16, &crc);
    RVO_CHECK(!BinExists());
    const std::size_t wanted = fileType == 3 ? size : imageSize;
    if (size < wanted) {
        RVO_CHECK(result == 2 && crc == 0 && record.ImageCrc() == 0);
        return;
    }
    RVO_CHECK(result == 0);
    const uint16_t expected = HexBinFile::Crc16(data, static_cast<uint16_t>(wanted));
    RVO_CHECK(crc == expected && record.ImageCrc() == expected);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/rvo-fuzz-hex-XXXXXX";
    RVO_CHECK(mkdtemp(pattern.data()) != nullptr);
    paths = new Paths{pattern, pattern + "/source.hex", pattern + "/image.bin", {}, {}};
    Widen(paths->source, paths->source16);
    Widen(paths->bin, paths->bin16);
    std::atexit([] {
        unlink(paths->source.c_str());
        unlink(paths->bin.c_str());
        rmdir(paths->dir.c_str());
    });
    // The conversion talks to the console; the fuzzer's own report goes to
    // stderr.
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size > 0x20000)
        return -1;
    WriteWhole(paths->source, data, size);

    const bool segmentRecord = RecordScan(data, size).MeetsSegmentRecord();
    for (int32_t fileType : {0, 1, 2, 4, 5, 7, -1})
        CheckHexType(fileType, segmentRecord);

    CheckBinType(3, 0, data, size);
    // Type 6 with a size the input states, and with the input's own size.
    const uint16_t stated = size >= 2 ? static_cast<uint16_t>(data[0] | data[1] << 8) : 0;
    CheckBinType(6, stated, data, size);
    CheckBinType(6, static_cast<uint16_t>(size), data, size);
    return 0;
}
