/*
 * Converts text between the system's bytes, UTF-16 and JSON literals, leaving the decoding itself
 * to platform/Utf16.h. JsonString handles quotes, control characters and lone surrogates itself
 * and hands the rest to ToUtf8, so a lone surrogate never reaches ToUtf8 from there and stays
 * readable as an escape.
 */
#include "operations/TextConversion.h"

#include <cstdint>
#include <cstdio>

#include "platform/Utf16.h"

namespace rvo::operations {
namespace {

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void AppendEscape(unsigned unit, std::string& out) {
    // An escape takes six characters and the terminating null, so eight bytes are enough for a
    // 16-bit unit.
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", unit);
    out += escape;
}

}  // namespace

std::u16string BytesToUtf16(std::string_view bytes) {
    // No byte gives more than one unit.
    std::u16string out(bytes.size() + 1, u'\0');
    const std::ptrdiff_t units = platform::BytesToUtf16(bytes.data(), bytes.size(), out.data(), out.size());
    // A negative count from the conversion gives an empty string.
    out.resize(units < 0 ? 0 : static_cast<std::size_t>(units));
    return out;
}

std::string ToUtf8(std::u16string_view text) {
    std::string out;
    platform::ForEachUtf8Piece(text.data(), text.size(), platform::LoneSurrogates::kEscapedBytes,
                               [&out](const char* bytes, std::size_t count) {
                                   out.append(bytes, count);
                                   return true;
                               });
    return out;
}

std::string JsonString(std::u16string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        // Each continue goes on with the loop over the text, so only units without a short escape
        // reach the tests below.
        switch (unit) {
        case u'"': out += "\\\""; continue;
        case u'\\': out += "\\\\"; continue;
        case u'\b': out += "\\b"; continue;
        case u'\f': out += "\\f"; continue;
        case u'\n': out += "\\n"; continue;
        case u'\r': out += "\\r"; continue;
        case u'\t': out += "\\t"; continue;
        default: break;
        }
        if (unit < 0x20) {
            AppendEscape(unit, out);
        } else if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            // Both halves of a pair go to ToUtf8 together, since either alone would count as a
            // lone surrogate: D83D DE00 becomes the four bytes of U+1F600. The extra increment
            // then skips the low half.
            out += ToUtf8(text.substr(i, 2));
            ++i;
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            AppendEscape(unit, out);
        } else {
            out += ToUtf8(text.substr(i, 1));
        }
    }
    out += '"';
    return out;
}

}  // namespace rvo::operations
