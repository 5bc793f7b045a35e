// The HEX conversion as the tool and the module ask for it: the request's
// rules under each front end's names, the refusals made before anything is
// read, the BIN file put in place through a staging file, and the words for
// each converter result.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "image/HexBinFile.h"
#include "operations/HexConversion.h"
#include "tests/support/HexRecords.h"
#include "tests/support/TestFiles.h"

namespace rvo::operations {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Exercises the HEX conversion at three depths. CheckHexRequest is given request values alone,
// ConvertHex runs on files in a temporary directory, and ConverterFailure turns a bare result code
// into a failure. Cases start from the request that Converting() builds and change only the fields
// under test, so a refusal can be traced to that change. The outcome keeps apart whether the
// converter ran, which result it gave and whether the output took its place, and the tests check
// these separately because a caller sees a different combination for each kind of failure.
constexpr HexRequestNames kToolNames{"SOURCE", "OUTPUT", "--tail", "--size", "--type 6", "--size N"};
// The strings are matched by position, so both sets must keep the same order. The fourth and fifth
// make "--size applies to --type 6 only"; the fifth and sixth make "--type 6 needs --size N". The
// module has no separate spelling for an option with its value, so its fourth and sixth are equal.
constexpr HexRequestNames kModuleNames{"source", "output", "tail", "image_size", "file_type 6", "image_size"};

// The file type stays at its default, which has to be a converting HEX type: the unchanged request
// must pass with an output and fail without one. The two names are placeholders, and tests that
// run the converter put paths in a temporary directory in their place.
HexRequest Converting() {
    HexRequest request;
    request.source = u"in.hex";
    request.output = u"out.bin";
    return request;
}

// One data record at address 0, then a record of type 1 without data, which ends an Intel HEX
// file.
std::vector<uint8_t> HexFile(const std::vector<uint8_t>& data) {
    const std::string text = test::IntelHexRecord(0, 0, data) + test::IntelHexRecord(1, 0, {});
    return {text.begin(), text.end()};
}

TEST(HexRequest, EachRuleInEachFrontEndsWords) {
    // Empty words mean that the request is accepted. Both front ends are listed side by side, so a
    // new rule needs its wording for each of them.
    struct Case {
        const char* name;
        void (*change)(HexRequest&);
        const char* toolWords;
        const char* moduleWords;
    };
    // Limits are tried on both sides: a tail of 256 bytes passes and 257 fails, sizes 0 and 65535
    // pass, and -1 and 65536 fail. The accepted type 6 cases also drop the output, since a BIN
    // type with an output is refused by another rule.
    const Case cases[] = {
        {"a converting call with its output", [](HexRequest&) {}, "", ""},
        {"a tail of 256 bytes", [](HexRequest& r) { r.tail.assign(256, 1); }, "", ""},
        {"a tail of 257 bytes", [](HexRequest& r) { r.tail.assign(257, 1); },
         "--tail holds at most 256 bytes", "tail holds at most 256 bytes"},
        {"type 6 of no bytes", [](HexRequest& r) { r.fileType = kBinGivenSize; r.imageSize = 0; r.output.reset(); },
         "", ""},
        {"type 6 of 65535 bytes", [](HexRequest& r) { r.fileType = kBinGivenSize; r.imageSize = 0xFFFF; r.output.reset(); },
         "", ""},
        {"a size over 65535", [](HexRequest& r) { r.fileType = kBinGivenSize; r.imageSize = 0x10000; },
         "--size needs a number from 0 to 65535", "image_size needs a number from 0 to 65535"},
        {"a negative size", [](HexRequest& r) { r.fileType = kBinGivenSize; r.imageSize = -1; },
         "--size needs a number from 0 to 65535", "image_size needs a number from 0 to 65535"},
        {"a size for type 3", [](HexRequest& r) { r.fileType = kBinWholeFile; r.imageSize = 10; },
         "--size applies to --type 6 only", "image_size applies to file_type 6 only"},
        {"type 6 without a size", [](HexRequest& r) { r.fileType = kBinGivenSize; },
         "--type 6 needs --size N", "file_type 6 needs image_size"},
        {"a conversion without an output", [](HexRequest& r) { r.output.reset(); },
         "no OUTPUT given: converting a HEX type writes a BIN file",
         "no output given: converting a HEX type writes a BIN file"},
        {"a probe with an output", [](HexRequest& r) { r.probe = true; },
         "a probe writes no OUTPUT", "a probe writes no output"},
        {"a probe without one", [](HexRequest& r) { r.probe = true; r.output.reset(); }, "", ""},
        {"a BIN type with an output", [](HexRequest& r) { r.fileType = kBinWholeFile; },
         "BIN types write no OUTPUT", "BIN types write no output"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HexRequest request = Converting();
        c.change(request);
        const Failure tool = CheckHexRequest(request, kToolNames);
        EXPECT_EQ(tool.words, c.toolWords);
        // The expected kind follows from the words: an empty string stands for kNone, anything
        // else for kRequest.
        EXPECT_EQ(tool.kind, *c.toolWords ? FailureKind::kRequest : FailureKind::kNone);
        EXPECT_EQ(CheckHexRequest(request, kModuleNames).words, c.moduleWords);
    }
}

TEST(HexConversion, RefusalsComeBeforeTheConverterRuns) {
    const TempDir dir;
    const std::u16string source = dir.File(u"in.hex");
    WriteFile(source, HexFile({1, 2, 3}));

    // Source and output are the same path here. The file is read back afterwards to show that the
    // refusal left its content alone.
    HexRequest itself = Converting();
    itself.source = source;
    itself.output = source;
    const HexOutcome same = ConvertHex(itself, kToolNames);
    EXPECT_FALSE(same.ran);
    EXPECT_EQ(same.failure.kind, FailureKind::kRequest);
    EXPECT_EQ(same.failure.file, source);
    EXPECT_EQ(same.failure.words, "is the SOURCE itself; it is never replaced");
    EXPECT_EQ(ReadFile(source), HexFile({1, 2, 3}));

    HexRequest tooLong = Converting();
    tooLong.source = source;
    // A name of 256 characters is one more than the 255 that common file systems allow, so the
    // system's own error has to come back, with the output as the file at fault.
    tooLong.output = dir.File(std::u16string(256, u'x'));
    const HexOutcome longPath = ConvertHex(tooLong, kToolNames);
    EXPECT_FALSE(longPath.ran);
    EXPECT_EQ(longPath.failure.kind, FailureKind::kSystem);
    EXPECT_EQ(longPath.failure.systemError, static_cast<uint32_t>(ENAMETOOLONG));
    EXPECT_EQ(longPath.failure.file, *tooLong.output);

    // Here force is left unset, so a file already standing at the output path is enough for a
    // refusal, and its single byte 9 must survive.
    HexRequest existing = Converting();
    existing.source = source;
    existing.output = dir.File(u"out.bin");
    WriteFile(*existing.output, {9});
    const HexOutcome exists = ConvertHex(existing, kToolNames);
    EXPECT_FALSE(exists.ran);
    EXPECT_EQ(exists.failure.words, "already exists (--force replaces it)");
    EXPECT_EQ(ReadFile(*existing.output), std::vector<uint8_t>{9});
}

// Both halves use one request with force set, over an output that already holds the byte 9. Force
// therefore permits the replacement, but a failed conversion must still leave the old file.
TEST(HexConversion, TheBinFileTakesTheOutputsPlaceOnlyWhenTheConversionSucceeds) {
    const TempDir dir;
    HexRequest request = Converting();
    request.source = dir.File(u"in.hex");
    request.output = dir.File(u"out.bin");
    request.force = true;
    WriteFile(*request.output, {9});

    // Type 1 is an image of 16 KiB: a record at 16K lies beyond it.
    request.fileType = kHexImage16K;
    // An image of 16 KiB covers addresses 0 to 0x3FFF, so 0x4000 is the first address outside it.
    const std::string far = test::IntelHexRecord(0, 0x4000, {0xAA}) + test::IntelHexRecord(1, 0, {});
    WriteFile(request.source, {far.begin(), far.end()});
    const HexOutcome refused = ConvertHex(request, kToolNames);
    EXPECT_TRUE(refused.ran);
    EXPECT_EQ(refused.result, kHexAddressOverSize);
    EXPECT_EQ(refused.failure.kind, FailureKind::kConversion);
    EXPECT_EQ(refused.failure.words, "a data record lies beyond the end of the image (result 3)");
    // The flag concerns putting a finished file in place. Here the conversion itself failed, so it
    // stays false although no new output appeared.
    EXPECT_FALSE(refused.outputNotPlaced);
    EXPECT_EQ(ReadFile(*request.output), std::vector<uint8_t>{9});
    // The directory lists just these two names, so a staging file left behind would fail the
    // comparison.
    EXPECT_EQ(dir.List(), (std::vector<std::u16string>{u"in.hex", u"out.bin"}));

    // Type 2 writes the data bytes alone.
    request.fileType = kHexDataLength;
    WriteFile(request.source, HexFile({1, 2, 3}));
    const HexOutcome done = ConvertHex(request, kToolNames);
    EXPECT_TRUE(done.ran);
    EXPECT_EQ(done.result, kHexDone);
    EXPECT_FALSE(done.failure);
    // The converter's own prompt for the HEX file name is kept in consoleText, even though the
    // name came from the request.
    EXPECT_NE(done.consoleText.find(u"请输入HEX格式文件名："), std::u16string::npos);
    EXPECT_EQ(ReadFile(*request.output), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(dir.List(), (std::vector<std::u16string>{u"in.hex", u"out.bin"}));
}

// The parent directory of the output does not exist. The conversion runs, but its result is
// reported as kHexOutputFailed with a CRC of 0, so a caller cannot take it for a finished
// conversion.
TEST(HexConversion, AnOutputThatCannotBePlacedIsReportedAsNotWritten) {
    const TempDir dir;
    HexRequest request = Converting();
    request.source = dir.File(u"in.hex");
    request.output = dir.File(u"missing/out.bin");
    WriteFile(request.source, HexFile({1, 2, 3}));
    const HexOutcome outcome = ConvertHex(request, kToolNames);
    EXPECT_TRUE(outcome.ran);
    EXPECT_TRUE(outcome.outputNotPlaced);
    EXPECT_EQ(outcome.result, kHexOutputFailed);
    EXPECT_EQ(outcome.crc, 0);
    EXPECT_EQ(outcome.failure.kind, FailureKind::kSystem);
    EXPECT_NE(outcome.failure.systemError, 0u);
    EXPECT_EQ(outcome.failure.file, *request.output);
    // rfind with position 0 can match only at the start, which makes this a prefix test. The rest
    // is system text that may differ between machines.
    EXPECT_EQ(outcome.failure.words.rfind("cannot write it: ", 0), 0u) << outcome.failure.words;
}

TEST(HexConversion, EachResultHasItsWordsAndItsFile) {
    // Two requests are needed because the same result code reads differently for each:
    // kHexOutputFailed blames in.hex when a BIN file is only read, and out.bin when a HEX file is
    // converted.
    const HexRequest converting = Converting();
    HexRequest reading = Converting();
    reading.fileType = kBinWholeFile;
    reading.output.reset();
    struct Case {
        const HexRequest* request;
        int32_t result;
        FailureKind kind;
        const char16_t* file;
        const char* words;
    };
    // Result 7 has no words of its own and shows the general fallback, which still carries the
    // number.
    const Case cases[] = {
        {&converting, kHexDone, FailureKind::kNone, u"", ""},
        {&reading, kHexShortRead, FailureKind::kConversion, u"in.hex",
         "holds fewer bytes than the image size (result 2)"},
        {&reading, kHexOutputFailed, FailureKind::kConversion, u"in.hex",
         "cannot be read whole: not a regular file, or longer than any image (2,147,483,647 bytes) "
         "(result -1)"},
        {&converting, 7, FailureKind::kConversion, u"in.hex", "conversion failed (result 7)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        const Failure failure = ConverterFailure(*c.request, c.result, 0);
        EXPECT_EQ(failure.kind, c.kind);
        EXPECT_EQ(failure.file, c.file);
        EXPECT_EQ(failure.words, c.words);
    }
    const Failure notWritten = ConverterFailure(converting, kHexOutputFailed, 0);
    EXPECT_EQ(notWritten.kind, FailureKind::kSystem);
    EXPECT_EQ(notWritten.file, u"out.bin");
    EXPECT_EQ(notWritten.words.find("cannot write it: "), 0u);
    EXPECT_NE(notWritten.words.find(" (result -1); nothing was changed"), std::string::npos);

    // The name must not exist in the working directory: ENOENT is expected although the last
    // argument is 0.
    HexRequest missing = Converting();
    missing.source = u"no such file.hex";
    const Failure notOpened = ConverterFailure(missing, kHexSourceNotOpened, 0);
    EXPECT_EQ(notOpened.kind, FailureKind::kSystem);
    EXPECT_EQ(notOpened.systemError, static_cast<uint32_t>(ENOENT));
    EXPECT_EQ(notOpened.file, missing.source);
    EXPECT_NE(notOpened.words.find("(result 1)"), std::string::npos);
}

}  // namespace
}  // namespace rvo::operations
