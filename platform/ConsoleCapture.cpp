#include "platform/ConsoleCapture.h"

#include <cstdlib>
#include <cstring>

#include "platform/Platform.h"
#include "platform/StandardOutput.h"

namespace rvo::platform {
namespace {

// Its own file, so that the shared library (which never captures) holds no
// thread-local storage.
thread_local ConsoleCapture* current = nullptr;

bool ToCurrentCapture(void*, const char16_t* text, std::size_t length) {
    if (ConsoleCapture* capture = current)
        return capture->Keep(text, length);
    return PrintToStandardOutput(text, length);
}

const ConsoleSink captureSink{ToCurrentCapture, nullptr};

}  // namespace

ConsoleCapture::ConsoleCapture() : outer_(current) {
    // Every capture uses the same sink, so setting it again changes nothing.
    SetConsoleSink(&captureSink);
    current = this;
}

ConsoleCapture::~ConsoleCapture() {
    current = outer_;
    std::free(text_);
}

bool ConsoleCapture::Keep(const char16_t* text, std::size_t length) {
    if (length > capacity_ - length_) {
        const std::size_t capacity = (length_ + length) * 2;
        void* grown = std::realloc(text_, capacity * sizeof(char16_t));
        if (grown == nullptr)
            return false;
        text_ = static_cast<char16_t*>(grown);
        capacity_ = capacity;
    }
    std::memcpy(text_ + length_, text, length * sizeof(char16_t));
    length_ += length;
    return true;
}

}  // namespace rvo::platform
