// Win32 directories for the tool. A file of their own, so that the DLL,
// which never makes a directory, imports none of these calls.
#include <windows.h>

#include <cstring>
#include <cwchar>

#include "platform/Platform.h"
#include "platform/Utf16.h"
#include "platform/win32/WidePath.h"

namespace rvo::platform {
namespace {

constexpr std::size_t kPathUnits = 1024;

}  // namespace

bool MakeDirectory(const char16_t* path) {
    return IsWellFormed(path) && CreateDirectoryW(Wide(path), nullptr) != 0;
}

bool RemoveEmptyDirectory(const char16_t* path) {
    return IsWellFormed(path) && RemoveDirectoryW(Wide(path)) != 0;
}

bool DirectoryHasEntries(const char16_t* path, bool* hasEntries) {
    // The path, a separator and "*": every entry of the directory.
    char16_t pattern[kPathUnits];
    std::size_t length = Utf16Length(path);
    if (!IsWellFormed(path))
        return false;
    if (length == 0 || length + 3 > kPathUnits) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    std::memcpy(pattern, path, length * sizeof(char16_t));
    if (pattern[length - 1] != u'\\' && pattern[length - 1] != u'/')
        pattern[length++] = u'\\';
    pattern[length++] = u'*';
    pattern[length] = 0;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(Wide(pattern), &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    *hasEntries = false;
    do {
        if (std::wcscmp(found.cFileName, L".") != 0 && std::wcscmp(found.cFileName, L"..") != 0) {
            *hasEntries = true;
            break;
        }
    } while (FindNextFileW(search, &found) != 0);
    const DWORD error = *hasEntries ? ERROR_SUCCESS : GetLastError();
    FindClose(search);
    SetLastError(error);
    return *hasEntries || error == ERROR_NO_MORE_FILES;
}

}  // namespace rvo::platform
