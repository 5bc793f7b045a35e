/*
 * Splits a command line into options and operands according to a table of OptionSpec, and turns
 * number and hex texts into values. ParseArgs walks the arguments once; it looks each option up by
 * its long or short name and lets TakeOption record it, moving the index on when the value is a
 * separate argument. The first error ends parsing with a message in *error and no result. The
 * number parsers report bad text by nullopt alone.
 */
#include "tools/fwunpack/Args.h"

#include "operations/TextConversion.h"

namespace rvo::fwunpack {
namespace {

const OptionSpec* FindLong(std::span<const OptionSpec> specs, std::u16string_view name) {
    for (const OptionSpec& option : specs)
        if (option.name == name)
            return &option;
    return nullptr;
}

const OptionSpec* FindShort(std::span<const OptionSpec> specs, char16_t name) {
    // A shortName of 0 means the option has no short form, so it must never match.
    for (const OptionSpec& option : specs)
        if (option.shortName != 0 && option.shortName == name)
            return &option;
    return nullptr;
}

int DigitValue(char16_t unit, int base) {
    const int value = operations::HexDigitValue(unit);
    // A digit worth base or more is refused, as 'a' (10) is in base 10.
    return value < base ? value : -1;
}

// One option found at args[*index]: its name and, when it takes one, its
// value, which may be the next argument.
bool TakeOption(const OptionSpec& option, std::optional<std::u16string> attached,
                std::span<const std::u16string> args, std::size_t* index, ParsedArgs* parsed,
                std::string* error) {
    const std::string shown = "--" + operations::ToUtf8(option.name);
    if (parsed->Has(option.name) && !option.repeatable) {
        *error = shown + " given twice";
        return false;
    }
    if (!option.takesValue) {
        if (attached) {
            *error = shown + " takes no value";
            return false;
        }
        // A flag is stored with an empty value, so that Has finds it as it finds the others.
        parsed->options.emplace_back(option.name, std::u16string());
        return true;
    }
    if (!attached) {
        if (*index + 1 >= args.size()) {
            *error = shown + " needs a value";
            return false;
        }
        // Moves the caller's index too, so the value is not parsed again as an argument. It is
        // taken even when it starts with '-'.
        attached = args[++*index];
    }
    parsed->options.emplace_back(option.name, *attached);
    return true;
}

}  // namespace

bool ParsedArgs::Has(std::u16string_view name) const { return Value(name) != nullptr; }

// Gives the first value of a repeated option; the later ones are found only in options. The
// pointer is into options and ends with it.
const std::u16string* ParsedArgs::Value(std::u16string_view name) const {
    for (const auto& [key, value] : options)
        if (key == name)
            return &value;
    return nullptr;
}

std::optional<ParsedArgs> ParseArgs(std::span<const std::u16string> args,
                                    std::span<const OptionSpec> specs, std::string* error) {
    ParsedArgs parsed;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::u16string& arg = args[i];
        // A lone "-" is too short to be an option and counts as an operand.
        if (optionsEnded || arg.size() < 2 || arg[0] != u'-') {
            parsed.operands.push_back(arg);
            continue;
        }
        if (arg == u"--") {
            optionsEnded = true;
            continue;
        }
        const OptionSpec* option = nullptr;
        std::optional<std::u16string> attached;
        if (arg[1] == u'-') {
            const std::size_t equals = arg.find(u'=');
            // For "--out=a=b" the first '=' is at 5, so the name is the 3 units "out" and the
            // value "a=b". Without '=' the count is huge and substr stops at the end of the
            // argument.
            option = FindLong(specs, std::u16string_view(arg).substr(2, equals - 2));
            if (equals != std::u16string::npos)
                attached = arg.substr(equals + 1);
        } else {
            option = FindShort(specs, arg[1]);
            // The rest of a short option is its value: "-ofile" gives "file". Flags therefore
            // cannot be joined, as "-ab" is -a with the value "b".
            if (arg.size() > 2)
                attached = arg.substr(2);
        }
        if (option == nullptr) {
            *error = UnknownOption(arg);
            return std::nullopt;
        }
        if (!TakeOption(*option, std::move(attached), args, &i, &parsed, error))
            return std::nullopt;
    }
    return parsed;
}

std::string UnknownOption(std::u16string_view word) { return "unknown option '" + operations::ToUtf8(word) + "'"; }

std::string ExtraOperand(std::u16string_view word) { return "extra operand '" + operations::ToUtf8(word) + "'"; }

bool WantsHelp(std::span<const std::u16string> args) {
    for (const std::u16string& arg : args) {
        // Whatever follows "--" is an operand, even "--help".
        if (arg == u"--")
            return false;
        if (arg == u"--help" || arg == u"-h")
            return true;
    }
    return false;
}

std::optional<int64_t> ParseInteger(std::u16string_view text) {
    // The sign comes off before the base prefix, so "-0x10" gives -16; a lone "-" leaves no digits
    // and is refused.
    const bool negative = !text.empty() && text[0] == u'-';
    if (negative)
        text.remove_prefix(1);
    int base = 10;
    // A bare "0x" is too short for the prefix; it is read as decimal and fails at the x.
    if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // Eleven hex digits already exceed every range the tool accepts.
    if (text.empty() || text.size() > 12)
        return std::nullopt;
    // Twelve digits stay below 16^12 = 2^48, so neither the sum nor its negation can overflow.
    int64_t value = 0;
    for (char16_t unit : text) {
        const int digit = DigitValue(unit, base);
        if (digit < 0)
            return std::nullopt;
        value = value * base + digit;
    }
    return negative ? -value : value;
}

std::optional<std::vector<uint8_t>> ParseHexBytes(std::u16string_view text) {
    if (text.size() % 2 != 0)
        return std::nullopt;
    // Empty text is valid and gives no bytes, which differs from nullopt.
    std::vector<uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = DigitValue(text[i], 16);
        const int low = DigitValue(text[i + 1], 16);
        if (high < 0 || low < 0)
            return std::nullopt;
        // The first digit is the high half: "a5" gives 10 * 16 + 5 = 165.
        bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return bytes;
}

}  // namespace rvo::fwunpack
