// Text at the tool's edges: UTF-8 arguments and output, UTF-16 paths for the
// library, JSON strings.
#pragma once

#include <string>
#include <string_view>

namespace rvo::operations {

// Bytes that are mostly UTF-8 (a POSIX argument or file name, our own
// output text) as UTF-16: valid UTF-8 is decoded, each other byte becomes
// U+DC80..U+DCFF as Python's surrogateescape does, so a name that is not
// UTF-8 still reaches the library as exactly that name.
std::u16string BytesToUtf16(std::string_view bytes);

// UTF-16 to UTF-8 for display: a lone U+DC80..U+DCFF shows as the byte it
// carries (a name shows as the bytes the system has for it), any other lone
// surrogate as U+FFFD.
std::string ToUtf8(std::u16string_view text);

// The value of a hex digit (either case), or -1 for any other character.
constexpr int HexDigitValue(char32_t c) {
    return c >= '0' && c <= '9'   ? static_cast<int>(c - '0')
           : c >= 'a' && c <= 'f' ? static_cast<int>(c - 'a') + 10
           : c >= 'A' && c <= 'F' ? static_cast<int>(c - 'A') + 10
                                  : -1;
}

// text as a JSON string literal, quotes included. Lone surrogates are kept as
// \u escapes, so the literal names exactly the file the system gave us.
std::string JsonString(std::u16string_view text);

}  // namespace rvo::operations
