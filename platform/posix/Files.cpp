// POSIX file services with the behaviour the Windows build gets from Win32
// and its C runtime.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/Platform.h"
#include "platform/Utf16.h"

namespace rvo::platform {
namespace {

// 255 UTF-16 units need at most 765 bytes; the staging path twice.
constexpr std::size_t kNativePathBytes = 2048;
constexpr const char* kDosAttributeName = "user.DOSATTRIB";
// The DOS attribute bits that live in the extended attribute.
constexpr uint32_t kDosAttributeMask = kAttributeHidden | kAttributeSystem;

// A file name is bytes; the UTF-16 path carries those that are not UTF-8 as
// U+DC80..U+DCFF (see Utf16ToBytes), so every file can be named and no two
// paths name one file. Any other lone surrogate names nothing.
struct NativePath {
    char bytes[kNativePathBytes];
    bool valid;

    explicit NativePath(const char16_t* path)
        : valid(Utf16ToBytes(path, Utf16Length(path), bytes, sizeof bytes) >= 0) {
        if (!valid)
            errno = EILSEQ;
    }
};

// Windows cannot open a directory as a file stream; fopen can.
bool IsDirectory(std::FILE* stream) {
    struct stat info;
    return fstat(fileno(stream), &info) == 0 && S_ISDIR(info.st_mode);
}

// What user.DOSATTRIB holds. Well-formed is the text "0x" and 1 to 8 hex
// digits, as Wine and Samba write it, optionally ended by a NUL (after which
// Samba may keep more). Anything else (empty, garbage, digits past 32 bits,
// longer than any value of ours) is malformed: it hides nothing, and it is
// replaced, or removed, when the attributes are set.
struct DosAttribute {
    enum class State { kAbsent, kWellFormed, kMalformed };
    State state = State::kAbsent;
    uint32_t bits = 0;  // well-formed only
    // The value as found, to put back when the other half of a change fails;
    // a value too long for it cannot be put back.
    char raw[256];
    ssize_t rawLength = -1;
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool ParseDosAttribute(const char* text, std::size_t length, uint32_t* bits) {
    if (length < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return false;
    uint32_t value = 0;
    std::size_t i = 2;
    for (; i < length && text[i] != '\0'; ++i) {
        const int digit = HexDigit(text[i]);
        if (digit < 0 || i - 2 >= 8)
            return false;
        value = (value << 4) | static_cast<uint32_t>(digit);
    }
    if (i == 2)
        return false;
    *bits = value;
    return true;
}

DosAttribute ReadDosAttribute(const char* path) {
    DosAttribute attribute;
    attribute.rawLength = getxattr(path, kDosAttributeName, attribute.raw, sizeof attribute.raw);
    if (attribute.rawLength < 0) {
        // ENODATA: none; ENOTSUP: the file system keeps none; ERANGE: too long.
        attribute.state = errno == ERANGE ? DosAttribute::State::kMalformed : DosAttribute::State::kAbsent;
        return attribute;
    }
    attribute.state = ParseDosAttribute(attribute.raw, static_cast<std::size_t>(attribute.rawLength),
                                        &attribute.bits)
                          ? DosAttribute::State::kWellFormed
                          : DosAttribute::State::kMalformed;
    return attribute;
}

uint32_t DosBitsOf(const DosAttribute& attribute) {
    return attribute.state == DosAttribute::State::kWellFormed ? attribute.bits & kDosAttributeMask : 0;
}

// The attribute's bits with hidden and system as attributes says; the other
// bits of a well-formed value (archive, ...) are kept.
uint32_t WantedDosBits(const DosAttribute& old, uint32_t attributes) {
    const uint32_t kept = old.state == DosAttribute::State::kWellFormed ? old.bits & ~kDosAttributeMask : 0;
    return kept | (attributes & kDosAttributeMask);
}

bool DosAttributeNeedsWrite(const DosAttribute& old, uint32_t bits) {
    if (old.state == DosAttribute::State::kWellFormed)
        return bits != old.bits;
    return old.state == DosAttribute::State::kMalformed || bits != 0;
}

bool WriteDosAttribute(const char* path, uint32_t bits) {
    if (bits == 0)
        return removexattr(path, kDosAttributeName) == 0 || errno == ENODATA;
    char text[16];
    const int length = std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(bits));
    return setxattr(path, kDosAttributeName, text, static_cast<size_t>(length), 0) == 0;
}

// Puts the attribute back as it was found, keeping errno.
void RestoreDosAttribute(const char* path, const DosAttribute& old) {
    const int error = errno;
    if (old.state == DosAttribute::State::kAbsent)
        removexattr(path, kDosAttributeName);
    else if (old.rawLength >= 0)
        setxattr(path, kDosAttributeName, old.raw, static_cast<size_t>(old.rawLength), 0);
    errno = error;
}

constexpr mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

// Read-only is the absence of every write bit; clearing it lets the owner
// write again.
mode_t WantedMode(mode_t mode, bool readOnly) {
    const bool isReadOnly = (mode & kWriteBits) == 0;
    if (readOnly == isReadOnly)
        return mode & 07777;
    return (readOnly ? (mode & ~kWriteBits) : (mode | S_IWUSR)) & 07777;
}

// chmod to mode when that changes anything; keeps errno on failure.
bool ChangeMode(const char* path, mode_t from, mode_t to) {
    return from == to || chmod(path, to) == 0;
}

}  // namespace

std::FILE* OpenFile(const char16_t* path, const char* mode) {
    const NativePath native(path);
    if (!native.valid)
        return nullptr;
    const bool write = mode[0] == 'w';
    std::FILE* stream = std::fopen(native.bytes, write ? "wbe" : "rbe");
    if (stream == nullptr)
        return nullptr;
    if (IsDirectory(stream)) {
        std::fclose(stream);
        errno = EISDIR;
        return nullptr;
    }
    return stream;
}

std::FILE* CreateTempFileBeside(const char16_t* target, char16_t* tempPath, std::size_t capacity) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    unsigned long salt = static_cast<unsigned long>(now.tv_nsec) ^
                         (static_cast<unsigned long>(getpid()) << 20) ^
                         reinterpret_cast<uintptr_t>(&now);
    for (int attempt = 0; attempt < 64; ++attempt, salt = salt * 6364136223846793005UL + 1) {
        if (!ComposeSiblingPath(target, u"/", salt, tempPath, capacity))
            return nullptr;
        const NativePath native(tempPath);
        if (!native.valid)
            return nullptr;
        const int fd = open(native.bytes, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return nullptr;
        }
        std::FILE* stream = fdopen(fd, "wb");
        if (stream == nullptr) {
            close(fd);
            unlink(native.bytes);
        }
        return stream;
    }
    return nullptr;
}

namespace {

// The directory part of path, "." for a bare name, to buffer.
void DirectoryOf(const char* path, char (&directory)[kNativePathBytes]) {
    const char* slash = std::strrchr(path, '/');
    if (slash == nullptr) {
        std::strcpy(directory, ".");
        return;
    }
    const std::size_t length = slash == path ? 1 : static_cast<std::size_t>(slash - path);
    std::memcpy(directory, path, length);
    directory[length] = '\0';
}

// An unnamed file is linked by its /proc/self/fd entry (linking the
// descriptor itself needs a capability); without /proc it cannot be named.
bool CanLinkUnnamedFiles() {
    static const bool procFd = access("/proc/self/fd", X_OK) == 0;
    return procFd;
}

}  // namespace

std::FILE* CreateUnnamedFileBeside(const char16_t* target) {
    const NativePath native(target);
    if (!native.valid || !CanLinkUnnamedFiles())
        return nullptr;
    char directory[kNativePathBytes];
    DirectoryOf(native.bytes, directory);
    const int fd = open(directory, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    std::FILE* stream = fdopen(fd, "wb");
    if (stream == nullptr)
        close(fd);
    return stream;
}

bool LinkIntoPlace(std::FILE* unnamed, const char16_t* target) {
    const NativePath native(target);
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fileno(unnamed));
    const bool linked = native.valid && std::fflush(unnamed) == 0 && !std::ferror(unnamed) &&
                        linkat(AT_FDCWD, self, AT_FDCWD, native.bytes, AT_SYMLINK_FOLLOW) == 0;
    const int error = errno;
    if (std::fclose(unnamed) == 0 || !linked) {
        errno = error;
        return linked;
    }
    // The last bytes did not reach the file after all: the new name goes,
    // and with it the file, so that nothing was changed.
    const int closeError = errno;
    unlink(native.bytes);
    errno = closeError;
    return false;
}

bool FinishWrite(std::FILE* stream) {
    const bool flushed = std::fflush(stream) == 0 && !std::ferror(stream);
    return std::fclose(stream) == 0 && flushed;
}

uint32_t GetAttributes(const char16_t* path) {
    const NativePath native(path);
    struct stat info;
    if (!native.valid || stat(native.bytes, &info) != 0)
        return kInvalidAttributes;
    uint32_t attributes = S_ISDIR(info.st_mode) ? kAttributeDirectory : kAttributeArchive;
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        attributes |= kAttributeReadOnly;
    attributes |= DosBitsOf(ReadDosAttribute(native.bytes));
    return attributes;
}

// The two halves (the extended attribute and the mode) take effect together
// or not at all. Writing a user extended attribute needs write permission,
// so a read-only file is made writable for it first.
bool SetAttributes(const char16_t* path, uint32_t attributes) {
    const NativePath native(path);
    struct stat info;
    if (!native.valid || stat(native.bytes, &info) != 0)
        return false;
    const mode_t oldMode = info.st_mode & 07777;
    const mode_t newMode = WantedMode(info.st_mode, (attributes & kAttributeReadOnly) != 0);
    const DosAttribute old = ReadDosAttribute(native.bytes);
    const uint32_t bits = WantedDosBits(old, attributes);
    const bool writeAttribute = DosAttributeNeedsWrite(old, bits);

    mode_t mode = oldMode;
    if (writeAttribute) {
        const mode_t writable = (oldMode & kWriteBits) == 0 ? oldMode | S_IWUSR : oldMode;
        if (!ChangeMode(native.bytes, oldMode, writable))
            return false;
        mode = writable;
        if (!WriteDosAttribute(native.bytes, bits)) {
            const int error = errno;
            ChangeMode(native.bytes, mode, oldMode);
            errno = error;
            return false;
        }
    }
    if (!ChangeMode(native.bytes, mode, newMode)) {
        const int error = errno;
        if (writeAttribute)
            RestoreDosAttribute(native.bytes, old);
        ChangeMode(native.bytes, mode, oldMode);
        errno = error;
        return false;
    }
    return true;
}

bool RemoveFile(const char16_t* path) {
    const NativePath native(path);
    return native.valid && unlink(native.bytes) == 0;
}

PathKind InspectPath(const char16_t* path) {
    const NativePath native(path);
    struct stat info;
    if (!native.valid || lstat(native.bytes, &info) != 0)
        return PathKind::kNothing;
    if (S_ISLNK(info.st_mode))
        return PathKind::kLink;
    if (S_ISREG(info.st_mode))
        return info.st_size > 0 ? PathKind::kFile : PathKind::kEmptyFile;
    errno = S_ISDIR(info.st_mode) ? EISDIR : ENOTSUP;
    return PathKind::kOther;
}

namespace {

// The kind of a file that is not a link, errno set for one never replaced.
PathKind KindOf(const struct stat& info) {
    if (S_ISREG(info.st_mode))
        return info.st_size > 0 ? PathKind::kFile : PathKind::kEmptyFile;
    errno = S_ISDIR(info.st_mode) ? EISDIR : ENOTSUP;
    return PathKind::kOther;
}

// The path a link names: its text as it stands when absolute, else taken
// from the link's own directory. False when it does not fit.
bool LinkDestination(const char* link, char (&next)[kNativePathBytes]) {
    char text[kNativePathBytes];
    const ssize_t length = readlink(link, text, sizeof text - 1);
    if (length < 0)
        return false;
    text[length] = '\0';
    if (text[0] == '/') {
        std::memcpy(next, text, static_cast<std::size_t>(length) + 1);
        return true;
    }
    const char* slash = std::strrchr(link, '/');
    const std::size_t directory = slash == nullptr ? 0 : static_cast<std::size_t>(slash - link) + 1;
    if (directory + static_cast<std::size_t>(length) + 1 > sizeof next) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memmove(next, link, directory);
    std::memcpy(next + directory, text, static_cast<std::size_t>(length) + 1);
    return true;
}

bool ToUtf16Path(const char* bytes, char16_t* out, std::size_t capacity) {
    if (BytesToUtf16(bytes, std::strlen(bytes), out, capacity) >= 0)
        return true;
    if (capacity > 0)
        out[0] = u'\0';
    errno = ENAMETOOLONG;
    return false;
}

}  // namespace

PathKind ResolveLinks(const char16_t* path, char16_t* finalPath, std::size_t capacity, bool* dangling) {
    *dangling = false;
    // A path that names no file leads nowhere: an empty finalPath says so.
    if (capacity > 0)
        finalPath[0] = u'\0';
    const NativePath native(path);
    if (!native.valid)
        return PathKind::kNothing;
    char current[kNativePathBytes];
    std::memcpy(current, native.bytes, std::strlen(native.bytes) + 1);
    // The kernel follows at most 40 links in one path; so does this.
    for (int hop = 0; hop <= 40; ++hop) {
        struct stat info;
        if (lstat(current, &info) != 0) {
            // Nothing there: a dangling link when a link led here.
            *dangling = hop > 0;
            const int error = errno;
            ToUtf16Path(current, finalPath, capacity);
            errno = error;
            return PathKind::kNothing;
        }
        if (!S_ISLNK(info.st_mode)) {
            const PathKind kind = KindOf(info);
            const int error = errno;
            if (!ToUtf16Path(current, finalPath, capacity))
                return PathKind::kOther;
            errno = error;
            return kind;
        }
        // What the whole chain ends in, as the system follows it: a link
        // to anything but a regular file (/dev/stdout to a pipe) is refused
        // as that file would be, whatever its text says.
        struct stat end;
        const bool reachesAFile = stat(current, &end) == 0;
        if (!reachesAFile && errno == ELOOP)
            return PathKind::kOther;
        if (reachesAFile && !S_ISREG(end.st_mode)) {
            const PathKind kind = KindOf(end);
            const int error = errno;
            ToUtf16Path(current, finalPath, capacity);
            errno = error;
            return kind;
        }
        char next[kNativePathBytes];
        if (!LinkDestination(current, next))
            return PathKind::kOther;
        std::memcpy(current, next, std::strlen(next) + 1);
        if (reachesAFile && lstat(current, &info) != 0) {
            // The system reaches a file that the link's text does not name
            // (a /proc entry of a file since removed): no place to stage.
            errno = ENOTSUP;
            return PathKind::kOther;
        }
    }
    errno = ELOOP;
    return PathKind::kOther;
}

uint32_t LinkCount(const char16_t* path) {
    const NativePath native(path);
    struct stat info;
    if (!native.valid || stat(native.bytes, &info) != 0)
        return 0;
    return static_cast<uint32_t>(info.st_nlink);
}

bool SameFile(const char16_t* first, const char16_t* second) {
    const NativePath a(first);
    const NativePath b(second);
    struct stat infoA, infoB;
    return a.valid && b.valid && stat(a.bytes, &infoA) == 0 && stat(b.bytes, &infoB) == 0 &&
           infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
}

// The bits are the old file's only with its owner and group: a new file
// belongs to its maker, so they are given back where the system allows
// (always as root, the group when the maker is in it). Where one cannot
// be, the bits must not grant its replacement what they granted the old
// one: a group that is not kept gets no more than everyone else, and
// set-user-ID and set-group-ID go with an owner or group that is not kept.
bool CopyPermissions(const char16_t* from, const char16_t* to, bool ownerWrite) {
    const NativePath source(from);
    const NativePath target(to);
    struct stat info, made;
    if (!source.valid || !target.valid || stat(source.bytes, &info) != 0 || stat(target.bytes, &made) != 0)
        return false;
    mode_t mode = (info.st_mode & 07777) | (ownerWrite ? S_IWUSR : 0);
    if (made.st_uid != info.st_uid && chown(target.bytes, info.st_uid, static_cast<gid_t>(-1)) != 0)
        mode &= ~static_cast<mode_t>(S_ISUID);
    if (made.st_gid != info.st_gid && chown(target.bytes, static_cast<uid_t>(-1), info.st_gid) != 0)
        mode = (mode & ~static_cast<mode_t>(S_ISGID | S_IRWXG)) | ((mode & S_IRWXO) << 3 & mode & S_IRWXG);
    return chmod(target.bytes, mode) == 0;
}

bool SyncFile(const char16_t* path) {
    const NativePath native(path);
    if (!native.valid)
        return false;
    // Read access is enough for fsync, and works on a file already read-only.
    const int fd = open(native.bytes, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = fsync(fd) == 0;
    const int error = errno;
    close(fd);
    errno = error;
    return synced;
}

namespace {

// The rename that refuses an existing target. File systems without
// RENAME_NOREPLACE get a hard link, which refuses the same way, and the
// staging name is then dropped.
bool RenameNoReplace(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
    if (link(from, to) != 0)
        return false;
    unlink(from);
    return true;
}

// Syncs the directory that holds path, so that a rename in it is durable.
// File systems that cannot sync a directory have nothing more to give.
void SyncDirectoryOf(const char* path) {
    char directory[kNativePathBytes];
    DirectoryOf(path, directory);
    const int error = errno;
    const int fd = open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
    errno = error;
}

}  // namespace

bool MoveIntoPlace(const char16_t* source, const char16_t* target, bool replace, bool durable) {
    const NativePath from(source);
    const NativePath to(target);
    if (!from.valid || !to.valid)
        return false;
    const bool moved = replace ? rename(from.bytes, to.bytes) == 0 : RenameNoReplace(from.bytes, to.bytes);
    if (moved && durable)
        SyncDirectoryOf(to.bytes);
    return moved;
}

uint32_t StreamErrorCode() {
    return static_cast<uint32_t>(errno);
}

uint32_t LastErrorCode() {
    return static_cast<uint32_t>(errno);
}

void SetLastErrorCode(uint32_t code) {
    errno = static_cast<int>(code);
}

uint32_t AccessDeniedCode() {
    return EACCES;
}

uint32_t AlreadyExistsCode() {
    return EEXIST;
}

}  // namespace rvo::platform
