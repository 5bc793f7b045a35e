// What the library needs from the operating system, in the form Windows and
// its C runtime offer it. The Windows build maps each call onto Win32; the
// POSIX build provides the same behaviour (see the notes on each call).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace rvo::platform {

constexpr uint32_t kAttributeReadOnly = 0x1;
constexpr uint32_t kAttributeHidden = 0x2;
constexpr uint32_t kAttributeSystem = 0x4;
constexpr uint32_t kAttributeDirectory = 0x10;
constexpr uint32_t kAttributeArchive = 0x20;
constexpr uint32_t kAttributeNormal = 0x80;
constexpr uint32_t kInvalidAttributes = 0xFFFFFFFF;

// Opens a stream by a zero-terminated UTF-16 path, as _wfopen does. Modes
// "rb" and "wb" are binary; "r" is text mode: CR LF arrives as LF and a byte
// 0x1A ends the stream. A path that is not valid UTF-16 cannot be opened.
std::FILE* OpenFile(const char16_t* path, const char* mode);

// Creates a new, empty file for binary writing in the directory of target,
// under a name no other file has; its path goes to tempPath (capacity units,
// terminated). Null when no such file can be created.
std::FILE* CreateTempFileBeside(const char16_t* target, char16_t* tempPath, std::size_t capacity);

// Flushes and closes a stream opened for writing; false when any written
// byte may not have reached the file.
bool FinishWrite(std::FILE* stream);

// Attribute bits as GetFileAttributesW gives them; kInvalidAttributes when
// the file does not exist. POSIX: read-only is the absence of every write
// permission bit; hidden and system live in the extended attribute
// user.DOSATTRIB as the text "0x%x", where Wine and Samba keep them.
uint32_t GetAttributes(const char16_t* path);
bool SetAttributes(const char16_t* path, uint32_t attributes);

bool RemoveFile(const char16_t* path);

// Puts source in the place of target in one step, replacing a target that
// is read-only. On failure both files stay as they were.
bool ReplaceByRename(const char16_t* source, const char16_t* target);

// The system's last error code (GetLastError, errno).
uint32_t LastErrorCode();

// Writes text to standard output so that it arrives intact whatever the
// locale: a console gets it through the wide console API, anything else as
// UTF-8. Leaves the locale and the orientation of stdout alone. With a
// console sink set, the text goes to the sink instead. False when standard
// output did not take all of it (it is then not written further).
bool PrintConsole(const char16_t* text, std::size_t length);

// Where a program that owns its standard output (fwunpack) takes the text
// that PrintConsole would print: write(context, text, length) gets each
// piece as PrintConsole got it, and returns whether it was taken.
struct ConsoleSink {
    bool (*write)(void* context, const char16_t* text, std::size_t length);
    void* context;
};

// Sends PrintConsole's text to sink, or to standard output again for null,
// for the whole process; returns the sink it replaces. The library itself
// never sets one. sink must outlive its use.
const ConsoleSink* SetConsoleSink(const ConsoleSink* sink);

}  // namespace rvo::platform
