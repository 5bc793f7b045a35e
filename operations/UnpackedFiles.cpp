/*
 * Joins a directory and a name, adding a slash unless the directory is empty or ends in a
 * separator.
 */
#include "operations/UnpackedFiles.h"

namespace rvo::operations {

std::u16string InDirectory(const std::u16string& directory, std::u16string_view name) {
    std::u16string path = directory;
    if (!path.empty() && path.back() != u'/' && path.back() != u'\\')
        path += u'/';
    return path.append(name);
}

}  // namespace rvo::operations
