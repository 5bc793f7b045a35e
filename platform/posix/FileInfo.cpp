// The words for an error, which only the tool asks for; the Windows build
// keeps them out of its DLL the same way.
#include <cstring>
#include <string>

#include "platform/Platform.h"

namespace rvo::platform {

std::string ErrorText(uint32_t code) {
    char buffer[256];
    // The GNU strerror_r: the text may or may not land in buffer.
    return strerror_r(static_cast<int>(code), buffer, sizeof buffer);
}

}  // namespace rvo::platform
