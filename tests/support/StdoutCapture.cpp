/*
 * Swaps the process's standard output for another target and later puts the saved one back.
 * StdoutCapture aims it at a temporary file, which Finish rewinds and returns; UnwritableStdout
 * aims it at something that refuses writes until its destructor runs. The change is process-wide,
 * so nested objects must end in the reverse order of their making. A constructor that cannot set
 * this up leaves output alone: Finish then returns an empty string and Active() is false.
 */
#include "tests/support/StdoutCapture.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace rvo::test {

#ifdef _WIN32

StdoutCapture::StdoutCapture() {
    wchar_t directory[MAX_PATH + 1];
    wchar_t path[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH + 1, directory) == 0 || GetTempFileNameW(directory, L"rvo", 0, path) == 0)
        return;
    const HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    // Text buffered before the capture belongs to the old output, so it is pushed out first.
    std::fflush(stdout);
    fileHandle_ = file;
    savedHandle_ = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, file);
}

std::string StdoutCapture::Finish() {
    std::string bytes;
    if (fileHandle_ == nullptr)
        return bytes;
    // Sends what the C runtime still buffers into the file; after the switch it would land in the
    // real output.
    std::fflush(stdout);
    SetStdHandle(STD_OUTPUT_HANDLE, savedHandle_);
    SetFilePointer(fileHandle_, 0, nullptr, FILE_BEGIN);
    char buffer[4096];
    DWORD count = 0;
    while (ReadFile(fileHandle_, buffer, sizeof buffer, &count, nullptr) && count > 0)
        bytes.append(buffer, count);
    CloseHandle(fileHandle_);
    // Marks the capture as finished, so a second call, including the destructor's, does nothing.
    fileHandle_ = nullptr;
    return bytes;
}

#else

StdoutCapture::StdoutCapture() {
    char path[] = "/tmp/rvo-console-XXXXXX";
    const int file = mkstemp(path);
    if (file < 0)
        return;
    // The name goes at once, but the file lives until its last descriptor is closed, so nothing is
    // left behind.
    unlink(path);
    std::fflush(stdout);
    savedFd_ = dup(STDOUT_FILENO);
    if (savedFd_ < 0 || dup2(file, STDOUT_FILENO) < 0) {
        if (savedFd_ >= 0)
            close(savedFd_);
        close(file);
        return;
    }
    fileFd_ = file;
}

std::string StdoutCapture::Finish() {
    std::string bytes;
    if (fileFd_ < 0)
        return bytes;
    std::fflush(stdout);
    dup2(savedFd_, STDOUT_FILENO);
    close(savedFd_);
    // Writing through descriptor 1 moved the offset the two descriptors share, so reading must
    // start over from 0.
    lseek(fileFd_, 0, SEEK_SET);
    char buffer[4096];
    ssize_t count = 0;
    while ((count = read(fileFd_, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(count));
    close(fileFd_);
    fileFd_ = -1;
    return bytes;
}

#endif

#ifdef _WIN32

UnwritableStdout::UnwritableStdout() {
    wchar_t directory[MAX_PATH + 1];
    wchar_t path[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH + 1, directory) == 0 || GetTempFileNameW(directory, L"rvo", 0, path) == 0)
        return;
    // The handle lacks write access, which is what makes writes fail; the file is deleted when the
    // handle closes.
    const HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    std::fflush(stdout);
    readOnlyHandle_ = file;
    savedHandle_ = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, file);
    active_ = true;
}

UnwritableStdout::~UnwritableStdout() {
    if (!active_)
        return;
    SetStdHandle(STD_OUTPUT_HANDLE, savedHandle_);
    CloseHandle(readOnlyHandle_);
}

#else

UnwritableStdout::UnwritableStdout() {
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full < 0)
        return;
    std::fflush(stdout);
    savedFd_ = dup(STDOUT_FILENO);
    active_ = savedFd_ >= 0 && dup2(full, STDOUT_FILENO) >= 0;
    close(full);
}

UnwritableStdout::~UnwritableStdout() {
    // Tests the saved descriptor rather than active_, because it also needs closing when dup2
    // failed.
    if (savedFd_ < 0)
        return;
    dup2(savedFd_, STDOUT_FILENO);
    close(savedFd_);
}

#endif

StdoutCapture::~StdoutCapture() {
    // Restores standard output when a test leaves early without calling Finish.
    Finish();
}

}  // namespace rvo::test
