#include "Utf16.h"

#include <cstdint>

namespace rvo::platform {
namespace {

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Encodes one code point; the number of bytes, 0 when it does not fit.
std::size_t EncodeUtf8(char32_t codePoint, char* out, std::size_t room) {
    uint8_t bytes[4];
    std::size_t count;
    if (codePoint < 0x80) {
        bytes[0] = static_cast<uint8_t>(codePoint);
        count = 1;
    } else if (codePoint < 0x800) {
        bytes[0] = static_cast<uint8_t>(0xC0 | (codePoint >> 6));
        bytes[1] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
        count = 2;
    } else if (codePoint < 0x10000) {
        bytes[0] = static_cast<uint8_t>(0xE0 | (codePoint >> 12));
        bytes[1] = static_cast<uint8_t>(0x80 | ((codePoint >> 6) & 0x3F));
        bytes[2] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
        count = 3;
    } else {
        bytes[0] = static_cast<uint8_t>(0xF0 | (codePoint >> 18));
        bytes[1] = static_cast<uint8_t>(0x80 | ((codePoint >> 12) & 0x3F));
        bytes[2] = static_cast<uint8_t>(0x80 | ((codePoint >> 6) & 0x3F));
        bytes[3] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
        count = 4;
    }
    if (count > room)
        return 0;
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<char>(bytes[i]);
    return count;
}

}  // namespace

std::ptrdiff_t Utf16ToUtf8(const char16_t* text, std::size_t length, char* out,
                           std::size_t capacity, bool strict) {
    if (capacity == 0)
        return -1;
    std::size_t written = 0;
    for (std::size_t i = 0; i < length; ++i) {
        char32_t codePoint = text[i];
        if (IsHighSurrogate(text[i]) && i + 1 < length && IsLowSurrogate(text[i + 1])) {
            codePoint = 0x10000 + ((char32_t(text[i]) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
            if (strict) {
                out[0] = '\0';
                return -1;
            }
            codePoint = 0xFFFD;
        }
        const std::size_t count = EncodeUtf8(codePoint, out + written, capacity - 1 - written);
        if (count == 0) {
            out[written] = '\0';
            return -1;
        }
        written += count;
    }
    out[written] = '\0';
    return static_cast<std::ptrdiff_t>(written);
}

std::size_t Utf16Length(const char16_t* text) {
    std::size_t length = 0;
    while (text[length] != u'\0')
        ++length;
    return length;
}

bool ComposeSiblingPath(const char16_t* target, const char16_t* separators, unsigned long salt,
                        char16_t* out, std::size_t capacity) {
    std::size_t directoryLength = 0;
    for (std::size_t i = 0; target[i] != u'\0'; ++i)
        for (const char16_t* s = separators; *s != u'\0'; ++s)
            if (target[i] == *s)
                directoryLength = i + 1;

    char16_t name[32] = u".rvo-";
    std::size_t nameLength = 5;
    const char16_t* digits = u"0123456789abcdef";
    for (int shift = static_cast<int>(sizeof salt * 8) - 4; shift >= 0; shift -= 4)
        name[nameLength++] = digits[(salt >> shift) & 0xF];
    for (const char16_t* suffix = u".tmp"; *suffix != u'\0'; ++suffix)
        name[nameLength++] = *suffix;

    if (directoryLength + nameLength + 1 > capacity)
        return false;
    for (std::size_t i = 0; i < directoryLength; ++i)
        out[i] = target[i];
    for (std::size_t i = 0; i < nameLength; ++i)
        out[directoryLength + i] = name[i];
    out[directoryLength + nameLength] = u'\0';
    return true;
}

}  // namespace rvo::platform
