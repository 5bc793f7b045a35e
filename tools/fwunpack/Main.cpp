// Entry point: the arguments as UTF-16, the form the library takes paths in.
// Windows hands them over as UTF-16 already (wmain, linked with -municode);
// elsewhere they are UTF-8 and converted strictly, so that no malformed name
// is quietly turned into a different file.
#include <string>
#include <vector>

#include "Commands.h"
#include "Report.h"
#include "Text.h"

#ifdef _WIN32
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide strings are UTF-16");

int wmain(int argc, wchar_t** argv) {
    std::vector<std::u16string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
    return rvo::fwunpack::RunTool(args);
}
#else
int main(int argc, char** argv) {
    std::vector<std::u16string> args;
    for (int i = 1; i < argc; ++i) {
        auto arg = rvo::fwunpack::Utf8ToUtf16(argv[i]);
        if (!arg)
            return rvo::fwunpack::UsageError(
                "", "argument " + std::to_string(i) + " is not valid UTF-8");
        args.push_back(std::move(*arg));
    }
    return rvo::fwunpack::RunTool(args);
}
#endif
