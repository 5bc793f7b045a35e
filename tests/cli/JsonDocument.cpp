/*
 * Parses the text into a tree of Json values by recursive descent and gives tests checked access
 * to it. ParseJsonDocument runs a Reader, whose Value looks at the next character and hands over
 * to the method for that kind; Array and Object call Value again for what they hold. The methods
 * share one read position and one error text, and a false return passes straight up to Document,
 * which turns it into a message with the byte offset reached. Lookups on the finished tree don't
 * fail: a missing member reads as a null value.
 */
#include "tests/cli/JsonDocument.h"

#include <gtest/gtest.h>

#include <cstring>

namespace rvo::test {
namespace {

int HexValue(char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

void AppendUtf8(uint32_t code, std::string& out) {
    // This range has to be tested first, since these codes would otherwise take the three-byte
    // branch. For example 0xDCE4 gives back the single byte 0xE4, while an ordinary 0xE4 becomes
    // the two bytes C3 A4.
    if (code >= 0xDC80 && code <= 0xDCFF) {  // a byte that was not UTF-8
        out += static_cast<char>(code - 0xDC00);
    } else if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::optional<Json> Document(std::string* error) {
        Json value;
        Space();
        if (Value(&value, 0)) {
            Space();
            // Exactly one byte may be left, and it must be the line end: "null\n" has size 5 and
            // pos_ is 4 here. A second line end or any other trailing text fails.
            if (pos_ + 1 == text_.size() && text_[pos_] == '\n')
                return value;
            error_ = "not one document and one line end";
        }
        if (error != nullptr)
            *error = "at byte " + std::to_string(pos_) + ": " + error_;
        return std::nullopt;
    }

private:
    bool Fail(const char* message) {
        error_ = message;
        return false;
    }
    // Gives '\0' at the end, so callers can compare without a bounds check. A NUL byte in the text
    // looks the same, which is why String tests pos_ itself.
    char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
    // The tool writes no line end inside a document.
    void Space() {
        while (Peek() == ' ')
            ++pos_;
    }
    bool Word(std::string_view word) {
        // substr shortens to what is left, so a text cut off inside a word compares unequal rather
        // than reading past the end.
        if (text_.substr(pos_, word.size()) != word)
            return Fail("unknown word");
        pos_ += word.size();
        return true;
    }

    bool Value(Json* value, int depth) {
        // Bounds the recursion. The outermost value has depth 0, so 33 nested arrays are accepted
        // and a value inside the 33rd is refused.
        if (depth > 32)
            return Fail("too deep");
        switch (Peek()) {
        case '{': return Object(value, depth);
        case '[': return Array(value, depth);
        case '"': value->kind = Json::Kind::String; return String(&value->text);
        case 't': value->kind = Json::Kind::Bool; value->boolean = true; return Word("true");
        // Only the kind is set: boolean is already false, and null likewise needs nothing set,
        // because callers pass a fresh Json.
        case 'f': value->kind = Json::Kind::Bool; return Word("false");
        case 'n': return Word("null");
        default: return Number(value);
        }
    }

    bool Digits() {
        const std::size_t start = pos_;
        while (Peek() >= '0' && Peek() <= '9')
            ++pos_;
        return pos_ > start;
    }

    bool Number(Json* value) {
        const std::size_t start = pos_;
        if (Peek() == '-')
            ++pos_;
        // A leading zero stands alone. In "01" the number ends after the 0, and the caller then
        // fails on the 1 it did not expect.
        if (Peek() == '0')
            ++pos_;
        else if (!Digits())
            return Fail("not a value");
        // The comma expression steps over the point before Digits runs, so "1." fails for want of
        // a digit after it.
        if (Peek() == '.' && (++pos_, !Digits()))
            return Fail("bad fraction");
        if (Peek() == 'e' || Peek() == 'E') {
            ++pos_;
            if (Peek() == '+' || Peek() == '-')
                ++pos_;
            if (!Digits())
                return Fail("bad exponent");
        }
        value->kind = Json::Kind::Number;
        value->text = std::string(text_.substr(start, pos_ - start));
        return true;
    }

    bool Quad(uint32_t* unit) {
        *unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = HexValue(Peek());
            if (digit < 0)
                return Fail("bad \\u escape");
            *unit = *unit * 16 + static_cast<uint32_t>(digit);
            ++pos_;
        }
        return true;
    }

    bool String(std::string* out) {
        ++pos_;
        for (;;) {
            if (pos_ >= text_.size())
                return Fail("string not closed");
            const char c = text_[pos_++];
            if (c == '"')
                return true;
            // The cast matters where char is signed: bytes of 0x80 and above would be negative and
            // be taken for control characters.
            if (static_cast<unsigned char>(c) < 0x20)
                return Fail("control character in a string");
            if (c != '\\') {
                *out += c;
                continue;
            }
            const char e = Peek();
            ++pos_;
            const char* simple = "\"\\/bfnrt";
            const char* plain = "\"\\/\b\f\n\r\t";
            // The two strings run in parallel: 'n' is at index 5 in simple, and plain[5] is the
            // line feed. strchr also finds the terminator, so '\0', which Peek gives at the end,
            // is excluded.
            if (const char* at = std::strchr(simple, e); at != nullptr && e != '\0') {
                *out += plain[at - simple];
                continue;
            }
            if (e != 'u')
                return Fail("unknown escape");
            uint32_t unit = 0;
            if (!Quad(&unit))
                return false;
            if (unit >= 0xD800 && unit <= 0xDBFF && text_.substr(pos_, 2) == "\\u") {
                pos_ += 2;
                uint32_t low = 0;
                if (!Quad(&low) || low < 0xDC00 || low > 0xDFFF)
                    return Fail("unpaired surrogate");
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
            }
            AppendUtf8(unit, *out);
        }
    }

    bool Array(Json* value, int depth) {
        value->kind = Json::Kind::Array;
        ++pos_;
        Space();
        // The empty array is accepted only here. After a comma the loop wants a value, so "[1,]"
        // fails in Number.
        if (Peek() == ']')
            return ++pos_, true;
        for (;;) {
            Space();
            Json item;
            if (!Value(&item, depth + 1))
                return false;
            value->items.push_back(std::move(item));
            Space();
            if (Peek() == ']')
                return ++pos_, true;
            if (Peek() != ',')
                return Fail("expected , or ]");
            ++pos_;
        }
    }

    bool Object(Json* value, int depth) {
        value->kind = Json::Kind::Object;
        ++pos_;
        Space();
        if (Peek() == '}')
            return ++pos_, true;
        for (;;) {
            Space();
            std::string name;
            if (Peek() != '"' || !String(&name))
                return Fail("expected a member name");
            Space();
            if (Peek() != ':')
                return Fail("expected :");
            ++pos_;
            Space();
            Json member;
            if (!Value(&member, depth + 1))
                return false;
            // emplace leaves an existing member alone and reports it, so a repeated name ends the
            // parse. Names are recorded only after that, which keeps names and members in step.
            if (!value->members.emplace(name, std::move(member)).second)
                return Fail("a member named twice");
            value->names.push_back(name);
            Space();
            if (Peek() == '}')
                return ++pos_, true;
            if (Peek() != ',')
                return Fail("expected , or }");
            ++pos_;
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::string error_;
};

}  // namespace

const Json& Json::operator[](const std::string& name) const {
    // One shared null value outlives the call, so the returned reference stays valid and lookups
    // can be chained through members that don't exist.
    static const Json none;
    const auto found = members.find(name);
    return found == members.end() ? none : found->second;
}

int64_t Json::Int() const {
    // EXPECT_EQ records the failure and goes on, so a wrong kind still needs a return value. The
    // second check catches "1e3", which stoll would read as 1.
    EXPECT_EQ(kind, Kind::Number) << text;
    EXPECT_EQ(text.find_first_of(".eE"), std::string::npos) << text;
    return kind == Kind::Number ? std::stoll(text) : -1;
}

const std::string& Json::Str() const {
    EXPECT_EQ(kind, Kind::String);
    return text;
}

std::optional<Json> ParseJsonDocument(std::string_view text, std::string* error) {
    return Reader(text).Document(error);
}

bool HasExactly(const Json& object, const std::vector<std::string>& names) {
    // Comparing the vectors checks count, spelling and order at once; a missing, extra or moved
    // member makes them differ.
    return object.kind == Json::Kind::Object && object.names == names;
}

}  // namespace rvo::test
