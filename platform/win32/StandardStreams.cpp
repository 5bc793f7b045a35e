// The standard streams of a program that owns them, and its path names.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <vector>

#include "platform/Platform.h"
#include "platform/Utf16.h"
#include "platform/WriteFully.h"

namespace rvo::platform {
namespace {

DWORD HandleOf(StandardStream stream) {
    return stream == StandardStream::kOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
}

// A console takes UTF-16, whatever its code page.
bool WriteConsoleText(HANDLE handle, const char* text, std::size_t length) {
    // No byte gives more than one unit.
    std::vector<char16_t> wide(length + 1);
    // The buffer always has at least one element, so its address is usable even for an empty text.
    const std::ptrdiff_t units = BytesToUtf16(text, length, wide.data(), wide.size());
    const DWORD count = units < 0 ? 0 : static_cast<DWORD>(units);
    DWORD written = 0;
    // The cast changes no unit, as wchar_t has 16 bits on Windows. A console that takes only part
    // of the text counts as a failure; the rest is not tried again.
    return WriteConsoleW(handle, reinterpret_cast<const wchar_t*>(wide.data()), count, &written, nullptr) &&
           written == count;
}

}  // namespace

bool WriteStandardStream(StandardStream stream, const char* text, std::size_t length) {
    // Whatever the C runtime holds for the stream must not come after us.
    std::fflush(stream == StandardStream::kOutput ? stdout : stderr);
    // The test stands after the flush, so an empty write still pushes out what the runtime holds,
    // and succeeds even without a handle.
    if (length == 0)
        return true;
    const HANDLE handle = GetStdHandle(HandleOf(stream));
    // GetStdHandle gives null, with no error set, to a process that has no such stream; both cases
    // are made to leave the same error code.
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    DWORD mode = 0;
    // This call succeeds for console handles only, so a file or pipe falls through and gets the
    // bytes unchanged.
    if (GetConsoleMode(handle, &mode))
        return WriteConsoleText(handle, text, length);
    return WriteFully(text, length, [handle](const char* bytes, std::size_t count) {
        DWORD written = 0;
        if (!WriteFile(handle, bytes, static_cast<DWORD>(count), &written, nullptr))
            return std::ptrdiff_t{-1};
        // A write that reports success but takes nothing sets no error, so one is supplied before
        // it is turned into -1.
        if (written == 0)
            SetLastError(ERROR_WRITE_FAULT);
        return written > 0 ? static_cast<std::ptrdiff_t>(written) : std::ptrdiff_t{-1};
    });
}

bool IsTerminal(StandardStream stream) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(HandleOf(stream)), &mode) != 0;
}

unsigned TerminalColumns(StandardStream stream) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(HandleOf(stream)), &info))
        return 0;
    // Both edges belong to the window, hence the 1: Left 0 and Right 119 make 120 columns. It is
    // the visible window that counts, not the wider buffer behind it.
    return static_cast<unsigned>(info.srWindow.Right - info.srWindow.Left + 1);
}

bool ReserveStandardDescriptors() { return true; }

std::FILE* BinaryStandardInput() {
    // In text mode the runtime would turn CR LF into LF and take a Ctrl-Z byte for the end of the
    // input.
    _setmode(_fileno(stdin), _O_BINARY);
    return stdin;
}

bool IsPathSeparator(char16_t unit) { return unit == u'\\' || unit == u'/' || unit == u':'; }

std::u16string JoinPath(const std::u16string& directory, std::u16string_view name) {
    std::u16string path = directory;
    // The colon counts as a separator, so "C:" and "a.bin" give "C:a.bin", still relative to that
    // drive's current directory.
    if (path.empty() || !IsPathSeparator(path.back()))
        path += u'\\';
    return path.append(name);
}

// Win32 drops trailing dots and spaces from a name, so they go first; then only A to Z are folded.
// "Boot.BIN. " gives "boot.bin", and other letters keep their case.
std::u16string FileNameKey(std::u16string name) {
    while (!name.empty() && (name.back() == u'.' || name.back() == u' '))
        name.pop_back();
    for (char16_t& c : name)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return name;
}

// True for a name from which FileNameKey's first loop would remove nothing.
bool KeepsItsForm(std::u16string_view name) {
    return name.empty() || (name.back() != u'.' && name.back() != u' ');
}

bool IsUnmatchedPattern(std::u16string_view path) {
    return path.find_first_of(u"*?") != std::u16string_view::npos;
}

}  // namespace rvo::platform
