// How every front end writes a file the user asked for, and the words for a
// write that failed.
#pragma once

#include <string>

#include "platform/ReplaceFile.h"

namespace rvo::operations {

// How a user's output is written: with force an existing file is replaced,
// its permission bits (and hidden/system attributes) kept but not read-only.
platform::OutputOptions OutputOptionsFor(bool force);

// The words for a failed write, the system's reason (LastErrorCode, read
// now) included: "already exists (--force replaces it)", "cannot write it:
// No space left on device; nothing was changed", ...
std::string OutputFailureReason(platform::OutputResult result);

}  // namespace rvo::operations
