/*
 * Runs HexBinFile::HexToBin on real files and checks the result code, CRC, console text and
 * written image together. The fixture writes a source into a temporary directory, builds an object
 * with a type, a tail and an output path, makes the call with stdout captured, and reads the
 * output file back. An object keeps its CRC and extended address between calls, and some tests
 * reuse one to show what a later call leaves standing. The tests that lower process limits make
 * the call in a forked child, so the test process keeps its own limits.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cwchar>
#endif

#include "image/HexBinFile.h"
#include "tests/support/HexRecords.h"
#include "tests/support/ReferenceCrc.h"
#include "tests/support/StdoutCapture.h"
#include "tests/support/TestFiles.h"

namespace rvo {
namespace {

using test::BitwiseCrc16;
using test::StdoutCapture;
using test::Utf8;
using Bytes = std::vector<uint8_t>;

// The expected console text is these pieces joined in the order of printing. Only the source
// prompt ends in a line feed, so the messages after it follow each other on one line.
const std::string kSourcePrompt = "请输入HEX格式文件名：\n";
const std::string kSavePrompt = "请输入保存的BIN格式文件名：";
const std::string kEndOfFile = "文件结束记录!";
const std::string kLinear = "支持扩展线性地址记录!";
const std::string kSegment = "不支持扩展段地址记录!";
const std::string kOverSize = "file addr over size!";
const std::string kEofRecord = ":00000001FF\n";

// The code the system gives for a file in a directory that does not exist.
#ifdef _WIN32
constexpr int kPathNotFound = 3;  // ERROR_PATH_NOT_FOUND
#else
constexpr int kPathNotFound = ENOENT;
#endif

// A failed open of the output prints this message twice, first with the path and then with the
// system's error number in its place.
std::string OpenFailed(const std::string& what) {
    return "打开文件" + what + "失败!";
}

// One Intel HEX record with its checksum, ending in LF.
std::string Record(uint8_t type, uint16_t address, const Bytes& data) {
    return test::IntelHexRecord(type, address, data);
}

std::string Data(uint16_t address, const Bytes& data) {
    return Record(0, address, data);
}

// The upper half goes out high byte first: 0x0800 becomes the data bytes 08 00, which HexToBin
// turns into the extended address 0x08000000.
std::string Linear(uint16_t upper) {
    return Record(4, 0, {static_cast<uint8_t>(upper >> 8), static_cast<uint8_t>(upper)});
}

std::string WithCrLf(const std::string& text) {
    std::string out;
    for (char c : text)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// The image size of the types whose size follows the text: half the
// characters plus the read that meets the end.
int32_t TextImageSize(const std::string& text) {
    // Adding 1 before halving rounds an odd count up: 14 characters give 7 bytes, 15 give 8 and 11
    // give 6.
    return (static_cast<int32_t>(text.size()) + 1) / 2;
}

uint16_t CrcOf(const Bytes& image) {
    // The length is cut to 16 bits. The fixed images of 0x1800, 0x4000 and 0x8000 bytes pass
    // unchanged, but a length of 65537 would count as 1.
    return BitwiseCrc16(image.data(), image.size() & 0xFFFF);
}

// What one call leaves behind. The tests expect 0 for success, and also for a stop at a segment
// address record, 1 for a source that cannot be opened, 2 for a BIN source shorter than its size,
// 3 for data outside the image, and -1 when memory or the output file fails.
struct Outcome {
    int32_t result;
    int32_t crc;
    std::string console;
};

class HexToBinTest : public ::testing::Test {
protected:
    // Writes the text byte for byte, so CR, LF and 0x1A reach HexToBin exactly as the test spells
    // them. A second call with the same name replaces the earlier source.
    std::u16string Source(const std::string& text, const std::u16string& name = u"image.hex") {
        const std::u16string path = dir.File(name);
        test::WriteFile(path, Bytes(text.begin(), text.end()));
        return path;
    }

    static HexBinFile MakeFile(int32_t type, const std::u16string& output) {
        HexBinFile file;
        file.SetFileType(type, kTail.data(), static_cast<uint32_t>(kTail.size()));
        // The array starts zeroed, which terminates the copied name. The output path must
        // therefore be at most 255 units long; the copy itself has no bound check.
        std::array<char16_t, HexBinFile::kPathUnits> name{};
        std::copy(output.begin(), output.end(), name.begin());
        file.SetFileName(name.data());
        return file;
    }

    static Outcome Call(HexBinFile& file, int32_t convert, const char16_t* source) {
        Outcome run{};
        run.crc = 0x5A5A5A5A;  // replaced at the start of every call
        // The capture has to start before the call and finish before the outcome is returned, so
        // it holds the text of this one call.
        StdoutCapture capture;
        run.result = file.HexToBin(convert, source, &run.crc);
        run.console = capture.Finish();
        return run;
    }

    static Outcome Call(HexBinFile& file, int32_t convert, const std::u16string& source) {
        return Call(file, convert, source.c_str());
    }

    static uint32_t ExtendedAddress(const HexBinFile& file) {
        // The marker shows up in the comparison if the getter does not write.
        uint32_t address = 0xDEADBEEF;
        file.GetExtendedAddress(&address);
        return address;
    }

    std::optional<Bytes> Bin() const { return test::ReadFile(binPath); }

    static constexpr std::array<uint8_t, 4> kTail{0xC1, 0xC2, 0xC3, 0xC4};
    test::TempDir dir;
    // Initialised from dir, so it must stay declared after it: members are built in the order of
    // their declaration.
    const std::u16string binPath = dir.File(u"image.bin");
};

// The byte is high * 16 + low, cut to 8 bits, where a unit that is no hex digit counts with its
// own code. 'G' is 0x47, so "G0" gives 0x470 and then 0x70. Two units of 0xFFFF give 0xF0 + 0xFF =
// 0x1EF, so 0xEF; joining the halves with OR would give 0xFF instead.
TEST(HexCharsToByte, DecodesEitherCaseAndTakesOtherUnitsAsTheirOwnValue) {
    struct Case {
        uint16_t high, low;
        uint8_t expected;
    };
    const Case cases[] = {
        {'0', '0', 0x00}, {'9', '9', 0x99}, {'1', 'a', 0x1A}, {'1', 'A', 0x1A},
        {'f', 'F', 0xFF}, {'G', '0', 0x70}, {'0', 'g', 0x67}, {0xFFFF, 0xFFFF, 0xEF},
        {':', '1', 0xA1}, {'@', '`', 0x60},
    };
    for (const Case& c : cases) {
        const uint16_t data[2] = {c.high, c.low};
        uint8_t byte = 0x5A;
        HexBinFile::HexCharsToByte(data, &byte);
        EXPECT_EQ(byte, c.expected) << std::hex << c.high << ' ' << c.low;
    }
}

TEST_F(HexToBinTest, EachHexFileTypeBuildsItsImage) {
    const std::string text = Data(0x0002, {0x11, 0x22, 0x33}) + Data(0x0010, {0xA1, 0xA2, 0xA3, 0xA4}) +
                             kEofRecord;
    const std::u16string source = Source(text);
    struct Case {
        int32_t type;
        int32_t imageSize;
        int32_t binSize;
        uint8_t fill;
        bool fixed;  // tail copy and CRC
    };
    // The records have 18, 20 and 12 characters, 50 in all, so the image is 25 bytes long and the
    // data at 0x10 to 0x13 fits. Type 2 writes only 7 bytes, the 3 + 4 its data records carry, so
    // its output ends before the second block.
    const int32_t textSize = TextImageSize(text);
    const Case cases[] = {
        {1, 0x4000, 0x4000, 0x00, true}, {4, 0x8000, 0x8000, 0x00, true},
        {5, 0x1800, 0x1800, 0x00, true}, {2, textSize, 7, 0xFF, false},
        {0, textSize, textSize, 0xFF, false}, {7, textSize, textSize, 0xFF, false},
        {-1, textSize, textSize, 0xFF, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // The expected image is built in layers: fill, then record data, then the tail over the
        // last four bytes of the fixed sizes. The CRC is taken after the tail is in place and
        // covers the whole image.
        Bytes image(static_cast<std::size_t>(c.imageSize), c.fill);
        std::copy_n(Bytes{0x11, 0x22, 0x33}.begin(), 3, image.begin() + 2);
        std::copy_n(Bytes{0xA1, 0xA2, 0xA3, 0xA4}.begin(), 4, image.begin() + 0x10);
        if (c.fixed)
            std::copy(kTail.begin(), kTail.end(), image.end() - 4);
        const Bytes expected(image.begin(), image.begin() + c.binSize);

        HexBinFile file = MakeFile(c.type, binPath);
        const Outcome run = Call(file, 1, source);
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.console, kSourcePrompt + kEndOfFile + kSavePrompt);
        EXPECT_EQ(Bin(), expected);
        // Types without a fixed size compute no CRC, so both values stay at the 0 of a new object.
        const uint16_t crc = c.fixed ? CrcOf(image) : 0;
        EXPECT_EQ(run.crc, crc);
        EXPECT_EQ(file.ImageCrc(), crc);
    }
}

TEST_F(HexToBinTest, ADataByteMustLieInsideTheImage) {
    struct Case {
        int32_t type;
        int32_t imageSize;
    };
    // ":01" address "00AA" checksum LF: 14 characters, so 7 bytes for type 0.
    const Case cases[] = {{1, 0x4000}, {4, 0x8000}, {5, 0x1800}, {0, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const bool fixed = c.type != 0;
        // The highest offset that still fits, for example 0x3FFF for type 1. One data byte there
        // must be accepted, and one at the next offset must end the call with 3.
        const auto last = static_cast<uint16_t>(c.imageSize - 1);
        {
            std::filesystem::remove(test::FromUtf16(binPath));
            HexBinFile file = MakeFile(c.type, binPath);
            const Outcome run = Call(file, 1, Source(Data(last, {0xAA})));
            EXPECT_EQ(run.result, 0);
            Bytes image(static_cast<std::size_t>(c.imageSize), fixed ? 0x00 : 0xFF);
            // In the fixed images the tail then covers this byte, so the file ends in 0xC4 and not
            // 0xAA. That shows the tail is copied after the records are applied.
            image.back() = 0xAA;
            if (fixed)
                std::copy(kTail.begin(), kTail.end(), image.end() - 4);
            EXPECT_EQ(Bin(), image);
        }
        {
            // The accepted case has just written this file. Without the removal, the check below
            // that no output exists would fail.
            std::filesystem::remove(test::FromUtf16(binPath));
            HexBinFile file = MakeFile(c.type, binPath);
            const Outcome run = Call(file, 1, Source(Data(static_cast<uint16_t>(last + 1), {0xAA})));
            EXPECT_EQ(run.result, 3);
            EXPECT_EQ(run.console, kSourcePrompt + kOverSize);
            EXPECT_FALSE(test::Exists(binPath));
            EXPECT_EQ(run.crc, 0);
            EXPECT_EQ(file.ImageCrc(), 0);
        }
    }
}

TEST_F(HexToBinTest, RecordsBehindAnEndOfFileRecordAreApplied) {
    HexBinFile file = MakeFile(5, binPath);
    const Outcome run =
        Call(file, 1, Source(Data(0, {0x01}) + kEofRecord + Data(0x0100, {0x02, 0x03}) + kEofRecord));
    ASSERT_EQ(run.result, 0);
    // The end message appears twice because the scan goes on to the end of the text and reports
    // both end records.
    EXPECT_EQ(run.console, kSourcePrompt + kEndOfFile + kEndOfFile + kSavePrompt);
    const Bytes bin = Bin().value_or(Bytes{});
    ASSERT_EQ(bin.size(), 0x1800u);
    EXPECT_EQ(bin[0], 0x01);
    EXPECT_EQ(bin[0x100], 0x02);
    EXPECT_EQ(bin[0x101], 0x03);
}

TEST_F(HexToBinTest, AProbeStopsAtTheFirstLinearAddressRecordAConversionReadsThemAll) {
    // The data record behind the first address record lies outside a type 1
    // image: only a scan that reads it fails.
    const std::u16string beyond =
        Source(Linear(0x0800) + Data(0x4000, {0x55}) + Linear(0x1234) + kEofRecord, u"beyond.hex");
    HexBinFile file = MakeFile(1, binPath);
    // A probe stops at the first address record and returns 0, so the data at 0x4000 is not
    // reached. The save prompt is still printed, but no file is written.
    Outcome run = Call(file, 0, beyond);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.console, kSourcePrompt + kLinear + kSavePrompt);
    EXPECT_EQ(ExtendedAddress(file), 0x08000000u);
    EXPECT_FALSE(test::Exists(binPath));

    // The conversion reads on and fails at 0x4000, the first offset past a type 1 image. The
    // address record behind it is not reached, so the address from 0x0800 stands.
    run = Call(file, 1, beyond);
    EXPECT_EQ(run.result, 3);
    EXPECT_EQ(run.console, kSourcePrompt + kLinear + kOverSize);
    EXPECT_EQ(ExtendedAddress(file), 0x08000000u);

    // With data that fits, both address records are read and the last one wins. The data byte
    // still lands at image offset 0x10: the linear address is recorded but does not shift the
    // data.
    run = Call(file, 1, Source(Linear(0x0800) + Data(0x10, {0x55}) + Linear(0x1234) + kEofRecord));
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.console, kSourcePrompt + kLinear + kLinear + kEndOfFile + kSavePrompt);
    EXPECT_EQ(ExtendedAddress(file), 0x12340000u);
    EXPECT_EQ(Bin().value_or(Bytes{}).at(0x10), 0x55);

    // A source without such records leaves the last value standing.
    run = Call(file, 0, Source(Data(0, {1}) + kEofRecord));
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(ExtendedAddress(file), 0x12340000u);
}

// The first data byte counts from bit 24, while each later byte and the address field count from
// bit 16, and all are added. For 01 02 03 with address 0x0010 that is 0x01000000 plus 0x02 + 0x03
// + 0x10 = 0x15 in the upper word, so 0x01150000. FF FF with address 2 overflows 32 bits and wraps
// to 0x00010000.
TEST_F(HexToBinTest, LinearAddressRecordsSumTheirBytesAndAddressField) {
    struct Case {
        Bytes data;
        uint16_t address;
        uint32_t expected;
    };
    const Case cases[] = {
        {{0x08, 0x00}, 0x0000, 0x08000000}, {{0x12}, 0x0000, 0x12000000},
        {{}, 0x0012, 0x00120000},           {{0x01, 0x02, 0x03}, 0x0010, 0x01150000},
        {{0xFF, 0xFF}, 0x0002, 0x00010000},
    };
    for (const Case& c : cases) {
        HexBinFile file = MakeFile(1, binPath);
        const Outcome run = Call(file, 0, Source(Record(4, c.address, c.data)));
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(ExtendedAddress(file), c.expected) << std::hex << c.expected;
    }
}

TEST_F(HexToBinTest, AnExtendedSegmentAddressRecordEndsTheCallWithoutABinFile) {
    // Older output is put in place first, so the test can see that the call neither overwrites nor
    // deletes it, although it returns 0.
    const Bytes earlier{9, 9};
    for (int32_t type : {1, 2, 0}) {
        SCOPED_TRACE(type);
        test::WriteFile(binPath, earlier);
        HexBinFile file = MakeFile(type, binPath);
        const std::u16string source =
            Source(Data(0, {1}) + Record(2, 0, {0x10, 0x00}) + Data(1, {2}) + kEofRecord);
        for (int32_t convert : {0, 1}) {
            const Outcome run = Call(file, convert, source);
            EXPECT_EQ(run.result, 0);
            EXPECT_EQ(run.console, kSourcePrompt + kSegment);
            EXPECT_EQ(run.crc, 0);
            EXPECT_EQ(file.ImageCrc(), 0);
            EXPECT_EQ(Bin(), earlier);
        }
    }
}

TEST_F(HexToBinTest, TypeTwoWritesAsManyBytesAsItsDataRecordsHold) {
    Bytes first(16), second(16);
    for (uint8_t i = 0; i < 16; ++i) {
        first[i] = i;
        second[i] = static_cast<uint8_t>(0x20 + i);
    }
    HexBinFile file = MakeFile(2, binPath);
    // The records hold 16 + 16 = 32 bytes, but the second starts at 0x14 and reaches 0x23. The
    // output is the first 32 bytes of the image: 16 of data, a gap of 4 filled with 0xFF, and 12
    // of the second record. Its last four bytes are cut off.
    const Outcome run = Call(file, 1, Source(Data(0x0000, first) + Data(0x0014, second) + kEofRecord));
    EXPECT_EQ(run.result, 0);
    Bytes expected = first;
    expected.insert(expected.end(), 4, 0xFF);
    expected.insert(expected.end(), second.begin(), second.begin() + 12);
    EXPECT_EQ(Bin(), expected);
}

TEST_F(HexToBinTest, ARecordCutOffByTheEndOfTheFileReadsEndUnits) {
    // 11 characters: a 6-byte image; the missing three data pairs read as
    // two end units each, 0xEF.
    HexBinFile file = MakeFile(0, binPath);
    const Outcome run = Call(file, 1, Source(":0400000001"));
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.console, kSourcePrompt + kSavePrompt);
    EXPECT_EQ(Bin(), (Bytes{0x01, 0xEF, 0xEF, 0xEF, 0xFF, 0xFF}));
}

TEST_F(HexToBinTest, OtherRecordTypesTextOutsideRecordsAndChecksumsAreNotActedUpon) {
    // The data record ends in checksum 00 where 54 would be correct, and its 0xAB is still stored.
    // Types 3 and 5 add nothing to the image or to the byte count, so type 2 writes a single byte.
    const std::string text = "comment line\n" + Record(3, 0, {0x00, 0x00, 0x38, 0x00}) +
                             Record(5, 0, {0x00, 0x00, 0x01, 0x00}) + ":01000000AB00\n" + "; end\n" +
                             kEofRecord;
    HexBinFile file = MakeFile(2, binPath);
    const Outcome run = Call(file, 1, Source(text));
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.console, kSourcePrompt + kEndOfFile + kSavePrompt);
    EXPECT_EQ(Bin(), Bytes{0xAB});
}

// Type 3 reads the whole source, type 6 exactly the size set beforehand, and neither writes an
// output file. With no bytes to read the CRC keeps its start value 0xFFFF. A source of 65537 bytes
// has its length cut to 16 bits, so the CRC covers only the first byte, which differs from the
// fill to make that visible.
TEST_F(HexToBinTest, BinSourcesAreReadWholeOrForTheirGivenSize) {
    const Bytes digits{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    Bytes large(65537, 0x5A);
    large[0] = 0x31;
    struct Case {
        const char* name;
        int32_t type;
        uint16_t imageSize;
        Bytes content;
        int32_t convert;
        int32_t result;
        uint16_t crc;  // 0: imageCrc untouched
    };
    const Case cases[] = {
        {"empty", 3, 0, {}, 1, 0, 0xFFFF},
        {"digits", 3, 0, digits, 1, 0, 0x29B1},
        {"65537 bytes", 3, 0, large, 1, 0, BitwiseCrc16(large.data(), 1)},
        {"probe", 3, 0, digits, 0, 0, 0},
        {"longer than its size", 6, 4, digits, 1, 0, 0x5349},
        {"exactly its size", 6, 9, digits, 1, 0, 0x29B1},
        {"size 0", 6, 0, digits, 1, 0, 0xFFFF},
        {"shorter than its size", 6, 10, digits, 1, 2, 0},
        {"shorter, probing", 6, 10, digits, 0, 2, 0},
    };
    const std::u16string source = dir.File(u"source.bin");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteFile(source, c.content);
        HexBinFile file = MakeFile(c.type, binPath);
        // Type 6 depends on this size: with 4 the CRC covers "1234" only, with 9 all the digits,
        // and with 10 the nine-byte source is too short and gives 2.
        file.SetImageSize(c.imageSize);
        const Outcome run = Call(file, c.convert, source);
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.console, kSourcePrompt);
        EXPECT_EQ(run.crc, c.crc);
        EXPECT_EQ(file.ImageCrc(), c.crc);
        EXPECT_FALSE(test::Exists(binPath));
    }
    for (int32_t type : {3, 6}) {
        HexBinFile file = MakeFile(type, binPath);
        // Unlike a HEX source, a BIN source that cannot be opened prints no failure message; only
        // the result 1 reports it.
        const Outcome run = Call(file, 1, dir.File(u"missing.bin"));
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(run.console, kSourcePrompt);
    }
}

TEST_F(HexToBinTest, OnlyAConvertingCallOfACrcTypeReplacesImageCrc) {
    const std::u16string digits = Source("123456789", u"digits.bin");
    const std::u16string hex = Source(Data(0, {0x42}) + kEofRecord);
    HexBinFile file = MakeFile(3, binPath);
    // Gives the object a CRC that is not zero, which each step below must leave alone. The steps
    // share this one object, so a change would carry into the next.
    ASSERT_EQ(Call(file, 1, digits).crc, 0x29B1);

    struct Step {
        int32_t type;
        int32_t convert;
        const std::u16string& source;
    };
    const Step unchanged[] = {{1, 0, hex}, {4, 0, hex}, {2, 1, hex}, {0, 1, hex}, {6, 0, digits}};
    for (const Step& step : unchanged) {
        SCOPED_TRACE(step.type);
        file.SetFileType(step.type, nullptr, 0);
        // Needed for the type 6 step, whose source is nine bytes long: a larger size would make it
        // fail with 2.
        file.SetImageSize(9);
        const Outcome run = Call(file, step.convert, step.source);
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.crc, 0x29B1);
        EXPECT_EQ(file.ImageCrc(), 0x29B1);
    }
    file.SetFileType(1, nullptr, 0);
    const Outcome run = Call(file, 1, hex);
    // The CRC is recomputed from the file on disk, which ties the reported value to the bytes that
    // were written.
    EXPECT_EQ(run.crc, CrcOf(Bin().value_or(Bytes{})));
    EXPECT_EQ(file.ImageCrc(), run.crc);
}

TEST_F(HexToBinTest, CrLfAndLfLinesGiveTheSameImageAndAByte1AEndsTheText) {
    const std::string lf = Data(0x0000, {0x10, 0x11, 0x12}) + Data(0x0008, {0x20}) + kEofRecord;
    // In the third variant a data record follows 0x1A. Were it read, byte 4 would be 0xEE and the
    // longer text would enlarge the type 0 image. The CRs of the second variant must not count
    // either, so all three give 44 characters and 22 bytes.
    const std::string variants[] = {lf, WithCrLf(lf), lf + "\x1A" + Data(0x0004, {0xEE}) + kEofRecord};
    Bytes expected(static_cast<std::size_t>(TextImageSize(lf)), 0xFF);
    expected[0] = 0x10;
    expected[1] = 0x11;
    expected[2] = 0x12;
    expected[8] = 0x20;
    for (const std::string& text : variants) {
        SCOPED_TRACE(text);
        for (int32_t type : {0, 2}) {
            HexBinFile file = MakeFile(type, binPath);
            const Outcome run = Call(file, 1, Source(text));
            EXPECT_EQ(run.result, 0);
            EXPECT_EQ(run.console, kSourcePrompt + kEndOfFile + kSavePrompt);
            // Type 2 writes 3 + 1 = 4 bytes, so the 0x20 at offset 8 is not in its file.
            EXPECT_EQ(Bin(), type == 0 ? expected : Bytes(expected.begin(), expected.begin() + 4));
        }
    }
}

// Where the text-mode rules meet the ends of lines and of the file: every CR
// that is not part of a CR LF is a character of the text (and counts towards
// the image size), and 0x1A ends the text even inside a record.
TEST_F(HexToBinTest, LoneCarriageReturnsCountAndAByte1AEndsTheTextMidRecord) {
    // The literal with the cut record is split after \x1A because a hex escape takes in every hex
    // digit that follows, and the 2 would become part of it. In the last case three lines of 14
    // characters and one lone CR make 43, so 22 bytes.
    const struct {
        std::string source;
        Bytes image;
    } cases[] = {
        // 15 characters: the CR at the very end is kept.
        {":01000000AB54\n\r", {0xAB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        // CR CR LF reads as CR LF: 15 characters.
        {":01000000AB54\r\r\n", {0xAB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        // A CR before 0x1A stays, what follows is gone: 14 characters.
        {":01000000AB54\r\x1A:01000100CD00\n", {0xAB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        // Cut inside the third data pair: '1' and an end unit give 0x0F.
        {":0300000010111\x1A" "2\n", {0x10, 0x11, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF}},
        // CR LF pairs across a long text, each line's LF kept.
        {WithCrLf(Data(0, {1}) + Data(1, {2}) + Data(2, {3})) + "\r",
         {1, 2, 3, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.source));
        HexBinFile file = MakeFile(0, binPath);
        const Outcome run = Call(file, 1, Source(c.source));
        EXPECT_EQ(run.result, 0);
        // No case has an end record before its text ends, so the end message is missing and the
        // call still succeeds.
        EXPECT_EQ(run.console, kSourcePrompt + kSavePrompt);
        EXPECT_EQ(Bin(), c.image);
    }
}

TEST_F(HexToBinTest, OpenFailuresNameThePathAndTheSystemCode) {
    const std::u16string missing = dir.File(u"固件 missing.hex");
    HexBinFile file = MakeFile(1, binPath);
    Outcome run = Call(file, 1, missing);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.console, kSourcePrompt + OpenFailed(Utf8(missing)));

    // The directory is not created, so opening the output fails after the source has been read.
    // That is why the end message and the save prompt come before the error text.
    const std::u16string output = dir.File(u"no such dir") + u"/image.bin";
    file = MakeFile(1, output);
    run = Call(file, 1, Source(Data(0, {1}) + kEofRecord));
    EXPECT_EQ(run.result, -1);
    EXPECT_EQ(run.console, kSourcePrompt + kEndOfFile + kSavePrompt + OpenFailed(Utf8(output)) +
                               OpenFailed(std::to_string(kPathNotFound)));
    // A type 1 conversion normally sets the CRC, but one whose output cannot be opened leaves it
    // as it was.
    EXPECT_EQ(run.crc, 0);
    EXPECT_EQ(file.ImageCrc(), 0);

    // A BIN file name that fills the record's 256 units with no terminator
    // names no file: not opened, and nothing written under its first 255.
    std::array<char16_t, HexBinFile::kPathUnits> unterminated;
    unterminated.fill(u'b');
    file.SetFileName(unterminated.data());
    run = Call(file, 1, Source(Data(0, {1}) + kEofRecord));
    EXPECT_EQ(run.result, -1);
    const std::string named(255, 'b');
    EXPECT_NE(run.console.find(OpenFailed(named)), std::string::npos) << run.console;
    EXPECT_FALSE(test::Exists(std::u16string(255, u'b')));
}

TEST_F(HexToBinTest, ASourcePathMustEndWithinItsFirst256Units) {
    // A real file whose path is exactly 255 units long.
    const std::u16string prefix = dir.File(u"");
    // The name fills the path up to 255 units, with 4 of them for ".hex". The directory prefix
    // must be shorter than 251 units: the subtraction is unsigned and would wrap to a huge length.
    const std::u16string name = std::u16string(255 - prefix.size() - 4, u'h') + u".hex";
    const std::u16string longest = Source(Data(0, {0x77}) + kEofRecord, name);
    ASSERT_EQ(longest.size(), 255u);
    // The same 255 units and one more, with no terminator anywhere.
    std::vector<char16_t> unterminated(longest.begin(), longest.end());
    unterminated.push_back(u'x');

    for (int32_t type : {2, 3}) {
        SCOPED_TRACE(type);
        HexBinFile file = MakeFile(type, binPath);
        EXPECT_EQ(Call(file, 1, longest).result, 0);
        // Cutting this path to its first 255 units would name the real file and succeed, so the
        // result 1 shows that an unterminated path is refused. For type 2 the message still prints
        // those 255 units.
        const Outcome run = Call(file, 1, unterminated.data());
        EXPECT_EQ(run.result, 1);
        EXPECT_EQ(run.console, kSourcePrompt + (type == 3 ? "" : OpenFailed(Utf8(longest))));
    }
}

#ifndef _WIN32

// A source whose text cannot be held in memory: a 2 GB file (sparse, so it
// costs no disk) read with the address space limited to 1 GB.
TEST_F(HexToBinTest, ASourceTooLargeForMemoryGivesMinusOneAndNoBinFile) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers' allocators abort on a refused allocation";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    GTEST_SKIP() << "the sanitizers' allocators abort on a refused allocation";
#endif
#endif
    const std::u16string source = Source(Data(0, {1}) + kEofRecord);
    std::filesystem::resize_file(test::FromUtf16(source), 2ull << 30);
    for (int32_t type : {0, 1}) {
        HexBinFile file = MakeFile(type, binPath);
        // Empties the stdout buffer, so the child does not start with a copy of pending output.
        std::fflush(stdout);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Lowering the hard limit cannot be undone by an ordinary process, so it happens in
            // the child only. Even at one byte per character, 2 GB of text cannot fit into 1 GB.
            const rlimit limit{1ull << 30, 1ull << 30};
            setrlimit(RLIMIT_AS, &limit);
            const int sink = open("/dev/null", O_WRONLY);
            dup2(sink, STDOUT_FILENO);
            int32_t crc = 0;
            const int32_t result = file.HexToBin(1, source.c_str(), &crc);
            // Ends the child at once, without destructors or exit handlers that belong to the
            // parent's test run. The exit status carries the verdict, since failures recorded in
            // the child would not reach the parent.
            _exit(result == -1 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "type " << type;
        EXPECT_FALSE(test::Exists(binPath));
    }
}

TEST_F(HexToBinTest, AWriteFailureAfterSomeBytesLeavesNoBinFile) {
    const std::u16string source = Source(Data(0, {1}) + kEofRecord);
    HexBinFile file = MakeFile(4, binPath);
    std::fflush(stdout);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The 32768-byte image meets the limit after its first 1000 bytes.
        const rlimit limit{1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        // Crossing the file size limit raises SIGXFSZ, which ends the process by default. Once it
        // is ignored, the write returns an error that HexToBin can handle.
        signal(SIGXFSZ, SIG_IGN);
        const int sink = open("/dev/null", O_WRONLY);
        dup2(sink, STDOUT_FILENO);
        int32_t crc = 0;
        const int32_t result = file.HexToBin(1, source.c_str(), &crc);
        _exit(result == -1 && file.ImageCrc() == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The output had been opened and partly written, so its absence means the failed call removed
    // it.
    EXPECT_FALSE(test::Exists(binPath));
}

TEST_F(HexToBinTest, ChineseTextArrivesIntactInTheCLocaleWhichStaysAsItWas) {
    std::setlocale(LC_ALL, "C");
    // Kept as a string of its own because a later setlocale call may overwrite the text behind the
    // returned pointer.
    const std::string locale = std::setlocale(LC_ALL, nullptr);
    // A mode of 0 only asks for the orientation and does not set it. Once a stream has become byte
    // or wide oriented it stays so until it is reopened, so a switch to wide output for the
    // Chinese text would show in the comparison at the end.
    const int orientation = std::fwide(stdout, 0);

    const std::u16string missing = dir.File(u"固件.hex");
    HexBinFile file = MakeFile(1, binPath);
    Outcome run = Call(file, 1, missing);
    EXPECT_EQ(run.console, kSourcePrompt + OpenFailed(Utf8(missing)));
    run = Call(file, 1, Source(Linear(0x0800) + kEofRecord));
    EXPECT_EQ(run.console, kSourcePrompt + kLinear + kEndOfFile + kSavePrompt);

    EXPECT_EQ(std::setlocale(LC_ALL, nullptr), locale);
    EXPECT_EQ(std::fwide(stdout, 0), orientation);
}

#endif

}  // namespace
}  // namespace rvo
