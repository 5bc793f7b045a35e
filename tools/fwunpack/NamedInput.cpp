/*
 * Sends each read either to a path or to standard input in binary mode, with the same limits and
 * error reporting for both.
 */
#include "tools/fwunpack/NamedInput.h"

#include <algorithm>

#include "operations/FileReading.h"
#include "platform/Platform.h"
#include "tools/fwunpack/Report.h"

namespace rvo::fwunpack {
// Compares the whole name, so "./-" is taken as a path.
bool IsStandardInput(const std::u16string& path) { return path == u"-"; }

bool ReadNamedUpTo(const std::u16string& path, std::size_t maxBytes, std::vector<uint8_t>* bytes,
                   bool* tooLong, std::string* reason) {
    if (!IsStandardInput(path))
        return operations::ReadFileUpTo(path, maxBytes, bytes, tooLong, reason);
    return operations::ReadStreamUpTo(platform::BinaryStandardInput(), maxBytes, bytes, tooLong,
                                      reason);
}

// Unlike ReadNamedUpTo it takes no limit and has no tooLong flag; a refused size has to be told
// through reason.
bool ReadNamedImage(const std::u16string& path, std::vector<uint8_t>* image, std::string* reason) {
    if (!IsStandardInput(path))
        return operations::ReadPackedImage(path, image, reason);
    return operations::ReadPackedImageStream(platform::BinaryStandardInput(), image, reason);
}

int RefuseStandardInputTwice(std::string_view command, std::span<const std::u16string> names) {
    // The names "-", "a.pkg", "-" count 2 and are refused; one "-" among other names is fine.
    if (std::count_if(names.begin(), names.end(), IsStandardInput) < 2)
        return 0;
    return UsageError(command, "standard input (-) is named more than once; it can be read only once");
}

}  // namespace rvo::fwunpack
