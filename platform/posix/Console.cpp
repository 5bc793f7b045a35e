#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "Platform.h"
#include "Utf16.h"

namespace rvo::platform {
namespace {

void WriteAll(const char* bytes, std::size_t length) {
    while (length > 0) {
        const ssize_t written = write(STDOUT_FILENO, bytes, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
}

}  // namespace

// UTF-8 straight to the descriptor: it arrives intact in any locale, and
// stdout keeps whatever orientation its owner gave it. What the caller left
// in stdout's buffer goes first.
void PrintConsole(const char16_t* text, std::size_t length) {
    std::fflush(stdout);
    ForEachUtf8Piece(text, length, WriteAll);
}

}  // namespace rvo::platform
