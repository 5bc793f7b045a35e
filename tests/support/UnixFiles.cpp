/*
 * Makes, reads and removes symbolic links and FIFOs, by system calls on POSIX and by shell scripts
 * in the Windows build under Wine. There each path is first translated by UnixPath, and an empty
 * translation makes the operation fail before any script is run. Making a link or FIFO also sets
 * unixFilesMade, which from then on sends tree removal, TempDir's included, to the Unix side.
 * RunShell reports only that a script ended, so results are checked separately where they matter.
 */
#include "tests/support/UnixFiles.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/support/TestFiles.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace rvo::test {
namespace {

#if defined(_WIN32)
// The Unix path of a Windows path under Wine; empty elsewhere.
std::string UnixPath(const std::u16string& path) {
    using ToUnix = char*(CDECL*)(const wchar_t*);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    // Only Wine's kernel32 exports this function, so a null result also tells that the program
    // runs on real Windows.
    const auto toUnix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_unix_file_name")));
    if (toUnix == nullptr)
        return {};
    char* unix = toUnix(reinterpret_cast<const wchar_t*>(path.c_str()));
    if (unix == nullptr)
        return {};
    // Copied first, because the buffer comes from the process heap and is freed on the next line.
    std::string text(unix);
    HeapFree(GetProcessHeap(), 0, unix);
    return text;
}

// Whether this process made a Unix file that Win32 cannot remove.
std::atomic<bool> unixFilesMade{false};

// Runs a POSIX shell script under Wine and waits for it: Wine starts a Unix
// program from CreateProcess, but its handle does not say when it ends, so
// the script's last step makes a file that is waited for (in a folder of
// its own, not a TempDir, whose removal comes here). Single quotes only in
// script.
bool RunShell(const std::string& script) {
    static std::atomic<unsigned> counter{0};
    // The process id and the counter keep test programs and threads that run at once from sharing
    // a marker.
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() /
        ("rvo-shell-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++));
    std::filesystem::create_directory(scratch);
    const std::filesystem::path marker = scratch / "done";
    const std::string done = UnixPath(marker.u16string());
    bool finished = false;
    // The semicolon runs touch even when the script fails, so the marker means finished, not
    // succeeded. The line reads: sh -c "ln -s -- 'a' 'b'; touch 'done'".
    const std::string line = "sh -c \"" + script + "; touch '" + done + "'\"";
    std::wstring command(line.begin(), line.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!done.empty() && CreateProcessW(L"Z:\\bin\\sh", command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                        nullptr, &startup, &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        // Polls up to 1000 times with 5 ms between, so it gives up after about 5 seconds.
        for (int wait = 0; wait < 1000 && !finished; ++wait) {
            finished = std::filesystem::exists(marker);
            if (!finished)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::error_code error;
    std::filesystem::remove_all(scratch, error);
    return finished;
}
#endif

}  // namespace

bool MakeSymlink(const std::string& destination, const std::u16string& link) {
#if defined(_WIN32)
    const std::string path = UnixPath(link);
    // Set before the attempt, so that even a link whose making is reported as failed is removed
    // from the Unix side.
    unixFilesMade = true;
    // LinkText reads the link back, since RunShell's true does not show that ln worked.
    return !path.empty() && RunShell("ln -s -- '" + destination + "' '" + path + "'") && LinkText(link);
#else
    return symlink(destination.c_str(), Utf8(link).c_str()) == 0;
#endif
}

std::string UnixPathOf(const std::u16string& path) {
#if defined(_WIN32)
    return UnixPath(path);
#else
    return Utf8(path);
#endif
}

bool MakeFifo(const std::u16string& path) {
#if defined(_WIN32)
    unixFilesMade = true;
    const std::string unix = UnixPath(path);
    return !unix.empty() && RunShell("mkfifo -m 0644 -- '" + unix + "'");
#else
    return mkfifo(Utf8(path).c_str(), 0644) == 0;
#endif
}

std::optional<std::string> LinkText(const std::u16string& path) {
#if defined(_WIN32)
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path textFile =
        std::filesystem::temp_directory_path() /
        ("rvo-link-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++));
    const std::string unix = UnixPath(path);
    const std::string out = UnixPath(textFile.u16string());
    std::optional<std::vector<uint8_t>> bytes;
    // When path is no link the script writes no file, so ReadFile finds none and the result is
    // nullopt.
    if (!unix.empty() && !out.empty() &&
        RunShell("if test -L '" + unix + "'; then readlink -- '" + unix + "' > '" + out + "'; fi"))
        bytes = ReadFile(textFile.u16string());
    std::error_code error;
    std::filesystem::remove(textFile, error);
    if (!bytes)
        return std::nullopt;
    std::string text(bytes->begin(), bytes->end());
    // The readlink program ends its output with a newline that is not part of the link text; just
    // that one is dropped.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
#else
    char text[4096];
    const ssize_t length = readlink(Utf8(path).c_str(), text, sizeof text);
    if (length < 0)
        return std::nullopt;
    // The system call adds no terminating null, so the text is cut by the returned length.
    return std::string(text, static_cast<std::size_t>(length));
#endif
}

bool RemoveMadeTree(const std::filesystem::path& path) {
#if defined(_WIN32)
    // Until a Unix file was made, Win32 can remove the tree by itself and the caller is told to do
    // so.
    if (!unixFilesMade)
        return false;
    const std::string unix = UnixPath(path.u16string());
    return !unix.empty() && RunShell("rm -rf -- '" + unix + "'");
#else
    (void)path;
    // Natively the ordinary removal handles links and FIFOs, so it is left to the caller.
    return false;
#endif
}

void RemoveTree(const std::filesystem::path& path) {
    if (!RemoveMadeTree(path))
        std::filesystem::remove_all(path);
}

}  // namespace rvo::test
