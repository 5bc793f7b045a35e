#include <windows.h>

#include <cstdio>

#include "platform/StandardOutput.h"
#include "platform/Utf16.h"
#include "platform/WriteFully.h"

namespace rvo::platform {

// A console takes the text through the wide console API, whatever its code
// page; a file or a pipe gets UTF-8. What the caller left in stdout's buffer
// goes first; the C runtime's stdout is otherwise left alone.
bool PrintToStandardOutput(const char16_t* text, std::size_t length) {
    std::fflush(stdout);
    const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return length == 0;
    }
    DWORD consoleMode = 0;
    if (GetConsoleMode(handle, &consoleMode)) {
        DWORD written = 0;
        return WriteConsoleW(handle, reinterpret_cast<const wchar_t*>(text),
                             static_cast<DWORD>(length), &written, nullptr) &&
               written == length;
    }
    return ForEachUtf8Piece(text, length, LoneSurrogates::kEscapedBytes,
                            [handle](const char* bytes, std::size_t count) {
        return WriteFully(bytes, count, [handle](const char* piece, std::size_t size) {
            DWORD written = 0;
            if (!WriteFile(handle, piece, static_cast<DWORD>(size), &written, nullptr))
                return std::ptrdiff_t{-1};
            return written > 0 ? static_cast<std::ptrdiff_t>(written) : std::ptrdiff_t{-1};
        });
    });
}

}  // namespace rvo::platform
