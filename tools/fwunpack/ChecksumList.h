// The lines of a checksum list as the sha256sum family writes and reads
// them, for a CRC-16 of four hex digits: "29b1  NAME".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rvo::fwunpack {

// The line crc prints for a file, line end included. A name holding a
// backslash, a line feed or a carriage return is written with them as \\,
// \n and \r, and the line starts with a backslash, so that every name fits
// on one line and reads back as it was.
std::string ListLine(uint16_t crc, std::string_view name);

// A name as --check reports it: escaped the same way, with the leading
// backslash, only when it holds a line feed (sha256sum -c prints other
// names as they are).
std::string ReportedName(std::string_view name);

// A name as sha256sum's messages quote it: as it stands when a shell would
// read it so, else in single quotes ('a b', 'it'\''s $x'), in double quotes
// when it holds a single quote and nothing a shell expands there ("it's"),
// control characters as $'\n'.
std::string ShellQuoted(std::string_view name);

struct ListEntry {
    uint16_t crc = 0;
    std::string name;  // unescaped
};

// One line of a list, without its line end: optional blanks, an optional
// backslash that marks an escaped name, four hex digits in either case, a
// blank, a blank or '*', and a name that is not empty. Nothing for a line
// of another form.
std::optional<ListEntry> ParseListLine(std::string_view line);

// Whether a line of a list is one that --check passes over: empty, or a
// comment starting with '#'.
bool IsIgnoredListLine(std::string_view line);

}  // namespace rvo::fwunpack
