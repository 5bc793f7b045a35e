/*
 * Writes and parses lines that pair a CRC with a file name, and quotes names for messages.
 * ParseListLine reads the form ListLine writes, less the line feed: one marks an escaped name with
 * a leading backslash, the other calls Unescaped only when it meets that mark. ReportedName shares
 * Escaped, while ShellQuoted follows shell rules with escapes of its own. No function keeps state,
 * and a malformed line gives an empty result.
 */
#include "tools/fwunpack/ChecksumList.h"

#include <cstdio>

#include "operations/NumberText.h"
#include "operations/TextConversion.h"

namespace rvo::fwunpack {
namespace {

bool NeedsEscape(std::string_view name) { return name.find_first_of("\\\n\r") != std::string_view::npos; }

std::string Escaped(std::string_view name) {
    std::string text;
    for (char c : name) {
        switch (c) {
        case '\\': text += "\\\\"; break;
        case '\n': text += "\\n"; break;
        case '\r': text += "\\r"; break;
        default: text += c;
        }
    }
    return text;
}

// The name of an escaped line; nothing for an escape that no writer makes.
std::optional<std::string> Unescaped(std::string_view text) {
    std::string name;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            name += text[i];
            continue;
        }
        // Steps to the character after the backslash; a name that ends in a lone backslash has
        // none and is refused.
        if (++i == text.size())
            return std::nullopt;
        switch (text[i]) {
        case '\\': name += '\\'; break;
        case 'n': name += '\n'; break;
        case 'r': name += '\r'; break;
        default: return std::nullopt;
        }
    }
    return name;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Where char is signed, bytes from 0x80 up are negative; without the cast every UTF-8 byte of a
// non-ASCII name would count as a control.
bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// Whether c at position i of a name of length n makes a shell read the name
// otherwise than as it stands.
bool IsShellSpecial(char c, std::size_t i, std::size_t n) {
    // These matter only at the start: "#a" gets quoted, "a#b" does not.
    if (c == '#' || c == '~')
        return i == 0;
    if (c == '{' || c == '}')
        return n == 1;
    return std::string_view(" !\"$&'()*;<=>?[\\^`|").find(c) != std::string_view::npos ||
           IsControl(c);
}

std::string ControlEscape(char c) {
    switch (c) {
    case '\a': return "\\a";
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    case '\v': return "\\v";
    default: break;
    }
    char octal[8];
    std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(c));
    return octal;
}

}  // namespace

std::string ShellQuoted(std::string_view name) {
    // An empty name counts as special, so it comes out as '' and not as nothing.
    bool special = name.empty(), singleQuote = false, expandsInDouble = false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        special = special || IsShellSpecial(name[i], i, name.size());
        singleQuote = singleQuote || name[i] == '\'';
        expandsInDouble = expandsInDouble || IsControl(name[i]) ||
                          std::string_view("$`\\\"!").find(name[i]) != std::string_view::npos;
    }
    if (!special)
        return std::string(name);
    if (singleQuote && !expandsInDouble)
        return std::string(1, '"').append(name).append(1, '"');
    std::string quoted = "'";
    // Whether a single-quoted run is open at the end of quoted. A control character closes it and
    // the next plain one opens another, so a, line feed, b becomes 'a'$'\n''b'.
    bool open = true;
    for (char c : name) {
        if (IsControl(c)) {
            quoted += open ? "'$'" : "$'";
            quoted += ControlEscape(c) + "'";
            open = false;
            continue;
        }
        if (!open)
            quoted += '\'';
        open = true;
        // Nothing can be escaped inside single quotes, so a quote closes the run, adds \' and
        // reopens it; open stays true.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return open ? quoted + "'" : quoted;
}

std::string ListLine(uint16_t crc, std::string_view name) {
    const bool escape = NeedsEscape(name);
    std::string line = escape ? "\\" : "";
    line.append(operations::HexDigits(crc, 4)).append("  ").append(escape ? Escaped(name) : std::string(name));
    return line.append("\n");
}

std::string ReportedName(std::string_view name) {
    // Only a line feed triggers escaping, but Escaped then rewrites backslashes and carriage
    // returns in the name too.
    if (name.find('\n') == std::string_view::npos)
        return std::string(name);
    std::string shown = "\\";
    return shown.append(Escaped(name));
}

std::optional<ListEntry> ParseListLine(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && IsBlank(line[i]))
        ++i;
    const bool escaped = i < line.size() && line[i] == '\\';
    if (escaped)
        ++i;
    constexpr std::size_t kDigits = 4;
    // Four digits, two separators and at least one character of name; this also keeps the reads of
    // line[i] and line[i + 1] below in bounds.
    if (line.size() < i + kDigits + 3)
        return std::nullopt;
    ListEntry entry;
    for (std::size_t end = i + kDigits; i < end; ++i) {
        const int digit = operations::HexDigitValue(static_cast<unsigned char>(line[i]));
        if (digit < 0)
            return std::nullopt;
        // Most significant digit first: 29b1 goes 2, 41, 667, 10673.
        entry.crc = static_cast<uint16_t>(entry.crc * 16 + digit);
    }
    if (!IsBlank(line[i]) || (line[i + 1] != ' ' && line[i + 1] != '*'))
        return std::nullopt;
    const std::string_view name = line.substr(i + 2);
    // A file name cannot hold a NUL, and a C string would end there.
    if (name.find('\0') != std::string_view::npos)
        return std::nullopt;
    // Without the mark, backslashes in the name are ordinary characters and stay.
    if (!escaped) {
        entry.name = name;
        return entry;
    }
    auto unescaped = Unescaped(name);
    if (!unescaped)
        return std::nullopt;
    entry.name = std::move(*unescaped);
    return entry;
}

bool IsIgnoredListLine(std::string_view line) { return line.empty() || line[0] == '#'; }

}  // namespace rvo::fwunpack
