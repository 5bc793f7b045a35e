/*
 * Parses one flat JSON object into a map from member name to value text. ParseJsonObject removes
 * the final line end, then drives a Reader through the braces, names, colons and commas, and
 * chooses between String and OtherValue by whether a quote comes next. The Reader only moves
 * forward over a view of the caller's text, and an empty optional from it ends the whole parse.
 * Nested objects and arrays are refused, because neither value method accepts their opening
 * bracket.
 */
#include "tests/cli/JsonObject.h"

#include <cctype>

namespace rvo::test {
namespace {

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool AtEnd() const { return position_ == text_.size(); }

    void SkipSpace() {
        while (position_ < text_.size() && (text_[position_] == ' ' || text_[position_] == '\t'))
            ++position_;
    }

    // Spaces and tabs are skipped even when the expected character isn't there, but the character
    // itself is left for the next attempt. That lets the caller try '}' first and then read a
    // name.
    bool Take(char expected) {
        SkipSpace();
        if (position_ < text_.size() && text_[position_] == expected) {
            ++position_;
            return true;
        }
        return false;
    }

    bool Peek(char expected) {
        SkipSpace();
        return position_ < text_.size() && text_[position_] == expected;
    }

    // Returns the decoded text without its quotes. Running out of text before the closing quote, a
    // raw control character or an unknown escape gives nothing.
    std::optional<std::string> String() {
        if (!Take('"'))
            return std::nullopt;
        std::string out;
        while (position_ < text_.size()) {
            const char c = text_[position_++];
            if (c == '"')
                return out;
            if (static_cast<unsigned char>(c) < 0x20)
                return std::nullopt;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (position_ >= text_.size())
                return std::nullopt;
            const char escape = text_[position_++];
            switch (escape) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                auto unit = Hex4();
                if (!unit)
                    return std::nullopt;
                char32_t codePoint = *unit;
                if (*unit >= 0xD800 && *unit <= 0xDBFF) {
                    if (!Take('\\') || !Take('u'))
                        return std::nullopt;
                    const auto low = Hex4();
                    if (!low || *low < 0xDC00 || *low > 0xDFFF)
                        return std::nullopt;
                    codePoint = 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
                } else if (*unit >= 0xDC80 && *unit <= 0xDCFF) {
                    out += static_cast<char>(*unit - 0xDC00);
                    break;
                } else if (*unit >= 0xDC00 && *unit <= 0xDFFF) {
                    // Low surrogates outside the byte range carry no byte and have no high half
                    // before them, so they are refused.
                    return std::nullopt;
                }
                AppendUtf8(codePoint, out);
                break;
            }
            default: return std::nullopt;
            }
        }
        return std::nullopt;
    }

    std::optional<std::string> OtherValue() {
        SkipSpace();
        for (const char* word : {"true", "false", "null"}) {
            const std::string_view w(word);
            // Only the prefix is compared. In "nullx" the word is taken, and the caller then fails
            // on the x, where it needs a comma or a brace.
            if (text_.substr(position_, w.size()) == w) {
                position_ += w.size();
                return std::string(w);
            }
        }
        const std::size_t start = position_;
        if (position_ < text_.size() && text_[position_] == '-')
            ++position_;
        const std::size_t digits = position_;
        while (position_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[position_])))
            ++position_;
        // Needs at least one digit and no padding: "-" and "007" fail, "0" and "-12" pass. Only
        // whole numbers are read; "1.5" stops at the point, which the caller then refuses.
        if (position_ == digits || (text_[digits] == '0' && position_ - digits > 1))
            return std::nullopt;
        return std::string(text_.substr(start, position_ - start));
    }

private:
    std::optional<char32_t> Hex4() {
        if (position_ + 4 > text_.size())
            return std::nullopt;
        char32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[position_++];
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                return std::nullopt;
            // The digit test picks the offset: '7' gives 7, and 'C' is lowered to 'c' and gives
            // 12.
            value = value * 16 + static_cast<char32_t>(std::isdigit(static_cast<unsigned char>(c))
                                                           ? c - '0'
                                                           : std::tolower(c) - 'a' + 10);
        }
        return value;
    }

    static void AppendUtf8(char32_t c, std::string& out) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }

    std::string_view text_;
    std::size_t position_ = 0;
};

}  // namespace

std::optional<std::map<std::string, std::string>> ParseJsonObject(std::string_view text) {
    // The line end is checked and cut off here because SkipSpace doesn't accept one, so a line
    // break anywhere between tokens fails the parse.
    if (text.empty() || text.back() != '\n')
        return std::nullopt;
    Reader reader(text.substr(0, text.size() - 1));
    std::map<std::string, std::string> members;
    if (!reader.Take('{'))
        return std::nullopt;
    if (!reader.Take('}')) {
        do {
            auto name = reader.String();
            // The order matters: name is tested before it is dereferenced for the duplicate check.
            // A repeated name fails instead of replacing the first value.
            if (!name || !reader.Take(':') || members.count(*name) != 0)
                return std::nullopt;
            // Peek leaves the quote in place, since String expects to take it itself.
            auto value = reader.Peek('"') ? reader.String() : reader.OtherValue();
            if (!value)
                return std::nullopt;
            // The map keeps text only, so the string "true" and the literal true are stored alike.
            members[*name] = *value;
        } while (reader.Take(','));
        if (!reader.Take('}'))
            return std::nullopt;
    }
    reader.SkipSpace();
    // Anything after the closing brace, such as a second object, leaves the reader short of the
    // end.
    if (!reader.AtEnd())
        return std::nullopt;
    return members;
}

}  // namespace rvo::test
