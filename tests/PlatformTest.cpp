#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform.h"
#include "TestFiles.h"
#include "Utf16.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <sys/xattr.h>
#endif

namespace rvo::platform {
namespace {

using test::TempDir;
using test::WriteFile;

std::string ToUtf8(const std::u16string& text, bool strict = true) {
    char out[64];
    const std::ptrdiff_t length = Utf16ToUtf8(text.data(), text.size(), out, sizeof out, strict);
    return length < 0 ? "<invalid>" : std::string(out, static_cast<std::size_t>(length));
}

TEST(Utf16ToUtf8, EncodesEveryRangeAndSurrogatePairs) {
    EXPECT_EQ(ToUtf8(u"a/b"), "a/b");
    EXPECT_EQ(ToUtf8(u"\u00FC"), "\xC3\xBC");
    EXPECT_EQ(ToUtf8(u"\u56FA\u4EF6"), "\xE5\x9B\xBA\xE4\xBB\xB6");
    EXPECT_EQ(ToUtf8(u"\U0001F4E6"), "\xF0\x9F\x93\xA6");
    EXPECT_EQ(ToUtf8(u"\U0010FFFF"), "\xF4\x8F\xBF\xBF");
}

TEST(Utf16ToUtf8, LoneSurrogatesFailStrictAndBecomeReplacementOtherwise) {
    for (std::u16string text : {u"a\xD800", u"\xDC00z", u"\xD800\xD800"}) {
        EXPECT_EQ(ToUtf8(text), "<invalid>");
        EXPECT_NE(ToUtf8(text, false).find("\xEF\xBF\xBD"), std::string::npos);
    }
}

TEST(Utf16ToUtf8, RefusesWhatDoesNotFit) {
    char out[4];
    EXPECT_EQ(Utf16ToUtf8(u"\u56FA\u4EF6", 2, out, sizeof out, true), -1);
    EXPECT_EQ(Utf16ToUtf8(u"abc", 3, out, sizeof out, true), 3);
}

// CR LF arrives as LF, a lone CR stays, 0x1A ends the stream, and a rewind
// starts it over: the same characters on both builds.
TEST(TextStream, ReadsAsTheWindowsRuntimeDoes) {
    TempDir dir;
    const std::u16string path = dir.File(u"text.hex");
    WriteFile(path, {':', '0', '\r', '\n', 'a', '\r', 'b', '\r', '\r', '\n', 0x1A, 'z', 'z'});
    std::FILE* stream = OpenFile(path.c_str(), "r");
    ASSERT_NE(stream, nullptr);
    for (int pass = 0; pass < 2; ++pass) {
        std::string text;
        for (int c; (c = std::fgetc(stream)) != EOF;)
            text.push_back(static_cast<char>(c));
        EXPECT_EQ(text, std::string(":0\na\rb\r\n"));
        EXPECT_TRUE(std::feof(stream));
        std::rewind(stream);
    }
    std::fclose(stream);
}

TEST(OpenFile, DirectoriesAndMissingFilesCannotBeOpened) {
    TempDir dir;
    EXPECT_EQ(OpenFile(dir.File(u"").c_str(), "rb"), nullptr);
    EXPECT_EQ(OpenFile(dir.File(u"missing").c_str(), "rb"), nullptr);
    EXPECT_EQ(OpenFile(dir.File(u"missing").c_str(), "r"), nullptr);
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
    EXPECT_TRUE(ReplaceByRename(staging, target.c_str()));
    EXPECT_EQ(test::ReadFile(target), std::vector<uint8_t>{'x'});
    EXPECT_EQ(GetAttributes(staging), kInvalidAttributes);
}

}  // namespace
}  // namespace rvo::platform
