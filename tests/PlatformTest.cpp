#include <gtest/gtest.h>

#include <cerrno>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "platform/ReplaceFile.h"
#include "platform/Utf16.h"
#include "platform/WriteFully.h"
#include "tests/support/StdoutCapture.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UnixFiles.h"

#if !defined(_WIN32)
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "tests/support/Isolation.h"
#endif

namespace rvo::platform {
namespace {

using test::TempDir;
using test::WriteFile;

std::string ToUtf8(const std::u16string& text, LoneSurrogates lone = LoneSurrogates::kRefuse) {
    char out[64];
    const std::ptrdiff_t length = Utf16ToUtf8(text.data(), text.size(), out, sizeof out, lone);
    return length < 0 ? "<invalid>" : std::string(out, static_cast<std::size_t>(length));
}

// Each side of every boundary where the UTF-8 form grows, and the ends of
// the surrogate pairs: UTF-16 to UTF-8 and, as file-name bytes, back.
TEST(Utf16ToUtf8, EveryEncodingBoundaryBothWays) {
    const struct {
        std::u16string utf16;
        std::string utf8;
    } cases[] = {
        {u"\u0001", "\x01"},
        {u"\u007F", "\x7F"},
        {u"\u0080", "\xC2\x80"},
        {u"\u07FF", "\xDF\xBF"},
        {u"\u0800", "\xE0\xA0\x80"},
        {u"\uD7FF", "\xED\x9F\xBF"},
        {u"\uE000", "\xEE\x80\x80"},
        {u"\uFFFF", "\xEF\xBF\xBF"},
        {u"\U00010000", "\xF0\x90\x80\x80"},
        {u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
        {u"a/\u56FA\u4EF6\U0001F4E6", "a/\xE5\x9B\xBA\xE4\xBB\xB6\xF0\x9F\x93\xA6"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToUtf8(c.utf16), c.utf8);
        char16_t back[16];
        const std::ptrdiff_t units = BytesToUtf16(c.utf8.data(), c.utf8.size(), back, 16);
        EXPECT_EQ(std::u16string(back, units < 0 ? 0 : static_cast<std::size_t>(units)), c.utf16)
            << testing::PrintToString(c.utf8);
        char bytes[16];
        EXPECT_EQ(Utf16ToBytes(c.utf16.data(), c.utf16.size(), bytes, sizeof bytes),
                  static_cast<std::ptrdiff_t>(c.utf8.size()));
    }
}

TEST(Utf16ToUtf8, LoneSurrogatesFailStrictAndShowAsBytesOrReplacementOtherwise) {
    for (std::u16string text : {u"a\xD800", u"\xDC00z", u"\xD800\xD800", u"\xDCFF"})
        EXPECT_EQ(ToUtf8(text), "<invalid>");
    EXPECT_EQ(ToUtf8(u"a\xD800", LoneSurrogates::kEscapedBytes), "a\xEF\xBF\xBD");
    EXPECT_EQ(ToUtf8(u"\xDC7F\xDC80\xDCFF\xDD00", LoneSurrogates::kEscapedBytes),
              "\xEF\xBF\xBD\x80\xFF\xEF\xBF\xBD");
}

TEST(Utf16ToUtf8, RefusesWhatDoesNotFit) {
    char out[4];
    EXPECT_EQ(Utf16ToUtf8(u"\u56FA\u4EF6", 2, out, sizeof out, LoneSurrogates::kRefuse), -1);
    EXPECT_EQ(Utf16ToUtf8(u"abc", 3, out, sizeof out, LoneSurrogates::kRefuse), 3);
    EXPECT_EQ(Utf16ToUtf8(u"abc\xDCFF", 4, out, sizeof out, LoneSurrogates::kEscapedBytes), -1);
    EXPECT_EQ(Utf16ToBytes(u"abc\xDCFF", 4, out, sizeof out), -1);
    char16_t units[3];
    EXPECT_EQ(BytesToUtf16("ab\xFF", 3, units, 3), -1);
    EXPECT_EQ(BytesToUtf16("abc", 3, units, 3), -1);
    EXPECT_EQ(BytesToUtf16("a\xF0\x9F\x98\x80", 5, units, 3), -1);  // half a pair fits
    EXPECT_EQ(BytesToUtf16("ab", 2, units, 3), 2);
    // Exactly full: the terminator takes the last byte, and a failure
    // leaves what fitted terminated.
    for (const std::u16string text : {u"abcd", u"abc\u00E4"}) {
        std::fill(std::begin(out), std::end(out), 'z');
        EXPECT_EQ(Utf16ToUtf8(text.data(), 4, out, sizeof out, LoneSurrogates::kRefuse), -1);
        EXPECT_EQ(std::string(out, strnlen(out, sizeof out)), "abc");
    }
}

// Only the given length is read, whatever follows it.
TEST(Utf16ToUtf8, ReadsNoFurtherThanTheGivenLength) {
    char out[16];
    EXPECT_EQ(Utf16ToUtf8(u"\U0001F600", 1, out, sizeof out, LoneSurrogates::kRefuse), -1);
    EXPECT_EQ(Utf16ToUtf8(u"\U0001F600", 1, out, sizeof out, LoneSurrogates::kEscapedBytes), 3);
    EXPECT_EQ(std::string(out), "\xEF\xBF\xBD");
    EXPECT_EQ(Utf16ToBytes(u"\U0001F600", 1, out, sizeof out), -1);
    EXPECT_EQ(Utf16ToBytes(u"\xDCC3\xDCA4", 1, out, sizeof out), 1);  // a stray byte, not U+00E4
    char16_t units[8];
    EXPECT_EQ(BytesToUtf16("\xC3\xA4", 1, units, 8), 1);
    EXPECT_EQ(units[0], u'\xDCC3');
    EXPECT_EQ(BytesToUtf16("\xF0\x9F\x98\x80", 3, units, 8), 3);
    EXPECT_EQ(std::u16string(units), u"\xDCF0\xDC9F\xDC98");
}

std::u16string NameOf(const std::string& bytes) {
    char16_t units[600];
    const std::ptrdiff_t length = BytesToUtf16(bytes.data(), bytes.size(), units, 600);
    return length < 0 ? u"<too long>" : std::u16string(units, static_cast<std::size_t>(length));
}

std::string BytesOf(const std::u16string& name) {
    char bytes[1200];
    const std::ptrdiff_t length = Utf16ToBytes(name.data(), name.size(), bytes, sizeof bytes);
    return length < 0 ? "<refused>" : std::string(bytes, static_cast<std::size_t>(length));
}

// File names are bytes: every byte string has a UTF-16 form that gives it
// back, and what is not UTF-8 travels as U+DC80..U+DCFF.
TEST(FileNameBytes, AnyBytesRoundTripAndStrayBytesAreEscaped) {
    const struct {
        std::string bytes;
        std::u16string name;
    } cases[] = {
        {"caf\xE9", u"caf\xDCE9"},                         // Latin-1
        {"\x80", u"\xDC80"},
        {"\xFF\xFE", u"\xDCFF\xDCFE"},
        {"\xC0\xAF", u"\xDCC0\xDCAF"},                     // overlong '/'
        {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},           // a surrogate code point
        {"\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"}, // above U+10FFFF
        {"\xE2\x82", u"\xDCE2\xDC82"},                     // cut off
        {"\xE2\x82" "a\xC3\xA4", u"\xDCE2\xDC82" u"a\u00E4"},
        {"\xED\xBF\xBF", u"\xDCED\xDCBF\xDCBF"},           // U+DFFF, the last surrogate
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NameOf(c.bytes), c.name) << testing::PrintToString(c.bytes);
        EXPECT_EQ(BytesOf(c.name), c.bytes) << testing::PrintToString(c.bytes);
    }
    // Every single byte, and pseudo-random strings of every byte value.
    std::string all;
    for (int byte = 1; byte < 256; ++byte) {
        const std::string one(1, static_cast<char>(byte));
        EXPECT_EQ(BytesOf(NameOf(one)), one) << byte;
        all += one;
    }
    uint32_t state = 12345;
    for (int round = 0; round < 2000; ++round) {
        std::string bytes;
        for (int i = 0; i < 12; ++i) {
            state = state * 1103515245u + 12345u;
            bytes.push_back(all[(state >> 16) % all.size()]);
        }
        ASSERT_EQ(BytesOf(NameOf(bytes)), bytes) << testing::PrintToString(bytes);
    }
}

// Only a text BytesToUtf16 can have made names a file, so two texts never
// name one: a lone surrogate that carries no byte, and escaped bytes that
// would read back as a character (which has its own form), are refused.
TEST(FileNameBytes, TextsThatNameAnotherFileOrNoFileAreRefused) {
    for (std::u16string name : {
             u"a\xD800", u"\xDBFF", u"\xDC00", u"\xDC2F",  // would be NUL or '/'
             u"\xDC7F", u"\xDD00", u"\xDFFF", u"\xDC80\xD800",
             u"\xDCC3\xDCA4",               // the bytes of U+00E4
             u"x\xDCE2\xDC82\xDCAC",        // the bytes of U+20AC
             u"\xDCF0\xDC9F\xDC98\xDC80",   // the bytes of U+1F600
         })
        EXPECT_EQ(BytesOf(name), "<refused>") << testing::PrintToString(name);
    // An escaped lead byte next to a real character stays a stray byte.
    EXPECT_EQ(BytesOf(u"\xDCC3" u"a"), "\xC3" "a");
    EXPECT_EQ(BytesOf(u"\u00E4\xDCA4"), "\xC3\xA4\xA4");
}

#if !defined(_WIN32)
// Natively any file the system can name can be opened; the Windows build
// names files in UTF-16 and refuses every lone surrogate.
TEST(FileNameBytes, AFileWhoseNameIsNotUtf8CanBeOpened) {
    TempDir dir;
    const std::string native = dir.Path().string() + "/caf\xE9\xFF.bin";
    std::FILE* created = std::fopen(native.c_str(), "wb");
    ASSERT_NE(created, nullptr);
    std::fputc('x', created);
    std::fclose(created);
    const std::u16string name = dir.File(u"") + u"caf\xDCE9\xDCFF.bin";
    std::FILE* stream = OpenFile(name.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(std::fgetc(stream), 'x');
    std::fclose(stream);
    errno = 0;
    EXPECT_EQ(OpenFile(u"a\xD800", "rb"), nullptr);
    EXPECT_EQ(errno, EILSEQ);  // the reason a caller reports
    EXPECT_NE(GetAttributes(name.c_str()), kInvalidAttributes);
    EXPECT_EQ(GetAttributes((dir.File(u"") + u"caf\u00E9\xDCFF.bin").c_str()), kInvalidAttributes);
}
#else
TEST(FileNameBytes, LoneSurrogatesNameNoFileOnWindows) {
    TempDir dir;
    EXPECT_EQ(OpenFile((dir.File(u"") + u"caf\xDCE9.bin").c_str(), "wb"), nullptr);
    EXPECT_TRUE(dir.List().empty());
}
#endif

// The write loop of both consoles: short writes are continued, interrupts
// retried, and a stream that fails or takes nothing ends it with false.
TEST(WriteFully, ContinuesShortWritesAndStopsOnFailure) {
    const std::string text = "0123456789abcdef";
    const struct {
        std::vector<std::ptrdiff_t> script;  // what each call reports; past the end: all
        bool done;
        std::string arrived;
        std::size_t calls;
    } cases[] = {
        {{}, true, text, 1},
        {{3, 0, 0, 5, 1}, true, text, 6},  // 0: interrupted before taking any
        {{4, -1}, false, "0123", 2},
        {{4, -1, 4}, false, "0123", 2},    // no call after a failure
    };
    for (const auto& c : cases) {
        std::string arrived;
        std::size_t calls = 0;
        const bool done = WriteFully(text.data(), text.size(), [&](const char* bytes, std::size_t count) {
            const std::ptrdiff_t taken =
                calls < c.script.size() ? c.script[calls] : static_cast<std::ptrdiff_t>(count);
            ++calls;
            if (taken > 0)
                arrived.append(bytes, std::min(count, static_cast<std::size_t>(taken)));
            return taken;
        });
        EXPECT_EQ(done, c.done);
        EXPECT_EQ(arrived, c.arrived);
        EXPECT_EQ(calls, c.calls);
    }
}

// A program that owns its output takes the console text; without a sink it
// goes to standard output as UTF-8, names as their bytes.
TEST(PrintConsole, GoesToTheSinkWhenOneIsSetAndToStandardOutputOtherwise) {
    struct Kept {
        std::u16string text;
        static bool Take(void* context, const char16_t* text, std::size_t length) {
            static_cast<Kept*>(context)->text.append(text, length);
            return true;
        }
    } kept;
    const ConsoleSink sink = {Kept::Take, &kept};
    test::StdoutCapture capture;
    EXPECT_TRUE(PrintConsole(u"\u8BF7 a", 3));
    EXPECT_EQ(SetConsoleSink(&sink), nullptr);
    EXPECT_TRUE(PrintConsole(u"\u6587\xDCFF", 2));
    EXPECT_EQ(SetConsoleSink(nullptr), &sink);
    EXPECT_TRUE(PrintConsole(u"\xDCFF\n", 2));
    EXPECT_EQ(capture.Finish(), "\xE8\xAF\xB7 a\xFF\n");
    EXPECT_EQ(kept.text, u"\u6587\xDCFF");
}

// A standard output that takes nothing is reported, not spun on.
TEST(PrintConsole, ReportsAStandardOutputThatCannotBeWritten) {
    test::UnwritableStdout unwritable;
    ASSERT_TRUE(unwritable.Active());
    EXPECT_FALSE(PrintConsole(u"\u8BF7", 1));
}

// CR LF becomes LF, a lone CR stays (also before CR LF, before 0x1A and at
// the very end), 0x1A ends the text.
// A path that names no file (a lone surrogate) leads nowhere: the final
// path is empty, not whatever the buffer held, so no write goes there.
TEST(ResolveLinks, APathThatNamesNoFileLeadsNowhere) {
    std::u16string lone = u"x";
    lone.back() = u'\xD800';
    char16_t finalPath[platform::kStagingPathUnits];
    std::fill(std::begin(finalPath), std::end(finalPath), u'g');
    bool dangling = true;
    EXPECT_EQ(platform::ResolveLinks(lone.c_str(), finalPath, platform::kStagingPathUnits, &dangling),
              platform::PathKind::kNothing);
    EXPECT_EQ(finalPath[0], u'\0');
    EXPECT_FALSE(dangling);
}

// A link whose text is an absolute path leads to that path, through a
// relative link before it; the final path names the file, not the link.
TEST(ResolveLinks, FollowsAbsoluteAndRelativeLinkTexts) {
    const rvo::test::TempDir dir;
    const std::u16string file = dir.File(u"file.bin");
    rvo::test::WriteFile(file, {1, 2, 3});
    const std::u16string absolute = dir.File(u"absolute");
    const std::u16string relative = dir.File(u"relative");
    const std::string fileText = rvo::test::UnixPathOf(file);
    if (fileText.empty() || !rvo::test::MakeSymlink(fileText, absolute) ||
        !rvo::test::MakeSymlink("absolute", relative))
        GTEST_SKIP() << "no symbolic links on this build";
    char16_t finalPath[platform::kStagingPathUnits];
    bool dangling = true;
    EXPECT_EQ(platform::ResolveLinks(relative.c_str(), finalPath, platform::kStagingPathUnits, &dangling),
              platform::PathKind::kFile);
    EXPECT_FALSE(dangling);
    EXPECT_NE(std::u16string(finalPath), relative);
    EXPECT_TRUE(platform::SameFile(finalPath, file.c_str()));
    EXPECT_EQ(rvo::test::LinkText(relative), "absolute");
}

// A stream call that failed without the system's word (the Windows C
// runtime's short write) still gives a reason, never the code of success.
TEST(StreamErrorCode, GivesTheRuntimesReasonWhenTheSystemGaveNone) {
    platform::SetLastErrorCode(0);
    errno = ENOSPC;
    const uint32_t full = platform::StreamErrorCode();
    platform::SetLastErrorCode(0);
    errno = EINVAL;
    const uint32_t other = platform::StreamErrorCode();
    EXPECT_NE(full, 0u);
    EXPECT_NE(other, 0u);
    EXPECT_NE(full, other);
    EXPECT_NE(platform::ErrorText(full), platform::ErrorText(0));
    platform::SetLastErrorCode(platform::AccessDeniedCode());
    EXPECT_EQ(platform::StreamErrorCode(), platform::AccessDeniedCode());
}

TEST(TextMode, TurnsBytesIntoTheTextTheWindowsRuntimeReads) {
    const struct {
        std::string bytes;
        std::string text;
    } cases[] = {
        {":0\r\na\rb\r\r\n\x1Azz", ":0\na\rb\r\n"},
        {"", ""},
        {"\r", "\r"},
        {"line\r", "line\r"},
        {"\r\n\r\n", "\n\n"},
        {"\n\r", "\n\r"},
        {"a\r\x1A\r\n", "a\r"},
        {"\x1A\r\n", ""},
        {":1\x1A:2\r\n", ":1"},
        {"no returns at all", "no returns at all"},
    };
    for (const auto& c : cases) {
        std::string buffer = c.bytes;
        buffer.resize(ApplyTextMode(buffer.data(), buffer.size()));
        EXPECT_EQ(buffer, c.text) << testing::PrintToString(c.bytes);
#ifdef _WIN32
        // The C runtime's own text mode reads the same characters.
        TempDir dir;
        const std::u16string path = dir.File(u"text.hex");
        WriteFile(path, std::vector<uint8_t>(c.bytes.begin(), c.bytes.end()));
        std::FILE* stream = _wfopen(reinterpret_cast<const wchar_t*>(path.c_str()), L"r");
        ASSERT_NE(stream, nullptr);
        std::string runtime;
        for (int ch; (ch = std::fgetc(stream)) != EOF;)
            runtime.push_back(static_cast<char>(ch));
        std::fclose(stream);
        EXPECT_EQ(runtime, c.text) << testing::PrintToString(c.bytes);
#endif
    }
}

TEST(OpenFile, DirectoriesAndMissingFilesCannotBeOpened) {
    TempDir dir;
    errno = 0;
    EXPECT_EQ(OpenFile(dir.File(u"").c_str(), "rb"), nullptr);
#if !defined(_WIN32)
    EXPECT_EQ(errno, EISDIR);  // the reason a caller reports; the Windows runtime says EACCES
#endif
    EXPECT_EQ(OpenFile(dir.File(u"missing").c_str(), "rb"), nullptr);
}

TEST(Directories, MadeListedAndRemovedWhenEmpty) {
    TempDir dir;
    const std::u16string made = dir.File(u"made \u00e4");
    bool hasEntries = true;
    EXPECT_FALSE(platform::DirectoryHasEntries(made.c_str(), &hasEntries));
    ASSERT_TRUE(platform::MakeDirectory(made.c_str()));
    EXPECT_FALSE(platform::MakeDirectory(made.c_str()));
    EXPECT_NE(platform::GetAttributes(made.c_str()) & platform::kAttributeDirectory, 0u);
    ASSERT_TRUE(platform::DirectoryHasEntries(made.c_str(), &hasEntries));
    EXPECT_FALSE(hasEntries);

    test::WriteFile(made + u"/f", {1});
    ASSERT_TRUE(platform::DirectoryHasEntries(made.c_str(), &hasEntries));
    EXPECT_TRUE(hasEntries);
    EXPECT_FALSE(platform::RemoveEmptyDirectory(made.c_str()));
    ASSERT_TRUE(platform::RemoveFile((made + u"/f").c_str()));
    EXPECT_TRUE(platform::RemoveEmptyDirectory(made.c_str()));
    EXPECT_FALSE(test::Exists(made));

    EXPECT_FALSE(platform::MakeDirectory(dir.File(u"no parent/child").c_str()));
    test::WriteFile(dir.File(u"plain"), {1});
    EXPECT_FALSE(platform::DirectoryHasEntries(dir.File(u"plain").c_str(), &hasEntries));
}

TEST(Attributes, ReadOnlyAndHiddenRoundTrip) {
    TempDir dir;
    const std::u16string path = dir.File(u"f.bin");
    WriteFile(path, {1});
    const uint32_t fresh = GetAttributes(path.c_str());
    ASSERT_NE(fresh, kInvalidAttributes);
    EXPECT_EQ(fresh & (kAttributeReadOnly | kAttributeHidden | kAttributeDirectory), 0u);

    ASSERT_TRUE(SetAttributes(path.c_str(), fresh | kAttributeReadOnly));
    EXPECT_TRUE(GetAttributes(path.c_str()) & kAttributeReadOnly);
    ASSERT_TRUE(SetAttributes(path.c_str(), fresh));
    EXPECT_FALSE(GetAttributes(path.c_str()) & kAttributeReadOnly);

    if (!SetAttributes(path.c_str(), fresh | kAttributeHidden))
        GTEST_SKIP() << "this file system keeps no hidden attribute";
    EXPECT_EQ(GetAttributes(path.c_str()) & (kAttributeHidden | kAttributeReadOnly), kAttributeHidden);
    ASSERT_TRUE(SetAttributes(path.c_str(), fresh));
    EXPECT_FALSE(GetAttributes(path.c_str()) & kAttributeHidden);
    EXPECT_EQ(GetAttributes(dir.File(u"missing").c_str()), kInvalidAttributes);
    EXPECT_TRUE(GetAttributes(dir.File(u"").c_str()) & kAttributeDirectory);
}

#if !defined(_WIN32)
std::string DosAttribute(const std::string& path) {
    char value[64];
    const ssize_t length = getxattr(path.c_str(), "user.DOSATTRIB", value, sizeof value);
    return length < 0 ? "<none>" : std::string(value, static_cast<std::size_t>(length));
}

// Where Wine and Samba keep them: hidden in user.DOSATTRIB as "0x%x",
// read-only as the absence of every write bit.
TEST(Attributes, KeptWhereWineAndSambaKeepThem) {
    TempDir dir;
    const std::u16string path = dir.File(u"f.bin");
    const std::string native = dir.Path().string() + "/f.bin";
    WriteFile(path, {1});
    if (setxattr(native.c_str(), "user.DOSATTRIB", "0x20", 4, 0) != 0)
        GTEST_SKIP() << "this file system has no user extended attributes";

    ASSERT_TRUE(SetAttributes(path.c_str(), GetAttributes(path.c_str()) | kAttributeHidden));
    EXPECT_EQ(DosAttribute(native), "0x22");  // the archive bit found there is kept

    chmod(native.c_str(), 0664);
    ASSERT_TRUE(SetAttributes(path.c_str(), GetAttributes(path.c_str()) | kAttributeReadOnly));
    struct stat info;
    stat(native.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0444u);
    ASSERT_TRUE(SetAttributes(path.c_str(), GetAttributes(path.c_str()) & ~kAttributeReadOnly));
    stat(native.c_str(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0644u);  // the owner may write again

    setxattr(native.c_str(), "user.DOSATTRIB", "0x2", 3, 0);
    ASSERT_TRUE(SetAttributes(path.c_str(), GetAttributes(path.c_str()) & ~kAttributeHidden));
    EXPECT_EQ(DosAttribute(native), "<none>");
}

// Only "0x" and 1 to 8 hex digits (a NUL may end them, as Samba writes it)
// is a value; anything else hides nothing, and setting the attributes
// replaces it, or removes it, so no reader can take it as hidden either.
TEST(Attributes, AMalformedDosAttributeHidesNothingAndIsReplacedWhenSet) {
    TempDir dir;
    const std::u16string path = dir.File(u"f.bin");
    const std::string native = dir.Path().string() + "/f.bin";
    WriteFile(path, {1});
    if (setxattr(native.c_str(), "user.DOSATTRIB", "0x20", 4, 0) != 0)
        GTEST_SKIP() << "this file system has no user extended attributes";
    const struct {
        std::string value;
        bool hidden;
        std::string afterUnhide;  // the value once hidden is cleared
        std::string afterHide;    // the value once hidden is set again
    } cases[] = {
        {"0x2", true, "<none>", "0x2"},
        {"0X26", true, "0x20", "0x22"},  // archive is kept
        {"0x00000006", true, "<none>", "0x2"},
        {std::string("0x2\0more", 8), true, "<none>", "0x2"},
        {"0x20", false, "0x20", "0x22"},
        {"", false, "<none>", "0x2"},
        {"0x", false, "<none>", "0x2"},
        {"2", false, "<none>", "0x2"},
        {"x2", false, "<none>", "0x2"},
        {"0x2zz", false, "<none>", "0x2"},
        {"0x-2", false, "<none>", "0x2"},
        {"0x 2", false, "<none>", "0x2"},
        {"0x100000002", false, "<none>", "0x2"},  // past 32 bits
        {"0x" + std::string(300, '0') + "2", false, "<none>", "0x2"},  // longer than any value
        // Every edge of the hex digits; hidden is 0x2, system 0x4.
        {"0x2a", true, "0x28", "0x2a"},
        {"0x2A", true, "0x28", "0x2a"},
        {"0xf2", true, "0xf0", "0xf2"},
        {"0xF2", true, "0xf0", "0xf2"},
        {"0x92", true, "0x90", "0x92"},
        {"0x2f", true, "0x29", "0x2b"},  // hidden and system both cleared
        {"0x2g", false, "<none>", "0x2"},
        {"0x2G", false, "<none>", "0x2"},
        {std::string("0x\0", 3), false, "<none>", "0x2"},  // no digit before the NUL
        // The longest value that is read, and one byte more.
        {std::string("0x2\0", 4) + std::string(252, 'm'), true, "<none>", "0x2"},
        {std::string("0x2\0", 4) + std::string(253, 'm'), false, "<none>", "0x2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.value));
        ASSERT_EQ(setxattr(native.c_str(), "user.DOSATTRIB", c.value.data(), c.value.size(), 0), 0);
        const uint32_t attributes = GetAttributes(path.c_str());
        EXPECT_EQ((attributes & kAttributeHidden) != 0, c.hidden);
        ASSERT_TRUE(SetAttributes(path.c_str(), attributes & ~(kAttributeHidden | kAttributeSystem)));
        EXPECT_EQ(DosAttribute(native), c.afterUnhide);
        EXPECT_EQ(GetAttributes(path.c_str()) & kAttributeHidden, 0u);
        ASSERT_TRUE(SetAttributes(path.c_str(), GetAttributes(path.c_str()) | kAttributeHidden));
        EXPECT_EQ(DosAttribute(native), c.afterHide);
        removexattr(native.c_str(), "user.DOSATTRIB");
    }
}

mode_t ModeOf(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

constexpr int kCannotArrange = 77;

// A file system that keeps no user extended attributes (ramfs), mounted in
// a private namespace: read-only alone works; a change that needs hidden
// fails, and its mode half is undone.
TEST(Attributes, SetAttributesFailsWholeWhereHiddenCannotBeKept) {
    TempDir dir;
    const std::string mountPoint = dir.Path().string() + "/ram";
    mkdir(mountPoint.c_str(), 0755);
    const int failed = test::InChild([&]() -> int {
        if (!test::EnterPrivateMountNamespace() ||
            mount("rvo-ram", mountPoint.c_str(), "ramfs", 0, nullptr) != 0)
            return kCannotArrange;
        const std::string native = mountPoint + "/f.bin";
        const std::u16string path = dir.File(u"ram/f.bin");
        const int fd = open(native.c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd < 0)
            return kCannotArrange;
        close(fd);
        chmod(native.c_str(), 0644);
        int wrong = 0;
        if (SetAttributes(path.c_str(), kAttributeArchive | kAttributeHidden | kAttributeReadOnly))
            wrong |= 1;  // reported success for a file it could not hide
        if (ModeOf(native) != 0644)
            wrong |= 2;  // the read-only half stayed
        if (!SetAttributes(path.c_str(), kAttributeArchive | kAttributeReadOnly) || ModeOf(native) != 0444)
            wrong |= 4;
        if (SetAttributes(path.c_str(), kAttributeArchive | kAttributeHidden) || ModeOf(native) != 0444)
            wrong |= 8;  // cleared read-only, then failed to hide, and kept the change
        if (GetAttributes(path.c_str()) != (kAttributeArchive | kAttributeReadOnly))
            wrong |= 16;
        return wrong;
    });
    if (failed == kCannotArrange)
        GTEST_SKIP() << "no private mount namespace with ramfs here";
    EXPECT_EQ(failed, 0);
}

// Drops capabilities from the calling process's effective set.
bool DropCapabilities(std::initializer_list<int> capabilities) {
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    for (int capability : capabilities)
        data[capability / 32].effective &= ~(1u << (capability % 32));
    return syscall(SYS_capset, &header, data) == 0;
}

// The mode half failing (root without CAP_FOWNER on another user's file may
// not chmod it) undoes the attribute half and is reported; without the
// right to override permissions, a read-only file still gets its hidden
// bit changed (it is made writable for the moment it takes).
TEST(Attributes, SetAttributesFailsWholeWhenTheModeCannotChange) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give a file away and drop capabilities";
    TempDir dir;
    const std::u16string path = dir.File(u"f.bin");
    const std::string native = dir.Path().string() + "/f.bin";
    WriteFile(path, {1});
    if (setxattr(native.c_str(), "user.DOSATTRIB", "0x20", 4, 0) != 0)
        GTEST_SKIP() << "this file system has no user extended attributes";
    removexattr(native.c_str(), "user.DOSATTRIB");
    chmod(native.c_str(), 0644);

    const int foreign = test::InChild([&]() -> int {
        if (chown(native.c_str(), 12345, 12345) != 0 || !DropCapabilities({CAP_FOWNER}))
            return kCannotArrange;
        int wrong = 0;
        if (SetAttributes(path.c_str(), kAttributeArchive | kAttributeHidden | kAttributeReadOnly))
            wrong |= 1;
        if (DosAttribute(native) != "<none>" || ModeOf(native) != 0644)
            wrong |= 2;
        if (!SetAttributes(path.c_str(), kAttributeArchive | kAttributeHidden) || DosAttribute(native) != "0x2")
            wrong |= 4;  // the attribute half alone works here
        // A value found empty is put back empty, not left as the new one.
        setxattr(native.c_str(), "user.DOSATTRIB", "", 0, 0);
        if (SetAttributes(path.c_str(), kAttributeArchive | kAttributeHidden | kAttributeReadOnly) ||
            DosAttribute(native) != "")
            wrong |= 8;
        return wrong;
    });
    EXPECT_EQ(foreign, 0);
    chown(native.c_str(), 0, 0);
    removexattr(native.c_str(), "user.DOSATTRIB");

    const int unprivileged = test::InChild([&]() -> int {
        if (!DropCapabilities({CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}))
            return kCannotArrange;
        int wrong = 0;
        chmod(native.c_str(), 0444);
        if (!SetAttributes(path.c_str(), kAttributeArchive | kAttributeHidden | kAttributeReadOnly) ||
            DosAttribute(native) != "0x2" || ModeOf(native) != 0444)
            wrong |= 1;
        if (!SetAttributes(path.c_str(), kAttributeArchive) || DosAttribute(native) != "<none>" ||
            ModeOf(native) != 0644)
            wrong |= 2;
        return wrong;
    });
    EXPECT_EQ(unprivileged, 0);
}
#endif

TEST(CreateTempFileBeside, MakesAFreshFileInTheTargetsDirectory) {
    TempDir dir;
    const std::u16string target = dir.File(u"out.bin");
    char16_t first[512], second[512];
    std::FILE* a = CreateTempFileBeside(target.c_str(), first, 512);
    std::FILE* b = CreateTempFileBeside(target.c_str(), second, 512);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(std::u16string(first), std::u16string(second));
    EXPECT_EQ(std::u16string(first).substr(0, dir.File(u"").size()), dir.File(u""));
    EXPECT_TRUE(FinishWrite(a));
    EXPECT_TRUE(FinishWrite(b));
    EXPECT_EQ(dir.List().size(), 2u);
    char16_t tooSmall[8];
    EXPECT_EQ(CreateTempFileBeside(target.c_str(), tooSmall, 8), nullptr);
}

// A staging file beside the longest output path has a longer path still;
// it must be usable all the same (on Windows, past MAX_PATH).
TEST(CreateTempFileBeside, WorksBesideTheLongestTarget) {
    TempDir dir;
    std::u16string deep = dir.File(u"");
    while (deep.size() < 245) {
        deep += std::u16string(std::min<std::size_t>(60, 245 - deep.size()), u'd');
        std::filesystem::create_directory(test::FromUtf16(deep));
        deep += u'/';
    }
    std::u16string target = deep + u"t";
    target.resize(255, u't');
    char16_t staging[512];
    std::FILE* stream = CreateTempFileBeside(target.c_str(), staging, 512);
    ASSERT_NE(stream, nullptr);
    EXPECT_GE(Utf16Length(staging), 260u);
    EXPECT_EQ(std::fputc('x', stream), 'x');
    EXPECT_TRUE(FinishWrite(stream));
    EXPECT_TRUE(SetAttributes(staging, GetAttributes(staging) | kAttributeReadOnly));
    EXPECT_TRUE(MoveIntoPlace(staging, target.c_str(), true, false));
    EXPECT_EQ(test::ReadFile(target), std::vector<uint8_t>{'x'});
    EXPECT_EQ(GetAttributes(staging), kInvalidAttributes);
}

}  // namespace
}  // namespace rvo::platform
