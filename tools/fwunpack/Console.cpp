#include "tools/fwunpack/Console.h"

#include <cstdio>
#include <string>

#include "platform/WriteFully.h"
#include "tools/fwunpack/Report.h"

#ifdef _WIN32
#include <windows.h>

#include "operations/TextConversion.h"
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace rvo::fwunpack {
namespace {

// Why standard output failed; empty while it has not.
std::string outputFailure;

// Where Out and Err put their text on this thread instead, if anywhere.
thread_local ConsoleCapture* capture = nullptr;

#ifdef _WIN32
std::string WindowsReason(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::u16string wide(reinterpret_cast<const char16_t*>(text), length);
    LocalFree(text);
    while (!wide.empty() && (wide.back() == u'\n' || wide.back() == u'\r' || wide.back() == u'.'))
        wide.pop_back();
    return wide.empty() ? "error " + std::to_string(code) : operations::ToUtf8(wide);
}

// True when every byte was taken; GetLastError tells why not.
bool Write(DWORD which, std::string_view text) {
    // Whatever the C runtime holds for the stream must not come after us.
    std::fflush(which == STD_OUTPUT_HANDLE ? stdout : stderr);
    if (text.empty())
        return true;
    const HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
        const std::u16string wide = operations::BytesToUtf16(text);
        DWORD written = 0;
        return WriteConsoleW(handle, reinterpret_cast<const wchar_t*>(wide.data()),
                             static_cast<DWORD>(wide.size()), &written, nullptr) &&
               written == wide.size();
    }
    return platform::WriteFully(text.data(), text.size(), [handle](const char* bytes, std::size_t count) {
        DWORD written = 0;
        if (!WriteFile(handle, bytes, static_cast<DWORD>(count), &written, nullptr))
            return std::ptrdiff_t{-1};
        if (written == 0)
            SetLastError(ERROR_WRITE_FAULT);
        return written > 0 ? static_cast<std::ptrdiff_t>(written) : std::ptrdiff_t{-1};
    });
}

bool WriteOut(std::string_view text) {
    if (Write(STD_OUTPUT_HANDLE, text))
        return true;
    outputFailure = WindowsReason(GetLastError());
    return false;
}

void WriteErr(std::string_view text) { Write(STD_ERROR_HANDLE, text); }
#else
// True when every byte was taken; errno tells why not.
bool Write(std::FILE* stream, std::string_view text) {
    // Whatever stdio holds for the stream must not come after us.
    std::fflush(stream);
    const int fd = fileno(stream);
    return platform::WriteFully(text.data(), text.size(), [fd](const char* bytes, std::size_t count) {
        const ssize_t written = write(fd, bytes, count);
        if (written > 0)
            return static_cast<std::ptrdiff_t>(written);
        if (written < 0 && errno == EINTR)
            return std::ptrdiff_t{0};
        if (written == 0)
            errno = EIO;
        return std::ptrdiff_t{-1};
    });
}

bool WriteOut(std::string_view text) {
    if (Write(stdout, text))
        return true;
    outputFailure = std::strerror(errno);
    return false;
}

void WriteErr(std::string_view text) { Write(stderr, text); }
#endif

}  // namespace

bool Out(std::string_view text) {
    if (capture != nullptr) {
        capture->Keep(false, text);
        return true;
    }
    return outputFailure.empty() && WriteOut(text);
}

void Err(std::string_view text) {
    if (capture != nullptr)
        capture->Keep(true, text);
    else
        WriteErr(text);
}

#ifdef _WIN32
bool ErrIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}
#else
bool ErrIsTerminal() { return isatty(STDERR_FILENO) == 1; }
#endif

ConsoleCapture::ConsoleCapture() : outer(capture) { capture = this; }

ConsoleCapture::~ConsoleCapture() { capture = outer; }

void ConsoleCapture::Keep(bool toErr, std::string_view text) {
    if (!pieces.empty() && pieces.back().toErr == toErr)
        pieces.back().text.append(text);
    else
        pieces.push_back({toErr, std::string(text)});
}

void Replay(const std::vector<ConsolePiece>& pieces) {
    for (const ConsolePiece& piece : pieces) {
        if (piece.toErr)
            Err(piece.text);
        else
            Out(piece.text);
    }
}

void ReserveStandardDescriptors() {
#ifndef _WIN32
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        // Opened the other way round, so that using it fails as it did.
        const int direction = fd == STDIN_FILENO ? O_WRONLY : O_RDONLY;
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF && open("/dev/null", direction) != fd)
            _exit(kExitFailure);  // the lowest free number is fd itself
    }
#endif
}

int FinishOutput(int status) {
    if (outputFailure.empty())
        return status;
    Err("fwunpack: write error on standard output: " + outputFailure + "\n");
    return status == kExitOk ? kExitFailure : status;
}

}  // namespace rvo::fwunpack
