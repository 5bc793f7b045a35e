// UTF-16 to UTF-8 conversion, and file names as bytes, without the heap.
#pragma once

#include <cstddef>

namespace rvo::platform {

// What becomes of a surrogate without its partner.
enum class LoneSurrogates {
    kRefuse,        // the conversion fails
    kEscapedBytes,  // U+DC80..U+DCFF become the byte they carry (see
                    // BytesToUtf16), so a file name shows as the bytes the
                    // system has for it; every other one becomes U+FFFD
};

// Converts length units of text to UTF-8 in out (capacity bytes, always
// terminated). Returns the bytes written without the terminator, or -1 when
// a lone surrogate is refused or the text does not fit.
std::ptrdiff_t Utf16ToUtf8(const char16_t* text, std::size_t length, char* out,
                           std::size_t capacity, LoneSurrogates lone);

// A byte string that is mostly UTF-8, such as a POSIX file name, as UTF-16:
// valid UTF-8 is decoded, and every byte that is not part of a valid
// sequence becomes the lone surrogate U+DC00 + byte (U+DC80..U+DCFF), as
// Python's surrogateescape does. Any byte string has a form, and
// Utf16ToBytes gives the bytes back. Writes the terminated text to out
// (capacity units); the units written, or -1 when it does not fit.
std::ptrdiff_t BytesToUtf16(const char* bytes, std::size_t length, char16_t* out,
                            std::size_t capacity);

// The inverse of BytesToUtf16 (capacity bytes, terminated): the bytes, or -1
// for text that BytesToUtf16 cannot have made, so that two texts never name
// one file: a lone surrogate outside U+DC80..U+DCFF, or escaped bytes that
// form valid UTF-8 (U+DCC3 U+DCA4 are the bytes of U+00E4, which has its own
// form), or a result that does not fit.
std::ptrdiff_t Utf16ToBytes(const char16_t* text, std::size_t length, char* out,
                            std::size_t capacity);

std::size_t Utf16Length(const char16_t* text);

// Hands text to sink as UTF-8, a bounded piece at a time (lone surrogates as
// lone says, never refused); sink(const char* bytes, std::size_t count)
// returns false to stop. False when the sink stopped.
template <typename Sink>
bool ForEachUtf8Piece(const char16_t* text, std::size_t length, LoneSurrogates lone, Sink&& sink) {
    constexpr std::size_t kPieceUnits = 256;
    char utf8[kPieceUnits * 3 + 1];
    while (length > 0) {
        std::size_t units = length < kPieceUnits ? length : kPieceUnits;
        // A surrogate pair is never split between two pieces.
        if (units < length && text[units - 1] >= 0xD800 && text[units - 1] <= 0xDBFF)
            --units;
        const std::ptrdiff_t bytes = Utf16ToUtf8(text, units, utf8, sizeof utf8, lone);
        if (bytes > 0 && !sink(static_cast<const char*>(utf8), static_cast<std::size_t>(bytes)))
            return false;
        text += units;
        length -= units;
    }
    return true;
}

// Composes in out (capacity units) a path in the directory of target: the
// part of target up to and including its last separator, then the name
// ".rvo-<hex salt>.tmp". False when it does not fit.
bool ComposeSiblingPath(const char16_t* target, const char16_t* separators, unsigned long salt,
                        char16_t* out, std::size_t capacity);

}  // namespace rvo::platform
