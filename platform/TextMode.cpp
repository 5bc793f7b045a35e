#include <cstring>

#include "platform/Platform.h"

namespace rvo::platform {

std::size_t ApplyTextMode(char* bytes, std::size_t length) {
    // Nothing after the first 0x1A belongs to the text.
    if (const void* end = std::memchr(bytes, 0x1A, length))
        length = static_cast<std::size_t>(static_cast<const char*>(end) - bytes);
    // Runs without a CR are moved whole; each CR LF leaves its LF.
    std::size_t read = 0, written = 0;
    while (read < length) {
        const void* found = std::memchr(bytes + read, '\r', length - read);
        const std::size_t cr = found ? static_cast<std::size_t>(static_cast<const char*>(found) - bytes)
                                     : length;
        if (written != read)
            std::memmove(bytes + written, bytes + read, cr - read);
        written += cr - read;
        read = cr;
        if (read == length)
            break;
        if (read + 1 < length && bytes[read + 1] == '\n')
            ++read;  // the CR of a CR LF goes; the LF is moved with the next run
        else
            bytes[written++] = bytes[read++];  // a lone CR stays
    }
    return written;
}

}  // namespace rvo::platform
