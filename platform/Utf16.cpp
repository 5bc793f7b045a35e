/*
 * Converts between UTF-16 text and byte strings in caller-supplied buffers, and builds the path of
 * a temporary sibling file. Bytes become text through one decoder that walks them sequence by
 * sequence and passes each UTF-16 unit to a callback. Text becomes bytes through one encoder loop,
 * whose handling of lone surrogates the caller picks. The strict text-to-bytes conversion runs
 * both: it encodes, then decodes its own output and compares it with the input, so the two
 * directions must keep using the same escape mapping.
 */
#include "platform/Utf16.h"

#include <cstdint>

namespace rvo::platform {
namespace {

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The lone surrogates that carry a byte which is not valid UTF-8.
constexpr char16_t kEscapeBase = 0xDC00;
// The range starts at 0xDC80 because a byte below 0x80 is valid UTF-8 by itself and so is never
// escaped.
bool IsEscapedByte(char16_t unit) { return unit >= 0xDC80 && unit <= 0xDCFF; }

// The smallest code point that needs a sequence of each length.
constexpr char32_t kMinimumForLength[5] = {0, 0, 0x80, 0x800, 0x10000};

// The length of the sequence that lead starts and the bits it carries; 0 for
// a byte that cannot start one (0xC0 and 0xC1 start only overlong forms,
// 0xF5 and above only values past U+10FFFF).
int SequenceLength(unsigned char lead, char32_t* bits) {
    if (lead < 0x80) {
        *bits = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        *bits = lead & 0x1F;
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        *bits = lead & 0x0F;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        *bits = lead & 0x07;
        return 4;
    }
    return 0;
}

// Decodes the valid UTF-8 sequence at the start of bytes; its length, or 0
// when none starts there (overlong forms, surrogate code points, values
// above U+10FFFF, cut-off sequences and stray bytes).
std::size_t DecodeSequence(const unsigned char* bytes, std::size_t length, char32_t* codePoint) {
    // Reads bytes[0] before looking at length, so the caller must pass at least one byte.
    // codePoint means something only when the result is not 0, since a failed sequence may leave
    // partial bits in it.
    const int count = SequenceLength(bytes[0], codePoint);
    if (count == 0 || static_cast<std::size_t>(count) > length)
        return 0;
    for (int k = 1; k < count; ++k) {
        if ((bytes[k] & 0xC0) != 0x80)
            return 0;
        *codePoint = (*codePoint << 6) | (bytes[k] & 0x3F);
    }
    // The lead byte alone cannot rule these out: E0 80 80 decodes to 0, below the 0x800 that three
    // bytes require; ED A0 80 gives the surrogate U+D800; F4 90 80 80 gives 0x110000.
    if (*codePoint < kMinimumForLength[count] || (*codePoint >= 0xD800 && *codePoint <= 0xDFFF) ||
        *codePoint > 0x10FFFF)
        return 0;
    return static_cast<std::size_t>(count);
}

// Hands each UTF-16 unit of the bytes' text to unit(char16_t), which returns
// false to stop; false when it stopped.
template <typename Unit>
bool ForEachUnitOfBytes(const char* text, std::size_t length, Unit&& unit) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (std::size_t i = 0; i < length;) {
        char32_t codePoint = 0;
        const std::size_t count = DecodeSequence(bytes + i, length - i, &codePoint);
        if (count == 0) {
            // Just one byte is consumed on failure, so decoding resumes at the very next one: E2
            // 82 41 yields U+DCE2, U+DC82 and then a plain 'A'.
            if (!unit(static_cast<char16_t>(kEscapeBase + bytes[i])))
                return false;
            ++i;
            continue;
        }
        if (codePoint < 0x10000) {
            // Above U+FFFF the offset from 0x10000 is split into two 10-bit halves: U+1F600 leaves
            // 0xF600, giving 0xD83D and 0xDE00. The callback may stop between the two.
            if (!unit(static_cast<char16_t>(codePoint)))
                return false;
        } else if (!unit(static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10))) ||
                   !unit(static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF)))) {
            return false;
        }
        i += count;
    }
    return true;
}

// Encodes one code point; the number of bytes, 0 when it does not fit.
std::size_t EncodeUtf8(char32_t codePoint, char* out, std::size_t room) {
    // The sequence is built here first, so that one that does not fit leaves out untouched instead
    // of half written.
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
                           std::size_t capacity, LoneSurrogates lone) {
    // Without room for a terminator nothing can be written. This check also keeps capacity - 1 -
    // written below from wrapping around.
    if (capacity == 0)
        return -1;
    std::size_t written = 0;
    for (std::size_t i = 0; i < length; ++i) {
        char32_t codePoint = text[i];
        if (IsHighSurrogate(text[i]) && i + 1 < length && IsLowSurrogate(text[i + 1])) {
            // The reverse of the split in ForEachUnitOfBytes: 0xD83D 0xDE00 gives 0x10000 + (0x3D
            // << 10) + 0x200 = 0x1F600. The extra increment skips the low half.
            codePoint = 0x10000 + ((char32_t(text[i]) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
            // A refusal empties the output, whereas running out of room leaves the terminated
            // prefix that did fit.
            if (lone == LoneSurrogates::kRefuse) {
                out[0] = '\0';
                return -1;
            }
            if (lone == LoneSurrogates::kEscapedBytes && IsEscapedByte(text[i])) {
                // The byte and the terminator both need a place.
                if (written + 1 >= capacity) {
                    out[written] = '\0';
                    return -1;
                }
                out[written++] = static_cast<char>(text[i] - kEscapeBase);
                continue;
            }
            codePoint = 0xFFFD;
        }
        // One byte stays reserved for the terminator, so written never exceeds capacity - 1. A
        // count of 0 can only mean lack of room, because even U+0000 encodes to one byte.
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

std::ptrdiff_t BytesToUtf16(const char* bytes, std::size_t length, char16_t* out,
                            std::size_t capacity) {
    std::size_t written = 0;
    const bool fits = capacity > 0 && ForEachUnitOfBytes(bytes, length, [&](char16_t unit) {
        // Stops while one unit is still free for the terminator. When the text does not fit, out
        // holds a terminated prefix, which may end in the first half of a surrogate pair.
        if (written + 1 >= capacity)
            return false;
        out[written++] = unit;
        return true;
    });
    if (capacity > 0)
        out[written] = u'\0';
    return fits ? static_cast<std::ptrdiff_t>(written) : -1;
}

std::ptrdiff_t Utf16ToBytes(const char16_t* text, std::size_t length, char* out,
                            std::size_t capacity) {
    // Rejects unescapable lone surrogates up front, so the conversion below never reaches its
    // U+FFFD substitution. Pairs are recognised by the same test as in Utf16ToUtf8, and the two
    // must agree.
    for (std::size_t i = 0; i < length; ++i) {
        const bool paired = IsHighSurrogate(text[i]) && i + 1 < length && IsLowSurrogate(text[i + 1]);
        if (paired) {
            ++i;
        } else if ((IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) && !IsEscapedByte(text[i])) {
            if (capacity > 0)
                out[0] = '\0';
            return -1;
        }
    }
    const std::ptrdiff_t written =
        Utf16ToUtf8(text, length, out, capacity, LoneSurrogates::kEscapedBytes);
    if (written < 0)
        return -1;
    // Escaped bytes that join into valid UTF-8 decode as something else: the
    // text is canonical only when the bytes give exactly it back.
    std::size_t position = 0;
    // For U+DCC3 U+DCA4 the bytes C3 A4 decode to U+00E4, which differs from the first unit, so
    // the text is refused. The bound on position guards against reading past text, and the check
    // after the loop catches units left unmatched.
    const bool same = ForEachUnitOfBytes(out, static_cast<std::size_t>(written), [&](char16_t unit) {
        return position < length && text[position++] == unit;
    });
    if (!same || position != length) {
        out[0] = '\0';
        return -1;
    }
    return written;
}

// Counts units, not characters, so a surrogate pair counts as two; text must be terminated.
std::size_t Utf16Length(const char16_t* text) {
    std::size_t length = 0;
    while (text[length] != u'\0')
        ++length;
    return length;
}

bool ComposeSiblingPath(const char16_t* target, const char16_t* separators, unsigned long salt,
                        char16_t* out, std::size_t capacity) {
    // Ends one past the last separator, so "dir/a.txt" gives 4. It stays 0 for a bare name, and
    // the result is then a bare name too.
    std::size_t directoryLength = 0;
    for (std::size_t i = 0; target[i] != u'\0'; ++i)
        for (const char16_t* s = separators; *s != u'\0'; ++s)
            if (target[i] == *s)
                directoryLength = i + 1;

    char16_t name[32] = u".rvo-";
    std::size_t nameLength = 5;
    const char16_t* digits = u"0123456789abcdef";
    // Goes from the highest hex digit down and keeps leading zeros, so the name's length depends
    // only on the size of unsigned long: a 64-bit salt makes 5 + 16 + 4 = 25 units, within the 32
    // of name.
    for (int shift = static_cast<int>(sizeof salt * 8) - 4; shift >= 0; shift -= 4)
        name[nameLength++] = digits[(salt >> shift) & 0xF];
    for (const char16_t* suffix = u".tmp"; *suffix != u'\0'; ++suffix)
        name[nameLength++] = *suffix;

    // Checked before anything is copied, so a failure leaves out as it was; the extra unit is the
    // terminator.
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
