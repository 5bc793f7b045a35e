// Win32 and C runtime file services.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cstdio>

#include "platform/Platform.h"
#include "platform/Utf16.h"
#include "platform/win32/WidePath.h"

namespace rvo::platform {
namespace {

constexpr std::size_t kExtendedPathUnits = 1024;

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
    if (!IsWellFormed(path))
        return nullptr;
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

// Windows has no file without a name: every output is staged under one.
std::FILE* CreateUnnamedFileBeside(const char16_t*) {
    return nullptr;
}

bool LinkIntoPlace(std::FILE* unnamed, const char16_t*) {
    std::fclose(unnamed);
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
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

namespace {

// A handle that only looks at a file: no access rights asked for, so no
// sharing mode gets in anyone's way; a reparse point is opened itself.
HANDLE OpenForInspection(const char16_t* path) {
    return CreateFileW(Wide(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

PathKind InspectPath(const char16_t* path) {
    const DWORD attributes = GetFileAttributesW(Wide(path));
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return PathKind::kNothing;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return PathKind::kLink;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return PathKind::kOther;
    }
    const HANDLE file = OpenForInspection(path);
    if (file == INVALID_HANDLE_VALUE)
        return PathKind::kFile;  // there, but closed to us: the rename will say why
    LARGE_INTEGER size{};
    const bool disk = GetFileType(file) == FILE_TYPE_DISK;
    const bool sized = disk && GetFileSizeEx(file, &size) != 0;
    CloseHandle(file);
    if (!disk) {
        SetLastError(ERROR_ACCESS_DENIED);
        return PathKind::kOther;
    }
    return sized && size.QuadPart == 0 ? PathKind::kEmptyFile : PathKind::kFile;
}

namespace {

using FinalPathFunction = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);

// Where a handle's file finally is (Vista on). Windows XP has no links to
// files, and nothing to follow without it: asked for each call, as the
// library keeps no state.
FinalPathFunction FinalPathByHandle() {
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr)
        return nullptr;
    return reinterpret_cast<FinalPathFunction>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "GetFinalPathNameByHandleW")));
}

wchar_t FoldAscii(wchar_t c) {
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// Whether two full paths name one place, the extended-length prefix of one
// and the case of ASCII letters aside (Windows names fold case).
bool SameFullPath(const wchar_t* full, const wchar_t* final) {
    if (wcsncmp(final, L"\\\\?\\UNC\\", 8) == 0) {
        final += 7;  // "\\?\UNC\server" is "\\server" less one backslash
        if (full[0] != L'\\')
            return false;
        ++full;
    } else if (wcsncmp(final, L"\\\\?\\", 4) == 0) {
        final += 4;
    }
    for (; *full != L'\0' && FoldAscii(*full) == FoldAscii(*final); ++full, ++final) {
    }
    return *full == L'\0' && *final == L'\0';
}

// The path of file's final place to finalPath when it is elsewhere than
// path (a link, or a folder on the way that is one), else path itself.
void FinalPlace(HANDLE file, const char16_t* path, char16_t* finalPath, std::size_t capacity) {
    wchar_t full[kExtendedPathUnits];
    wchar_t final[kExtendedPathUnits];
    const FinalPathFunction finalPathByHandle = FinalPathByHandle();
    const DWORD fullLength = GetFullPathNameW(Wide(path), kExtendedPathUnits, full, nullptr);
    const DWORD finalLength =
        finalPathByHandle != nullptr ? finalPathByHandle(file, final, kExtendedPathUnits, 0) : 0;
    const bool elsewhere = fullLength > 0 && fullLength < kExtendedPathUnits && finalLength > 0 &&
                           finalLength < kExtendedPathUnits && finalLength < capacity &&
                           !SameFullPath(full, final);
    const wchar_t* chosen = elsewhere ? final : Wide(path);
    std::size_t i = 0;
    for (; chosen[i] != L'\0' && i + 1 < capacity; ++i)
        finalPath[i] = static_cast<char16_t>(chosen[i]);
    finalPath[i] = u'\0';
}

// Wine shows a Unix link that names nothing as no file at all, yet its name
// is in the directory: the search finds the name and then no file.
bool IsDanglingName(const char16_t* path) {
    for (const char16_t* unit = path; *unit != u'\0'; ++unit)
        if (*unit == u'*' || *unit == u'?')
            return false;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(Wide(path), &found);
    if (search != INVALID_HANDLE_VALUE) {
        FindClose(search);
        return false;
    }
    return GetLastError() == ERROR_NO_MORE_FILES;
}

bool IsNotFound(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

void CopyPath(const char16_t* path, char16_t* out, std::size_t capacity) {
    std::size_t i = 0;
    for (; path[i] != u'\0' && i + 1 < capacity; ++i)
        out[i] = path[i];
    out[i] = u'\0';
}

}  // namespace

PathKind ResolveLinks(const char16_t* path, char16_t* finalPath, std::size_t capacity, bool* dangling) {
    *dangling = false;
    // A path that names no file leads nowhere: an empty finalPath says so.
    if (!IsWellFormed(path)) {
        finalPath[0] = u'\0';
        return PathKind::kNothing;
    }
    CopyPath(path, finalPath, capacity);
    const DWORD attributes = GetFileAttributesW(Wide(path));
    const DWORD lookError = GetLastError();
    if (attributes == INVALID_FILE_ATTRIBUTES && IsNotFound(lookError)) {
        *dangling = IsDanglingName(path);
        SetLastError(lookError);
        return PathKind::kNothing;
    }
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return PathKind::kOther;
    }
    // Opened through every link, to see what a write would reach (Wine
    // cannot even take the attributes of a FIFO or of /dev/stdout).
    const HANDLE file = OpenForInspection(path);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD openError = GetLastError();
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            SetLastError(lookError);
            return PathKind::kNothing;
        }
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsNotFound(openError)) {
            *dangling = true;
            SetLastError(openError);
            return PathKind::kNothing;
        }
        return PathKind::kFile;  // there, but closed to us: the rename will say why
    }
    LARGE_INTEGER size{};
    const bool disk = GetFileType(file) == FILE_TYPE_DISK;
    const bool sized = disk && GetFileSizeEx(file, &size) != 0;
    if (disk)
        FinalPlace(file, path, finalPath, capacity);
    CloseHandle(file);
    if (!disk) {
        SetLastError(ERROR_ACCESS_DENIED);
        return PathKind::kOther;
    }
    return sized && size.QuadPart == 0 ? PathKind::kEmptyFile : PathKind::kFile;
}

bool CopyPermissions(const char16_t*, const char16_t*, bool) {
    return true;
}

bool SyncFile(const char16_t* path) {
    const HANDLE file = CreateFileW(Wide(path), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool flushed = FlushFileBuffers(file) != 0;
    const DWORD error = GetLastError();
    CloseHandle(file);
    SetLastError(error);
    return flushed;
}

// MoveFileExW will not replace a read-only file: the attribute is cleared
// first and given back when the move fails.
bool MoveIntoPlace(const char16_t* source, const char16_t* target, bool replace, bool durable) {
    const DWORD flags = (replace ? MOVEFILE_REPLACE_EXISTING : 0) | (durable ? MOVEFILE_WRITE_THROUGH : 0);
    const DWORD targetAttributes = replace ? GetFileAttributesW(Wide(target)) : INVALID_FILE_ATTRIBUTES;
    const bool readOnly = targetAttributes != INVALID_FILE_ATTRIBUTES &&
                          (targetAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    if (readOnly &&
        !SetFileAttributesW(Wide(target), targetAttributes & ~FILE_ATTRIBUTE_READONLY))
        return false;
    if (MoveFileExW(Wide(source), Wide(target), flags))
        return true;
    const DWORD error = GetLastError();
    if (readOnly)
        SetFileAttributesW(Wide(target), targetAttributes);
    SetLastError(error);
    return false;
}

uint32_t StreamErrorCode() {
    const DWORD code = GetLastError();
    if (code != ERROR_SUCCESS)
        return code;
    switch (errno) {
    case ENOSPC: return ERROR_DISK_FULL;
    case EFBIG: return ERROR_FILE_TOO_LARGE;
    default: return ERROR_WRITE_FAULT;  // Wine at a file-size limit: EINVAL and no code
    }
}

uint32_t LastErrorCode() {
    return GetLastError();
}

void SetLastErrorCode(uint32_t code) {
    SetLastError(code);
}

uint32_t AccessDeniedCode() {
    return ERROR_ACCESS_DENIED;
}

uint32_t AlreadyExistsCode() {
    return ERROR_ALREADY_EXISTS;
}

}  // namespace rvo::platform
