#include "Console.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>

#include <string>

#include "Text.h"
#endif

namespace rvo::fwunpack {
namespace {

#ifdef _WIN32
void Write(DWORD which, std::string_view text) {
    // Whatever the C runtime holds for the stream must not come after us.
    std::fflush(which == STD_OUTPUT_HANDLE ? stdout : stderr);
    const HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || text.empty())
        return;
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
        // Our own text is valid UTF-8, so the conversion cannot fail.
        const std::u16string wide = Utf8ToUtf16(text).value_or(u"?");
        DWORD written = 0;
        WriteConsoleW(handle, reinterpret_cast<const wchar_t*>(wide.data()),
                      static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    while (!text.empty()) {
        DWORD written = 0;
        if (!WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
            written == 0)
            return;
        text.remove_prefix(written);
    }
}
#else
void Write(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}
#endif

}  // namespace

#ifdef _WIN32
void Out(std::string_view text) { Write(STD_OUTPUT_HANDLE, text); }
void Err(std::string_view text) { Write(STD_ERROR_HANDLE, text); }
#else
void Out(std::string_view text) { Write(stdout, text); }
void Err(std::string_view text) { Write(stderr, text); }
#endif

}  // namespace rvo::fwunpack
