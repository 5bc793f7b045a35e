/*
 * Pads an indented name with spaces to 20 characters, then appends the value.
 */
#include "tools/fwunpack/FieldListing.h"

namespace rvo::fwunpack {

std::string FieldRow(const char* name, const std::string& value) {
    std::string row = "  ";
    row += name;
    row.append(20 - row.size(), ' ');
    return row + value + "\n";
}

}  // namespace rvo::fwunpack
