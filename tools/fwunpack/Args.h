// The command line of one command: options, their values, the operands.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace rvo::fwunpack {

struct OptionSpec {
    std::u16string_view name;  // long name without the dashes
    char16_t shortName;        // 0: none
    bool takesValue;
    bool repeatable = false;   // a flag that may be given more than once
};

struct ParsedArgs {
    std::vector<std::u16string> operands;
    std::vector<std::pair<std::u16string, std::u16string>> options;  // name, value

    bool Has(std::u16string_view name) const;
    // The value given to name, or null when it was not given.
    const std::u16string* Value(std::u16string_view name) const;
};

// Accepts "--name value", "--name=value", "-x value", "-xvalue", flags, "-"
// as an operand and "--" before operands that start with a dash. A value is
// the next argument whatever it looks like, so "--type -1" works. An unknown
// or repeated option (unless it is repeatable), or a missing or unwanted
// value, fails with a message.
std::optional<ParsedArgs> ParseArgs(std::span<const std::u16string> args,
                                    std::span<const OptionSpec> specs, std::string* error);

// The messages for a word the command line does not take, naming it:
// "unknown option '--bogus'", "extra operand 'x'".
std::string UnknownOption(std::u16string_view word);
std::string ExtraOperand(std::u16string_view word);

// Whether --help or -h stands among the options; it wins over any other
// mistake on the line.
bool WantsHelp(std::span<const std::u16string> args);

// Decimal, or hexadecimal after 0x, with an optional leading minus; nothing
// else, not even blanks.
std::optional<int64_t> ParseInteger(std::u16string_view text);

// An even number of hex digits, two per byte.
std::optional<std::vector<uint8_t>> ParseHexBytes(std::u16string_view text);

}  // namespace rvo::fwunpack
