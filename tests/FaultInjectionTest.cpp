// File decode when the system works against it: outputs that cannot be made,
// inputs that change between calls, writes that stop part-way, a full file
// system. Each case checks the result code, that whatever stood before is
// still there byte for byte (attributes included), and that no staging file
// is left behind. Through the exports, as a caller sees them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ImagePacker.h"
#include "Platform.h"
#include "RaVerOdiVadevuza.h"
#include "TestFiles.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#endif

namespace {

namespace fs = std::filesystem;
namespace platform = rvo::platform;
using rvo::test::ReadFile;
using rvo::test::TempDir;
using rvo::test::WriteFile;

constexpr int32_t kInputNotOpened = 1;
constexpr int32_t kShortRead = 2;
constexpr int32_t kOutputFailed = 3;
constexpr int32_t kNotAnImage = 4;

const RVO_CHAR16* Path(const std::u16string& path) {
    return reinterpret_cast<const RVO_CHAR16*>(path.c_str());
}

uint32_t Attributes(const std::u16string& path) {
    return platform::GetAttributes(path.c_str());
}

// What a successful decode writes: mode 0's first payloadLength bytes.
std::vector<uint8_t> DecodedPayload(const std::vector<uint8_t>& image) {
    std::vector<uint8_t> output(image.size());
    EXPECT_EQ(DecryptB(image.data(), output.data(), static_cast<uint32_t>(image.size()), 0), 0);
    output.resize(image.size() - 1024);
    return output;
}

// Names in a directory tree that look like a staging file.
std::vector<std::string> StagingFiles(const fs::path& root) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".rvo-", 0) == 0 || name.find(".tmp") != std::string::npos)
            found.push_back(entry.path().string());
    }
    return found;
}

class FaultInjection : public ::testing::Test {
protected:
    void SetUp() override {
        recipe = rvo::test::SampleSpec(20000, 77, true);
        image = rvo::test::PackImage(recipe);
        payload = DecodedPayload(image);
        input = dir.File(u"image.pkg");
        output = dir.File(u"plain.bin");
        WriteFile(input, image);
    }

    // An earlier output that must survive: some bytes, read-only and hidden
    // where the file system keeps those.
    void PlaceEarlierOutput() {
        WriteFile(output, earlier);
        const uint32_t attributes = Attributes(output);
        platform::SetAttributes(output.c_str(), attributes | platform::kAttributeReadOnly |
                                                    platform::kAttributeHidden);
        earlierAttributes = Attributes(output);
    }

    void ExpectEarlierOutputKept() {
        EXPECT_EQ(ReadFile(output), earlier);
        EXPECT_EQ(Attributes(output), earlierAttributes);
    }

    void ExpectNoStagingFile() { EXPECT_EQ(StagingFiles(dir.Path()), std::vector<std::string>{}); }

    TempDir dir;
    rvo::test::ImageSpec recipe;
    std::vector<uint8_t> image, payload;
    std::u16string input, output;
    const std::vector<uint8_t> earlier{'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    uint32_t earlierAttributes = 0;
};

// Output paths that cannot take a file: each gives 3 and changes nothing.
TEST_F(FaultInjection, OutputPathsThatCannotTakeAFile) {
    const std::u16string sub = dir.File(u"sub");
    fs::create_directory(rvo::test::FromUtf16(sub));
    const std::u16string inside = dir.File(u"sub/kept.txt");
    WriteFile(inside, {1, 2, 3});

    const std::u16string cases[] = {
        dir.File(u"missing/plain.bin"),         // directory missing
        dir.File(u"missing/deeper/plain.bin"),  // two levels missing
        sub,                                    // names a directory with a file in it
        dir.File(u"sub/"),                      // the same, with a separator
        dir.File(u"image.pkg/plain.bin"),       // parent is a file
    };
    for (const std::u16string& bad : cases) {
        SCOPED_TRACE(rvo::test::FromUtf16(bad).string());
        EXPECT_EQ(DecryptF(Path(input), Path(bad), 0, 0), kOutputFailed);
        EXPECT_EQ(KvDecryptFile(Path(input), Path(bad), 0, 0), kOutputFailed);
    }
    EXPECT_EQ(ReadFile(input), image);
    EXPECT_TRUE(fs::is_directory(rvo::test::FromUtf16(sub)));
    EXPECT_EQ(ReadFile(inside), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(dir.List(), (std::vector<std::u16string>{u"image.pkg", u"sub"}));
    ExpectNoStagingFile();
}

// An input directory is no packed image, and its path is not replaced in place.
TEST_F(FaultInjection, InputPathNamingADirectory) {
    const std::u16string sub = dir.File(u"sub");
    fs::create_directory(rvo::test::FromUtf16(sub));
    PlaceEarlierOutput();
    EXPECT_EQ(DecryptF(Path(sub), Path(output), 0, 0), kInputNotOpened);
    EXPECT_EQ(KvDecryptFile(Path(sub), nullptr, 0, 0), kInputNotOpened);
    EXPECT_TRUE(fs::is_directory(rvo::test::FromUtf16(sub)));
    ExpectEarlierOutputKept();
    ExpectNoStagingFile();
}

TEST_F(FaultInjection, InputDeletedBetweenCalls) {
    ASSERT_EQ(DecryptF(Path(input), Path(output), 0, 0), 0);
    const uint32_t decodedAttributes = Attributes(output);
    ASSERT_TRUE(platform::RemoveFile(input.c_str()));

    EXPECT_EQ(DecryptF(Path(input), Path(output), 0, 0), kInputNotOpened);
    EXPECT_EQ(KvDecryptFile(Path(input), nullptr, 0, 0), kInputNotOpened);
    EXPECT_EQ(ReadFile(output), payload);
    EXPECT_EQ(Attributes(output), decodedAttributes);
    EXPECT_EQ(dir.List(), (std::vector<std::u16string>{u"plain.bin"}));
}

// The input changes size between calls: each call sees the file as it is.
TEST_F(FaultInjection, InputTruncatedBetweenCalls) {
    ASSERT_EQ(DecryptF(Path(input), Path(output), 0, 0), 0);
    for (std::size_t size : {std::size_t{1023}, std::size_t{0}, std::size_t{1}}) {
        SCOPED_TRACE(size);
        fs::resize_file(rvo::test::FromUtf16(input), size);
        EXPECT_EQ(DecryptF(Path(input), Path(output), 0, 0), kNotAnImage);
        EXPECT_EQ(KvDecryptFile(Path(input), nullptr, 0, 0), kNotAnImage);
        EXPECT_EQ(ReadFile(output), payload);
        EXPECT_EQ(ReadFile(input)->size(), size);
    }
    // Cut to a length that can be an image, whatever its bytes now say.
    WriteFile(input, image);
    fs::resize_file(rvo::test::FromUtf16(input), 1500);
    const std::vector<uint8_t> cut(image.begin(), image.begin() + 1500);
    EXPECT_EQ(DecryptF(Path(input), Path(output), 0, 0), 0);
    EXPECT_EQ(ReadFile(output), DecodedPayload(cut));
    EXPECT_EQ(dir.List(), (std::vector<std::u16string>{u"image.pkg", u"plain.bin"}));
    ExpectNoStagingFile();
}

// An input that grows past the largest image between calls.
TEST_F(FaultInjection, InputGrownPastTheLargestImage) {
    PlaceEarlierOutput();
    std::vector<uint8_t> grown = image;
    grown.resize(0xFFFF + 1024 + 1, 0x42);
    WriteFile(input, grown);
    EXPECT_EQ(DecryptF(Path(input), Path(output), 0, 0), kNotAnImage);
    EXPECT_EQ(KvDecryptFile(Path(input), nullptr, 0, 0), kNotAnImage);
    EXPECT_EQ(ReadFile(input), grown);
    ExpectEarlierOutputKept();
    ExpectNoStagingFile();
}

// The longest path the format allows, 255 units, in a directory deep enough
// that the staging file beside it has a longer path than the output itself.
TEST_F(FaultInjection, TheLongestOutputPath) {
    std::u16string deep = dir.File(u"");
    while (deep.size() < 240) {
        deep += std::u16string(std::min<std::size_t>(40, 240 - deep.size()), u'd');
        fs::create_directory(rvo::test::FromUtf16(deep));
        deep += u'/';
    }
    std::u16string longest = deep + u"p";
    longest.resize(255, u'p');
    PlaceEarlierOutput();
    WriteFile(longest, earlier);
    ASSERT_EQ(ReadFile(longest), earlier);
    EXPECT_EQ(DecryptF(Path(input), Path(longest), 0, 0), 0);
    EXPECT_EQ(ReadFile(longest), payload);
    EXPECT_EQ(StagingFiles(rvo::test::FromUtf16(deep)), std::vector<std::string>{});
    std::u16string tooLong = longest + u"q";
    EXPECT_EQ(DecryptF(Path(input), Path(tooLong), 0, 0), kOutputFailed);
    EXPECT_EQ(ReadFile(longest), payload);
}

#if !defined(_WIN32)

// Runs body in a child process and returns its exit code (-1 when it did not
// exit normally).
template <typename Body>
int InChild(Body body) {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0)
        _exit(body());
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

// The file-size limit stops the staging file's write at a chosen byte, as a
// full disk would: 3 and nothing lost, at every point of the write; a limit
// that just fits lets the decode through.
TEST_F(FaultInjection, WriteThatStopsPartWay) {
    const long sizes[] = {0, 1, 4095, 4096, 4097, 8192, static_cast<long>(payload.size()) - 1};
    for (const long limitBytes : sizes) {
        SCOPED_TRACE(limitBytes);
        PlaceEarlierOutput();
        const auto decodeUnderLimit = [&](const RVO_CHAR16* to) {
            return InChild([&] {
                signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{static_cast<rlim_t>(limitBytes), static_cast<rlim_t>(limitBytes)};
                setrlimit(RLIMIT_FSIZE, &limit);
                return DecryptF(Path(input), to, 0, 0);
            });
        };
        EXPECT_EQ(decodeUnderLimit(Path(output)), kOutputFailed);
        ExpectEarlierOutputKept();
        EXPECT_EQ(decodeUnderLimit(nullptr), kOutputFailed);
        EXPECT_EQ(ReadFile(input), image);
        EXPECT_EQ(dir.List(), (std::vector<std::u16string>{u"image.pkg", u"plain.bin"}));
        ExpectNoStagingFile();
        platform::SetAttributes(output.c_str(), 0);
    }

    const int fits = InChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{payload.size(), payload.size()};
        setrlimit(RLIMIT_FSIZE, &limit);
        return DecryptF(Path(input), Path(output), 0, 0);
    });
    EXPECT_EQ(fits, 0);
    EXPECT_EQ(ReadFile(output), payload);
    ExpectNoStagingFile();
}

// A file that claims more bytes than it gives (sysfs reports a page for a
// few bytes of text): the read comes up short.
TEST_F(FaultInjection, InputThatReadsShort) {
    std::u16string shortFile;
    for (const char* candidate : {"/sys/devices/system/cpu/online", "/sys/kernel/profiling",
                                  "/sys/power/state", "/sys/kernel/mm/transparent_hugepage/enabled"}) {
        struct stat info;
        if (stat(candidate, &info) != 0 || info.st_size < 1024 || info.st_size > 66559)
            continue;
        const auto bytes = ReadFile(fs::path(candidate).u16string());
        if (bytes && bytes->size() < static_cast<std::size_t>(info.st_size)) {
            shortFile = fs::path(candidate).u16string();
            break;
        }
    }
    if (shortFile.empty())
        GTEST_SKIP() << "no file here reports more bytes than it holds";
    PlaceEarlierOutput();
    EXPECT_EQ(DecryptF(Path(shortFile), Path(output), 0, 0), kShortRead);
    ExpectEarlierOutputKept();
    ExpectNoStagingFile();
}

// A small file system of its own, mounted in a private mount namespace of a
// child process (gone with the child, no trace on the machine), filled so
// that the decoded payload does not fit. Skipped where no such namespace can
// be had.
TEST_F(FaultInjection, FullFileSystem) {
    const fs::path mountPoint = dir.Path() / "small";
    fs::create_directory(mountPoint);
    constexpr int kNoNamespace = 77;

    const int status = InChild([&]() -> int {
        if (unshare(CLONE_NEWNS) != 0) {
            const uid_t uid = getuid();
            const gid_t gid = getgid();
            if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
                return kNoNamespace;
            char map[64];
            const auto writeMap = [](const char* file, const char* text) {
                const int fd = open(file, O_WRONLY);
                if (fd < 0)
                    return false;
                const bool ok = write(fd, text, std::strlen(text)) == static_cast<ssize_t>(std::strlen(text));
                close(fd);
                return ok;
            };
            writeMap("/proc/self/setgroups", "deny");
            std::snprintf(map, sizeof map, "0 %u 1", static_cast<unsigned>(uid));
            if (!writeMap("/proc/self/uid_map", map))
                return kNoNamespace;
            std::snprintf(map, sizeof map, "0 %u 1", static_cast<unsigned>(gid));
            writeMap("/proc/self/gid_map", map);
        }
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return kNoNamespace;
        if (mount("rvo-small", mountPoint.c_str(), "tmpfs", 0, "size=256k") != 0)
            return kNoNamespace;

        // 60 KiB of image and 148 KiB of earlier output leave less room than
        // the 59 KiB payload needs.
        const auto big = rvo::test::PackImage(rvo::test::SampleSpec(60000, 5, true));
        const std::u16string smallInput = (mountPoint / "image.pkg").u16string();
        const std::u16string smallOutput = (mountPoint / "plain.bin").u16string();
        const std::vector<uint8_t> earlierBig(150000, 0x6B);
        WriteFile(smallInput, big);
        WriteFile(smallOutput, earlierBig);
        if (ReadFile(smallInput) != big || ReadFile(smallOutput) != earlierBig)
            return 10;  // the file system is smaller than planned

        if (DecryptF(Path(smallInput), Path(smallOutput), 0, 0) != kOutputFailed)
            return 11;
        if (ReadFile(smallOutput) != earlierBig || ReadFile(smallInput) != big)
            return 12;
        if (KvDecryptFile(Path(smallInput), nullptr, 0, 0) != kOutputFailed)
            return 13;
        if (ReadFile(smallInput) != big)
            return 14;
        if (!StagingFiles(mountPoint).empty())
            return 15;
        // With room made, the same decode goes through.
        platform::RemoveFile(smallOutput.c_str());
        if (KvDecryptFile(Path(smallInput), nullptr, 0, 0) != 0)
            return 16;
        if (ReadFile(smallInput) != DecodedPayload(big) || !StagingFiles(mountPoint).empty())
            return 17;
        return 0;
    });
    if (status == kNoNamespace)
        GTEST_SKIP() << "no private mount namespace for a small file system here";
    EXPECT_EQ(status, 0) << "step that failed (see the test's return codes)";
    ExpectNoStagingFile();
}

#endif  // !_WIN32

}  // namespace
