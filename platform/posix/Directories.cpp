// POSIX directories for the tool, with the behaviour of their Win32
// namesakes. A file of their own, so that the library, which never makes a
// directory, links none of this.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Platform.h"
#include "platform/Utf16.h"

namespace rvo::platform {
namespace {

// The bytes of a name, as Files.cpp takes them (see Utf16ToBytes); 255
// UTF-16 units need at most 765 bytes.
struct NativePath {
    char bytes[2048];
    bool valid;

    explicit NativePath(const char16_t* path)
        : valid(Utf16ToBytes(path, Utf16Length(path), bytes, sizeof bytes) >= 0) {
        if (!valid)
            errno = EILSEQ;
    }
};

}  // namespace

bool MakeDirectory(const char16_t* path) {
    const NativePath native(path);
    return native.valid && mkdir(native.bytes, 0777) == 0;
}

bool RemoveEmptyDirectory(const char16_t* path) {
    const NativePath native(path);
    return native.valid && rmdir(native.bytes) == 0;
}

bool DirectoryHasEntries(const char16_t* path, bool* hasEntries) {
    const NativePath native(path);
    DIR* directory = native.valid ? opendir(native.bytes) : nullptr;
    if (directory == nullptr)
        return false;
    *hasEntries = false;
    errno = 0;
    while (const dirent* entry = readdir(directory)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            *hasEntries = true;
            break;
        }
    }
    const bool listed = *hasEntries || errno == 0;
    const int error = errno;
    closedir(directory);
    errno = error;
    return listed;
}

}  // namespace rvo::platform
