/*
 * Converts text between UTF-8 and UTF-16 and writes JSON string literals. The way in is strict:
 * one bad sequence discards the whole result. The way out accepts any UTF-16, and JsonString adds
 * escapes on top of ToUtf8 for the units that JSON or UTF-8 cannot carry as they are.
 */
#include "Text.h"

#include <cstdint>
#include <cstdio>

#include "Utf16.h"

namespace rvo::fwunpack {
namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }
bool IsSurrogate(char32_t codePoint) { return codePoint >= 0xD800 && codePoint <= 0xDFFF; }
bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The length of the sequence that lead starts and the bits it carries; 0 for
// a byte that cannot start one.
int SequenceLength(unsigned char lead, char32_t* bits) {
    if (lead < 0x80) {
        *bits = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {  // 0xC0 and 0xC1 only start overlong forms
        *bits = lead & 0x1F;
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        *bits = lead & 0x0F;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {  // beyond 0xF4 lies above U+10FFFF
        *bits = lead & 0x07;
        return 4;
    }
    return 0;
}

// The smallest code point that needs a sequence of each length.
constexpr char32_t kMinimumForLength[5] = {0, 0, 0x80, 0x800, 0x10000};

// Expects a code point already checked by Utf8ToUtf16. Above 0xFFFF it makes a surrogate pair:
// U+1F600 less 0x10000 is 0xF600, whose upper bits 0x3D give 0xD83D and lower ten bits 0x200 give
// 0xDE00.
void AppendUtf16(char32_t codePoint, std::u16string& out) {
    if (codePoint < 0x10000) {
        out.push_back(static_cast<char16_t>(codePoint));
        return;
    }
    codePoint -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
}

void AppendEscape(unsigned unit, std::string& out) {
    // Six characters and the terminating zero fit, since a UTF-16 unit never needs more than four
    // hex digits.
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", unit);
    out += escape;
}

}  // namespace

std::optional<std::u16string> Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    // Enough for any input: no UTF-8 sequence yields more UTF-16 units than it has bytes.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t codePoint = 0;
        const int length = SequenceLength(static_cast<unsigned char>(text[i]), &codePoint);
        // The length test must come before the loop below, which reads text[i + k] without a check
        // of its own.
        if (length == 0 || i + length > text.size())
            return std::nullopt;
        for (int k = 1; k < length; ++k) {
            const auto byte = static_cast<unsigned char>(text[i + k]);
            if (!IsContinuation(byte))
                return std::nullopt;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            codePoint = (codePoint << 6) | (byte & 0x3F);
        }
        // The lead byte alone cannot rule these out: E0 80 80 decodes to 0, below the 0x800 that
        // three bytes need; ED A0 80 gives the surrogate 0xD800; F4 90 80 80 gives 0x110000.
        if (codePoint < kMinimumForLength[length] || IsSurrogate(codePoint) || codePoint > 0x10FFFF)
            return std::nullopt;
        AppendUtf16(codePoint, out);
        i += length;
    }
    return out;
}

std::string ToUtf8(std::u16string_view text) {
    std::string out;
    platform::ForEachUtf8Piece(text.data(), text.size(), [&out](const char* bytes, std::size_t count) {
        out.append(bytes, count);
    });
    return out;
}

std::string JsonString(std::u16string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        switch (unit) {
        // continue leaves the switch and moves the for loop on, so a unit escaped here skips the
        // tests below it.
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
            // Both halves are converted in one call, since ToUtf8 would turn each half alone into
            // U+FFFD. The extra step of i then passes over the low half.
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

}  // namespace rvo::fwunpack
