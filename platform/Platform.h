// What the library needs from the operating system, in the form Windows and
// its C runtime offer it. The Windows build maps each call onto Win32; the
// POSIX build provides the same behaviour (see the notes on each call).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace rvo::platform {

constexpr uint32_t kAttributeReadOnly = 0x1;
constexpr uint32_t kAttributeHidden = 0x2;
constexpr uint32_t kAttributeSystem = 0x4;
constexpr uint32_t kAttributeDirectory = 0x10;
constexpr uint32_t kAttributeArchive = 0x20;
constexpr uint32_t kAttributeNormal = 0x80;
constexpr uint32_t kInvalidAttributes = 0xFFFFFFFF;

// Closes a stream when it goes: std::unique_ptr<std::FILE, FileCloser>.
struct FileCloser {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// Opens a stream by a zero-terminated UTF-16 path, as _wfopen does, in mode
// "rb" or "wb". A path that is not valid UTF-16 cannot be opened, nor can a
// directory.
std::FILE* OpenFile(const char16_t* path, const char* mode);

// Turns length bytes read from a file into the text the Windows C runtime's
// text mode gives, in place: CR LF becomes LF (any other CR stays) and a byte
// 0x1A ends the text. Returns the length of the text.
std::size_t ApplyTextMode(char* bytes, std::size_t length);

// Creates a new, empty file for binary writing in the directory of target,
// under a name no other file has; its path goes to tempPath (capacity units,
// terminated). Null when no such file can be created.
std::FILE* CreateTempFileBeside(const char16_t* target, char16_t* tempPath, std::size_t capacity);

// Creates a file with no name yet, for binary writing, in the directory of
// target (POSIX: O_TMPFILE), for LinkIntoPlace to give target's name. Null
// where the system or the file system makes no such file, or none can be
// made there: the caller then makes a named one with CreateTempFileBeside.
// The Windows build makes none.
std::FILE* CreateUnnamedFileBeside(const char16_t* target);

// Flushes the file of a stream from CreateUnnamedFileBeside and gives it
// target's name, unless anything stands there (the link itself refuses it,
// so of two racing callers only one can win); closes the stream either way.
// false, with the reason, when target was not made.
bool LinkIntoPlace(std::FILE* unnamed, const char16_t* target);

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

// What stands at a path, looked at without following a symbolic link.
enum class PathKind {
    kNothing,    // no such file (or no way to tell: the caller's next step says why)
    kEmptyFile,  // a regular file of no bytes
    kFile,       // a regular file holding data
    kLink,       // a symbolic link, dangling or not (Windows: a reparse point)
    kOther,      // a directory, device, FIFO or socket; the last error code says
                 // why it cannot be replaced (EISDIR or ENOTSUP; ERROR_ACCESS_DENIED)
};
PathKind InspectPath(const char16_t* path);

// What a write to path lands on, as a shell's redirection or cp writes
// through a symbolic link: the kind of the file it finally names (never
// kLink) and, in finalPath (capacity units, terminated), the path to put a
// replacement at: path itself when it is no link, else the file that the
// last link of the chain names. A link that names nothing gives kNothing,
// *dangling set and finalPath where it points; a chain too long to follow
// (ELOOP, ERROR_CANT_RESOLVE_FILENAME) gives kOther; a path that names no
// file (not valid UTF-16, or too long to follow) an empty finalPath.
PathKind ResolveLinks(const char16_t* path, char16_t* finalPath, std::size_t capacity, bool* dangling);

// How many names (hard links) the file at path has, links followed; 0 when
// it cannot be told.
uint32_t LinkCount(const char16_t* path);

// Creates a directory, as CreateDirectoryW does; false when it exists
// already or cannot be made (its parent must exist).
bool MakeDirectory(const char16_t* path);

// Removes an empty directory, as RemoveDirectoryW does.
bool RemoveEmptyDirectory(const char16_t* path);

// Whether the directory holds any entry besides "." and ".."; false when it
// cannot be listed. After a failure of these three, LastErrorCode() holds
// the system's reason.
bool DirectoryHasEntries(const char16_t* path, bool* hasEntries);

// True when both paths name one existing file, however named (links
// followed): the same device and inode, or volume and file index.
bool SameFile(const char16_t* first, const char16_t* second);

// Gives to the permission bits of from (mode & 07777; with ownerWrite the
// owner's write bit too), and its owner and group where the system allows;
// bits that would grant more to another group or owner are dropped (see
// the POSIX file). Windows keeps these in attributes: nothing to do.
bool CopyPermissions(const char16_t* from, const char16_t* to, bool ownerWrite);

// Makes the file's data and size durable (fsync, FlushFileBuffers).
bool SyncFile(const char16_t* path);

// Puts source in the place of target in one rename. replace: whatever file
// stands at target goes, read-only or not; otherwise the rename itself
// refuses when anything stands there, so of two racing callers only one can
// win (renameat2 RENAME_NOREPLACE or link + unlink; MoveFileExW without
// MOVEFILE_REPLACE_EXISTING). durable: the rename reaches the disk before
// the call returns (the directory is synced; MOVEFILE_WRITE_THROUGH). On
// failure both files stay as they were.
bool MoveIntoPlace(const char16_t* source, const char16_t* target, bool replace, bool durable);

// Why a stream call just failed, as a last error code: the system's, or,
// where the C runtime failed on its own account (Windows: a write that
// took no byte leaves GetLastError alone), its errno in the system's terms
// (ENOSPC: ERROR_DISK_FULL; one without a counterpart: ERROR_WRITE_FAULT),
// never the code of success.
uint32_t StreamErrorCode();

// The system's last error code (GetLastError, errno), and setting it.
uint32_t LastErrorCode();
void SetLastErrorCode(uint32_t code);

// The codes of two refusals: writing a read-only file (EACCES,
// ERROR_ACCESS_DENIED) and making a file that exists (EEXIST,
// ERROR_ALREADY_EXISTS).
uint32_t AccessDeniedCode();
uint32_t AlreadyExistsCode();

// The system's text for an error code, in UTF-8, without a final period or
// line end (strerror, FormatMessageW): "No such file or directory".
std::string ErrorText(uint32_t code);

// Writes text to standard output so that it arrives intact whatever the
// locale: a console gets it through the wide console API, anything else as
// UTF-8. Leaves the locale and the orientation of stdout alone. With a
// console sink set, the text goes to the sink instead. False when standard
// output did not take all of it (it is then not written further).
bool PrintConsole(const char16_t* text, std::size_t length);

// The standard streams a program writes its own text to.
enum class StandardStream { kOutput, kError };

// Writes UTF-8 text to the stream at once, unbuffered, after whatever the C
// runtime holds for it: a Windows console gets it through the wide console
// API, anything else the bytes (short writes continued, EINTR retried).
// False, with the reason in LastErrorCode, when the stream did not take all
// of it.
bool WriteStandardStream(StandardStream stream, const char* text, std::size_t length);

// Whether the stream is a terminal (a console on Windows).
bool IsTerminal(StandardStream stream);

// How many columns the stream's terminal (console window) shows; 0 when
// that cannot be told.
unsigned TerminalColumns(StandardStream stream);

// POSIX: a standard descriptor that was closed is opened on /dev/null the
// other way round (standard input for writing, the outputs for reading), so
// that no file opened later takes its number and using it still fails.
// False when that could not be done. Windows has nothing to do.
bool ReserveStandardDescriptors();

// Standard input for reading bytes as they are (Windows: binary mode, no
// CR LF folding and no end at 0x1A).
std::FILE* BinaryStandardInput();

// Whether unit ends a directory in a path: '/', and on Windows '\\' and ':'.
bool IsPathSeparator(char16_t unit);

// name inside directory (not empty), with the system's separator between
// them unless directory ends in one.
std::u16string JoinPath(const std::u16string& directory, std::u16string_view name);

// The key under which two file names of one directory name one file: the
// name itself, on Windows with A-Z folded to lower case and without the
// trailing dots and spaces that Windows drops ("A.", "a " and "a" are one).
std::u16string FileNameKey(std::u16string name);

// Whether the system keeps name as it is given: Windows drops a trailing
// dot or space, and would write to another name than asked.
bool KeepsItsForm(std::u16string_view name);

// Whether path still holds a wildcard: on Windows, where the tool expands
// * and ? itself and no file name holds either, a pattern that matched
// nothing. Elsewhere the shell expands them, and they are a name's bytes.
bool IsUnmatchedPattern(std::u16string_view path);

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
