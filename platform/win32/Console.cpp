#include <windows.h>

#include <cstdio>

#include "Platform.h"
#include "Utf16.h"

namespace rvo::platform {

// A console takes the text through the wide console API, whatever its code
// page; a file or a pipe gets UTF-8. What the caller left in stdout's buffer
// goes first; the C runtime's stdout is otherwise left alone.
void PrintConsole(const char16_t* text, std::size_t length) {
    std::fflush(stdout);
    const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return;
    DWORD consoleMode = 0;
    if (GetConsoleMode(handle, &consoleMode)) {
        DWORD written = 0;
        WriteConsoleW(handle, reinterpret_cast<const wchar_t*>(text), static_cast<DWORD>(length),
                      &written, nullptr);
        return;
    }
    ForEachUtf8Piece(text, length, [handle](const char* bytes, std::size_t count) {
        DWORD written = 0;
        WriteFile(handle, bytes, static_cast<DWORD>(count), &written, nullptr);
    });
}

}  // namespace rvo::platform
