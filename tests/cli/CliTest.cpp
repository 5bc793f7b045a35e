// fwunpack as a user runs it: the real program, its output and exit status,
// checked against the library's own operations and independent references.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "operations/TextConversion.h"
#include "packer/BinFilePacker.h"
#include "platform/Platform.h"
#include "tests/cli/JsonObject.h"
#include "tests/support/HexRecords.h"
#include "tests/support/ImagePacker.h"
#include "tests/support/ReferenceCrc.h"
#include "tests/support/RunTool.h"
#include "tests/support/TestFiles.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#endif

namespace rvo::test {
namespace {

std::string SamplePath(const char* name) { return TestProgramDirectory() + "/" + name; }

std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

std::string HexOf(const uint8_t* bytes, std::size_t count) {
    std::string text;
    char digits[3];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", bytes[i]);
        text += digits;
    }
    return text;
}

// A line of a checksum list as sha256sum writes it: a name holding a
// backslash, line feed or carriage return has them as \\, \n, \r and the line
// starts with a backslash (Windows paths hold backslashes, so theirs do).
std::string ListLine(const std::string& digest, const std::string& name) {
    std::string escaped;
    for (char c : name)
        escaped += c == '\\' ? "\\\\" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : std::string(1, c);
    const bool marked = escaped != name;
    return (marked ? "\\" : "") + digest + "  " + escaped + "\n";
}

#ifdef _WIN32
constexpr char16_t kQuoteWhereAllowed[] = u"";
#else
constexpr char16_t kQuoteWhereAllowed[] = u"\"";
#endif

// A path as a JSON string; the paths of these tests hold no control
// characters, but Windows paths hold backslashes.
std::string JsonName(const std::string& path) {
    std::string json = "\"";
    for (char c : path) {
        if (c == '\\' || c == '"')
            json += '\\';
        json += c;
    }
    return json + "\"";
}

// The line info --json must print for an image packed from recipe, worked out
// from the recipe and the bitwise reference CRC, not from the decoder.
std::string ExpectedInfo(const std::string& fileJson, const ImageRecipe& recipe) {
    const uint32_t payloadLength = static_cast<uint32_t>(recipe.payload.size());
    const bool patch = (recipe.flags & 0x04) != 0;
    const uint32_t blockSize = 128;
    std::vector<uint8_t> restored = recipe.payload;
    uint32_t patchAddress = 0x3FB0, blockAddress = payloadLength, blockEnd = payloadLength;
    std::array<uint8_t, 16> patchBytes{};
    if (patch) {
        patchAddress = recipe.patchAddress;
        patchBytes = recipe.patchBytes;
        std::copy(patchBytes.begin(), patchBytes.end(), restored.begin() + patchAddress);
        blockAddress = patchAddress - patchAddress % blockSize;
        blockEnd = std::min(blockAddress + blockSize, payloadLength);
    }
    const auto field = [](const char* name, uint32_t value) {
        return std::string(", \"") + name + "\": " + std::to_string(value);
    };
    const auto flag = [](const char* name, bool value) {
        return std::string(", \"") + name + "\": " + (value ? "true" : "false");
    };
    return "{\"file\": " + fileJson + field("totalLength", payloadLength + 1024) +
           field("payloadLength", payloadLength) + field("cipherMark", recipe.cipherMark) +
           flag("substituted", recipe.cipherMark >= 259) + flag("tableIsPermutation", true) +
           field("flags", recipe.flags) + flag("patch", patch) + field("patchAddress", patchAddress) +
           field("blockAddress", blockAddress) + field("blockSize", blockSize) +
           ", \"patchBytes\": \"" + HexOf(patchBytes.data(), 16) + "\"" +
           field("crcBeforeBlock", BitwiseCrc16(restored.data(), blockAddress)) +
           field("crcThroughBlock", BitwiseCrc16(restored.data(), blockEnd)) +
           ", \"patchRegionInPayload\": " + (patch ? "true" : "null") + ", \"warnings\": []}";
}

TEST(FwunpackInfo, JsonLineShowsWhatTheTrailerHoldsAndTheCrcsOfTheDecode) {
    const TempDir dir;
    ImageRecipe plain = SampleRecipe(1500, 5, true);
    plain.cipherMark = 258;  // stored plain: the table does not apply
    const struct {
        std::u16string name;
        ImageRecipe recipe;
    } cases[] = {
        {u"patched.pkg", SampleRecipe(3000, 7, true)},
        {u"no patch.pkg", SampleRecipe(2000, 3, false)},
        {u"plain.pkg", plain},
        // Non-ASCII names, and a quote that JSON has to escape where the
        // system allows one (Windows paths have their backslashes).
        {std::u16string(u"\u00e4\u20ac\U0001F600") + kQuoteWhereAllowed + u".pkg",
         SampleRecipe(700, 9, true)},
    };
    std::vector<std::string> args = {"info", "--json"};
    for (const auto& c : cases) {
        WriteFile(dir.File(c.name), PackImage(c.recipe));
        args.push_back(Utf8(dir.File(c.name)));
    }
    const ToolRun run = RunFwunpack(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), std::size(cases)) << run.out;
    for (std::size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], ExpectedInfo(JsonName(Utf8(dir.File(cases[i].name))), cases[i].recipe));
}

TEST(FwunpackInfo, FilesThatAreNotImagesAreReportedAndTheOthersStillShown) {
    const TempDir dir;
    const ImageRecipe shortest = SampleRecipe(0, 1, false);
    const ImageRecipe longest = SampleRecipe(65535, 2, true);
    WriteFile(dir.File(u"shortest.pkg"), PackImage(shortest));
    WriteFile(dir.File(u"longest.pkg"), PackImage(longest));
    WriteFile(dir.File(u"short.bin"), std::vector<uint8_t>(1023, 0x55));
    WriteFile(dir.File(u"long.bin"), std::vector<uint8_t>(66560, 0x55));
    const ToolRun run = RunFwunpack({"info", "--json", Utf8(dir.File(u"short.bin")),
                                     Utf8(dir.File(u"shortest.pkg")), Utf8(dir.File(u"missing.pkg")),
                                     Utf8(dir.File(u"longest.pkg")), Utf8(dir.File(u"long.bin"))});
    EXPECT_EQ(run.status, 1);
    // A line per file, those not shown with the reason.
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 5u) << run.out;
    EXPECT_NE(lines[0].find("short.bin\", \"error\": \"not a packed image: 1023 bytes"), std::string::npos);
    EXPECT_NE(lines[1].find("shortest.pkg\", \"totalLength\": 1024,"), std::string::npos);
    EXPECT_NE(lines[2].find("missing.pkg\", \"error\": \"cannot open"), std::string::npos);
    EXPECT_NE(lines[3].find("longest.pkg\", \"totalLength\": 66559,"), std::string::npos);
    EXPECT_NE(lines[4].find("long.bin\", \"error\": \"not a packed image: longer"), std::string::npos);
    const std::vector<std::string> errors = Lines(run.err);
    ASSERT_EQ(errors.size(), 3u) << run.err;
    EXPECT_NE(errors[0].find("short.bin: not a packed image: 1023 bytes"), std::string::npos);
    EXPECT_NE(errors[1].find("missing.pkg: cannot open"), std::string::npos);
    EXPECT_NE(errors[2].find("long.bin: not a packed image: longer than 66,559"), std::string::npos);
}

TEST(FwunpackInfo, WarnsOfATableThatMapsTwoEncodedValuesToOne) {
    const TempDir dir;
    ImageRecipe recipe = SampleRecipe(600, 4, false);
    for (int v = 0; v < 256; ++v)
        recipe.table[v] = static_cast<uint8_t>(v / 2);
    WriteFile(dir.File(u"halved.pkg"), PackImage(recipe));
    const ToolRun run = RunFwunpack({"info", "--json", Utf8(dir.File(u"halved.pkg"))});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("\"tableIsPermutation\": false"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("warning: " + Utf8(dir.File(u"halved.pkg"))), std::string::npos);
    EXPECT_NE(run.err.find("128 decoded values"), std::string::npos) << run.err;
}

TEST(FwunpackInfo, TheBundledSampleHasItsPatchBitSet) {
    const ToolRun text = RunFwunpack({"info", SamplePath("sample.pkg")});
    EXPECT_EQ(text.status, 0) << text.err;
    // As the README shows it, row for row and column for column.
    EXPECT_EQ(text.out, SamplePath("sample.pkg") + "\n"
                        "  totalLength       4644 bytes\n"
                        "  payloadLength     3620 bytes\n"
                        "  cipherMark        259 (0x0103): the table applies\n"
                        "  table             a permutation\n"
                        "  flags             0x04: patch bit set\n"
                        "  patchAddress      0x0363\n"
                        "  blockAddress      0x0300, blockSize 128\n"
                        "  patchBytes        5b706174636820726573746f7265645d\n"
                        "  crcBeforeBlock    0xff6b\n"
                        "  crcThroughBlock   0xf064\n");
}

class FwunpackDecode : public ::testing::Test {
protected:
    void SetUp() override {
        spec_ = SampleRecipe(5000, 11, true);
        image_ = PackImage(spec_);
        input_ = dir_.File(u"\u00fcbung.pkg");
        WriteFile(input_, image_);
    }
    // The payload as KvDecryptBuf mode 1 gives it: patch region restored.
    std::vector<uint8_t> LibraryBuffer() {
        std::vector<uint8_t> payload(image_.size());
        int32_t length = static_cast<int32_t>(image_.size());
        BinFilePacker packer;
        EXPECT_EQ(packer.DecryptBuffer(image_.data(), payload.data(), &length), 0);
        payload.resize(static_cast<std::size_t>(length));
        return payload;
    }
    // The payload as the file decode writes it: patch region as stored.
    std::vector<uint8_t> LibraryFile() {
        const std::u16string out = dir_.File(u"library.bin");
        BinFilePacker packer;
        EXPECT_EQ(packer.DecryptFile(input_.c_str(), out.c_str()), 0);
        return ReadFile(out).value_or(std::vector<uint8_t>{});
    }

    TempDir dir_;
    ImageRecipe spec_;
    std::vector<uint8_t> image_;
    std::u16string input_;
};

TEST_F(FwunpackDecode, WritesWhatTheLibraryDecodesAsAnOrdinaryFile) {
    const std::u16string restored = dir_.File(u"\u20ac restored.bin");
    const std::u16string raw = dir_.File(u"raw.bin");
    const ToolRun first = RunFwunpack({"decode", Utf8(input_), "-o", Utf8(restored)});
    const ToolRun second = RunFwunpack({"decode", "--raw", Utf8(input_), "--output=" + Utf8(raw)});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(ReadFile(restored), LibraryBuffer());
    EXPECT_EQ(ReadFile(raw), LibraryFile());
    // The two forms differ exactly where the patch region lies.
    EXPECT_NE(ReadFile(restored), ReadFile(raw));
    for (const auto& path : {restored, raw})
        EXPECT_EQ(platform::GetAttributes(path.c_str()) & platform::kAttributeHidden, 0u);
    EXPECT_NE(first.out.find("wrote 5000 bytes"), std::string::npos) << first.out;
}

TEST_F(FwunpackDecode, RefusesAnExistingOutputUnlessForced) {
    const std::u16string out = dir_.File(u"taken.bin");
    WriteFile(out, Bytes("keep me"));
    const ToolRun refused = RunFwunpack({"decode", Utf8(input_), "-o", Utf8(out)});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find(Utf8(out) + ": already exists"), std::string::npos) << refused.err;
    EXPECT_EQ(ReadFile(out), Bytes("keep me"));

    const ToolRun forced = RunFwunpack({"decode", Utf8(input_), "-o", Utf8(out), "--force"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(ReadFile(out), LibraryBuffer());
}

// A replaced file is a new file under its one name: another hard link to
// the old one keeps the old bytes, and the tool says so; a file with one
// name gets no such word.
TEST_F(FwunpackDecode, AReplacedFileWithOtherLinksIsNoted) {
    const std::u16string out = dir_.File(u"out.bin");
    const std::u16string twin = dir_.File(u"twin.bin");
    WriteFile(out, Bytes("old"));
    std::error_code error;
    std::filesystem::create_hard_link(FromUtf16(out), FromUtf16(twin), error);
    if (error)
        GTEST_SKIP() << "no hard links here: " << error.message();
    const ToolRun linked = RunFwunpack({"decode", Utf8(input_), "-o", Utf8(out), "--force"});
    EXPECT_EQ(linked.status, 0) << linked.err;
    EXPECT_NE(linked.err.find(Utf8(out) + ": replaced by a new file; other links to it keep the old contents"),
              std::string::npos)
        << linked.err;
    EXPECT_EQ(ReadFile(out), LibraryBuffer());
    EXPECT_EQ(ReadFile(twin), Bytes("old"));
    const ToolRun single = RunFwunpack({"decode", Utf8(input_), "-o", Utf8(out), "--force"});
    EXPECT_EQ(single.status, 0) << single.err;
    EXPECT_EQ(single.err, "");
}

// An output named - is standard output: it holds exactly the bytes the
// file would, and the command's report goes to standard error. unpack -o
// and hex2bin take no -; a file named - is reached as ./-.
TEST_F(FwunpackDecode, AnOutputNamedDashIsStandardOutput) {
    const std::u16string reference = dir_.File(u"reference.bin");
    ASSERT_EQ(RunFwunpack({"decode", Utf8(input_), "-o", Utf8(reference)}).status, 0);
    const std::u16string image = dir_.File(u"packed.pkg");
    ASSERT_EQ(RunFwunpack({"pack", Utf8(reference), "-o", Utf8(image), "--seed", "5"}).status, 0);
    const struct {
        std::vector<std::string> args;
        std::u16string sameAs;
        std::string report;
    } cases[] = {
        {{"decode", Utf8(input_), "-o", "-"}, reference, "wrote 5000 bytes to -"},
        {{"pack", Utf8(reference), "-o", "-", "--seed", "5"}, image, "totalLength"},
        {{"decode", Utf8(input_), "-o", "-", "--json"}, reference, "\"output\": \"-\""},
    };
    for (const auto& c : cases) {
        const ToolRun run = RunFwunpack(c.args);
        EXPECT_EQ(run.status, 0) << run.err;
        const std::optional<std::vector<uint8_t>> wanted = ReadFile(c.sameAs);
        ASSERT_TRUE(wanted.has_value());
        EXPECT_EQ(run.out, std::string(wanted->begin(), wanted->end())) << c.args.front();
        EXPECT_NE(run.err.find(c.report), std::string::npos) << run.err;
    }
    EXPECT_FALSE(Exists(u"-"));
    EXPECT_EQ(RunFwunpack({"unpack", Utf8(input_), "-o", "-"}).status, 2);
    EXPECT_EQ(RunFwunpack({"hex2bin", SamplePath("sample.hex"), "-", "--type", "1"}).status, 2);
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(dir_.Path());
    const ToolRun named = RunFwunpack({"decode", Utf8(input_), "-o", "./-"});
    std::filesystem::current_path(saved);
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(ReadFile(dir_.File(u"-")), ReadFile(reference));
}

// An input named - is standard input, read once: each command gives what
// it gives for the same bytes named by a file, a command naming - twice is
// refused before it reads, and ./- is a file named -.
TEST_F(FwunpackDecode, AnInputNamedDashIsStandardInput) {
    const std::optional<std::vector<uint8_t>> packed = ReadFile(input_);
    ASSERT_TRUE(packed.has_value());
    const std::string image(packed->begin(), packed->end());
    const std::u16string payload = dir_.File(u"payload.bin");
    ASSERT_EQ(RunFwunpack({"decode", Utf8(input_), "-o", Utf8(payload)}).status, 0);
    const std::optional<std::vector<uint8_t>> payloadBytes = ReadFile(payload);
    ASSERT_TRUE(payloadBytes.has_value());
    const std::string plain(payloadBytes->begin(), payloadBytes->end());
    std::string table(256, '\0');
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<char>(255 - i);  // a permutation, not the identity
    const struct {
        std::vector<std::string> fromStdin;
        std::vector<std::string> fromFile;
        std::string stdinBytes;
    } cases[] = {
        {{"info", "-"}, {"info", Utf8(input_)}, image},
        {{"decode", "-", "-o", "-"}, {"decode", Utf8(input_), "-o", "-"}, image},
        {{"pack", "-", "-o", "-", "--seed", "9"}, {"pack", Utf8(payload), "-o", "-", "--seed", "9"}, plain},
    };
    for (const auto& c : cases) {
        const ToolRun piped = RunFwunpack(c.fromStdin, c.stdinBytes);
        const ToolRun named = RunFwunpack(c.fromFile);
        EXPECT_EQ(piped.status, 0) << piped.err;
        EXPECT_FALSE(piped.out.empty()) << c.fromStdin.front();
        // info names its file in what it shows: compare past the first line.
        const auto body = [](const std::string& text) { return text.substr(text.find('\n') + 1); };
        EXPECT_EQ(body(piped.out), body(named.out)) << c.fromStdin.front();
    }
    const std::u16string unpacked = dir_.File(u"unpacked");
    EXPECT_EQ(RunFwunpack({"unpack", "-", "-o", Utf8(unpacked)}, image).status, 0);
    EXPECT_EQ(ReadFile(unpacked + u"/payload.bin"), payloadBytes);
    const std::u16string tableFile = dir_.File(u"table.bin");
    WriteFile(tableFile, std::vector<uint8_t>(table.begin(), table.end()));
    const ToolRun tabled = RunFwunpack({"pack", Utf8(payload), "--table-file", "-", "-o", "-"}, table);
    const ToolRun tabledNamed = RunFwunpack({"pack", Utf8(payload), "--table-file", Utf8(tableFile), "-o", "-"});
    EXPECT_EQ(tabled.status, 0) << tabled.err;
    EXPECT_EQ(tabled.out, tabledNamed.out);
    for (const std::vector<std::string>& twice : {std::vector<std::string>{"info", "-", "-"},
                                                  {"pack", "-", "--table-file", "-", "-o", "-"},
                                                  {"hex2bin", "-", "--type", "1"}}) {
        const ToolRun refused = RunFwunpack(twice, image);
        EXPECT_EQ(refused.status, 2) << twice.front();
        EXPECT_EQ(refused.out, "") << twice.front();
    }
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(dir_.Path());
    WriteFile(dir_.File(u"-"), *packed);
    const ToolRun dotted = RunFwunpack({"decode", "./-", "-o", "-"}, std::string("not an image"));
    std::filesystem::current_path(saved);
    EXPECT_EQ(dotted.status, 0) << dotted.err;
    EXPECT_EQ(dotted.out, plain);
}

#ifndef _WIN32
// Binary output to a terminal is refused, as gzip refuses it.
TEST_F(FwunpackDecode, BinaryOutputToATerminalIsRefused) {
    const std::string command = TestProgramDirectory() + "/fwunpack decode '" + Utf8(input_) + "' -o - 2>&1";
    const ToolRun run = RunFwunpack({"--version"});  // the tool is there
    ASSERT_EQ(run.status, 0);
    std::FILE* pipe = popen(("script -qec \"" + command + "\" /dev/null").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string shown;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        shown.append(buffer, n);
    const int status = pclose(pipe);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        GTEST_SKIP() << "no script(1) here";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << shown;
    EXPECT_NE(shown.find("binary data is not written to a terminal"), std::string::npos) << shown;
    EXPECT_LT(shown.size(), 400u);
}
#endif

TEST_F(FwunpackDecode, AnImageOfTheTrailerAloneGivesAnEmptyPayload) {
    const std::u16string empty = dir_.File(u"empty.pkg");
    WriteFile(empty, PackImage(SampleRecipe(0, 6, false)));
    const std::u16string restored = dir_.File(u"restored.bin");
    const std::u16string raw = dir_.File(u"raw.bin");
    EXPECT_EQ(RunFwunpack({"decode", Utf8(empty), "-o", Utf8(restored)}).status, 0);
    EXPECT_EQ(RunFwunpack({"decode", Utf8(empty), "-o", Utf8(raw), "--raw"}).status, 0);
    EXPECT_EQ(ReadFile(restored), std::vector<uint8_t>{});
    EXPECT_EQ(ReadFile(raw), std::vector<uint8_t>{});
}

TEST_F(FwunpackDecode, FailuresNameTheFileAndLeaveNoOutput) {
    WriteFile(dir_.File(u"tiny.bin"), Bytes("tiny"));
    const struct {
        std::string input;
        std::u16string output;
        std::string message;
    } cases[] = {
        {Utf8(dir_.File(u"missing.pkg")), dir_.File(u"a.bin"), "missing.pkg: cannot open"},
        {Utf8(dir_.File(u"tiny.bin")), dir_.File(u"b.bin"), "tiny.bin: not a packed image: 4 bytes"},
        {Utf8(input_), dir_.File(u"no such dir/c.bin"), "c.bin: cannot write"},
    };
    for (const auto& c : cases) {
        const ToolRun run = RunFwunpack({"decode", c.input, "-o", Utf8(c.output)});
        EXPECT_EQ(run.status, 1) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(Exists(c.output));
    }
}

// What hex2bin --json prints: one JSON object and nothing else.
std::map<std::string, std::string> JsonOutput(const ToolRun& run) {
    auto members = ParseJsonObject(run.out);
    EXPECT_TRUE(members.has_value()) << run.out;
    return members.value_or(std::map<std::string, std::string>{});
}

TEST(FwunpackHexToBin, Type1ImageEndsInTheTailAndReportsItsCrc) {
    const TempDir dir;
    const std::u16string source = dir.File(u"one.hex");
    const std::u16string output = dir.File(u"\u00f6ut.bin");
    WriteFile(source, Bytes(":01000000AA55\n:013FFF00BB06\n:00000001FF\n"));
    const ToolRun run = RunFwunpack(
        {"hex2bin", Utf8(source), Utf8(output), "--type", "1", "--tail", "A1b2C3d4", "--json"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const auto image = ReadFile(output);
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->size(), 16384u);
    EXPECT_EQ((*image)[0], 0xAA);
    EXPECT_EQ(std::vector<uint8_t>(image->end() - 4, image->end()), (std::vector<uint8_t>{0xA1, 0xB2, 0xC3, 0xD4}));
    const uint16_t crc = BitwiseCrc16(image->data(), image->size());
    auto json = JsonOutput(run);
    EXPECT_EQ(json["result"], "0");
    EXPECT_EQ(json["crc"], std::to_string(crc));
    EXPECT_EQ(json["extendedAddress"], "0");
    EXPECT_EQ(json["messages"].rfind("\xe8\xaf\xb7", 0), 0u) << run.out;  // its first prompt
}

TEST(FwunpackHexToBin, Type2WritesTheDataBytesCounted) {
    const TempDir dir;
    const std::u16string source = dir.File(u"two.hex");
    const std::u16string output = dir.File(u"two.bin");
    WriteFile(source, Bytes(":10000000000102030405060708090A0B0C0D0E0F78\n"
                            ":10001400101112131415161718191A1B1C1D1E1F24\n"
                            ":00000001FF\n"));
    const ToolRun run = RunFwunpack({"hex2bin", Utf8(source), Utf8(output), "--type=2"});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<uint8_t> expected;
    for (int i = 0; i < 16; ++i)
        expected.push_back(static_cast<uint8_t>(i));
    expected.insert(expected.end(), 4, 0xFF);
    for (int i = 0; i < 12; ++i)
        expected.push_back(static_cast<uint8_t>(0x10 + i));
    EXPECT_EQ(ReadFile(output), expected);
    EXPECT_NE(run.out.find("\nresult 0\ncrc 0x0000\nextendedAddress 0x00000000\n"), std::string::npos)
        << run.out;
}

TEST(FwunpackHexToBin, ProbeReportsTheExtendedAddressAndWritesNothing) {
    const ToolRun run = RunFwunpack({"hex2bin", SamplePath("sample.hex"), "--probe", "--json"});
    EXPECT_EQ(run.status, 0) << run.err;
    auto json = JsonOutput(run);
    EXPECT_EQ(json["result"], "0");
    EXPECT_EQ(json["crc"], "0");
    EXPECT_EQ(json["extendedAddress"], "134217728");
}

// --json moves the converter's text into the object, byte for byte, and
// changes nothing else: the plain output is those messages, then the
// summary on a line of its own.
TEST(FwunpackHexToBin, JsonHoldsTheMessagesThatArePrintedWithoutIt) {
    const TempDir dir;
    const std::u16string source = dir.File(u"\u00e9one \"q\".hex");
    WriteFile(source, Bytes(":01000000AA55\n:020000040800F2\n:013FFF00BB06\n:00000001FF\n"));
    const std::u16string over = dir.File(u"over.hex");
    WriteFile(over, Bytes(":01400000BB04\n:00000001FF\n"));
    // Each command runs twice: --force lets the second replace the first's output.
    const std::vector<std::vector<std::string>> commands = {
        {"hex2bin", Utf8(source), Utf8(dir.File(u"one.bin")), "--type", "1", "--force"},
        {"hex2bin", Utf8(source), Utf8(dir.File(u"zero.bin")), "--force"},
        {"hex2bin", SamplePath("sample.hex"), "--probe"},
        {"hex2bin", Utf8(over), Utf8(dir.File(u"over.bin")), "--type", "1", "--force"},
        {"hex2bin", Utf8(dir.File(u"missing.bin")), "--type", "3"},
    };
    for (std::vector<std::string> args : commands) {
        const ToolRun plain = RunFwunpack(args);
        args.push_back("--json");
        const ToolRun json = RunFwunpack(args);
        EXPECT_EQ(json.status, plain.status) << args[1];
        EXPECT_EQ(json.err, plain.err);
        auto members = JsonOutput(json);
        // The summary's fields and the file names (and "error" on failure).
        ASSERT_EQ(members.size(), json.status == 0 ? 6u : 7u) << json.out;
        EXPECT_EQ(members["file"], args[1]);
        EXPECT_FALSE(members["messages"].empty());
        char summary[128];
        std::snprintf(summary, sizeof summary, "\nresult %s\ncrc 0x%04x\nextendedAddress 0x%08x\n",
                      members["result"].c_str(), std::stoi(members["crc"]),
                      static_cast<unsigned>(std::stoul(members["extendedAddress"])));
        EXPECT_EQ(plain.out, members["messages"] + summary);
    }
}

TEST(FwunpackHexToBin, FailuresExitWith1AndNameTheFile) {
    const TempDir dir;
    const std::u16string over = dir.File(u"over.hex");
    WriteFile(over, Bytes(":01400000BB04\n:00000001FF\n"));
    const struct {
        std::vector<std::string> args;
        std::string result;
        std::string message;
    } cases[] = {
        {{"hex2bin", Utf8(over), Utf8(dir.File(u"over.bin")), "--type", "1", "--json"},
         "{\"result\": 3,", "over.hex: a data record lies beyond"},
        {{"hex2bin", Utf8(dir.File(u"missing.bin")), "--type", "3", "--json"},
         "{\"result\": 1,", "missing.bin: cannot open"},
        {{"hex2bin", SamplePath("sample.hex"), "--type", "6", "--size", "65535", "--json"},
         "{\"result\": 2,", "sample.hex: holds fewer bytes"},
        // Longer than any image: refused before anything is allocated.
        {{"hex2bin", Utf8(dir.File(u"huge.bin")), "--type", "3", "--json"},
         "{\"result\": -1,", "huge.bin: cannot be read whole"},
    };
    WriteFile(dir.File(u"huge.bin"), {});
    std::filesystem::resize_file(FromUtf16(dir.File(u"huge.bin")), 3'000'000'000ull);  // sparse
    for (const auto& c : cases) {
        const ToolRun run = RunFwunpack(c.args);
        EXPECT_EQ(run.status, 1) << c.message;
        EXPECT_EQ(run.out.rfind(c.result, 0), 0u) << run.out;
        EXPECT_TRUE(ParseJsonObject(run.out).has_value()) << run.out;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    EXPECT_FALSE(Exists(dir.File(u"over.bin")));
}

#if !defined(_WIN32)
// Sources from a pipe, which can be read only once: a BIN source read whole
// is refused by its name (its length cannot be told), OUTPUT not made and
// no success shown. Every HEX type converts from a pipe as from a file,
// including those whose image size follows the text, which is counted
// before its records are placed: the records must not be lost to a second
// read that a pipe cannot give (an image of fill bytes alone).
TEST(FwunpackHexToBin, SourcesFromAPipe) {
    const TempDir dir;
    const std::string fifo = Utf8(dir.File(u"pipe"));
    const std::string output = Utf8(dir.File(u"out.bin"));
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    signal(SIGPIPE, SIG_IGN);  // the reader may be gone before the writer writes
    // Longer than the first buffer a source of unknown length gets.
    std::string hex;
    for (int i = 0; i < 8000; ++i)
        hex += IntelHexRecord(0, static_cast<uint16_t>(i % 4 * 16), std::vector<uint8_t>(16, 0x5A));
    hex += IntelHexRecord(0, 0, {1, 2, 3, 4}) + IntelHexRecord(1, 0, {});
    ASSERT_GT(hex.size(), 2u * 64 * 1024);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;  // for a failure
    } const cases[] = {
        {{"hex2bin", fifo, "--type", "3"}, 1, "pipe: cannot be read whole"},
        {{"hex2bin", fifo, output, "--type", "0"}, 0, ""},
        {{"hex2bin", fifo, output, "--type", "2"}, 0, ""},
        {{"hex2bin", fifo, output, "--type", "1"}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[3] + " " + c.args.back());
        std::filesystem::remove(FromUtf16(dir.File(u"out.bin")));
        std::thread writer([&] {
            const int fd = open(fifo.c_str(), O_WRONLY);
            if (fd >= 0) {
                (void)!write(fd, hex.data(), hex.size());
                close(fd);
            }
        });
        const ToolRun run = RunFwunpack(c.args);
        // Should the tool never open it, the writer is let go.
        close(open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
        writer.join();
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.status == 0) {
            const auto written = ReadFile(dir.File(u"out.bin"));
            ASSERT_TRUE(written.has_value());
            ASSERT_GE(written->size(), 4u);
            EXPECT_EQ(std::vector<uint8_t>(written->begin(), written->begin() + 4),
                      (std::vector<uint8_t>{1, 2, 3, 4}));
            continue;
        }
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("result 0"), std::string::npos) << run.out;
        EXPECT_FALSE(Exists(dir.File(u"out.bin")));
    }
}
#endif

// A name in crc's messages: as it stands, or in single quotes when it holds
// a blank or a backslash (the names of these tests hold nothing else that
// a shell reads specially).
std::string QuotedName(const std::string& name) {
    return name.find_first_of(" \\") == std::string::npos ? name : "'" + name + "'";
}

TEST(FwunpackCrc, PrintsTheCheckValueLikeSha256sum) {
    const TempDir dir;
    const std::u16string digits = dir.File(u"digits \u00e9.txt");
    WriteFile(digits, Bytes("123456789"));
    const ToolRun run = RunFwunpack({"crc", Utf8(digits), "-"}, std::string("123456789"));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, ListLine("29b1", Utf8(digits)) + "29b1  -\n");

    const ToolRun continued = RunFwunpack({"crc", "--start", "0x5349", "-"}, std::string("56789"));
    EXPECT_EQ(continued.out, "29b1  -\n");
    const ToolRun fromZero = RunFwunpack({"crc", "--start=0", Utf8(digits)});
    EXPECT_EQ(fromZero.out, ListLine("31c3", Utf8(digits)));
}

TEST(FwunpackCrc, CoversFilesBeyond16BitLengthsAndReportsMissingOnes) {
    const TempDir dir;
    // Binary bytes, CR LF and 0x1A included: nothing may be folded on the way.
    const std::vector<uint8_t> bytes = RandomBytes(200000, 17);
    WriteFile(dir.File(u"big.bin"), bytes);
    const std::string stdinBytes(bytes.begin(), bytes.end());
    const ToolRun run = RunFwunpack(
        {"crc", Utf8(dir.File(u"big.bin")), Utf8(dir.File(u"missing")), "-"}, stdinBytes);
    EXPECT_EQ(run.status, 1);
    char expected[8];
    std::snprintf(expected, sizeof expected, "%04x", BitwiseCrc16(bytes.data(), bytes.size()));
    EXPECT_EQ(run.out, ListLine(expected, Utf8(dir.File(u"big.bin"))) + expected + "  -\n");
    // Quoted as sha256sum quotes names, which Windows paths need for their backslashes.
    EXPECT_NE(run.err.find(QuotedName(Utf8(dir.File(u"missing"))) + ": No such file or directory"),
              std::string::npos)
        << run.err;
}

#ifndef _WIN32
// What a shell command printed on standard output.
std::string ShellOutput(const std::string& command) {
    std::string out;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

std::string ShellQuoted(const std::string& word) {
    std::string quoted = "'";
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Each line with its digest cut out, the escape mark kept: what the two
// programs must print alike for the same names.
std::string WithoutDigests(const std::string& out, std::size_t digits) {
    std::string rest;
    for (const std::string& line : Lines(out)) {
        const std::size_t mark = line.rfind('\\', 0) == 0 ? 1 : 0;
        rest += line.substr(0, mark) + line.substr(std::min(line.size(), mark + digits)) + "\n";
    }
    return rest;
}

TEST(FwunpackCrc, EscapesNamesExactlyAsSha256sumDoes) {
    if (ShellOutput("command -v sha256sum").empty())
        GTEST_SKIP() << "no sha256sum to compare with";
    const TempDir dir;
    const char* names[] = {
        "plain.bin",   "back\\slash", "line\nfeed",      "carriage\rreturn", "all\\\n\r",
        "trailing\\",  "\\leading",   "tab\tand space",  "quote'and\"",      "caf\xc3\xa9\n",
        "*star",       "#hash",       " leading blank",  "two\n\nfeeds",     "\\n literal",
    };
    std::vector<std::string> paths;
    std::string quoted;
    for (const char* name : names) {
        const std::u16string path = dir.File(operations::BytesToUtf16(name));
        WriteFile(path, Bytes(name));
        paths.push_back(Utf8(path));
        quoted.append(" ").append(ShellQuoted(paths.back()));
    }
    std::vector<std::string> args = {"crc"};
    args.insert(args.end(), paths.begin(), paths.end());
    const ToolRun crc = RunFwunpack(args);
    ASSERT_EQ(crc.status, 0) << crc.err;
    const std::string sums = ShellOutput("sha256sum" + quoted);
    EXPECT_EQ(WithoutDigests(crc.out, 4), WithoutDigests(sums, 64));

    // Read back, each listed name reaches its own file, and the report
    // names them as sha256sum -c does.
    const std::u16string crcList = dir.File(u"crc.list");
    const std::u16string shaList = dir.File(u"sha.list");
    WriteFile(crcList, Bytes(crc.out));
    WriteFile(shaList, Bytes(sums));
    const ToolRun check = RunFwunpack({"crc", "--check", Utf8(crcList)});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(check.err, "");
    EXPECT_EQ(check.out, ShellOutput("sha256sum -c " + ShellQuoted(Utf8(shaList))));
}
#endif

TEST(FwunpackCrc, CheckReportsEachFileAndCountsTheFailures) {
    const TempDir dir;
    const std::u16string good = dir.File(u"good \u00e9.bin");
    const std::u16string changed = dir.File(u"changed.bin");
    const std::u16string missing = dir.File(u"missing.bin");
    for (const auto& path : {good, changed, missing})
        WriteFile(path, Bytes("123456789"));
    const ToolRun listed = RunFwunpack({"crc", Utf8(good), Utf8(changed), Utf8(missing)});
    ASSERT_EQ(listed.status, 0) << listed.err;
    const std::u16string list = dir.File(u"list");
    WriteFile(list, Bytes(listed.out));

    const ToolRun allGood = RunFwunpack({"crc", "--check", Utf8(list)});
    EXPECT_EQ(allGood.status, 0) << allGood.err;
    EXPECT_EQ(allGood.err, "");
    // The names as they are: none holds a line feed.
    const std::string goodLine = Utf8(good) + ": OK\n";
    EXPECT_EQ(allGood.out, goodLine + Utf8(changed) + ": OK\n" + Utf8(missing) + ": OK\n");

    WriteFile(changed, Bytes("123456780"));
    ASSERT_TRUE(std::filesystem::remove(FromUtf16(missing)));
    // A comment, an empty line, a CR LF line end, upper-case digits, the
    // binary mark and one line of another form.
    WriteFile(list, Bytes(listed.out + "# comment\n\n29B1 *" + Utf8(good) + "\r\nnot a list line\n"));
    const ToolRun failed = RunFwunpack({"crc", "-c", Utf8(list)});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, goodLine + Utf8(changed) + ": FAILED\n" + Utf8(missing) +
                              ": FAILED open or read\n" + goodLine);
    const std::vector<std::string> errors = Lines(failed.err);
    ASSERT_EQ(errors.size(), 4u) << failed.err;
    EXPECT_EQ(errors[0], "fwunpack: crc: " + QuotedName(Utf8(missing)) + ": No such file or directory");
    EXPECT_EQ(errors[1], "fwunpack: crc: WARNING: 1 line is improperly formatted");
    EXPECT_EQ(errors[2], "fwunpack: crc: WARNING: 1 listed file could not be read");
    EXPECT_EQ(errors[3], "fwunpack: crc: WARNING: 1 computed checksum did NOT match");

    // The list from standard input; the counts in the plural.
    const ToolRun twice = RunFwunpack({"crc", "--check", "-"}, listed.out + listed.out);
    EXPECT_EQ(twice.status, 1);
    EXPECT_NE(twice.err.find("WARNING: 2 listed files could not be read\n"), std::string::npos);
    EXPECT_NE(twice.err.find("WARNING: 2 computed checksums did NOT match\n"), std::string::npos);

    WriteFile(list, Bytes("29b1 one space only\nnot a list line\n\\29b1  bad\\escape\n"));
    const ToolRun nothing = RunFwunpack({"crc", "--check", Utf8(list), Utf8(dir.File(u"no list"))});
    EXPECT_EQ(nothing.status, 1);
    EXPECT_EQ(nothing.out, "");
    EXPECT_NE(nothing.err.find(QuotedName(Utf8(list)) + ": no properly formatted checksum lines found\n"),
              std::string::npos);
    EXPECT_NE(nothing.err.find(QuotedName(Utf8(dir.File(u"no list"))) + ": No such file or directory"),
              std::string::npos)
        << nothing.err;
}

// A list whose only fault is one checksum that does not match fails; blanks
// before a line are allowed (as sha256sum allows them), a line that ends
// before its name is not a list line.
TEST(FwunpackCrc, CheckFailsOnAMismatchAloneAndReadsIndentedLines) {
    const TempDir dir;
    const std::u16string file = dir.File(u"data.bin");
    WriteFile(file, Bytes("123456789"));
    const std::u16string list = dir.File(u"list");
    WriteFile(list, Bytes(" \t29b1  " + Utf8(file) + "\n29b1  \n"));
    const ToolRun good = RunFwunpack({"crc", "--check", Utf8(list)});
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_EQ(good.out, Utf8(file) + ": OK\n");
    EXPECT_EQ(good.err, "fwunpack: crc: WARNING: 1 line is improperly formatted\n");

    WriteFile(list, Bytes("29b0  " + Utf8(file) + "\n"));
    const ToolRun mismatch = RunFwunpack({"crc", "--check", Utf8(list)});
    EXPECT_EQ(mismatch.status, 1);
    EXPECT_EQ(mismatch.out, Utf8(file) + ": FAILED\n");
    EXPECT_EQ(mismatch.err, "fwunpack: crc: WARNING: 1 computed checksum did NOT match\n");
}

#ifndef _WIN32
// A file that opens but cannot be read is a failure, not the CRC of the
// bytes before the error.
TEST(FwunpackCrc, AReadErrorIsReported) {
    const ToolRun run = RunFwunpack({"crc", "/proc/self/mem"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "fwunpack: crc: /proc/self/mem: " + rvo::platform::ErrorText(EIO) + "\n");
}
#endif

TEST(FwunpackUsage, ErrorsNameTheWordTheyReject) {
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"bogus"}, "fwunpack: unknown command 'bogus'\n"},
        {{"--bogus"}, "fwunpack: unknown option '--bogus' before the command\n"},
        {{"--version", "extra"}, "fwunpack: extra operand 'extra'\n"},
        {{"info", "--bogus", "x"}, "fwunpack: info: unknown option '--bogus'\n"},
        {{"crc", "-z", "x"}, "fwunpack: crc: unknown option '-z'\n"},
        {{"crc", "--check=yes", "x"}, "fwunpack: crc: --check takes no value\n"},
        {{"decode", "x.pkg", "y.pkg", "-o", "z"}, "fwunpack: decode: extra operand 'y.pkg'"},
        {{"hex2bin", "x.hex", "y.bin", "z.bin"}, "fwunpack: hex2bin: extra operand 'z.bin'\n"},
        {{"decode", "x.pkg", "-o"}, "fwunpack: decode: --output needs a value\n"},
        {{"repack", "d", "-o", "x.pkg", "-\x01"}, "fwunpack: repack: unknown option '-\x01'\n"},
    };
    for (const auto& c : cases) {
        const ToolRun run = RunFwunpack(c.args);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_EQ(run.err.rfind(c.message, 0), 0u) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST(FwunpackUsage, CountsOfOneAreSingular) {
    const TempDir dir;
    const std::u16string image = dir.File(u"one.pkg");
    ImageRecipe recipe = SampleRecipe(1, 7, false);
    recipe.table.fill(0);  // every encoded value decodes to 0
    WriteFile(image, PackImage(recipe));
    WriteFile(dir.File(u"one.bin"), Bytes("x"));
    const std::u16string output = dir.File(u"out.bin");

    const ToolRun info = RunFwunpack({"info", Utf8(image), Utf8(dir.File(u"one.bin"))});
    EXPECT_NE(info.out.find("\n  payloadLength     1 byte\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("256 encoded values give 1 decoded value\n"), std::string::npos);
    EXPECT_NE(info.err.find("give 1 decoded value, so"), std::string::npos) << info.err;
    EXPECT_NE(info.err.find("one.bin: not a packed image: 1 byte, shorter"), std::string::npos);
    const ToolRun decode = RunFwunpack({"decode", Utf8(image), "-o", Utf8(output)});
    EXPECT_EQ(decode.out, "wrote 1 byte to " + Utf8(output) + " (no patch region)\n") << decode.err;
}

TEST(FwunpackUsage, MistakesExitWith2AndPointToTheHelp) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"bogus"},
        {"--version", "extra"},
        {"--bogus"},
        {"info"},
        {"info", "--bogus", "x"},
        {"decode", "x.pkg"},
        {"decode", "x.pkg", "y.pkg", "-o", "z"},
        {"decode", "x.pkg", "-o"},
        {"decode", "x.pkg", "--raw=yes", "-o", "z"},
        {"decode", "x.pkg", "-o", "a", "-o", "b"},
        {"hex2bin", "x.hex", "--type", "1"},
        {"hex2bin", "x.hex", "--type", "one", "y.bin"},
        {"hex2bin", "x.bin", "--type", "6"},
        {"hex2bin", "x.bin", "y.bin", "--type", "3"},
        {"hex2bin", "x.hex", "--probe", "y.bin"},
        {"hex2bin", "x.hex", "y.bin", "--tail", "123"},
        {"hex2bin", "x.hex", "y.bin", "--size", "10"},
        {"crc", "--quiet", "x"},
        {"crc", "--start", "0x10000", "x"},
        {"crc", "--start", "-1", "x"},
        {"crc", "--start", "", "x"},
        {"hex2bin", "--bogus"},
        {"hex2bin", "x.hex", "y.bin", "--type", "0x80000000"},
        {"hex2bin", "x.hex", "y.bin", "--type", "-0x80000001"},
        {"hex2bin", "x.hex", "y.bin", "--type", "0x100000000"},
        {"hex2bin", "x.hex", "y.bin", "--tail", ""},
        {"hex2bin", "x.hex", "y.bin", "--tail", std::string(2 * 257, 'a')},
        {"repack", "dir"},
        {"unpack", "x.pkg", "-o", "dir", "-j", "2"},
    };
    for (const auto& args : cases) {
        const ToolRun run = RunFwunpack(args);
        const std::string line = args.empty() ? "(none)" : args[0] + (args.size() > 1 ? " " + args[1] : "");
        EXPECT_EQ(run.status, 2) << line;
        // The hint names the command whose help tells what went wrong.
        const bool command = !args.empty() && args[0] != "bogus" && args[0][0] != '-';
        EXPECT_NE(run.err.find(command ? "Try 'fwunpack " + args[0] + " --help'.\n" : "Try 'fwunpack --help'.\n"),
                  std::string::npos) << line << ": " << run.err;
        EXPECT_EQ(run.out, "") << line;
    }
}

// The edges of each range are inside it, a negative number is a value and
// not an option, and after -- every word is an operand.
TEST(FwunpackUsage, TheEdgesOfEachRangeAreAccepted) {
    const TempDir dir;
    const std::u16string hex = dir.File(u"source.hex");
    WriteFile(hex, Bytes(":0400000001020304F2\n:00000001FF\n"));
    const auto converted = [&](const std::string& type) {
        const std::u16string out = dir.File(u"out.bin");
        std::filesystem::remove(FromUtf16(out));
        const ToolRun run = RunFwunpack({"hex2bin", Utf8(hex), Utf8(out), "--type", type, "--tail", std::string(512, 'f')});
        EXPECT_EQ(run.status, 0) << type << ": " << run.err;
        return std::make_pair(run.out, ReadFile(out));
    };
    // Every type but the listed ones converts as type 0 does; a sign that
    // was dropped would make -1 the fixed-size type 1.
    const auto typeZero = converted("0");
    for (const char* type : {"-1", "-0x80000000", "0x7fffffff", "2147483647"})
        EXPECT_EQ(converted(type), typeZero) << type;
    EXPECT_NE(converted("1"), typeZero);

    const std::u16string file = dir.File(u"data.bin");
    WriteFile(file, Bytes("123456789"));
    const ToolRun fromDefault = RunFwunpack({"crc", Utf8(file)});
    const ToolRun fromTop = RunFwunpack({"crc", "--start", "0xffff", Utf8(file)});
    EXPECT_EQ(fromTop.status, 0) << fromTop.err;
    EXPECT_EQ(fromTop.out, fromDefault.out);
    EXPECT_NE(fromTop.out.find("29b1  "), std::string::npos) << fromTop.out;

    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    WriteFile(dir.File(u"--help"), Bytes("123456789"));
    WriteFile(dir.File(u"-x"), Bytes("123456789"));
    const ToolRun operands = RunFwunpack({"crc", "--", "--help", "-x"});
    std::filesystem::current_path(saved);
    EXPECT_EQ(operands.status, 0) << operands.err;
    EXPECT_EQ(operands.out, "29b1  --help\n29b1  -x\n");
}

// fwunpack help CMD and fwunpack --help CMD give what fwunpack CMD --help
// gives, for every command the top help lists.
TEST(FwunpackUsage, HelpOfACommandThreeWays) {
    const ToolRun top = RunFwunpack({"help"});
    EXPECT_EQ(top.status, 0);
    EXPECT_EQ(top.out, RunFwunpack({"--help"}).out);
    for (const char* command : {"info", "decode", "hex2bin", "crc", "unpack", "repack", "pack"}) {
        const ToolRun own = RunFwunpack({command, "--help"});
        ASSERT_EQ(own.out.rfind(std::string("Usage: fwunpack ") + command, 0), 0u) << own.out;
        EXPECT_NE(top.out.find(std::string("\n  ") + command + " "), std::string::npos) << command;
        for (const char* form : {"help", "--help", "-h"}) {
            const ToolRun run = RunFwunpack({form, command});
            EXPECT_EQ(run.status, 0) << form << " " << command;
            EXPECT_EQ(run.out, own.out) << form << " " << command;
        }
    }
    const struct {
        std::vector<std::string> args;
        const char* message;
    } refusals[] = {
        {{"help", "bogus"}, "fwunpack: unknown command 'bogus'\n"},
        {{"--help", "crc", "extra"}, "fwunpack: extra operand 'extra'\n"},
    };
    for (const auto& r : refusals) {
        const ToolRun run = RunFwunpack(r.args);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err.rfind(r.message, 0), 0u) << run.err;
        EXPECT_EQ(run.out, "");
    }
}

TEST(FwunpackUsage, HelpAndVersion) {
    const ToolRun version = RunFwunpack({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("fwunpack ", 0), 0u);
    for (const char* command : {"info", "decode", "hex2bin", "crc"}) {
        // Help wins over any other mistake on the line.
        const ToolRun help = RunFwunpack({command, "--bogus", "--help"});
        EXPECT_EQ(help.status, 0) << command;
        EXPECT_EQ(help.out.rfind(std::string("Usage: fwunpack ") + command, 0), 0u) << help.out;
    }
}

#ifndef _WIN32
// A Linux file name is bytes and need not be UTF-8: such an image is shown,
// decoded and checked all the same, and messages name it by its bytes.
TEST(FwunpackNames, AnImageWhoseNameIsNotUtf8IsDecoded) {
    const TempDir dir;
    const std::string directory = dir.Path().string() + "/";
    const std::string input = directory + "caf\xe9 \xff.pkg";
    const std::string output = directory + "\xe9\xe9.bin";
    const std::vector<uint8_t> image = PackImage(SampleRecipe(3000, 5, true));
    {
        std::FILE* stream = std::fopen(input.c_str(), "wb");
        ASSERT_NE(stream, nullptr);
        std::fwrite(image.data(), 1, image.size(), stream);
        std::fclose(stream);
    }
    const ToolRun decoded = RunFwunpack({"decode", input, "-o", output});
    EXPECT_EQ(decoded.status, 0) << decoded.err;
    EXPECT_NE(decoded.out.find("wrote 3000 bytes to " + output + " "), std::string::npos) << decoded.out;
    EXPECT_TRUE(std::filesystem::exists(output));
    EXPECT_EQ(std::filesystem::file_size(output), 3000u);

    const ToolRun crc = RunFwunpack({"crc", output});
    EXPECT_EQ(crc.status, 0) << crc.err;
    EXPECT_NE(crc.out.find("  " + output + "\n"), std::string::npos) << crc.out;
    // JSON strings carry the bytes as Python's surrogateescape reads them.
    const ToolRun info = RunFwunpack({"info", "--json", input});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("caf\\udce9 \\udcff.pkg\""), std::string::npos) << info.out;

    const ToolRun refused = RunFwunpack({"decode", input, "-o", output});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find(output + ": already exists"), std::string::npos) << refused.err;
    // The bytes of a character, written as bytes, name that character's file.
    const ToolRun utf8 = RunFwunpack({"crc", directory + "caf\xc3\xa9 \xff.pkg"});
    EXPECT_EQ(utf8.status, 1);
}
#endif

}  // namespace
}  // namespace rvo::test
