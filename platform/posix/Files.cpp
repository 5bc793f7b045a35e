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
#include <cstdlib>
#include <cstring>
#include <new>

#include "Platform.h"
#include "Utf16.h"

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

// Text mode as the Windows C runtime reads it: CR LF arrives as LF and a
// byte 0x1A ends the stream. Only a rewind is offered as a seek.
struct TextStream {
    std::FILE* raw;
    bool ended;
};

ssize_t ReadText(void* cookie, char* buffer, size_t size) {
    auto* stream = static_cast<TextStream*>(cookie);
    size_t count = 0;
    while (count < size && !stream->ended) {
        int c = getc_unlocked(stream->raw);
        if (c == EOF || c == 0x1A) {
            stream->ended = true;
            break;
        }
        if (c == '\r') {
            const int next = getc_unlocked(stream->raw);
            if (next == '\n')
                c = '\n';
            else if (next != EOF)
                ungetc(next, stream->raw);
        }
        buffer[count++] = static_cast<char>(c);
    }
    if (count == 0 && ferror(stream->raw))
        return -1;
    return static_cast<ssize_t>(count);
}

int SeekText(void* cookie, off64_t* offset, int whence) {
    auto* stream = static_cast<TextStream*>(cookie);
    if (whence != SEEK_SET || *offset != 0) {
        errno = EINVAL;
        return -1;
    }
    if (std::fseek(stream->raw, 0, SEEK_SET) != 0)
        return -1;
    stream->ended = false;
    return 0;
}

int CloseText(void* cookie) {
    auto* stream = static_cast<TextStream*>(cookie);
    const int result = std::fclose(stream->raw);
    delete stream;
    return result;
}

std::FILE* OpenTextStream(std::FILE* raw) {
    auto* stream = new (std::nothrow) TextStream{raw, false};
    if (stream == nullptr) {
        std::fclose(raw);
        return nullptr;
    }
    std::FILE* text = fopencookie(stream, "r", {ReadText, nullptr, SeekText, CloseText});
    if (text == nullptr) {
        std::fclose(raw);
        delete stream;
    }
    return text;
}

// Windows cannot open a directory as a file stream; fopen can.
bool IsDirectory(std::FILE* stream) {
    struct stat info;
    return fstat(fileno(stream), &info) == 0 && S_ISDIR(info.st_mode);
}

// Reads the DOS attribute bits kept in user.DOSATTRIB ("0x%x"); 0 when there
// are none or the text is not in that form.
uint32_t ReadDosAttributeBits(const char* path, bool* present) {
    char text[64];
    const ssize_t length = getxattr(path, kDosAttributeName, text, sizeof text - 1);
    *present = length >= 0;
    if (length <= 2)
        return 0;
    text[length] = '\0';
    if (text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return 0;
    char* end = nullptr;
    const unsigned long bits = std::strtoul(text + 2, &end, 16);
    return end == text + 2 ? 0 : static_cast<uint32_t>(bits);
}

bool WriteDosAttributeBits(const char* path, uint32_t attributes) {
    bool present = false;
    const uint32_t old = ReadDosAttributeBits(path, &present);
    const uint32_t bits = (old & ~kDosAttributeMask) | (attributes & kDosAttributeMask);
    if (bits == old && (present || bits == 0))
        return true;
    if (bits == 0)
        return removexattr(path, kDosAttributeName) == 0;
    char text[16];
    const int length = std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(bits));
    return setxattr(path, kDosAttributeName, text, static_cast<size_t>(length), 0) == 0;
}

bool WriteReadOnly(const char* path, const struct stat& info, bool readOnly) {
    const mode_t writeBits = S_IWUSR | S_IWGRP | S_IWOTH;
    const bool isReadOnly = (info.st_mode & writeBits) == 0;
    if (readOnly == isReadOnly)
        return true;
    const mode_t mode = readOnly ? (info.st_mode & ~writeBits) : (info.st_mode | S_IWUSR);
    return chmod(path, mode & 07777) == 0;
}

}  // namespace

std::FILE* OpenFile(const char16_t* path, const char* mode) {
    const NativePath native(path);
    if (!native.valid)
        return nullptr;
    const bool text = std::strcmp(mode, "r") == 0;
    const bool write = mode[0] == 'w';
    std::FILE* stream = std::fopen(native.bytes, write ? "wbe" : "rbe");
    if (stream == nullptr)
        return nullptr;
    if (IsDirectory(stream)) {
        std::fclose(stream);
        errno = EISDIR;
        return nullptr;
    }
    return text ? OpenTextStream(stream) : stream;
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
    bool present = false;
    attributes |= ReadDosAttributeBits(native.bytes, &present) & kDosAttributeMask;
    return attributes;
}

bool SetAttributes(const char16_t* path, uint32_t attributes) {
    const NativePath native(path);
    struct stat info;
    if (!native.valid || stat(native.bytes, &info) != 0)
        return false;
    const bool dosBits = WriteDosAttributeBits(native.bytes, attributes);
    const bool readOnly = WriteReadOnly(native.bytes, info, (attributes & kAttributeReadOnly) != 0);
    return dosBits && readOnly;
}

bool RemoveFile(const char16_t* path) {
    const NativePath native(path);
    return native.valid && unlink(native.bytes) == 0;
}

bool ReplaceByRename(const char16_t* source, const char16_t* target) {
    const NativePath from(source);
    const NativePath to(target);
    return from.valid && to.valid && rename(from.bytes, to.bytes) == 0;
}

uint32_t LastErrorCode() {
    return static_cast<uint32_t>(errno);
}

}  // namespace rvo::platform
