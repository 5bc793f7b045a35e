// Win32 and C runtime file services.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>

#include "Platform.h"
#include "Utf16.h"

namespace rvo::platform {
namespace {

constexpr std::size_t kExtendedPathUnits = 1024;

const wchar_t* Wide(const char16_t* path) {
    return reinterpret_cast<const wchar_t*>(path);
}

// The C runtime would take an unpaired surrogate to the file system as it
// stands; such a path names no file of ours.
bool IsWellFormed(const char16_t* path) {
    char scratch[4 * 512];
    const std::size_t length = Utf16Length(path);
    return length < 512 && Utf16ToUtf8(path, length, scratch, sizeof scratch, LoneSurrogates::kRefuse) >= 0;
}

// Win32 takes a path of MAX_PATH units or more only in its extended-length
// form; a staging file beside a long output path can need it.
bool ToExtendedLength(char16_t* path, std::size_t capacity) {
    wchar_t full[kExtendedPathUnits];
    const DWORD length = GetFullPathNameW(Wide(path), kExtendedPathUnits, full, nullptr);
    if (length == 0 || length >= kExtendedPathUnits)
        return false;
    if (wcsncmp(full, L"\\\\?\\", 4) == 0)
        return false;  // already in that form, and still too long
    const bool unc = full[0] == L'\\' && full[1] == L'\\';
    const wchar_t* prefix = unc ? L"\\\\?\\UNC" : L"\\\\?\\";
    const wchar_t* rest = unc ? full + 1 : full;  // UNC keeps one of its two backslashes
    const std::size_t prefixLength = wcslen(prefix);
    const std::size_t restLength = wcslen(rest);
    if (prefixLength + restLength + 1 > capacity)
        return false;
    for (std::size_t i = 0; i < prefixLength; ++i)
        path[i] = static_cast<char16_t>(prefix[i]);
    for (std::size_t i = 0; i <= restLength; ++i)
        path[prefixLength + i] = static_cast<char16_t>(rest[i]);
    return true;
}

}  // namespace

std::FILE* OpenFile(const char16_t* path, const char* mode) {
    if (!IsWellFormed(path)) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }
    wchar_t wideMode[4] = {};
    for (int i = 0; i < 3 && mode[i] != '\0'; ++i)
        wideMode[i] = static_cast<wchar_t>(mode[i]);
    return _wfopen(Wide(path), wideMode);
}

std::FILE* CreateTempFileBeside(const char16_t* target, char16_t* tempPath, std::size_t capacity) {
    unsigned long salt = GetTickCount() ^ (GetCurrentProcessId() << 16) ^
                         static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&salt));
    for (int attempt = 0; attempt < 64; ++attempt, salt = salt * 1664525UL + 1013904223UL) {
        if (!ComposeSiblingPath(target, u"\\/", salt, tempPath, capacity))
            return nullptr;
        if (Utf16Length(tempPath) >= MAX_PATH && !ToExtendedLength(tempPath, capacity))
            return nullptr;
        const int fd = _wopen(Wide(tempPath), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                              _S_IREAD | _S_IWRITE);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return nullptr;
        }
        std::FILE* stream = _fdopen(fd, "wb");
        if (stream == nullptr) {
            _close(fd);
            DeleteFileW(Wide(tempPath));
        }
        return stream;
    }
    return nullptr;
}

bool FinishWrite(std::FILE* stream) {
    const bool flushed = std::fflush(stream) == 0 && !std::ferror(stream);
    return std::fclose(stream) == 0 && flushed;
}

uint32_t GetAttributes(const char16_t* path) {
    return GetFileAttributesW(Wide(path));
}

bool SetAttributes(const char16_t* path, uint32_t attributes) {
    return SetFileAttributesW(Wide(path), attributes) != 0;
}

bool RemoveFile(const char16_t* path) {
    return DeleteFileW(Wide(path)) != 0;
}

// MoveFileExW will not replace a read-only file: the attribute is cleared
// first and given back when the move fails.
bool ReplaceByRename(const char16_t* source, const char16_t* target) {
    const DWORD targetAttributes = GetFileAttributesW(Wide(target));
    const bool readOnly = targetAttributes != INVALID_FILE_ATTRIBUTES &&
                          (targetAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (readOnly &&
        !SetFileAttributesW(Wide(target), targetAttributes & ~FILE_ATTRIBUTE_READONLY))
        return false;
    if (MoveFileExW(Wide(source), Wide(target), MOVEFILE_REPLACE_EXISTING))
        return true;
    const DWORD error = GetLastError();
    if (readOnly)
        SetFileAttributesW(Wide(target), targetAttributes);
    SetLastError(error);
    return false;
}

uint32_t LastErrorCode() {
    return GetLastError();
}

}  // namespace rvo::platform
