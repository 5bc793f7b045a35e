// Entry point: the arguments as UTF-16, the form the library takes paths in.
// Windows hands them over as UTF-16 already (wmain, linked with -municode).
// Elsewhere they are bytes: valid UTF-8 is decoded and every other byte is
// carried as U+DC80..U+DCFF (surrogateescape), which the library's POSIX
// layer turns back into the same byte, so any file the system can name can
// be named here, and no name is quietly turned into a different file.
#include <string>
#include <vector>

#include "operations/TextConversion.h"
#include "tools/fwunpack/Program.h"

#ifdef _WIN32
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide strings are UTF-16");

// The C runtime expands * and ? in the arguments, as a Unix shell would: a
// Windows command line holds at most 32,767 units, so "fwunpack decode
// bundle\*.pkg -d out" is the way to name thousands of images there. An
// argument that matches no file is passed on as it stands.
extern "C" {
int _dowildcard = -1;
}

int wmain(int argc, wchar_t** argv) {
    std::vector<std::u16string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(reinterpret_cast<const char16_t*>(argv[i]));
    return rvo::fwunpack::RunProgram(args);
}
#else
#include <csignal>

int main(int argc, char** argv) {
    // A file-size limit (ulimit -f) would otherwise kill the tool in the
    // middle of a write, its staging file left behind; ignored, the write
    // fails with EFBIG, the staging file goes and the failure is reported.
    std::signal(SIGXFSZ, SIG_IGN);
    std::vector<std::u16string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(rvo::operations::BytesToUtf16(argv[i]));
    return rvo::fwunpack::RunProgram(args);
}
#endif
