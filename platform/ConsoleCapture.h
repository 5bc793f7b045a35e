// The library's console text caught on one thread, beside the console sink:
// the tool and the Python module run the HEX converter under one of these
// and then print what it said their own way (through the tool's output, into
// a JSON summary, to sys.stdout).
#pragma once

#include <cstddef>
#include <string_view>

namespace rvo::platform {

// While one lives, what PrintConsole prints on its thread is kept in it, as
// the UTF-16 the library printed, instead of going to standard output.
// Text printed on other threads goes where it went before. The sink that
// does this is set for the whole process by the first capture made.
class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    std::u16string_view Text() const { return {text_, length_}; }

    // Keeps text; false (and nothing kept) when no memory is left for it.
    bool Keep(const char16_t* text, std::size_t length);

private:
    char16_t* text_ = nullptr;  // grown with realloc: the platform layer has no exceptions
    std::size_t length_ = 0;
    std::size_t capacity_ = 0;
    ConsoleCapture* outer_;
};

}  // namespace rvo::platform
