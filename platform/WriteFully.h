// The one loop that writes a whole buffer to a stream that may take less
// than it is given, on both builds.
#pragma once

#include <cstddef>

namespace rvo::platform {

// Writes count bytes through writeSome(const char* bytes, std::size_t count),
// which returns how many it took (more than 0), 0 when it was interrupted
// before taking any (tried again), or a negative value when it failed. A
// stream that takes nothing without being interrupted counts as failed, so
// the loop never spins on it. True when every byte was taken.
template <typename WriteSome>
bool WriteFully(const char* bytes, std::size_t count, WriteSome&& writeSome) {
    while (count > 0) {
        const std::ptrdiff_t taken = writeSome(bytes, count);
        if (taken < 0)
            return false;
        const auto progress = static_cast<std::size_t>(taken);
        bytes += progress;
        count -= progress < count ? progress : count;
    }
    return true;
}

}  // namespace rvo::platform
