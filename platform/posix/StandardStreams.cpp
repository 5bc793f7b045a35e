// The standard streams of a program that owns them, and its path names.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/Platform.h"
#include "platform/WriteFully.h"

namespace rvo::platform {

bool WriteStandardStream(StandardStream stream, const char* text, std::size_t length) {
    std::FILE* buffered = stream == StandardStream::kOutput ? stdout : stderr;
    // Whatever stdio holds for the stream must not come after us.
    std::fflush(buffered);
    const int fd = fileno(buffered);
    return WriteFully(text, length, [fd](const char* bytes, std::size_t count) {
        const ssize_t written = write(fd, bytes, count);
        if (written > 0)
            return static_cast<std::ptrdiff_t>(written);
        if (written < 0 && errno == EINTR)
            return std::ptrdiff_t{0};
        if (written == 0)
            errno = EIO;
        return std::ptrdiff_t{-1};
    });
}

bool IsTerminal(StandardStream stream) {
    return isatty(stream == StandardStream::kOutput ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

unsigned TerminalColumns(StandardStream stream) {
    struct winsize size = {};
    const int fd = stream == StandardStream::kOutput ? STDOUT_FILENO : STDERR_FILENO;
    return ioctl(fd, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

bool ReserveStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        // Opened the other way round, so that using it fails as it did; the
        // lowest free number is fd itself.
        const int direction = fd == STDIN_FILENO ? O_WRONLY : O_RDONLY;
        if (fcntl(fd, F_GETFD) < 0 && errno == EBADF && open("/dev/null", direction) != fd)
            return false;
    }
    return true;
}

std::FILE* BinaryStandardInput() { return stdin; }

bool IsPathSeparator(char16_t unit) { return unit == u'/'; }

std::u16string JoinPath(const std::u16string& directory, std::u16string_view name) {
    std::u16string path = directory;
    if (path.empty() || !IsPathSeparator(path.back()))
        path += u'/';
    return path.append(name);
}

std::u16string FileNameKey(std::u16string name) { return name; }

bool KeepsItsForm(std::u16string_view) { return true; }

bool IsUnmatchedPattern(std::u16string_view) { return false; }

}  // namespace rvo::platform
