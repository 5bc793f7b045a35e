/*
 * Starts the tool with its standard streams redirected, waits for it to end and hands back its
 * exit status and output. Input and output normally go through files in a scratch directory, so
 * the tool can write any amount without a reader; the output is read back only after Spawn has
 * returned. The terminal variant has no file for standard error and drains it from a thread
 * instead. Spawn exists once per platform, and its status is -1 when the tool could not be
 * started.
 */
#include "tests/support/RunTool.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/support/TestFiles.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace rvo::test {
namespace {

// A file that cannot be opened reads as an empty string, so missing output and no output look the
// same to the caller.
std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Spill(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

#ifdef _WIN32
// The first call only measures and the second fills. The length is passed explicitly, so no
// terminating null is counted; for an empty string both calls give 0 units and the result is
// empty.
std::wstring Wide(const std::string& utf8) {
    const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                          nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), units);
    return wide;
}

// Quotes one argument so that the C runtime's parser gives it back as is.
std::wstring Quote(const std::wstring& arg) {
    // An empty argument has to be quoted, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos)
        return arg;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes mean something to the parser only in front of a quote. One backslash and a
        // quote become 1 * 2 + 1 = 3 backslashes and the quote; in front of any other character
        // the run is copied unchanged.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    // The closing quote follows, so a trailing run is doubled to keep it from escaping that quote.
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

HANDLE Inheritable(const std::filesystem::path& path, bool write) {
    // TRUE makes the handle inheritable; without it the child could not use the handle it is
    // given.
    SECURITY_ATTRIBUTES security = {sizeof security, nullptr, TRUE};
    return CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &security,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE BrokenHandle(BrokenStdout how, const std::filesystem::path& out) {
    switch (how) {
    case BrokenStdout::kUnwritable:
        // Inheritable opens for reading with OPEN_EXISTING, so the file must be there first.
        std::ofstream(out, std::ios::binary);
        return Inheritable(out, false);
    case BrokenStdout::kClosed: return nullptr;
    case BrokenStdout::kBrokenPipe: {
        SECURITY_ATTRIBUTES security = {sizeof security, nullptr, TRUE};
        HANDLE reading = nullptr;
        HANDLE writing = nullptr;
        if (!CreatePipe(&reading, &writing, &security, 0))
            return nullptr;
        // With the only reading end closed before the child starts, its writes find no reader.
        // Left open, this inheritable handle would reach the child too and keep the pipe whole.
        CloseHandle(reading);
        return writing;
    }
    }
    return nullptr;
}

int Spawn(const std::vector<std::string>& args, const std::filesystem::path& in,
          const std::filesystem::path& out, const std::filesystem::path& err,
          std::optional<BrokenStdout> broken) {
    const std::wstring tool = Wide(TestProgramDirectory()) + L"\\fwunpack.exe";
    // The program's own path goes first, since the child takes the first word of the command line
    // as its argument 0.
    std::wstring commandLine = Quote(tool);
    for (const std::string& arg : args)
        commandLine += L" " + Quote(Wide(arg));
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = Inheritable(in, false);
    startup.hStdOutput = broken ? BrokenHandle(*broken, out) : Inheritable(out, true);
    startup.hStdError = Inheritable(err, true);
    PROCESS_INFORMATION process = {};
    // Stays -1 when CreateProcessW fails.
    DWORD status = static_cast<DWORD>(-1);
    // CreateProcessW may write into the command line, so it gets the string's own buffer; the TRUE
    // lets the child inherit the handles above.
    if (CreateProcessW(tool.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       nullptr, &startup, &process)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &status);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(startup.hStdInput);
    // Null for kClosed, where there is nothing to close.
    if (startup.hStdOutput != nullptr)
        CloseHandle(startup.hStdOutput);
    CloseHandle(startup.hStdError);
    return static_cast<int>(status);
}
#else
// errFd, when not negative, is standard error instead of the file err.
int Spawn(const std::vector<std::string>& args, const std::filesystem::path& in,
          const std::filesystem::path& out, const std::filesystem::path& err,
          std::optional<BrokenStdout> broken, int errFd = -1) {
    const std::string tool = TestProgramDirectory() + "/fwunpack";
    // The array holds pointers into tool and args, which outlive the spawn; posix_spawn takes them
    // as non-const.
    std::vector<char*> argv = {const_cast<char*>(tool.c_str())};
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These actions run in the child, in the order they are added, before the tool is loaded.
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    int pipeEnds[2] = {-1, -1};
    if (!broken) {
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    } else if (*broken == BrokenStdout::kUnwritable) {
        // Opening /dev/full succeeds, but a write to it fails with ENOSPC.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
    } else if (*broken == BrokenStdout::kClosed) {
        posix_spawn_file_actions_addclose(&actions, 1);
    } else if (pipe2(pipeEnds, O_CLOEXEC) == 0) {
        // Closed before the spawn, so the pipe has no reader from the start. O_CLOEXEC drops the
        // original writing end in the tool, while the copy that dup2 makes on descriptor 1 stays
        // open.
        close(pipeEnds[0]);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    }
    if (errFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // An ignored signal stays ignored in the new program.
    struct sigaction ignore = {}, saved = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &saved);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
    // The disposition belongs to the whole process, so the test's own one comes back as soon as
    // the child exists.
    sigaction(SIGPIPE, &saved, nullptr);
    posix_spawn_file_actions_destroy(&actions);
    if (pipeEnds[1] >= 0)
        close(pipeEnds[1]);
    int status = 0;
    // A tool ended by a signal gives -1, just like one that never started.
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}
#endif

}  // namespace

std::string TestProgramDirectory() {
#ifdef _WIN32
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // u8string yields char8_t, so the bytes are copied into a plain string one by one.
    const std::u8string directory =
        std::filesystem::path(std::wstring(path, length)).parent_path().u8string();
    return std::string(directory.begin(), directory.end());
#else
    // The link gives the path of the running executable, whatever the working directory is.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
#endif
}

namespace {

ToolRun Run(const std::vector<std::string>& args, const std::optional<std::string>& stdinBytes,
            std::optional<BrokenStdout> broken) {
    // The directory goes away when this object does, so both output files are read before the
    // return.
    const TempDir scratch;
    const std::filesystem::path in = scratch.Path() / "stdin";
    const std::filesystem::path out = scratch.Path() / "stdout";
    const std::filesystem::path err = scratch.Path() / "stderr";
    // No input and empty input come to the same: the tool reads an empty file and meets its end at
    // once.
    Spill(in, stdinBytes.value_or(""));
    ToolRun run;
    run.status = Spawn(args, in, out, err, broken);
    run.out = broken ? std::string() : Slurp(out);
    run.err = Slurp(err);
    return run;
}

}  // namespace

ToolRun RunFwunpack(const std::vector<std::string>& args, const std::optional<std::string>& stdinBytes) {
    return Run(args, stdinBytes, std::nullopt);
}

ToolRun RunFwunpackWithBrokenStdout(const std::vector<std::string>& args, BrokenStdout how,
                                    const std::optional<std::string>& stdinBytes) {
    return Run(args, stdinBytes, how);
}

#ifndef _WIN32
ToolRun RunFwunpackOnTerminal(const std::vector<std::string>& args, unsigned short columns) {
    const TempDir scratch;
    const std::filesystem::path in = scratch.Path() / "stdin";
    const std::filesystem::path out = scratch.Path() / "stdout";
    Spill(in, "");
    int terminal = -1, device = -1;
    ToolRun run;
    struct winsize size = {};
    size.ws_row = 24;
    size.ws_col = columns;
    // Without a pseudo-terminal the result keeps its default status of -1. A null size leaves the
    // terminal's dimensions unset.
    if (openpty(&terminal, &device, nullptr, nullptr, columns != 0 ? &size : nullptr) != 0)
        return run;
    // The terminal is read while the tool runs, so that it never blocks on a
    // full buffer; reading ends when the last holder of the device closes it.
    std::string received;
    std::thread reader([&] {
        char buffer[4096];
        // Once nobody holds the device, read gives 0 or, on Linux, the error EIO; either ends the
        // loop.
        for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;)
            received.append(buffer, static_cast<std::size_t>(n));
    });
    // The error path is empty because device takes its place.
    run.status = Spawn(args, in, out, {}, std::nullopt, device);
    // This process holds the device too, so it must let go before the join, or the reader would
    // wait forever.
    close(device);
    reader.join();
    close(terminal);
    run.out = Slurp(out);
    // The thread appends to received, so it may be read only after the join.
    run.err = received;
    return run;
}
#endif

}  // namespace rvo::test
