// What the tool asks of the system to tell its user about files: whether two
// paths name one file, how many names one has, and the words for an error. Kept out of Files.cpp so
// that the DLL, which calls neither, does not carry them.
#include <windows.h>

#include <string>

#include "platform/Platform.h"
#include "platform/Utf16.h"

namespace rvo::platform {
namespace {

bool FileIdentity(const char16_t* path, BY_HANDLE_FILE_INFORMATION* info) {
    const HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool known = GetFileInformationByHandle(file, info) != 0;
    CloseHandle(file);
    return known;
}

}  // namespace

bool SameFile(const char16_t* first, const char16_t* second) {
    BY_HANDLE_FILE_INFORMATION a, b;
    return FileIdentity(first, &a) && FileIdentity(second, &b) &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

uint32_t LinkCount(const char16_t* path) {
    BY_HANDLE_FILE_INFORMATION info;
    return FileIdentity(path, &info) ? info.nNumberOfLinks : 0;
}

std::string ErrorText(uint32_t code) {
    wchar_t text[512];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                  0, text, sizeof text / sizeof text[0], nullptr);
    while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n' ||
                          text[length - 1] == L' ' || text[length - 1] == L'.'))
        --length;
    if (length == 0)
        return "error " + std::to_string(code);
    char utf8[sizeof text / sizeof text[0] * 3 + 1];
    const std::ptrdiff_t bytes =
        Utf16ToUtf8(reinterpret_cast<const char16_t*>(text), length, utf8, sizeof utf8,
                    LoneSurrogates::kEscapedBytes);
    return bytes > 0 ? std::string(utf8, static_cast<std::size_t>(bytes)) : "error " + std::to_string(code);
}

}  // namespace rvo::platform
