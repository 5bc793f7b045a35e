/*
 * Refuses a path that is too long or already taken, then hands the bytes to the platform's file
 * replacement and reports a failure at any step.
 */
#include "Output.h"

#include "ImageFile.h"
#include "Platform.h"
#include "ReplaceFile.h"
#include "Report.h"

namespace rvo::fwunpack {

bool WriteOutputFile(std::string_view command, const std::u16string& path,
                     std::span<const uint8_t> bytes, bool force) {
    // The length is in UTF-16 units, so a character outside the basic plane counts as two.
    if (path.size() > kMaxLibraryPathUnits) {
        ReportFailure(command, path, "path longer than 255 UTF-16 units");
        return false;
    }
    // Valid attributes mean that something stands at path, be it a file or a directory.
    if (!force && platform::GetAttributes(path.c_str()) != platform::kInvalidAttributes) {
        ReportFailure(command, path, "already exists (--force replaces it)");
        return false;
    }
    if (!platform::ReplaceFileContents(path.c_str(), bytes.data(), static_cast<uint32_t>(bytes.size()),
                                       false)) {
        ReportFailure(command, path, "cannot write it; nothing was changed");
        return false;
    }
    return true;
}

}  // namespace rvo::fwunpack
