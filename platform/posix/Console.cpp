#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/StandardOutput.h"
#include "platform/Utf16.h"
#include "platform/WriteFully.h"

namespace rvo::platform {
namespace {

// Short writes are continued and EINTR retried; a descriptor that takes
// nothing, or fails, ends the text.
std::ptrdiff_t WriteSome(const char* bytes, std::size_t count) {
    const ssize_t written = write(STDOUT_FILENO, bytes, count);
    if (written > 0)
        return written;
    if (written < 0 && errno == EINTR)
        return 0;
    if (written == 0)
        errno = EIO;
    return -1;
}

}  // namespace

// UTF-8 straight to the descriptor: it arrives intact in any locale, and
// stdout keeps whatever orientation its owner gave it. What the caller left
// in stdout's buffer goes first.
bool PrintToStandardOutput(const char16_t* text, std::size_t length) {
    std::fflush(stdout);
    return ForEachUtf8Piece(text, length, LoneSurrogates::kEscapedBytes,
                            [](const char* bytes, std::size_t count) {
                                return WriteFully(bytes, count, WriteSome);
                            });
}

}  // namespace rvo::platform
