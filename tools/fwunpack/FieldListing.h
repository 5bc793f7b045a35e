// The field listings of info and of the written-image summaries.
#pragma once

#include <string>

namespace rvo::fwunpack {

// "  name              value" and a line end: one row of a field listing,
// values aligned at column 21.
std::string FieldRow(const char* name, const std::string& value);

}  // namespace rvo::fwunpack
