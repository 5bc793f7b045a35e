// UTF-16 to UTF-8 conversion without the heap.
#pragma once

#include <cstddef>

namespace rvo::platform {

// Converts length units of text to UTF-8 in out (capacity bytes, always
// terminated). strict: a lone surrogate fails the conversion; otherwise it
// becomes U+FFFD. Returns the bytes written without the terminator, or -1
// when the text is invalid (strict) or does not fit.
std::ptrdiff_t Utf16ToUtf8(const char16_t* text, std::size_t length, char* out,
                           std::size_t capacity, bool strict);

std::size_t Utf16Length(const char16_t* text);

// Hands text to sink as UTF-8, a bounded piece at a time (lone surrogates
// become U+FFFD); sink(const char* bytes, std::size_t count).
template <typename Sink>
void ForEachUtf8Piece(const char16_t* text, std::size_t length, Sink&& sink) {
    constexpr std::size_t kPieceUnits = 256;
    char utf8[kPieceUnits * 3 + 1];
    while (length > 0) {
        std::size_t units = length < kPieceUnits ? length : kPieceUnits;
        // A surrogate pair is never split between two pieces.
        if (units < length && text[units - 1] >= 0xD800 && text[units - 1] <= 0xDBFF)
            --units;
        const std::ptrdiff_t bytes = Utf16ToUtf8(text, units, utf8, sizeof utf8, false);
        if (bytes > 0)
            sink(static_cast<const char*>(utf8), static_cast<std::size_t>(bytes));
        text += units;
        length -= units;
    }
}

// Composes in out (capacity units) a path in the directory of target: the
// part of target up to and including its last separator, then the name
// ".rvo-<hex salt>.tmp". False when it does not fit.
bool ComposeSiblingPath(const char16_t* target, const char16_t* separators, unsigned long salt,
                        char16_t* out, std::size_t capacity);

}  // namespace rvo::platform
