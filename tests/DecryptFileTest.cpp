/*
 * Runs the file decoder on packed images in a temporary directory and checks its return code, the
 * bytes and attributes it leaves, and which files exist afterwards. The fixture packs a fresh
 * image for each test and first finds out whether the file system keeps the hidden attribute.
 * Tests that need another size replace recipe, image and the input file together, because the
 * shared result check compares with recipe.payload. The failure tests also check that existing
 * files keep their contents.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "interface/Runners.h"
#include "platform/Platform.h"
#include "RaVerOdiVadevuza.h"
#include "tests/support/ImagePacker.h"
#include "tests/support/TestFiles.h"

#if !defined(_WIN32)
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace rvo {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;


bool IsHidden(const std::u16string& path) {
    const uint32_t attributes = platform::GetAttributes(path.c_str());
    // The sentinel is ruled out first, so a failed query reads as "not hidden" whatever bits the
    // sentinel has set.
    return attributes != platform::kInvalidAttributes && (attributes & platform::kAttributeHidden);
}

bool IsReadOnly(const std::u16string& path) {
    const uint32_t attributes = platform::GetAttributes(path.c_str());
    return attributes != platform::kInvalidAttributes && (attributes & platform::kAttributeReadOnly);
}

void SetReadOnly(const std::u16string& path) {
    const uint32_t attributes = platform::GetAttributes(path.c_str());
    // The new bit is added to the current attributes, so a file that is already hidden stays
    // hidden when it becomes read-only.
    ASSERT_TRUE(platform::SetAttributes(path.c_str(), attributes | platform::kAttributeReadOnly));
}

class DecryptFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        recipe = test::SampleRecipe(5000, 31, true);
        image = test::PackImage(recipe);
        input = dir.File(u"image.pkg");
        output = dir.File(u"plain.bin");
        WriteFile(input, image);
        // Hidden lives in an extended attribute natively; a file system
        // without them cannot show it.
        const std::u16string probe = dir.File(u"probe");
        WriteFile(probe, {1});
        // A successful set is not enough: the attribute is read back, and hiddenKept is true only
        // if it can be seen again.
        hiddenKept = platform::SetAttributes(probe.c_str(), platform::kAttributeHidden) &&
                     IsHidden(probe);
        // The probe has to go, or every ExpectDirectoryHolds would find one file too many.
        platform::RemoveFile(probe.c_str());
    }

    void ExpectHiddenPlainPayload(const std::u16string& path) {
        // This is the payload as it was packed, so patch bytes from the trailer written over their
        // region would show up as a difference.
        EXPECT_EQ(ReadFile(path), recipe.payload);
        if (hiddenKept) {
            EXPECT_TRUE(IsHidden(path));
        }
        EXPECT_FALSE(IsReadOnly(path));
    }

    // Nothing but the named files: no staging file left behind.
    void ExpectDirectoryHolds(std::vector<std::u16string> names) {
        // The names are sorted here, so callers may pass them in any order; the comparison relies
        // on List() returning sorted names.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(dir.List(), names);
    }

    TempDir dir;
    test::ImageRecipe recipe;
    std::vector<uint8_t> image;
    std::u16string input, output;
    bool hiddenKept = false;
};

TEST_F(DecryptFileTest, WritesTheHiddenPayloadWithThePatchAsStored) {
    EXPECT_EQ(RunDecryptFile(input.c_str(), output.c_str()), 0);
    ExpectHiddenPlainPayload(output);
    EXPECT_EQ(ReadFile(input), image);
    EXPECT_FALSE(IsHidden(input));
    ExpectDirectoryHolds({u"image.pkg", u"plain.bin"});
}

TEST_F(DecryptFileTest, NullOutputReplacesTheInput) {
    // The image is the only copy of the data here, and the payload must end up under the same name
    // with no second file beside it.
    EXPECT_EQ(RunDecryptFile(input.c_str(), nullptr), 0);
    ExpectHiddenPlainPayload(input);
    ExpectDirectoryHolds({u"image.pkg"});
}

TEST_F(DecryptFileTest, ReplacesReadOnlyAndHiddenOutputs) {
    WriteFile(output, {1, 2, 3});
    SetReadOnly(output);
    // A fatal assertion inside SetReadOnly ends only that helper, so the precondition is asserted
    // again in the test itself.
    ASSERT_TRUE(IsReadOnly(output));
    EXPECT_EQ(RunDecryptFile(input.c_str(), output.c_str()), 0);
    ExpectHiddenPlainPayload(output);
    // Again over the hidden file of the first call, made read-only too.
    SetReadOnly(output);
    EXPECT_EQ(RunDecryptFile(input.c_str(), output.c_str()), 0);
    ExpectHiddenPlainPayload(output);
    ExpectDirectoryHolds({u"image.pkg", u"plain.bin"});
}

TEST_F(DecryptFileTest, ReadOnlyInputDecodedInPlace) {
    SetReadOnly(input);
    EXPECT_EQ(RunDecryptFile(input.c_str(), nullptr), 0);
    ExpectHiddenPlainPayload(input);
}

TEST_F(DecryptFileTest, EmptyPayload) {
    // With no payload the image is just the 1024-byte trailer. The recipe member still describes
    // the 5000-byte sample, so the result is checked here and not through
    // ExpectHiddenPlainPayload.
    test::ImageRecipe empty = test::SampleRecipe(0, 2, false);
    WriteFile(input, test::PackImage(empty));
    EXPECT_EQ(RunDecryptFile(input.c_str(), output.c_str()), 0);
    EXPECT_EQ(ReadFile(output), std::vector<uint8_t>{});
    if (hiddenKept) {
        EXPECT_TRUE(IsHidden(output));
    }
}

// Failures that are found before the output path is looked at leave an
// existing output file exactly as it was.
TEST_F(DecryptFileTest, InputFailuresLeaveTheOutputAlone) {
    const std::vector<uint8_t> old{9, 8, 7};
    WriteFile(output, old);
    const std::u16string missing = dir.File(u"missing.pkg");
    EXPECT_EQ(RunDecryptFile(missing.c_str(), output.c_str()), RVO_INPUT_NOT_OPENED);

    const std::u16string shortFile = dir.File(u"short.pkg");
    // 1023 bytes is one less than the trailer alone needs.
    WriteFile(shortFile, std::vector<uint8_t>(1023, 0x55));
    EXPECT_EQ(RunDecryptFile(shortFile.c_str(), output.c_str()), RVO_NOT_AN_IMAGE);

    const std::u16string longFile = dir.File(u"long.pkg");
    // 66560 is one more than the largest image: 65535 payload bytes plus 1024 trailer bytes make
    // 66559.
    WriteFile(longFile, std::vector<uint8_t>(66560, 0x55));
    EXPECT_EQ(RunDecryptFile(longFile.c_str(), output.c_str()), RVO_NOT_AN_IMAGE);
    EXPECT_EQ(RunDecryptFile(longFile.c_str(), nullptr), RVO_NOT_AN_IMAGE);
    EXPECT_EQ(ReadFile(longFile)->size(), 66560u);

    // An empty name gives the path of the directory itself, which cannot be read as an input file.
    EXPECT_EQ(RunDecryptFile(dir.File(u"").c_str(), output.c_str()), RVO_INPUT_NOT_OPENED);
    EXPECT_EQ(ReadFile(output), old);
    EXPECT_FALSE(IsHidden(output));
}

TEST_F(DecryptFileTest, TheLargestImage) {
    recipe = test::SampleRecipe(65535, 5, true);
    image = test::PackImage(recipe);
    WriteFile(input, image);
    EXPECT_EQ(RunDecryptFile(input.c_str(), nullptr), 0);
    ExpectHiddenPlainPayload(input);
}

TEST_F(DecryptFileTest, OutputThatCannotBeCreated) {
    const std::u16string nowhere = dir.File(u"no-such-dir/plain.bin");
    EXPECT_EQ(RunDecryptFile(input.c_str(), nowhere.c_str()), RVO_OUTPUT_FAILED);
    EXPECT_EQ(RunDecryptFile(input.c_str(), dir.File(u"").c_str()), RVO_OUTPUT_FAILED);
    EXPECT_EQ(ReadFile(input), image);
    ExpectDirectoryHolds({u"image.pkg"});
}

TEST_F(DecryptFileTest, PathsOfMoreThan255UnitsAreRefused) {
    std::u16string longPath = dir.File(u"");
    // Padding to 300 units puts the path over the limit; it is then tried as input and as output,
    // which report different codes.
    longPath.resize(300, u'a');
    EXPECT_EQ(RunDecryptFile(longPath.c_str(), output.c_str()), RVO_INPUT_NOT_OPENED);
    EXPECT_EQ(RunDecryptFile(input.c_str(), longPath.c_str()), RVO_OUTPUT_FAILED);
    EXPECT_EQ(ReadFile(input), image);
    ExpectDirectoryHolds({u"image.pkg"});

    // Only the first 256 units are read: an unterminated buffer is safe.
    std::vector<char16_t> unterminated(256, u'b');
    // The vector holds exactly 256 units and no terminator, so looking for one at index 256 would
    // read past its end.
    EXPECT_EQ(RunDecryptFile(unterminated.data(), nullptr), RVO_INPUT_NOT_OPENED);
}

TEST_F(DecryptFileTest, NonAsciiPaths) {
    const std::u16string name = u"固件-\U0001F4E6-ümlaut.pkg";
    const std::u16string out = u"明文-\U0001F4C4.bin";
    WriteFile(dir.File(name), image);
    EXPECT_EQ(RunDecryptFile(dir.File(name).c_str(), dir.File(out).c_str()), 0);
    ExpectHiddenPlainPayload(dir.File(out));
    // The in-place run comes second because it uses up the packed image that the first run needs.
    EXPECT_EQ(RunDecryptFile(dir.File(name).c_str(), nullptr), 0);
    ExpectHiddenPlainPayload(dir.File(name));
}

// An unpaired surrogate is not a path of any file.
TEST_F(DecryptFileTest, LoneSurrogatePathsCannotBeOpened) {
    std::u16string lone = dir.File(u"x");
    // The final x becomes a high surrogate with no low surrogate after it, so the path is not
    // valid UTF-16.
    lone.back() = u'\xD800';
    EXPECT_EQ(RunDecryptFile(lone.c_str(), output.c_str()), RVO_INPUT_NOT_OPENED);
    EXPECT_EQ(RunDecryptFile(input.c_str(), lone.c_str()), RVO_OUTPUT_FAILED);
    ExpectDirectoryHolds({u"image.pkg"});
}

TEST_F(DecryptFileTest, ModeOneRunnerTouchesNothing) {
    // With mode 0 the same arguments would replace the input by its payload.
    EXPECT_EQ(RunDecryptFileMode1(input.c_str(), nullptr), 0);
    EXPECT_EQ(ReadFile(input), image);
    ExpectDirectoryHolds({u"image.pkg"});
}

#if !defined(_WIN32)
// A write that fails half-way through an in-place decode (the file-size limit
// stands for a full disk) costs nothing: the packed image is still there.
TEST_F(DecryptFileTest, FailedWriteInPlaceKeepsThePackedImage) {
    // The payload is well above the 20000-byte limit set below, so the write starts and then fails
    // part of the way.
    recipe = test::SampleRecipe(60000, 8, true);
    image = test::PackImage(recipe);
    WriteFile(input, image);
    // The size limit and the ignored signal apply to a whole process, so they are confined to a
    // child and the other tests run without them.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default SIGXFSZ ends the process; when it is ignored, the write returns an error that
        // the decoder can report.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{20000, 20000};
        setrlimit(RLIMIT_FSIZE, &limit);
        // _exit skips destructors, so the child does not remove the directory the parent still has
        // to inspect. The exit status carries only the low eight bits of the result.
        _exit(RunDecryptFile(input.c_str(), nullptr));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), RVO_OUTPUT_FAILED);
    EXPECT_EQ(ReadFile(input), image);
    EXPECT_FALSE(IsHidden(input));
    ExpectDirectoryHolds({u"image.pkg"});
}
#endif

}  // namespace
}  // namespace rvo
