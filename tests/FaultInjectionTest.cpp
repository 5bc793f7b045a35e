// File decode when the system works against it: outputs that cannot be made,
// inputs that change between calls, writes that stop part-way, a full file
// system. Each case checks the result code, that whatever stood before is
// still there byte for byte (attributes included), and that no staging file
// is left behind. Through the exports, as a caller sees them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "image/HexBinFile.h"
#include "platform/Platform.h"
#include "platform/ReplaceFile.h"
#include "RaVerOdiVadevuza.h"
#include "tests/support/HexRecords.h"
#include "tests/support/ImagePacker.h"
#include "tests/support/Isolation.h"
#include "tests/support/RunTool.h"
#include "tests/support/StdoutCapture.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UnixFiles.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#if !defined(_WIN32)
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The Win32 codes the cases name beside the POSIX ones.
constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr uint32_t ERROR_PATH_NOT_FOUND = 3;
constexpr uint32_t ERROR_ACCESS_DENIED = 5;
#endif

namespace {

namespace fs = std::filesystem;
namespace platform = rvo::platform;
using rvo::test::ReadFile;
using rvo::test::TempDir;
using rvo::test::Utf8;
using rvo::test::WriteFile;
#if !defined(_WIN32)
using rvo::test::EnterPrivateMountNamespace;
using rvo::test::InChild;
#endif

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
        recipe = rvo::test::SampleRecipe(20000, 77, true);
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
    rvo::test::ImageRecipe recipe;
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
        EXPECT_EQ(DecryptF(Path(input), Path(bad), 0, 0), RVO_OUTPUT_FAILED);
        EXPECT_EQ(KvDecryptFile(Path(input), Path(bad), 0, 0), RVO_OUTPUT_FAILED);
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
    EXPECT_EQ(DecryptF(Path(sub), Path(output), 0, 0), RVO_INPUT_NOT_OPENED);
    EXPECT_EQ(KvDecryptFile(Path(sub), nullptr, 0, 0), RVO_INPUT_NOT_OPENED);
    EXPECT_TRUE(fs::is_directory(rvo::test::FromUtf16(sub)));
    ExpectEarlierOutputKept();
    ExpectNoStagingFile();
}

TEST_F(FaultInjection, InputDeletedBetweenCalls) {
    ASSERT_EQ(DecryptF(Path(input), Path(output), 0, 0), 0);
    const uint32_t decodedAttributes = Attributes(output);
    ASSERT_TRUE(platform::RemoveFile(input.c_str()));

    EXPECT_EQ(DecryptF(Path(input), Path(output), 0, 0), RVO_INPUT_NOT_OPENED);
    EXPECT_EQ(KvDecryptFile(Path(input), nullptr, 0, 0), RVO_INPUT_NOT_OPENED);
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
        EXPECT_EQ(DecryptF(Path(input), Path(output), 0, 0), RVO_NOT_AN_IMAGE);
        EXPECT_EQ(KvDecryptFile(Path(input), nullptr, 0, 0), RVO_NOT_AN_IMAGE);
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
    EXPECT_EQ(DecryptF(Path(input), Path(output), 0, 0), RVO_NOT_AN_IMAGE);
    EXPECT_EQ(KvDecryptFile(Path(input), nullptr, 0, 0), RVO_NOT_AN_IMAGE);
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
    EXPECT_EQ(DecryptF(Path(input), Path(tooLong), 0, 0), RVO_OUTPUT_FAILED);
    EXPECT_EQ(ReadFile(longest), payload);
}

#if !defined(_WIN32)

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
        EXPECT_EQ(decodeUnderLimit(Path(output)), RVO_OUTPUT_FAILED);
        ExpectEarlierOutputKept();
        EXPECT_EQ(decodeUnderLimit(nullptr), RVO_OUTPUT_FAILED);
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
    EXPECT_EQ(DecryptF(Path(shortFile), Path(output), 0, 0), RVO_SHORT_READ);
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
        if (!EnterPrivateMountNamespace())
            return kNoNamespace;
        if (mount("rvo-small", mountPoint.c_str(), "tmpfs", 0, "size=256k") != 0)
            return kNoNamespace;

        // 60 KiB of image and 148 KiB of earlier output leave less room than
        // the 59 KiB payload needs.
        const auto big = rvo::test::PackImage(rvo::test::SampleRecipe(60000, 5, true));
        const std::u16string smallInput = (mountPoint / "image.pkg").u16string();
        const std::u16string smallOutput = (mountPoint / "plain.bin").u16string();
        const std::vector<uint8_t> earlierBig(150000, 0x6B);
        WriteFile(smallInput, big);
        WriteFile(smallOutput, earlierBig);
        if (ReadFile(smallInput) != big || ReadFile(smallOutput) != earlierBig)
            return 10;  // the file system is smaller than planned

        if (DecryptF(Path(smallInput), Path(smallOutput), 0, 0) != RVO_OUTPUT_FAILED)
            return 11;
        if (ReadFile(smallOutput) != earlierBig || ReadFile(smallInput) != big)
            return 12;
        if (KvDecryptFile(Path(smallInput), nullptr, 0, 0) != RVO_OUTPUT_FAILED)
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


// ---- Every writer, every kind of target ------------------------------------
//
// The four writers (the library's file decode and its HEX to BIN conversion,
// the tool's decode and hex2bin) all go through one output path. Each runs
// against a table of targets, with and without a fault, and each case checks
// what stands at the target afterwards, that no staging file is left and
// what the writer said.

enum class Writer { kLibraryDecode, kLibraryHexToBin, kToolDecode, kToolHexToBin };
// The links all lead to other.bin (through middle.bin for the chain), a
// file, FIFO or directory as the target says; kLinkToPipe names a pipe of
// this process through /proc, as /dev/stdout names a shell's pipe.
enum class Target {
    kNew, kRegular, kPrivate, kReadOnly, kLink, kDanglingLink, kFifo, kDevice, kDirectory,
    kSource, kMissingDirectory, kLinkToPrivate, kLinkChain, kLinkToFifo, kLinkToDirectory,
    kLinkToPipe,
};

// The targets that are links to a regular file, which a write goes through.
bool IsLinkToFile(Target target) {
    return target == Target::kLink || target == Target::kLinkToPrivate || target == Target::kLinkChain;
}
enum class Fault { kNone, kFileSizeLimit, kFullFileSystem };

const char* WriterName(Writer writer) {
    switch (writer) {
    case Writer::kLibraryDecode: return "library decode";
    case Writer::kLibraryHexToBin: return "library HexToBin";
    case Writer::kToolDecode: return "fwunpack decode";
    case Writer::kToolHexToBin: return "fwunpack hex2bin";
    }
    return "?";
}

bool IsTool(Writer writer) { return writer == Writer::kToolDecode || writer == Writer::kToolHexToBin; }
bool IsDecode(Writer writer) { return writer == Writer::kLibraryDecode || writer == Writer::kToolDecode; }

// The system's words for a POSIX error or its Win32 counterpart.
std::string SystemText([[maybe_unused]] uint32_t posix, [[maybe_unused]] uint32_t win32) {
#if defined(_WIN32)
    return platform::ErrorText(win32);
#else
    return platform::ErrorText(posix);
#endif
}

// What stands at a path: enough to tell that nothing about it changed.
struct Snapshot {
    int kind = 0;  // 0 nothing, 1 regular, 2 link, 3 directory, 4 other (Wine: 0 for a FIFO)
    std::optional<std::vector<uint8_t>> bytes;
    std::string linkText;
    uint32_t mode = 0;  // POSIX permission bits; Windows read-only, hidden, system
    bool operator==(const Snapshot&) const = default;
};

Snapshot Look(const std::u16string& path) {
    Snapshot shot;
#if defined(_WIN32)
    // Wine shows a Unix link as what it names; the Unix side tells it apart.
    if (const auto text = rvo::test::LinkText(path)) {
        shot.kind = 2;
        shot.linkText = *text;
        return shot;
    }
    const uint32_t attributes = platform::GetAttributes(path.c_str());
    if (attributes == platform::kInvalidAttributes)
        return shot;
    shot.kind = (attributes & platform::kAttributeDirectory) != 0 ? 3 : 1;
    shot.mode = attributes & (platform::kAttributeReadOnly | platform::kAttributeHidden | platform::kAttributeSystem);
#else
    const std::string native = Utf8(path);
    struct stat info;
    if (lstat(native.c_str(), &info) != 0)
        return shot;
    shot.kind = S_ISREG(info.st_mode) ? 1 : S_ISLNK(info.st_mode) ? 2 : S_ISDIR(info.st_mode) ? 3 : 4;
    shot.mode = info.st_mode & 07777;
    if (shot.kind == 2)
        shot.linkText = fs::read_symlink(native).string();
#endif
    if (shot.kind == 1)
        shot.bytes = ReadFile(path);
    return shot;
}

struct WriteRun {
    bool ok = false;
    std::string message;  // the tool's standard error, the library's console text
    std::string out;      // the tool's standard output
};

// The writers' inputs and what each writes to a new file.
struct Sources {
    std::u16string image, hex;
    std::vector<uint8_t> payload, binImage;
};

WriteRun RunWriter(Writer writer, const Sources& sources, const std::u16string& target, bool force) {
    WriteRun run;
    std::vector<std::string> args;
    switch (writer) {
    case Writer::kLibraryDecode:
        run.ok = DecryptF(Path(sources.image), Path(target), 0, 0) == 0;
        return run;
    case Writer::kLibraryHexToBin: {
        rvo::HexBinFile record;
        record.SetFileType(1, nullptr, 0);
        char16_t name[rvo::HexBinFile::kPathUnits] = {};
        target.copy(name, std::min<std::size_t>(target.size(), 255));
        record.SetFileName(name);
        int32_t crc = 0;
        rvo::test::StdoutCapture console;
        run.ok = record.HexToBin(1, sources.hex.c_str(), &crc) == 0;
        run.message = console.Finish();
        return run;
    }
    case Writer::kToolDecode:
        args = {"decode", Utf8(sources.image), "-o", Utf8(target), "--raw"};
        break;
    case Writer::kToolHexToBin:
        args = {"hex2bin", Utf8(sources.hex), Utf8(target), "--type", "1"};
        break;
    }
    if (force)
        args.push_back("--force");
    const rvo::test::ToolRun tool = rvo::test::RunFwunpack(args);
    run.ok = tool.status == 0;
    run.message = tool.err;
    run.out = tool.out;
    if (tool.status != 0 && tool.status != 1)
        run.message += "\n(exit status " + std::to_string(tool.status) + ")";
    return run;
}

const std::vector<uint8_t> kEarlier{'e', 'a', 'r', 'l', 'i', 'e', 'r'};

#if !defined(_WIN32)
uint32_t DefaultMode() {
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}
#endif

// Puts the target in place in dir; returns its path. The device is
// /dev/null bound over a file, which needs a private mount namespace: the
// caller runs that case in one.
std::u16string PlaceTarget(Target target, const TempDir& dir, Writer writer, const Sources& sources) {
    const std::u16string path = dir.File(u"out.bin");
    const auto withMode = [&](uint32_t mode, const std::u16string& file) {
        WriteFile(file, kEarlier);
#if defined(_WIN32)
        if ((mode & 0222) == 0)
            platform::SetAttributes(file.c_str(), platform::GetAttributes(file.c_str()) | platform::kAttributeReadOnly);
#else
        chmod(Utf8(file).c_str(), mode);
#endif
    };
    // out.bin a link to name, and other.bin a file of mode.
    const auto linkTo = [&](const char16_t* name, uint32_t mode) {
        withMode(mode, dir.File(u"other.bin"));
        rvo::test::MakeSymlink(Utf8(name), path);
    };
    switch (target) {
    case Target::kNew: break;
    case Target::kRegular: withMode(0644, path); break;
    case Target::kPrivate: withMode(0600, path); break;
    case Target::kReadOnly: withMode(0444, path); break;
    case Target::kDirectory:
        fs::create_directory(rvo::test::FromUtf16(path));
        WriteFile(dir.File(u"out.bin/inside"), kEarlier);
        break;
    case Target::kSource: return IsDecode(writer) ? sources.image : sources.hex;
    case Target::kMissingDirectory: return dir.File(u"missing/out.bin");
    case Target::kLink: linkTo(u"other.bin", 0640); break;
    case Target::kLinkToPrivate: linkTo(u"other.bin", 0600); break;
    case Target::kLinkChain:
        linkTo(u"middle.bin", 0640);
        rvo::test::MakeSymlink("other.bin", dir.File(u"middle.bin"));
        break;
    case Target::kDanglingLink: rvo::test::MakeSymlink("nowhere.bin", path); break;
    case Target::kFifo: rvo::test::MakeFifo(path); break;
    case Target::kLinkToFifo:
        rvo::test::MakeFifo(dir.File(u"other.bin"));
        rvo::test::MakeSymlink("other.bin", path);
        break;
    case Target::kLinkToDirectory:
        fs::create_directory(rvo::test::FromUtf16(dir.File(u"other.bin")));
        WriteFile(dir.File(u"other.bin/inside"), kEarlier);
        rvo::test::MakeSymlink("other.bin", path);
        break;
#if !defined(_WIN32)
    case Target::kLinkToPipe: {
        // A pipe that lives as long as the test program.
        static int pipeEnds[2] = {-1, -1};
        if (pipeEnds[0] < 0 && pipe(pipeEnds) != 0)
            break;
        rvo::test::MakeSymlink("/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(pipeEnds[1]), path);
        break;
    }
    case Target::kDevice:
        WriteFile(path, {});
        mount("/dev/null", Utf8(path).c_str(), nullptr, MS_BIND, nullptr);
        break;
#else
    default: break;
#endif
    }
    return path;
}

struct Expected {
    bool writes = false;
    std::string message;  // a part of what the writer says; empty: nothing to look for
    uint32_t mode = 0;    // after a write
};

Expected Expect(Writer writer, Target target, Fault fault, bool force) {
    Expected e;
    const bool tool = IsTool(writer);
    const bool exists = target != Target::kNew && target != Target::kMissingDirectory;
    const bool notAFile = target == Target::kFifo || target == Target::kDevice || target == Target::kDirectory ||
                          target == Target::kLinkToFifo || target == Target::kLinkToDirectory ||
                          target == Target::kLinkToPipe;
    const std::string notOpened = "\xE6\x89\x93\xE5\xBC\x80\xE6\x96\x87\xE4\xBB\xB6";  // 打开文件
    if (target == Target::kMissingDirectory) {
        e.message = tool ? SystemText(ENOENT, ERROR_PATH_NOT_FOUND) : writer == Writer::kLibraryHexToBin ? notOpened : "";
        return e;
    }
    if (notAFile) {
        e.message = tool ? "not a regular file" : writer == Writer::kLibraryHexToBin ? notOpened : "";
        return e;
    }
    if (target == Target::kDanglingLink) {
        e.message = tool ? "names nothing; not written through" : writer == Writer::kLibraryHexToBin ? notOpened : "";
        return e;
    }
    if (writer == Writer::kToolHexToBin && target == Target::kSource) {
        e.message = "is the SOURCE itself";
        return e;
    }
    if (tool && exists && !force) {
        e.message = "already exists";
        return e;
    }
    if (writer == Writer::kLibraryHexToBin && target == Target::kReadOnly) {
        e.message = notOpened;
        return e;
    }
    if (fault != Fault::kNone) {
        if (tool)
            e.message = fault == Fault::kFileSizeLimit ? SystemText(EFBIG, 0) : SystemText(ENOSPC, 0);
        return e;
    }
    e.writes = true;
#if defined(_WIN32)
    e.mode = writer == Writer::kLibraryDecode ? platform::kAttributeHidden : 0;
#else
    const uint32_t created = DefaultMode();
    const bool keeps = writer != Writer::kLibraryDecode;
    switch (target) {
    case Target::kRegular: e.mode = keeps ? 0644 : created; break;
    case Target::kPrivate: e.mode = keeps ? 0600 : created; break;
    case Target::kReadOnly: e.mode = keeps ? 0644 : created; break;
    case Target::kLink: e.mode = keeps ? 0640 : created; break;
    case Target::kLinkChain: e.mode = keeps ? 0640 : created; break;
    case Target::kLinkToPrivate: e.mode = keeps ? 0600 : created; break;
    default: e.mode = created; break;
    }
#endif
    return e;
}

// The writers' sources in dir, and what each makes of them.
Sources MakeSources(const TempDir& dir) {
    Sources sources;
    const auto recipe = rvo::test::SampleRecipe(20000, 77, true);
    const auto image = rvo::test::PackImage(recipe);
    sources.image = dir.File(u"image.pkg");
    sources.hex = dir.File(u"source.hex");
    WriteFile(sources.image, image);
    // An extended linear address first, which the summary reports.
    std::string hex = rvo::test::IntelHexRecord(4, 0, {0x08, 0x00});
    for (uint16_t address = 0; address < 0x3000; address += 16)
        hex += rvo::test::IntelHexRecord(0, address, std::vector<uint8_t>(16, static_cast<uint8_t>(address >> 4)));
    hex += rvo::test::IntelHexRecord(1, 0, {});
    WriteFile(sources.hex, std::vector<uint8_t>(hex.begin(), hex.end()));
    sources.payload = DecodedPayload(image);
    // A type 1 image: the records' bytes, zeros, the tail's 4 bytes at the end.
    sources.binImage.assign(0x4000, 0);
    for (std::size_t i = 0; i < 0x3000; ++i)
        sources.binImage[i] = static_cast<uint8_t>(i >> 4);
    return sources;
}

// Runs one case in dir and returns what went wrong, or nothing. fault is
// applied after the sources and the target are in place.
template <typename ApplyFault>
std::string RunCase(Writer writer, Target target, Fault fault, bool force, const TempDir& dir,
                    ApplyFault applyFault) {
    const Sources sources = MakeSources(dir);
    const std::u16string path = PlaceTarget(target, dir, writer, sources);
    const Snapshot before = Look(path);
    const Snapshot otherBefore = Look(dir.File(u"other.bin"));
    applyFault();
    const WriteRun run = RunWriter(writer, sources, path, force);
    const Expected expected = Expect(writer, target, fault, force);
    const Snapshot after = Look(path);

    std::string problems;
    const auto problem = [&](const std::string& text) { problems += "  " + text + "\n"; };
    if (run.ok != expected.writes)
        problem(std::string(run.ok ? "succeeded" : "failed") + ": " + run.message);
    if (!expected.message.empty() && run.message.find(expected.message) == std::string::npos)
        problem("message without \"" + expected.message + "\": " + run.message);
    // A reason read after a later call reset the error code reads "Success".
    if (!run.ok && run.message.find(platform::ErrorText(0)) != std::string::npos)
        problem("a failure given the text of success: " + run.message);
    if (writer == Writer::kLibraryHexToBin && (fault != Fault::kNone || expected.writes) &&
        expected.message.empty() && run.message.find("\xE5\xA4\xB1\xE8\xB4\xA5") != std::string::npos)
        problem("a failed write reported as a file not opened: " + run.message);
    // A summary that shows result 0 for an OUTPUT not written reads as a
    // success to whatever parses it, whatever the exit status says.
    if (writer == Writer::kToolHexToBin && !run.ok && run.out.find("result 0") != std::string::npos)
        problem("the summary shows result 0 for a failure: " + run.out);
    // Whenever the conversion ran, the summary keeps the source's extended
    // address, when the write failed after it too.
    const bool converted = expected.writes || (fault != Fault::kNone && (expected.message == SystemText(EFBIG, 0) ||
                                                                          expected.message == SystemText(ENOSPC, 0)));
    if (writer == Writer::kToolHexToBin && converted && run.out.find("extendedAddress 0x08000000") == std::string::npos)
        problem("the summary lost the extended address: " + run.out);
    if (expected.writes) {
        // Through a link, the file it names takes the bytes; the link stays.
        const Snapshot landed = IsLinkToFile(target) ? Look(dir.File(u"other.bin")) : after;
        if (IsLinkToFile(target) && after != before)
            problem("the link changed: now kind " + std::to_string(after.kind) + " '" + after.linkText + "'");
        const std::vector<uint8_t>& wanted = IsDecode(writer) ? sources.payload : sources.binImage;
        const bool sameBytes = IsDecode(writer)
            ? landed.bytes == wanted
            : landed.bytes && landed.bytes->size() == wanted.size() &&
                  std::equal(wanted.begin(), wanted.begin() + 0x3000, landed.bytes->begin());
        if (landed.kind != 1 || !sameBytes)
            problem("the target does not hold the new bytes");
#if defined(_WIN32)
        if ((landed.mode & (platform::kAttributeReadOnly | platform::kAttributeHidden)) != expected.mode)
#else
        if (landed.mode != expected.mode)
#endif
            problem("mode " + std::to_string(landed.mode) + ", wanted " + std::to_string(expected.mode));
    } else if (after != before) {
        problem("the target changed");
    }
    if ((!expected.writes || !IsLinkToFile(target)) && Look(dir.File(u"other.bin")) != otherBefore)
        problem("the file a link points to changed");
    const auto staging = StagingFiles(dir.Path());
    if (!staging.empty())
        problem("staging file left: " + staging.front());
    return problems;
}

const Writer kWriters[] = {Writer::kLibraryDecode, Writer::kLibraryHexToBin, Writer::kToolDecode,
                           Writer::kToolHexToBin};

// Whether this build can make the Unix files of the table: natively, and
// under Wine through the Unix programs.
bool CanMakeUnixFiles() {
    static const bool can = [] {
        const TempDir probe;
        return rvo::test::MakeSymlink("x", probe.File(u"link"));
    }();
    return can;
}

// The targets that need nothing but files: links, FIFOs and the pipe too
// where they can be made.
std::vector<Target> PlainTargets() {
    std::vector<Target> targets{Target::kNew,       Target::kRegular, Target::kReadOnly,
                                Target::kDirectory, Target::kSource,  Target::kMissingDirectory,
                                Target::kPrivate};
    if (CanMakeUnixFiles())
        for (Target t : {Target::kLink, Target::kLinkToPrivate, Target::kLinkChain, Target::kDanglingLink,
                         Target::kFifo, Target::kLinkToFifo, Target::kLinkToDirectory})
            targets.push_back(t);
#if !defined(_WIN32)
    targets.push_back(Target::kLinkToPipe);
#endif
    return targets;
}

std::string CaseName(Writer writer, Target target, bool force) {
    static const char* const kTargetNames[] = {
        "new", "regular", "0600", "read-only", "link", "dangling link", "FIFO", "device", "directory",
        "the source", "in a missing directory", "link to a 0600 file", "link chain", "link to a FIFO",
        "link to a directory", "link to a pipe",
    };
    return std::string(WriterName(writer)) + ", target " + kTargetNames[static_cast<int>(target)] +
           (force ? ", --force" : "");
}

TEST(EveryWriter, EveryKindOfTarget) {
    for (Writer writer : kWriters)
        for (Target target : PlainTargets())
            for (bool force : {false, true}) {
                if (force && !IsTool(writer))
                    continue;
                TempDir dir;
                const std::string problems = RunCase(writer, target, Fault::kNone, force, dir, [] {});
                EXPECT_EQ(problems, "") << CaseName(writer, target, force);
            }
}

// The writers' own reasons through the library's console and the tool.
TEST(EveryWriter, ErrorTextIsTheSystemsOwn) {
    EXPECT_EQ(SystemText(ENOENT, ERROR_FILE_NOT_FOUND).empty(), false);
    EXPECT_NE(SystemText(ENOENT, ERROR_FILE_NOT_FOUND), SystemText(EACCES, ERROR_ACCESS_DENIED));
    EXPECT_NE(SystemText(ENOENT, ERROR_FILE_NOT_FOUND).back(), '\n');
    EXPECT_NE(SystemText(ENOENT, ERROR_FILE_NOT_FOUND).back(), '.');
}

// Two writers racing to one new path without --force: the rename itself
// refuses an existing target, so exactly one wins and the other's bytes
// never land.
TEST(EveryWriter, OfTwoRacingWritersWithoutForceExactlyOneWins) {
    TempDir dir;
    const std::u16string image = dir.File(u"image.pkg");
    WriteFile(image, rvo::test::PackImage(rvo::test::SampleRecipe(3000, 5, false)));
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        const std::string out = Utf8(dir.File(u"out" + std::u16string(1, static_cast<char16_t>(u'a' + round))));
        rvo::test::ToolRun runs[2];
        std::thread first([&] { runs[0] = rvo::test::RunFwunpack({"decode", Utf8(image), "-o", out}); });
        runs[1] = rvo::test::RunFwunpack({"decode", Utf8(image), "-o", out});
        first.join();
        EXPECT_EQ((runs[0].status == 0) + (runs[1].status == 0), 1) << runs[0].err << runs[1].err;
    }
    EXPECT_EQ(StagingFiles(dir.Path()), std::vector<std::string>{});

    // The last step alone, as a loser of the race meets it: refused, both
    // files as they were.
    const std::u16string target = dir.File(u"target.bin");
    const std::u16string staging = dir.File(u"staging.bin");
    WriteFile(target, kEarlier);
    WriteFile(staging, {1, 2, 3});
    EXPECT_FALSE(platform::MoveIntoPlace(staging.c_str(), target.c_str(), false, false));
    EXPECT_EQ(platform::LastErrorCode(), platform::AlreadyExistsCode());
    EXPECT_EQ(ReadFile(target), kEarlier);
    EXPECT_EQ(ReadFile(staging), (std::vector<uint8_t>{1, 2, 3}));
    platform::OutputOptions createOnly;
    createOnly.replaceExisting = false;
    EXPECT_EQ(platform::CommitStagingFile(staging.c_str(), target.c_str(), createOnly),
              platform::OutputResult::kExists);
    EXPECT_FALSE(rvo::test::Exists(staging));
    // An empty target names nothing: refused as such, the staging file gone.
    WriteFile(staging, {1, 2, 3});
    EXPECT_EQ(platform::CommitStagingFile(staging.c_str(), u"", createOnly), platform::OutputResult::kCannotCreate);
    EXPECT_FALSE(rvo::test::Exists(staging));
    EXPECT_EQ(ReadFile(target), kEarlier);
}

// The staging file beside an output named with no directory part (of one
// unit, too), with a last component of 255 units, or with surrogate pairs: it lives in the
// output's directory under a name of its own, whatever the output's name.
TEST(EveryWriter, StagingFileBesideUnusualNames) {
    TempDir dir;
    const std::vector<uint8_t> image = rvo::test::PackImage(rvo::test::SampleRecipe(3000, 5, false));
    WriteFile(dir.File(u"image.pkg"), image);
    std::u16string surrogates;
    for (int i = 0; i < 60; ++i)
        surrogates += u"\U0001F600";
    surrogates += u".bin";
    const fs::path saved = fs::current_path();
    fs::current_path(dir.Path());
    for (const std::u16string& name :
         {std::u16string(u"plain.bin"), std::u16string(u"x"), std::u16string(255, u'n'), surrogates}) {
        SCOPED_TRACE(Utf8(name));
        EXPECT_EQ(DecryptF(Path(u"image.pkg"), Path(name), 0, 0), 0);
        EXPECT_EQ(ReadFile(dir.File(name)), DecodedPayload(image));
        const auto run = rvo::test::RunFwunpack({"decode", "image.pkg", "-o", Utf8(name), "--raw", "--force"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ReadFile(dir.File(name)), DecodedPayload(image));
        EXPECT_EQ(dir.List(), (std::vector<std::u16string>{u"image.pkg", name}));
        platform::SetAttributes(name.c_str(), 0);
        platform::RemoveFile(name.c_str());
        const auto fresh = rvo::test::RunFwunpack({"decode", "image.pkg", "-o", Utf8(name), "--raw"});
        EXPECT_EQ(fresh.status, 0) << fresh.err;
        EXPECT_EQ(ReadFile(dir.File(name)), DecodedPayload(image));
        platform::RemoveFile(name.c_str());
    }
    fs::current_path(saved);
}

// The longest output path, 255 units in a directory so deep that no staging
// name beside it fits the converter's 255 units: both tool writers still
// write it, refuse it when it exists, and replace it read-only with --force.
TEST(EveryWriter, TheLongestOutputPathThroughTheTool) {
    TempDir dir;
    const std::u16string image = dir.File(u"image.pkg");
    WriteFile(image, rvo::test::PackImage(rvo::test::SampleRecipe(3000, 5, false)));
    const std::u16string hex = dir.File(u"source.hex");
    const std::string text = rvo::test::IntelHexRecord(0, 0, {1, 2, 3}) + rvo::test::IntelHexRecord(1, 0, {});
    WriteFile(hex, std::vector<uint8_t>(text.begin(), text.end()));
    std::u16string deep = dir.File(u"");
    while (deep.size() < 245) {
        deep += std::u16string(std::min<std::size_t>(60, 245 - deep.size()), u'd');
        fs::create_directory(rvo::test::FromUtf16(deep));
        deep += u'/';
    }
    std::u16string longest = deep + u"p";
    longest.resize(255, u'p');
    const std::vector<std::string> commands[] = {
        {"decode", Utf8(image), "-o", Utf8(longest)},
        {"hex2bin", Utf8(hex), Utf8(longest), "--type", "1"},
    };
    for (std::vector<std::string> command : commands) {
        SCOPED_TRACE(command.front());
        fs::remove(rvo::test::FromUtf16(longest));
        const auto created = rvo::test::RunFwunpack(command);
        EXPECT_EQ(created.status, 0) << created.err;
        const auto written = ReadFile(longest);
        ASSERT_TRUE(written.has_value());
        EXPECT_NE(written->size(), 0u);
        EXPECT_EQ(rvo::test::RunFwunpack(command).status, 1);
        platform::SetAttributes(longest.c_str(), platform::GetAttributes(longest.c_str()) | platform::kAttributeReadOnly);
        command.push_back("--force");
        const auto forced = rvo::test::RunFwunpack(command);
        EXPECT_EQ(forced.status, 0) << forced.err;
        EXPECT_EQ(ReadFile(longest), written);
        EXPECT_EQ(platform::GetAttributes(longest.c_str()) & platform::kAttributeReadOnly, 0u);
        EXPECT_EQ(StagingFiles(dir.Path()), std::vector<std::string>{});
    }
}

#if !defined(_WIN32)

// Runs body in a child process and hands back the text it returned; a
// child that did not finish says so.
template <typename Body>
std::string InChildReport(Body body) {
    int fds[2];
    if (pipe(fds) != 0)
        return "no pipe";
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        const std::string text = body();
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = write(fds[1], text.data() + done, text.size() - done);
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    close(fds[1]);
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        text += "  the child did not finish\n";
    return text;
}

constexpr char kNoNamespaceReport[] = "no namespace";

// A replaced file keeps its owner and group, as a file truncated in place
// does. A writer that may not give them back (not root, not in the group)
// must not let the bits grant the new owner or group what they granted the
// old: the group gets no more than everyone else, set-ID bits go.
TEST(EveryWriter, AReplacedFileKeepsItsOwnerAndGroupOrGrantsNoMore) {
    if (geteuid() != 0)
        GTEST_SKIP() << "files of other owners need root to make (CI runs as root)";
    constexpr uid_t kNobody = 65534;
    struct Case {
        uid_t owner; gid_t group; mode_t mode;
        uid_t writer;  // also its only group
        uid_t wantOwner; gid_t wantGroup; mode_t wantMode;
    } const cases[] = {
        {kNobody, kNobody, 0640, 0, kNobody, kNobody, 0640},        // root gives both back
        {0, 0, 0664, kNobody, kNobody, kNobody, 0644},              // another group: what others had
        {kNobody, 0, 0660, kNobody, kNobody, kNobody, 0600},        // owner kept, group not
        {0, 0, 06754, kNobody, kNobody, kNobody, 0744},             // set-ID bits go too
    };
    for (Writer writer : {Writer::kLibraryHexToBin, Writer::kToolDecode, Writer::kToolHexToBin})
        for (const Case& c : cases) {
            TempDir dir;
            chmod(dir.Path().c_str(), 0777);
            const Sources sources = MakeSources(dir);
            const std::u16string target = dir.File(u"out.bin");
            WriteFile(target, kEarlier);
            const std::string native = Utf8(target);
            ASSERT_EQ(chown(native.c_str(), c.owner, c.group), 0);
            ASSERT_EQ(chmod(native.c_str(), c.mode), 0);
            const std::string problems = InChildReport([&]() -> std::string {
                if (c.writer != 0 && (setgroups(0, nullptr) != 0 || setgid(c.writer) != 0 || setuid(c.writer) != 0))
                    return "cannot become the writer";
                const WriteRun run = RunWriter(writer, sources, target, true);
                return run.ok ? "" : "failed: " + run.message;
            });
            struct stat info;
            ASSERT_EQ(lstat(native.c_str(), &info), 0);
            EXPECT_EQ(problems, "") << CaseName(writer, Target::kRegular, true);
            EXPECT_EQ(info.st_uid, c.wantOwner) << CaseName(writer, Target::kRegular, true) << " mode " << c.mode;
            EXPECT_EQ(info.st_gid, c.wantGroup) << CaseName(writer, Target::kRegular, true) << " mode " << c.mode;
            EXPECT_EQ(info.st_mode & 07777, c.wantMode) << CaseName(writer, Target::kRegular, true) << " mode " << c.mode;
            EXPECT_EQ(StagingFiles(dir.Path()), std::vector<std::string>{});
        }
}

// /dev/null bound over the target inside a private mount namespace: a
// device at the target path that no mistake of ours can harm.
TEST(EveryWriter, ADeviceIsNeverReplaced) {
    for (Writer writer : kWriters)
        for (bool force : {false, true}) {
            if (force && !IsTool(writer))
                continue;
            TempDir dir;
            const std::string problems = InChildReport([&]() -> std::string {
                if (!EnterPrivateMountNamespace())
                    return kNoNamespaceReport;
                return RunCase(writer, Target::kDevice, Fault::kNone, force, dir, [] {});
            });
            if (problems == kNoNamespaceReport)
                GTEST_SKIP() << "no private mount namespace here; the FIFO cases guard the same refusal";
            EXPECT_EQ(problems, "") << CaseName(writer, Target::kDevice, force);
        }
}

// Puts a tmpfs over /proc that lacks /proc/self/fd and links every other
// entry to the real one, mounted again at realProc, so that the tool (and a
// sanitizer's runtime in it) finds all else; /proc/self/exe names this
// program, as the tests read it to find the tool. false where that cannot
// be had.
bool HideProcSelfFd(const fs::path& realProc) {
    const fs::path self = fs::read_symlink("/proc/self/exe");
    fs::create_directory(realProc);
    if (mount("/proc", realProc.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
        mount("rvo-noproc", "/proc", "tmpfs", 0, "size=1m") != 0)
        return false;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(realProc, error))
        if (entry.path().filename() != "self")
            fs::create_symlink(entry.path(), fs::path("/proc") / entry.path().filename(), error);
    fs::create_directory("/proc/self", error);
    for (const auto& entry : fs::directory_iterator(realProc / "self", error))
        if (entry.path().filename() != "fd" && entry.path().filename() != "exe")
            fs::create_symlink(realProc / "self" / entry.path().filename(),
                               fs::path("/proc/self") / entry.path().filename(), error);
    fs::create_symlink(self, "/proc/self/exe", error);
    return access("/proc/self/fd", F_OK) != 0 && access("/proc/self/exe", F_OK) == 0;
}

// Where a file without a name cannot be given one (no /proc/self/fd to link
// it by), a write that may replace nothing is staged under a name instead:
// it still goes through, and still refuses an existing target.
TEST(EveryWriter, WithoutProcANamedStagingFileDoesTheWork) {
    TempDir dir;
    const std::vector<uint8_t> image = rvo::test::PackImage(rvo::test::SampleRecipe(3000, 5, false));
    WriteFile(dir.File(u"image.pkg"), image);
    const std::vector<std::string> decode = {"decode", Utf8(dir.File(u"image.pkg")), "-o",
                                             Utf8(dir.File(u"out.bin")), "--raw"};
    const TempDir procDir;  // apart, so that no look at dir walks the real /proc
    constexpr int kNoNamespace = 77;
    const int status = InChild([&]() -> int {
        if (!EnterPrivateMountNamespace() || !HideProcSelfFd(procDir.Path() / "proc"))
            return kNoNamespace;
        // A leak check looks for the tool's threads under /proc/PID, which a
        // /proc made before the tool started cannot hold.
        const char* asan = std::getenv("ASAN_OPTIONS");
        setenv("ASAN_OPTIONS", (std::string(asan != nullptr ? asan : "") + ":detect_leaks=0").c_str(), 1);
        if (rvo::test::RunFwunpack(decode).status != 0)
            return 11;
        if (ReadFile(dir.File(u"out.bin")) != DecodedPayload(image))
            return 12;
        const auto again = rvo::test::RunFwunpack(decode);
        if (again.status == 0 || again.err.find("already exists") == std::string::npos)
            return 13;
        return StagingFiles(dir.Path()).empty() ? 0 : 14;
    });
    if (status == kNoNamespace)
        GTEST_SKIP() << "no private mount namespace here; every other tool write without --force "
                        "takes the unnamed staging file";
    EXPECT_EQ(status, 0) << "step that failed (see the test's return codes)";
}

// The targets a write goes on to, where a fault can stop it.
const Target kWritableTargets[] = {Target::kNew, Target::kRegular, Target::kPrivate, Target::kReadOnly,
                                   Target::kLink, Target::kLinkChain, Target::kDanglingLink, Target::kSource};

// Whether a writer is run with and without --force: a write that may
// replace nothing takes a path of its own (the final step refuses whatever
// stands there), and faults must stop it as cleanly.
std::vector<bool> ForceChoices(Writer writer) {
    return IsTool(writer) ? std::vector<bool>{true, false} : std::vector<bool>{true};
}

// A file-size limit stops each write part-way, as a full disk would: every
// writer fails, keeps what stood there and says why.
TEST(EveryWriter, UnderAFileSizeLimit) {
    for (Writer writer : kWriters)
        for (Target target : kWritableTargets)
            for (bool force : ForceChoices(writer)) {
                TempDir dir;
                const std::string problems = InChildReport([&] {
                    return RunCase(writer, target, Fault::kFileSizeLimit, force, dir, [writer] {
                        // The library's callers choose what SIGXFSZ does; the
                        // tool is run as a shell under ulimit -f leaves it, at
                        // the default that kills a process, and must not die.
                        signal(SIGXFSZ, IsTool(writer) ? SIG_DFL : SIG_IGN);
                        const rlimit limit{4096, 4096};
                        setrlimit(RLIMIT_FSIZE, &limit);
                    });
                });
                EXPECT_EQ(problems, "") << CaseName(writer, target, force);
            }
}

// A small tmpfs per case, filled before the write.
TEST(EveryWriter, OnAFullFileSystem) {
    TempDir dir;
    const std::string problems = InChildReport([&]() -> std::string {
        if (!EnterPrivateMountNamespace())
            return kNoNamespaceReport;
        std::string all;
        int caseNumber = 0;
        for (Writer writer : kWriters)
            for (Target target : kWritableTargets)
                for (bool force : ForceChoices(writer)) {
                    const fs::path mountPoint = dir.Path() / std::to_string(caseNumber++);
                    fs::create_directory(mountPoint);
                    if (mount("rvo-small", mountPoint.c_str(), "tmpfs", 0, "size=512k") != 0)
                        return kNoNamespaceReport;
                    // The case's files on the small file system; the tool's
                    // captured output stays off it.
                    const char* tmpdir = std::getenv("TMPDIR");
                    const std::string saved = tmpdir != nullptr ? tmpdir : "";
                    setenv("TMPDIR", mountPoint.c_str(), 1);
                    TempDir caseDir;
                    if (tmpdir != nullptr)
                        setenv("TMPDIR", saved.c_str(), 1);
                    else
                        unsetenv("TMPDIR");
                    const std::string problems =
                        RunCase(writer, target, Fault::kFullFileSystem, force, caseDir, [&] {
                        // Fills the file system to its last block.
                        const int fd = open((mountPoint / "filler").c_str(), O_WRONLY | O_CREAT, 0644);
                        const std::vector<char> block(4096, 'f');
                        while (write(fd, block.data(), block.size()) > 0) {
                        }
                        while (write(fd, block.data(), 1) > 0) {
                        }
                        close(fd);
                    });
                    if (!problems.empty())
                        all += CaseName(writer, target, force) + ":\n" + problems;
                }
        return all;
    });
    if (problems == kNoNamespaceReport)
        GTEST_SKIP() << "no private mount namespace for a small file system here";
    EXPECT_EQ(problems, "");
}

std::vector<std::string> TraceLines(const fs::path& trace) {
    std::vector<std::string> lines;
    const auto bytes = ReadFile(trace.u16string());
    std::string line;
    for (uint8_t c : bytes.value_or(std::vector<uint8_t>{})) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    return lines;
}

// The tool with a shim preloaded that logs its fsyncs and renames: data
// that is replaced is synced before the rename and its directory after;
// a new or empty output costs no sync at all.
TEST(EveryWriter, SyncsBeforeTheRenameOnlyWhenDataIsReplaced) {
    TempDir dir;
    const fs::path trace = dir.Path() / "trace";
    const std::u16string image = dir.File(u"image.pkg");
    WriteFile(image, rvo::test::PackImage(rvo::test::SampleRecipe(3000, 5, false)));
    const std::u16string hex = dir.File(u"source.hex");
    const std::string text = rvo::test::IntelHexRecord(0, 0, {1, 2, 3}) + rvo::test::IntelHexRecord(1, 0, {});
    WriteFile(hex, std::vector<uint8_t>(text.begin(), text.end()));
    const std::string out = Utf8(dir.File(u"out.bin"));
    const std::string dirName = dir.Path().string();

    setenv("LD_PRELOAD", RVO_SYNC_TRACE_SHIM, 1);
    setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
    setenv("RVO_SYNC_TRACE", trace.c_str(), 1);
    const std::vector<std::string> commands[] = {
        {"decode", Utf8(image), "-o", out, "--force"},
        {"hex2bin", Utf8(hex), out, "--type", "1", "--force"},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command.front());
        for (const char* existing : {"none", "empty", "data"}) {
            SCOPED_TRACE(existing);
            fs::remove(rvo::test::FromUtf16(dir.File(u"out.bin")));
            if (std::strcmp(existing, "none") != 0)
                WriteFile(dir.File(u"out.bin"), std::strcmp(existing, "data") == 0 ? kEarlier : std::vector<uint8_t>{});
            fs::remove(trace);
            ASSERT_EQ(rvo::test::RunFwunpack(command).status, 0);
            std::vector<std::string> lines = TraceLines(trace);
            // Only the final rename onto OUTPUT, and syncs, are of interest.
            std::erase_if(lines, [&](const std::string& line) {
                return line.rfind("rename ", 0) == 0 && line != "rename " + out;
            });
            if (std::strcmp(existing, "data") == 0) {
                ASSERT_EQ(lines.size(), 3u) << testing::PrintToString(lines);
                EXPECT_EQ(lines[0].rfind("fsync " + dirName + "/.rvo-", 0), 0u) << lines[0];
                EXPECT_EQ(lines[1], "rename " + out);
                EXPECT_EQ(lines[2], "fsync " + dirName);
            } else {
                EXPECT_EQ(lines, std::vector<std::string>{"rename " + out});
            }
        }
    }
    unsetenv("LD_PRELOAD");
    unsetenv("ASAN_OPTIONS");
    unsetenv("RVO_SYNC_TRACE");
}

// Many writes in a row, the failing ones too, with room for only a few
// open files: a stream or descriptor left open on any path runs out.
TEST(EveryWriter, NoDescriptorIsLeftOpenOnAnyPath) {
    TempDir dir;
    const std::string problems = InChildReport([&]() -> std::string {
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        close(quiet);
        Sources sources;
        sources.image = dir.File(u"image.pkg");
        sources.hex = dir.File(u"source.hex");
        WriteFile(sources.image, rvo::test::PackImage(rvo::test::SampleRecipe(3000, 5, true)));
        const std::string hex = rvo::test::IntelHexRecord(0, 0, {1, 2, 3}) + rvo::test::IntelHexRecord(1, 0, {});
        WriteFile(sources.hex, std::vector<uint8_t>(hex.begin(), hex.end()));
        fs::create_directory(dir.Path() / "sub");
        const std::u16string out = dir.File(u"out.bin");
        const std::u16string targets[] = {out, dir.File(u"missing/out.bin"), dir.File(u"sub")};
        const rlimit limit{12, 12};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
            return "no limit";
        std::string report;
        for (int round = 0; round < 100 && report.empty(); ++round) {
            for (const std::u16string& target : targets) {
                const bool good = target == out;
                if ((DecryptF(Path(sources.image), Path(target), 0, 0) == 0) != good ||
                    (RunWriter(Writer::kLibraryHexToBin, sources, target, false).ok != good))
                    report = "round " + std::to_string(round) + ": " + Utf8(target) + " went wrong\n";
            }
            if (DecryptF(Path(dir.File(u"missing.pkg")), Path(out), 0, 0) != RVO_INPUT_NOT_OPENED)
                report = "a missing input went wrong\n";
            Sources missing = sources;
            missing.hex = dir.File(u"missing.hex");
            if (RunWriter(Writer::kLibraryHexToBin, missing, out, false).ok)
                report = "a missing HEX source went wrong\n";
        }
        return report;
    });
    EXPECT_EQ(problems, "");
}

// Sets the given variables for the programs this test starts, and the fault
// shim preloaded into them, for as long as it lives.
class FaultyEnvironment {
public:
    explicit FaultyEnvironment(std::initializer_list<std::pair<std::string, std::string>> variables)
        : variables_(variables) {
        const char* asan = std::getenv("ASAN_OPTIONS");
        variables_.emplace_back("LD_PRELOAD", RVO_FAULT_SHIM);
        // The sanitizer's runtime must come first; here the shim does.
        variables_.emplace_back("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") +
                                                    ":verify_asan_link_order=0");
        for (const auto& [name, value] : variables_) {
            const char* old = std::getenv(name.c_str());
            saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
    ~FaultyEnvironment() {
        for (const auto& [name, old] : saved_) {
            if (old)
                setenv(name.c_str(), old->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::string>> variables_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Where renameat2 cannot refuse an existing target (a file system or kernel
// without RENAME_NOREPLACE), the staging file is linked in and its name then
// dropped: the write still lands, a target that exists is still refused, and
// a rename that failed for any other reason is reported with that reason. No
// unnamed staging file here, so the named one takes that rename.
TEST(EveryWriter, WithoutRenameNoReplaceALinkDoesTheWork) {
    const struct {
        int renameError;
        bool lands;
        std::string reason;  // of a refusal
    } cases[] = {
        {EINVAL, true, ""},
        {ENOSYS, true, ""},
        {ENOTSUP, true, ""},
        {EPERM, false, platform::ErrorText(EPERM)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.renameError);
        TempDir dir;
        const std::vector<uint8_t> image = rvo::test::PackImage(rvo::test::SampleRecipe(3000, 5, false));
        WriteFile(dir.File(u"image.pkg"), image);
        const std::vector<std::string> decode = {"decode", Utf8(dir.File(u"image.pkg")), "-o",
                                                 Utf8(dir.File(u"out.bin")), "--raw"};
        const FaultyEnvironment faults({{"RVO_FAULT_RENAMEAT2_ERRNO", std::to_string(c.renameError)},
                                        {"RVO_FAULT_NO_TMPFILE", "1"}});
        const auto first = rvo::test::RunFwunpack(decode);
        EXPECT_EQ(first.status, c.lands ? 0 : 1) << first.err;
        EXPECT_NE(first.err.find(c.reason), std::string::npos) << first.err;
        EXPECT_EQ(ReadFile(dir.File(u"out.bin")),
                  c.lands ? std::optional(DecodedPayload(image)) : std::nullopt);
        if (c.lands) {
            WriteFile(dir.File(u"out.bin"), kEarlier);
            const auto again = rvo::test::RunFwunpack(decode);
            EXPECT_EQ(again.status, 1);
            EXPECT_NE(again.err.find("already exists"), std::string::npos) << again.err;
            EXPECT_EQ(ReadFile(dir.File(u"out.bin")), kEarlier);
        }
        EXPECT_EQ(StagingFiles(dir.Path()), std::vector<std::string>{});
    }
}

// A file system that reports, on the close after the link, that the last
// bytes did not reach the file: the new name goes again, so that nothing
// was changed, and the failure is reported.
TEST(EveryWriter, ACloseThatFailsAfterTheLinkTakesTheNameBack) {
    TempDir dir;
    WriteFile(dir.File(u"image.pkg"), rvo::test::PackImage(rvo::test::SampleRecipe(3000, 5, false)));
    const FaultyEnvironment faults({{"RVO_FAULT_CLOSE_AFTER_LINK", std::to_string(EIO)}});
    const auto run = rvo::test::RunFwunpack(
        {"decode", Utf8(dir.File(u"image.pkg")), "-o", Utf8(dir.File(u"out.bin")), "--raw"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(platform::ErrorText(EIO)), std::string::npos) << run.err;
    EXPECT_FALSE(rvo::test::Exists(dir.File(u"out.bin")));
    EXPECT_EQ(StagingFiles(dir.Path()), std::vector<std::string>{});
}

// unpack --force keeps a copy of the payload.bin it replaces, to give back
// should the manifest's write fail; one it cannot read stops it before
// anything is written.
TEST(EveryWriter, UnpackStopsWhenItCannotKeepACopy) {
    TempDir dir;
    WriteFile(dir.File(u"image.pkg"), rvo::test::PackImage(rvo::test::SampleRecipe(3000, 5, false)));
    fs::create_directory(dir.Path() / "unpacked");
    WriteFile(dir.File(u"unpacked/payload.bin"), kEarlier);
    WriteFile(dir.File(u"unpacked/image.json"), kEarlier);
    const FaultyEnvironment faults({{"RVO_FAULT_FOPEN_NAME", "payload.bin"},
                                    {"RVO_FAULT_FOPEN_ERRNO", std::to_string(EACCES)}});
    const auto run = rvo::test::RunFwunpack(
        {"unpack", Utf8(dir.File(u"image.pkg")), "-o", Utf8(dir.File(u"unpacked")), "--force"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("payload.bin: cannot keep a copy to restore on failure: cannot open: " + platform::ErrorText(EACCES)),
              std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(dir.File(u"unpacked/payload.bin")), kEarlier);
    EXPECT_EQ(ReadFile(dir.File(u"unpacked/image.json")), kEarlier);
}

// A staging name that another file took first (a leftover, a writer beside
// this one) is not a failure: the next name is tried.
TEST(EveryWriter, AStagingNameTakenAlreadyIsPassedOver) {
    TempDir dir;
    const std::vector<uint8_t> image = rvo::test::PackImage(rvo::test::SampleRecipe(3000, 5, false));
    WriteFile(dir.File(u"image.pkg"), image);
    WriteFile(dir.File(u"out.bin"), kEarlier);
    const FaultyEnvironment faults({{"RVO_FAULT_EXCL_COLLISIONS", "3"}});
    const auto run = rvo::test::RunFwunpack(
        {"decode", Utf8(dir.File(u"image.pkg")), "-o", Utf8(dir.File(u"out.bin")), "--raw", "--force"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(dir.File(u"out.bin")), DecodedPayload(image));
    EXPECT_EQ(StagingFiles(dir.Path()), std::vector<std::string>{});
}

// A caller that closed its standard input leaves descriptor 0 free, so the
// staging file gets it: a descriptor like any other.
TEST(EveryWriter, AStagingFileOnDescriptorZero) {
    TempDir dir;
    const std::vector<uint8_t> image = rvo::test::PackImage(rvo::test::SampleRecipe(3000, 5, false));
    WriteFile(dir.File(u"image.pkg"), image);
    const std::u16string out = dir.File(u"out.bin");
    const int status = InChild([&]() -> int {
        close(STDIN_FILENO);
        if (DecryptF(Path(dir.File(u"image.pkg")), Path(out), 0, 0) != 0)
            return 1;
        platform::OutputOptions options;
        options.replaceExisting = true;
        const uint8_t bytes[] = {1, 2, 3};
        return platform::WriteFileContents(out.c_str(), bytes, sizeof bytes, options) ==
                       platform::OutputResult::kWritten ? 0 : 2;
    });
    EXPECT_EQ(status, 0) << "step that failed";
    EXPECT_EQ(ReadFile(out), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(StagingFiles(dir.Path()), std::vector<std::string>{});
}

// Runs the attribute probe with args, its standard output to a file; its
// exit status, and what it printed in printed.
int RunProbe(const std::vector<std::string>& args, const fs::path& outFile, std::string* printed) {
    const int status = InChild([&]() -> int {
        const int fd = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0)
            return 126;
        std::vector<char*> argv = {const_cast<char*>(RVO_ATTRIBUTE_PROBE)};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(RVO_ATTRIBUTE_PROBE, argv.data());
        return 127;
    });
    const auto bytes = ReadFile(outFile.u16string());
    printed->assign(bytes ? bytes->begin() : std::vector<uint8_t>::const_iterator(),
                    bytes ? bytes->end() : std::vector<uint8_t>::const_iterator());
    return status;
}

// Standard output that takes a byte at a time and is interrupted before
// every other write: the tool and the library's console both deliver all
// of it, as a pipe to a slow reader would get it.
TEST(ConsoleWrites, ABytePerWriteAndInterruptsLoseNothing) {
    TempDir dir;
    const std::string image = Utf8(dir.File(u"image.pkg"));
    WriteFile(dir.File(u"image.pkg"), rvo::test::PackImage(rvo::test::SampleRecipe(3000, 5, true)));
    const std::vector<std::vector<std::string>> commands = {{"info", image}, {"crc", image}, {"--help"}};
    for (const auto& command : commands) {
        const auto whole = rvo::test::RunFwunpack(command);
        ASSERT_EQ(whole.status, 0);
        const FaultyEnvironment faults({{"RVO_FAULT_STDOUT_TRICKLE", "1"}});
        const auto trickled = rvo::test::RunFwunpack(command);
        EXPECT_EQ(trickled.status, 0) << command.front() << ": " << trickled.err;
        EXPECT_EQ(trickled.out, whole.out) << command.front();
    }
    std::string printed;
    const FaultyEnvironment faults({{"RVO_FAULT_STDOUT_TRICKLE", "1"}});
    EXPECT_EQ(RunProbe({"print", "every byte of this line\n"}, dir.Path() / "printed", &printed), 0);
    EXPECT_EQ(printed, "every byte of this line\n");
}

// Standard output that takes nothing, after an interrupt left EINTR in
// errno: a failure, not an interrupt to try again for ever.
TEST(ConsoleWrites, AStandardOutputThatTakesNothingFails) {
    TempDir dir;
    WriteFile(dir.File(u"image.pkg"), rvo::test::PackImage(rvo::test::SampleRecipe(3000, 5, true)));
    const FaultyEnvironment faults({{"RVO_FAULT_STDOUT_TRICKLE", "0"}});
    const auto run = rvo::test::RunFwunpack({"info", Utf8(dir.File(u"image.pkg"))});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("write error on standard output: " + platform::ErrorText(EIO) + "\n"),
              std::string::npos) << run.err;
    std::string printed;
    EXPECT_EQ(RunProbe({"print", "lost\n"}, dir.Path() / "printed", &printed), 1);
    EXPECT_EQ(printed, "");
}

// The reason a standard output failed is the system's own: a full disk is
// one, not an input/output error.
TEST(ConsoleWrites, AFullStandardOutputSaysSo) {
    TempDir dir;
    WriteFile(dir.File(u"image.pkg"), rvo::test::PackImage(rvo::test::SampleRecipe(3000, 5, true)));
    const auto run = rvo::test::RunFwunpackWithBrokenStdout({"info", Utf8(dir.File(u"image.pkg"))},
                                                           rvo::test::BrokenStdout::kUnwritable);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("write error on standard output: " + platform::ErrorText(ENOSPC) + "\n"),
              std::string::npos) << run.err;
}

// A file that cannot be opened is reported with the system's reason, every
// reason, and a failure that left none says so rather than "Success".
TEST(EveryReader, AnInputThatCannotBeOpenedGivesTheSystemsReason) {
    TempDir dir;
    const std::string input = Utf8(dir.File(u"rvo-fault.bin"));
    WriteFile(dir.File(u"rvo-fault.bin"), {1, 2, 3});
    const struct {
        int error;
        std::string reason;
    } cases[] = {
        {EPERM, platform::ErrorText(EPERM)},
        {EACCES, platform::ErrorText(EACCES)},
        {0, "unknown error"},
    };
    for (const auto& c : cases) {
        const FaultyEnvironment faults({{"RVO_FAULT_FOPEN_ERRNO", std::to_string(c.error)}});
        for (const char* command : {"crc", "info"}) {
            const auto run = rvo::test::RunFwunpack({command, input});
            EXPECT_EQ(run.status, 1) << command;
            // crc words it as sha256sum does: the name and the reason alone.
            const std::string words = command == std::string("crc") ? ": " : ": cannot open: ";
            EXPECT_NE(run.err.find(input + words + c.reason + "\n"), std::string::npos)
                << command << ": " << run.err;
        }
    }
}

#endif  // !_WIN32

}  // namespace
