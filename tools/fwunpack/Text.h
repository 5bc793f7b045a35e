// Text at the tool's edges: UTF-8 arguments and output, UTF-16 paths for the
// library, JSON strings.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rvo::fwunpack {

// Strict UTF-8 to UTF-16: overlong forms, surrogate code points, values above
// U+10FFFF and cut-off or stray sequences give no result, so a path is never
// silently turned into another one.
std::optional<std::u16string> Utf8ToUtf16(std::string_view text);

// UTF-16 to UTF-8 for display; a lone surrogate shows as U+FFFD.
std::string ToUtf8(std::u16string_view text);

// text as a JSON string literal, quotes included. Lone surrogates are kept as
// \u escapes, so the literal names exactly the file the system gave us.
std::string JsonString(std::u16string_view text);

}  // namespace rvo::fwunpack
