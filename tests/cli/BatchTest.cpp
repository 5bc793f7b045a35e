// fwunpack decode IMAGE... -d DIR: many images in one call, on threads, with
// results in the order of the command line and a progress line on terminals.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "packer/BinFilePacker.h"
#include "platform/Platform.h"
#include "tests/support/ImagePacker.h"
#include "tests/support/RunTool.h"
#include "tests/support/TestFiles.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include "tests/support/Isolation.h"
#endif

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace rvo::test {
namespace {

// The code the system gives for a path that names nothing.
#ifdef _WIN32
constexpr uint32_t kFileNotFound = 2;  // ERROR_FILE_NOT_FOUND
#else
constexpr uint32_t kFileNotFound = ENOENT;
#endif

// The payload as KvDecryptBuf mode 1 gives it (patch region restored), or as
// the file decode writes it (raw: patch region as stored).
std::vector<uint8_t> LibraryDecode(std::vector<uint8_t> image, bool raw) {
    BinFilePacker packer;
    const std::size_t payloadLength = image.size() - 1024;
    if (raw || payloadLength == 0) {
        packer.DecryptImage(image.data(), image.data(), static_cast<uint32_t>(image.size()));
        image.resize(payloadLength);
        return image;
    }
    std::vector<uint8_t> payload(image.size());
    int32_t length = static_cast<int32_t>(image.size());
    EXPECT_EQ(packer.DecryptBuffer(image.data(), payload.data(), &length), 0);
    payload.resize(static_cast<std::size_t>(length));
    return payload;
}

std::string Region(const ImageRecipe& recipe, bool raw) {
    if ((recipe.flags & 0x04) == 0)
        return "no patch region";
    return raw ? "patch region as stored" : "patch region restored";
}

// One command-line operand: an image, a file that is not one, or something
// that cannot be read; reason is the start of what the tool must say.
struct Input {
    std::u16string name;
    std::optional<ImageRecipe> image;
    std::string reason;
};

class FwunpackDecodeMany : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(FromUtf16(dir_.File(u"out")));
        std::filesystem::create_directory(FromUtf16(dir_.File(u"folder.pkg")));
        WriteFile(dir_.File(u"tiny.pkg"), {'t', 'i', 'n', 'y'});
        inputs_ = {
            {u"patched.pkg", SampleRecipe(5000, 1, true), ""},
            {u"tiny.pkg", std::nullopt, "not a packed image: 4 bytes"},
            {u"no patch.img", SampleRecipe(3000, 2, false), ""},
            {u"missing.pkg", std::nullopt, "cannot open"},
            {u"two.dots.pkg", SampleRecipe(65535, 3, true), ""},
            {u"folder.pkg", std::nullopt, "cannot "},
            {u"no extension", SampleRecipe(0, 4, false), ""},
            {u"\u00e4\u20ac.pkg", SampleRecipe(777, 5, true), ""},
        };
        for (const Input& input : inputs_)
            if (input.image)
                WriteFile(dir_.File(input.name), PackImage(*input.image));
    }

    std::vector<std::string> Operands() const {
        std::vector<std::string> operands;
        for (const Input& input : inputs_)
            operands.push_back(Utf8(dir_.File(input.name)));
        return operands;
    }

    ToolRun Decode(std::vector<std::string> options) const {
        std::vector<std::string> args = {"decode"};
        for (const std::string& operand : Operands())
            args.push_back(operand);
        args.push_back("-d");
        args.push_back(Utf8(dir_.File(u"out")));
        args.insert(args.end(), options.begin(), options.end());
        return RunFwunpack(args);
    }

    // DIR/NAME with the system's separator, as the tool composes it.
    std::u16string Output(const std::u16string& name) const {
        return (FromUtf16(dir_.File(u"out")) / FromUtf16(name)).u16string();
    }

    TempDir dir_;
    std::vector<Input> inputs_;
};

const std::u16string kOutputNames[] = {u"patched.bin", u"", u"no patch.bin", u"",
                                       u"two.dots.bin", u"", u"no extension.bin",
                                       u"\u00e4\u20ac.bin"};

TEST_F(FwunpackDecodeMany, EachImageToItsOwnFileInOrderAndEachFailureNamed) {
    for (const bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "--raw" : "restored");
        // The second round replaces the first round's files.
        const ToolRun run = Decode(raw ? std::vector<std::string>{"-j", "3", "--raw", "--force"}
                                       : std::vector<std::string>{"-j", "3"});
        EXPECT_EQ(run.status, 1);
        std::string expectedOut, expectedErr;
        for (std::size_t i = 0; i < inputs_.size(); ++i) {
            const Input& input = inputs_[i];
            if (!input.image) {
                EXPECT_NE(run.err.find(Utf8(dir_.File(input.name)) + ": " + input.reason),
                          std::string::npos)
                    << run.err;
                continue;
            }
            const std::vector<uint8_t> image = PackImage(*input.image);
            EXPECT_EQ(ReadFile(Output(kOutputNames[i])), LibraryDecode(image, raw));
            expectedOut += "wrote " + std::to_string(image.size() - 1024) + " bytes to " +
                           Utf8(Output(kOutputNames[i])) + " (" + Region(*input.image, raw) + ")\n";
        }
        EXPECT_EQ(run.out, expectedOut);
        // The failures in the order given, then the count.
        const std::size_t tiny = run.err.find("tiny.pkg"), missing = run.err.find("missing.pkg"),
                          folder = run.err.find("folder.pkg");
        EXPECT_LT(tiny, missing);
        EXPECT_LT(missing, folder);
        EXPECT_NE(run.err.find("decode: 3 of 8 images failed\n"), std::string::npos) << run.err;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FromUtf16(dir_.File(u"out"))),
                                std::filesystem::directory_iterator()),
                  5);
    }
}

// --quiet leaves out the line per image written, of a batch and of a single
// -o run; what failed and the count stay.
TEST_F(FwunpackDecodeMany, QuietPrintsOnlyFailuresAndTheirCount) {
    const ToolRun loud = Decode({"-j", "2"});
    const ToolRun quiet = Decode({"-j", "2", "--quiet", "--force"});
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, loud.err);
    EXPECT_NE(quiet.err.find("3 of 8 images failed"), std::string::npos) << quiet.err;
    EXPECT_TRUE(Exists(Output(u"patched.bin")));

    const ToolRun unpack = RunFwunpack({"unpack", Utf8(dir_.File(u"patched.pkg")), Utf8(dir_.File(u"tiny.pkg")),
                                        "-d", Utf8(dir_.File(u"out")), "--quiet", "--force"});
    EXPECT_EQ(unpack.status, 1);
    EXPECT_EQ(unpack.out, "");
    EXPECT_NE(unpack.err.find("tiny.pkg: not a packed image"), std::string::npos) << unpack.err;
    EXPECT_NE(unpack.err.find("1 of 2 images failed"), std::string::npos) << unpack.err;

    for (const char* command : {"decode", "unpack"}) {
        const ToolRun single = RunFwunpack({command, Utf8(dir_.File(u"patched.pkg")), "-o",
                                            Utf8(dir_.File(std::u16string(u"single-") +
                                                           (command[0] == 'd' ? u"d.bin" : u"u.d"))),
                                            "--quiet"});
        EXPECT_EQ(single.status, 0) << command << single.err;
        EXPECT_EQ(single.out, "") << command;
        EXPECT_EQ(single.err, "") << command;
    }
}

TEST_F(FwunpackDecodeMany, OneThreadAndEightWriteTheSameFilesAndPrintTheSame) {
    const ToolRun one = Decode({"-j", "1"});
    std::vector<std::optional<std::vector<uint8_t>>> first;
    for (const std::u16string& name : kOutputNames)
        if (!name.empty()) {
            first.push_back(ReadFile(Output(name)));
            std::filesystem::remove(FromUtf16(Output(name)));
        }
    const ToolRun eight = Decode({"-j", "8"});
    EXPECT_EQ(one.status, eight.status);
    EXPECT_EQ(one.out, eight.out);
    EXPECT_EQ(one.err, eight.err);
    std::size_t k = 0;
    for (const std::u16string& name : kOutputNames) {
        if (!name.empty()) {
            EXPECT_EQ(ReadFile(Output(name)), first[k++]) << Utf8(name);
        }
    }
}

// unpack IMAGE... -d DIR: a folder per image, DIR/NAME, holding what a
// single unpack writes; the same outputs for one thread and for eight.
TEST_F(FwunpackDecodeMany, UnpackWritesAFolderPerImage) {
    const auto unpack = [&](const std::string& jobs) {
        std::vector<std::string> args = {"unpack"};
        for (const std::string& operand : Operands())
            args.push_back(operand);
        for (const std::string& arg : {std::string("-d"), Utf8(dir_.File(u"out")),
                                       std::string("-j"), jobs, std::string("--force")})
            args.push_back(arg);
        return RunFwunpack(args);
    };
    const ToolRun one = unpack("1");
    EXPECT_EQ(one.status, 1);
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
        const Input& input = inputs_[i];
        if (!input.image) {
            EXPECT_NE(one.err.find("unpack: " + Utf8(dir_.File(input.name)) + ": " + input.reason),
                      std::string::npos)
                << one.err;
            continue;
        }
        const std::u16string folder = kOutputNames[i].substr(0, kOutputNames[i].rfind(u".bin"));
        const std::u16string single = dir_.File(u"single");
        ASSERT_EQ(RunFwunpack({"unpack", Utf8(dir_.File(input.name)), "-o", Utf8(single)}).status, 0);
        for (const std::u16string file : {u"payload.bin", u"image.json"})
            EXPECT_EQ(ReadFile(Output(folder + u"/" + file)), ReadFile(single + u"/" + file))
                << Utf8(folder + u"/" + file);
        std::filesystem::remove_all(FromUtf16(single));
        EXPECT_NE(one.out.find(Utf8(Output(folder))), std::string::npos) << one.out;
    }
    EXPECT_NE(one.err.find("unpack: 3 of 8 images failed\n"), std::string::npos) << one.err;
    const ToolRun eight = unpack("8");
    EXPECT_EQ(eight.status, one.status);
    EXPECT_EQ(eight.out, one.out);
    EXPECT_EQ(eight.err, one.err);
}

TEST_F(FwunpackDecodeMany, RefusedBeforeAnythingIsWritten) {
    std::filesystem::create_directory(FromUtf16(dir_.File(u"sub")));
    WriteFile(dir_.File(u"sub/patched.img"), PackImage(SampleRecipe(100, 6, false)));
    const std::string out = Utf8(dir_.File(u"out"));
    const std::string good = Utf8(dir_.File(u"patched.pkg"));
    const std::string twin = Utf8(dir_.File(u"sub/patched.img"));
    const struct {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        // Two inputs for one output name, whichever comes first.
        {{"decode", good, twin, "-d", out}, 2,
         good + " and " + twin + " would both be written to "},
        {{"decode", twin, Utf8(dir_.File(u"no patch.img")), good, "-d", out}, 2,
         twin + " and " + good + " would both be written to "},
        {{"decode", good, good, "-d", out}, 2, "would both be written to"},
        {{"unpack", good, twin, "-d", out}, 2, good + " and " + twin + " would both be written to "},
        {{"unpack", good, "-d", Utf8(dir_.File(u"tiny.pkg"))}, 1, "tiny.pkg: not a directory"},
        {{"unpack", good, twin, "-o", out}, 2, "(one IMAGE with -o; -d DIR takes several)"},
        {{"decode", good, "-d", Utf8(dir_.File(u"no such dir"))}, 1,
         "no such dir: not a directory: " + platform::ErrorText(kFileNotFound)},
        {{"decode", good, "-d", Utf8(dir_.File(u"tiny.pkg"))}, 1, "tiny.pkg: not a directory"},
        {{"decode", good, twin, "-o", Utf8(dir_.File(u"x.bin"))}, 2, "(one IMAGE with -o; -d DIR takes several)"},
        {{"decode", good, "-o", Utf8(dir_.File(u"x.bin")), "-d", out}, 2, "exclude each other"},
        {{"decode", good, "-d", out, "-j", "0"}, 2, "-j takes a whole number"},
        {{"decode", good, "-d", out, "-j", "many"}, 2, "-j takes a whole number"},
        {{"decode", good, "-o", Utf8(dir_.File(u"x.bin")), "-j", "2"}, 2, "-j goes with -d DIR"},
    };
    for (const auto& c : cases) {
        const ToolRun run = RunFwunpack(c.args);
        EXPECT_EQ(run.status, c.status) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(std::filesystem::is_empty(FromUtf16(dir_.File(u"out")))) << c.message;
        EXPECT_FALSE(Exists(dir_.File(u"x.bin")));
    }
}

#ifdef _WIN32
// A pattern the tool expands itself says so when it matches nothing,
// rather than naming the system's reason for a name no file can have.
TEST_F(FwunpackDecodeMany, APatternThatMatchesNothingSaysSo) {
    const ToolRun run = RunFwunpack({"decode", Utf8(dir_.File(u"nomatch*.pkg")), "-d", Utf8(dir_.File(u"out"))});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("nomatch*.pkg: no file matches this pattern"), std::string::npos) << run.err;
}
#else
// A DIR that takes no file (a read-only mount, which root cannot write
// either) is one message before the first image, not one for each.
TEST_F(FwunpackDecodeMany, ADirectoryThatTakesNoFileIsOneMessage) {
    const std::string out = Utf8(dir_.File(u"out"));
    std::vector<std::string> args = {"decode"};
    for (const std::string& operand : Operands())
        args.push_back(operand);
    args.insert(args.end(), {"-d", out});
    constexpr int kNoNamespace = 77;
    std::string err;
    const int status = InChild([&]() -> int {
        if (!EnterPrivateMountNamespace() || mount(out.c_str(), out.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            mount(nullptr, out.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return kNoNamespace;
        const ToolRun run = RunFwunpack(args);
        const std::string wanted = out + ": cannot write in the directory: " + platform::ErrorText(EROFS) + "\n";
        return run.status == 1 && run.err == "fwunpack: decode: " + wanted && run.out.empty() ? 0 : 1;
    });
    if (status == kNoNamespace)
        GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(status, 0) << "the run did not give one message and status 1";
}
#endif

#ifndef _WIN32
// Starts fwunpack with args, its standard output and error to files in
// dir; the child's process id.
pid_t StartFwunpack(const std::vector<std::string>& args, const TempDir& dir) {
    const std::string tool = TestProgramDirectory() + "/fwunpack";
    const std::string out = Utf8(dir.File(u"stdout")), err = Utf8(dir.File(u"stderr"));
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(outFd, 1);
        dup2(errFd, 2);
        std::vector<char*> argv = {const_cast<char*>(tool.c_str())};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(tool.c_str(), argv.data());
        _exit(127);
    }
    return child;
}

std::size_t EntryCount(const std::filesystem::path& directory) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(directory))
        ++count;
    return count;
}

// A batch of thousands of images interrupted once its first outputs are
// there: it stops after the images it had begun, each output whole and no
// staging file or unfinished folder left; the count line says how many
// finished, and the exit status is 128 + the signal, for each signal.
TEST(FwunpackInterrupted, ABatchStopsWithNothingHalfMade) {
    const TempDir dir;
    constexpr int kImages = 3000;
    const std::vector<uint8_t> image = PackImage(SampleRecipe(16000, 3, true));
    const std::vector<uint8_t> payload = LibraryDecode(image, false);
    std::filesystem::create_directory(FromUtf16(dir.File(u"in")));
    std::vector<std::string> operands;
    for (int i = 0; i < kImages; ++i) {
        const std::string number = std::to_string(i);
        const std::u16string path = dir.File(u"in/" + std::u16string(number.begin(), number.end()) + u".pkg");
        WriteFile(path, image);
        operands.push_back(Utf8(path));
    }
    const struct {
        const char* command;
        int signal;
        bool force;
        bool json;
    } runs[] = {{"decode", SIGINT, true, false},
                {"decode", SIGTERM, false, false},
                {"unpack", SIGHUP, false, true}};
    for (const auto& run : runs) {
        SCOPED_TRACE(std::string(run.command) + " " + strsignal(run.signal));
        const std::filesystem::path out = FromUtf16(dir.File(u"out"));
        std::filesystem::remove_all(out);
        std::filesystem::create_directory(out);
        std::vector<std::string> args = {run.command};
        args.insert(args.end(), operands.begin(), operands.end());
        args.insert(args.end(), {"-d", out.string(), "-j", "2"});
        if (run.force)
            args.push_back("--force");
        if (run.json)
            args.push_back("--json");
        const pid_t child = StartFwunpack(args, dir);
        while (EntryCount(out) < 20)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        kill(child, run.signal);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal instead";
        EXPECT_EQ(WEXITSTATUS(status), 128 + run.signal);
        // Every entry left is a whole output; none is a staging file.
        std::size_t outputs = 0;
        for (const auto& entry : std::filesystem::directory_iterator(out)) {
            ++outputs;
            const std::u16string path = entry.path().u16string();
            if (std::string(run.command) == "decode") {
                EXPECT_EQ(ReadFile(path), payload) << entry.path();
            } else {
                EXPECT_EQ(ReadFile(path + u"/payload.bin"), payload) << entry.path();
                EXPECT_TRUE(Exists(path + u"/image.json")) << entry.path();
                EXPECT_EQ(EntryCount(entry.path()), 2u) << entry.path();
            }
        }
        EXPECT_LT(outputs, static_cast<std::size_t>(kImages)) << "the run ended before the signal came";
        if (run.json) {
            // The images done, and no empty place for one never begun.
            const std::vector<uint8_t> outBytes = ReadFile(dir.File(u"stdout")).value_or(std::vector<uint8_t>{});
            const std::string json(outBytes.begin(), outBytes.end());
            EXPECT_NE(json.find("\"count\": " + std::to_string(outputs) + ","), std::string::npos) << json.substr(0, 200);
            EXPECT_EQ(json.find(", ,"), std::string::npos);
            EXPECT_EQ(json.find("[,"), std::string::npos);
            EXPECT_EQ(json.find(",]"), std::string::npos);
        }
        const std::vector<uint8_t> errBytes = ReadFile(dir.File(u"stderr")).value_or(std::vector<uint8_t>{});
        const std::string err(errBytes.begin(), errBytes.end());
        EXPECT_NE(err.find(std::string(run.command) + ": interrupted: " + std::to_string(outputs) + " of " +
                           std::to_string(kImages) + " images finished"),
                  std::string::npos)
            << err;
    }
}
#endif

#ifdef _WIN32
// Ctrl-Break sent to a batch in its own process group: it stops after the
// images it had begun, with STATUS_CONTROL_C_EXIT. Wine delivers the event
// only where the tool has a console; where it does not, the run finishes,
// and the native test of the signals guards the shared stop.
TEST(FwunpackInterrupted, AConsoleEventStopsABatch) {
    const TempDir dir;
    const std::vector<uint8_t> image = PackImage(SampleRecipe(16000, 3, true));
    std::filesystem::create_directory(FromUtf16(dir.File(u"in")));
    std::filesystem::create_directory(FromUtf16(dir.File(u"out")));
    constexpr int kImages = 1000;  // some 3 seconds under Wine
    for (int i = 0; i < kImages; ++i) {
        const std::string number = std::to_string(i);
        WriteFile(dir.File(u"in/" + std::u16string(number.begin(), number.end()) + u".pkg"), image);
    }
    const std::string directory = TestProgramDirectory();
    const std::wstring tool =
        (std::filesystem::path(std::u8string(directory.begin(), directory.end())) / "fwunpack.exe").wstring();
    std::wstring command = L"fwunpack.exe decode \"" + FromUtf16(dir.File(u"in\\*.pkg")).wstring() + L"\" -d \"" +
                           FromUtf16(dir.File(u"out")).wstring() + L"\" -j 2";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(tool.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NEW_PROCESS_GROUP,
                               nullptr, nullptr, &startup, &process));
    CloseHandle(process.hThread);
    const std::filesystem::path out = FromUtf16(dir.File(u"out"));
    const auto outputs = [&] {
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(out))
            ++count;
        return count;
    };
    while (outputs() < 20 && WaitForSingleObject(process.hProcess, 1) == WAIT_TIMEOUT) {
    }
    const bool sent = GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, process.dwProcessId) != 0;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    if (!sent || (code == 0 && outputs() == kImages))
        GTEST_SKIP() << "no console event delivered here";
    EXPECT_EQ(code, static_cast<DWORD>(STATUS_CONTROL_C_EXIT));
    EXPECT_LT(outputs(), static_cast<std::size_t>(kImages));
}
#endif

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

// Names made from input names, as the file system holding DIR takes them:
// one that names no file of its own ('..' would put the files in DIR's
// parent, '.' in DIR itself) or that Windows would change (it drops a
// trailing dot or space) is a usage error naming the image, and a clash is
// found after Windows' folding (case, trailing dots and spaces). Nothing
// is written anywhere then.
TEST(FwunpackMadeNames, CheckedAsTheFileSystemSeesThem) {
    const TempDir dir;
    for (const char16_t* folder : {u"in", u"in/sub", u"project", u"project/out"})
        std::filesystem::create_directory(FromUtf16(dir.File(folder)));
    const std::vector<uint8_t> image = PackImage(SampleRecipe(100, 6, false));
    const struct {
        const char* command;
        std::vector<std::u16string> inputs;  // in in/
        bool refused;
        std::string message;
    } cases[] = {
        {"unpack", {u"...pkg"}, true, "...pkg: the name made from it, '..', names no file of its own"},
        {"unpack", {u"..pkg"}, true, "..pkg: the name made from it, '.', names no file of its own"},
        {"unpack", {u"ok.pkg", u"sub/"}, true, "sub/: the name made from it, '', names no file"},
        {"unpack", {u".pkg"}, false, ""},
        {"decode", {u"...pkg", u"..pkg"}, false, ""},  // '...bin' and '..bin'
        {"unpack", {u"a.pkg", u"a..pkg"}, kWindows, "a..pkg: the name made from it, 'a.', ends in a dot"},
        {"unpack", {u"a .pkg"}, kWindows, "a .pkg: the name made from it, 'a ', ends in a dot or a space"},
        {"decode", {u"a.pkg", u"sub/A.img"}, kWindows, "would both be written to"},
        {"unpack", {u"a.pkg", u"sub/A.img"}, kWindows, "would both be written to"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {c.command};
        for (const std::u16string& input : c.inputs) {
            const std::u16string path = dir.File(u"in/" + input);
            if (input.back() != u'/')
                WriteFile(path, image);
            args.push_back(Utf8(path));
        }
        SCOPED_TRACE(testing::PrintToString(args));
        const std::string out = Utf8(dir.File(u"project/out"));
        args.insert(args.end(), {"-d", out, "--force"});
        const ToolRun run = RunFwunpack(args);
        if (c.refused) {
            EXPECT_EQ(run.status, 2);
            EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.status, 0) << run.err;
        }
        EXPECT_EQ(std::filesystem::is_empty(FromUtf16(dir.File(u"project/out"))), c.refused);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FromUtf16(dir.File(u"project"))),
                                std::filesystem::directory_iterator()), 1);
        std::filesystem::remove_all(FromUtf16(dir.File(u"project/out")));
        std::filesystem::create_directory(FromUtf16(dir.File(u"project/out")));
    }
}

#ifdef _WIN32
// A Windows command line holds at most 32,767 units: thousands of images are
// named by a wildcard, which the tool's C runtime expands.
TEST_F(FwunpackDecodeMany, AWildcardNamesTheImagesOnWindows) {
    const ToolRun run = RunFwunpack({"decode", Utf8(dir_.File(u"*.pkg")), "-d", Utf8(dir_.File(u"out")),
                                     "--raw"});
    EXPECT_EQ(run.status, 1);  // tiny.pkg and folder.pkg are not images
    for (std::size_t i : {0u, 4u, 7u})
        EXPECT_EQ(ReadFile(Output(kOutputNames[i])),
                  LibraryDecode(PackImage(*inputs_[i].image), true))
            << Utf8(kOutputNames[i]);
    EXPECT_NE(run.err.find("tiny.pkg: not a packed image"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("*"), std::string::npos) << run.err;
}

// A run of well over a second under Wine (some 2 ms an image on one
// thread) with standard error on a file: no progress line.
TEST(FwunpackDecodeManyWindows, NoProgressLineWhenStandardErrorIsNotAConsole) {
    const TempDir dir;
    std::filesystem::create_directory(FromUtf16(dir.File(u"in")));
    std::filesystem::create_directory(FromUtf16(dir.File(u"out")));
    const std::vector<uint8_t> image = PackImage(SampleRecipe(0, 9, false));
    constexpr int kImages = 1000;
    for (int i = 0; i < kImages; ++i)
        WriteFile(dir.File(u"in/" + std::filesystem::path(std::to_string(i) + ".pkg").u16string()),
                  image);
    const ToolRun run = RunFwunpack({"decode", Utf8(dir.File(u"in\\*.pkg")), "-d",
                                     Utf8(dir.File(u"out")), "-j", "1"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(FromUtf16(dir.File(u"out"))),
                            std::filesystem::directory_iterator()),
              kImages);
}
#endif

#ifndef _WIN32
// A decode that outlasts the progress line's first second: one image comes
// through a named pipe that is fed 1.5 s after the tool opens it.
class SlowDecode {
public:
    explicit SlowDecode(const TempDir& dir) : dir_(dir), pipe_(dir.File(u"slow.pkg")) {
        WriteFile(dir.File(u"fast.pkg"), PackImage(SampleRecipe(2000, 7, true)));
        mkfifo(Utf8(pipe_).c_str(), 0600);
        feeder_ = std::thread([this] { Feed(); });
    }
    ~SlowDecode() { feeder_.join(); }

    std::vector<std::string> Args(std::vector<std::string> options, const char* command = "decode") const {
        std::vector<std::string> args = {command, Utf8(dir_.File(u"fast.pkg")), Utf8(pipe_), "-d",
                                         Utf8(dir_.File(u"out")), "--force"};
        args.insert(args.end(), options.begin(), options.end());
        return args;
    }

private:
    // Opens the pipe once the tool reads it (giving up after 20 s, so that a
    // tool that never opens it fails the test instead of hanging it).
    void Feed() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        int fd = -1;
        while ((fd = open(Utf8(pipe_).c_str(), O_WRONLY | O_NONBLOCK)) < 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (fd < 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        fcntl(fd, F_SETFL, 0);
        const std::vector<uint8_t> image = PackImage(SampleRecipe(3000, 8, false));
        const ssize_t written = write(fd, image.data(), image.size());
        EXPECT_EQ(written, static_cast<ssize_t>(image.size()));
        close(fd);
    }

    const TempDir& dir_;
    std::u16string pipe_;
    std::thread feeder_;
};

TEST_F(FwunpackDecodeMany, ProgressLineOnlyOnATerminalAndNotWithQuiet) {
    {
        const SlowDecode slow(dir_);
        const ToolRun run = RunFwunpack(slow.Args({}));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
    }
    {
        const SlowDecode slow(dir_);
        const ToolRun run = RunFwunpackOnTerminal(slow.Args({"-j", "2"}));
        EXPECT_EQ(run.status, 0) << run.err;
        // Drawn in place after the first second, then wiped out.
        const std::size_t line = run.err.find("\rdecode: 1/2 images, ");
        ASSERT_NE(line, std::string::npos) << run.err;
        EXPECT_NE(run.err.find(" MB/s", line), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\n'), std::string::npos) << run.err;
        // After the last drawing, blanks over the whole line and a return.
        const std::size_t last = run.err.rfind("\rdecode: ");
        const std::size_t wipe = run.err.find('\r', last + 1);
        ASSERT_NE(wipe, std::string::npos) << run.err;
        std::string blank(wipe - last + 1, ' ');
        blank.front() = blank.back() = '\r';
        EXPECT_EQ(run.err.substr(wipe), blank);
        EXPECT_EQ(run.out.find("wrote "), 0u) << run.out;
    }
    for (const char* command : {"decode", "unpack"}) {
        // The first drawing comes a second in, when the first image (3,024
        // bytes) is done: its figures count what was read.
        const SlowDecode slow(dir_);
        const ToolRun run = RunFwunpackOnTerminal(slow.Args({}, command));
        EXPECT_EQ(run.status, 0) << run.err;
        std::string first = "\r";
        first.append(command).append(": 1/2 images, 0.0 MB, ");
        ASSERT_EQ(run.err.find(first), 0u) << run.err;
        const double seconds = std::atof(run.err.c_str() + first.size());
        EXPECT_GE(seconds, 1.0) << run.err;
    }
    {
        // On a narrow terminal each drawing fits one row, its last column free.
        const SlowDecode slow(dir_);
        const ToolRun run = RunFwunpackOnTerminal(slow.Args({}), 30);
        EXPECT_EQ(run.status, 0) << run.err;
        ASSERT_EQ(run.err.find("\rdecode: 1/2 images, 0.0"), 0u) << run.err;
        for (std::size_t at = 0; at < run.err.size();) {
            const std::size_t next = std::min(run.err.find('\r', at + 1), run.err.size());
            EXPECT_LE(next - at - 1, 29u) << run.err;
            at = next;
        }
    }
    {
        const SlowDecode slow(dir_);
        const ToolRun run = RunFwunpackOnTerminal(slow.Args({"--quiet"}));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
    }
}
#endif

// What one image prints goes to the stream it was printed to, however the
// batch keeps it until its turn: a summary on standard output, the note on
// a table that is not a permutation on standard error.
TEST(FwunpackBatchOutput, EachImagesTextStaysOnItsOwnStream) {
    const TempDir dir;
    ImageRecipe recipe = SampleRecipe(500, 3, false);
    // Encoded 0 and 1 both decode to one value; a packer that stored it as
    // 1 made an image that repack makes in other bytes.
    recipe.table[1] = recipe.table[0];
    std::vector<uint8_t> image = PackImage(recipe);
    image[0] = 1;
    for (const char16_t* name : {u"a.pkg", u"b.pkg"})
        WriteFile(dir.File(name), image);
    const ToolRun run = RunFwunpack({"unpack", Utf8(dir.File(u"a.pkg")), Utf8(dir.File(u"b.pkg")), "-d",
                                     Utf8(dir.File(u"")), "-j", "1"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("warning"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("table not a permutation)"), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find("wrote"), std::string::npos) << run.err;
    const std::size_t first = run.err.find("unpack: warning: ");
    ASSERT_NE(first, std::string::npos) << run.err;
    EXPECT_NE(run.err.find("unpack: warning: ", first + 1), std::string::npos) << run.err;
}

}  // namespace
}  // namespace rvo::test
