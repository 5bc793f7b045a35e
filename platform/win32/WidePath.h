// UTF-16 paths as Win32 takes them, shared by the Windows file services.
#pragma once

#include <windows.h>

#include <cstddef>

#include "platform/Utf16.h"

namespace rvo::platform {

inline const wchar_t* Wide(const char16_t* path) {
    return reinterpret_cast<const wchar_t*>(path);
}

// Win32 and the C runtime would take an unpaired surrogate to the file
// system as it stands; such a path names no file of ours. False, with
// ERROR_INVALID_NAME, for one.
inline bool IsWellFormed(const char16_t* path) {
    char scratch[4 * 512];
    const std::size_t length = Utf16Length(path);
    if (length < 512 && Utf16ToUtf8(path, length, scratch, sizeof scratch, LoneSurrogates::kRefuse) >= 0)
        return true;
    SetLastError(ERROR_INVALID_NAME);
    return false;
}

}  // namespace rvo::platform
