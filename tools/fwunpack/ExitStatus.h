// The tool's exit statuses.
#pragma once

namespace rvo::fwunpack {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // something asked for could not be done
constexpr int kExitUsage = 2;    // the command line itself is wrong

}  // namespace rvo::fwunpack
