// Decodes a file or prints a file's attributes, so that one build can check
// what the other wrote: "decode IN OUT" or "attributes PATH"; "print TEXT"
// prints TEXT through the library's console, as the conversion's messages
// reach a caller that set no sink.
#include <cstdio>
#include <cstring>
#include <string>

#include "interface/Runners.h"
#include "platform/Platform.h"

namespace {

// The probe's paths are ASCII.
std::u16string Widen(const char* text) {
    return std::u16string(text, text + std::strlen(text));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "decode") == 0)
        return rvo::RunDecryptFile(Widen(argv[2]).c_str(), Widen(argv[3]).c_str());
    if (argc == 3 && std::strcmp(argv[1], "attributes") == 0) {
        std::printf("0x%x\n", static_cast<unsigned>(rvo::platform::GetAttributes(Widen(argv[2]).c_str())));
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "print") == 0) {
        const std::u16string text = Widen(argv[2]);
        return rvo::platform::PrintConsole(text.c_str(), text.size()) ? 0 : 1;
    }
    std::fprintf(stderr, "usage: %s decode IN OUT | attributes PATH | print TEXT\n", argv[0]);
    return 2;
}
