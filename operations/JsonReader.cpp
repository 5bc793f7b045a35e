/*
 * Turns JSON text into a tree of JsonValue, or into a reason with its line and column. Document
 * starts the descent: Value picks a method from the next character, and Array and Object call
 * Value again for what they contain. The methods share one position, pos_, and a false result
 * passes straight up, so pos_ and error_ still describe the failure when Document reports it.
 */
#include "operations/JsonReader.h"

#include <unordered_set>

#include "operations/TextConversion.h"

namespace rvo::operations {
namespace {

// Nesting deeper than this is no manifest; the limit keeps the recursion
// off the end of the stack.
constexpr int kMaxDepth = 64;

bool IsHigh(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLow(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Returns the index of the first surrogate without its partner, or npos. D83D DE00 passes as a
// pair, while DE00 D83D gives 0 because the low half comes first.
std::size_t FirstLoneSurrogate(const std::u16string& units) {
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (IsHigh(units[i]) && i + 1 < units.size() && IsLow(units[i + 1]))
            ++i;
        else if (IsHigh(units[i]) || IsLow(units[i]))
            return i;
    }
    return std::u16string::npos;
}

// Good for one document, since pos_ is not reset. It holds only a view, so the text must outlive
// the parser.
class Parser {
public:
    explicit Parser(std::string_view text) : text_(text) {}

    std::optional<JsonValue> Document(std::string* reason, std::size_t* errorOffset) {
        JsonValue value;
        SkipSpace();
        if (Value(&value, 0)) {
            SkipSpace();
            if (pos_ == text_.size())
                return value;
            // The result is ignored on purpose: control falls through to the reporting below, as
            // it does when Value fails.
            Fail("unexpected text after the JSON value");
        }
        *reason = Where() + ": " + error_;
        if (errorOffset != nullptr)
            *errorOffset = pos_;
        return std::nullopt;
    }

private:
    // Returns false so that callers can record and leave in one statement. The error is reported
    // at pos_ as it stands, so a caller that wants to point elsewhere moves pos_ as well.
    bool Fail(std::string message) {
        error_ = std::move(message);
        return false;
    }

    std::string Where() const {
        std::size_t line = 1, column = 1;
        for (std::size_t i = 0; i < pos_ && i < text_.size(); ++i) {
            if (text_[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        return "line " + std::to_string(line) + ", column " + std::to_string(column);
    }

    bool AtEnd() const { return pos_ >= text_.size(); }
    // The '\0' at the end matches no digit or punctuation, which lets the callers' loops stop
    // without an end test. A real NUL byte in the text looks the same, so code that must tell them
    // apart asks AtEnd.
    char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }

    void SkipSpace() {
        while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r'))
            ++pos_;
    }

    bool Literal(std::string_view word) {
        // substr shortens itself near the end, so a cut-off "tru" just compares unequal. Letters
        // after the word, as in "truex", are left for the caller to refuse.
        if (text_.substr(pos_, word.size()) != word)
            return Fail("expected a JSON value");
        pos_ += word.size();
        return true;
    }

    bool Value(JsonValue* value, int depth) {
        // The outermost value has depth 0, so 64 nested empty arrays pass (the innermost has depth
        // 63), but a number inside the innermost would have depth 64 and is refused.
        if (depth >= kMaxDepth)  // depth counts the levels above this one
            return Fail("nested more than 64 levels deep");
        switch (Peek()) {
        case '{':
            return Object(value, depth);
        case '[':
            return Array(value, depth);
        case '"':
            value->kind = JsonValue::Kind::String;
            return String(&value->text);
        case 't':
            value->kind = JsonValue::Kind::Bool;
            value->boolean = true;
            return Literal("true");
        case 'f':
            value->kind = JsonValue::Kind::Bool;
            return Literal("false");
        case 'n':
            // The kind is not set here: callers pass a newly made JsonValue, which keeps the kind
            // it was built with.
            return Literal("null");
        default:
            if (Peek() == '-' || (Peek() >= '0' && Peek() <= '9'))
                return Number(value);
            return Fail(AtEnd() ? "the text ends where a value should stand"
                                : "expected a JSON value");
        }
    }

    bool Digits() {
        const std::size_t start = pos_;
        while (Peek() >= '0' && Peek() <= '9')
            ++pos_;
        return pos_ > start;
    }

    bool Number(JsonValue* value) {
        const std::size_t start = pos_;
        if (Peek() == '-')
            ++pos_;
        // A leading zero stands alone. In "012" the number ends after "0", and the caller then
        // refuses the "12" where it expects a separator or the end.
        if (Peek() == '0')
            ++pos_;
        else if (!Digits())
            return Fail("a number needs digits");
        if (Peek() == '.') {
            ++pos_;
            if (!Digits())
                return Fail("a number needs digits after its '.'");
        }
        if (Peek() == 'e' || Peek() == 'E') {
            ++pos_;
            if (Peek() == '+' || Peek() == '-')
                ++pos_;
            if (!Digits())
                return Fail("a number needs digits in its exponent");
        }
        value->kind = JsonValue::Kind::Number;
        // Keeps the number as written, so nothing is rounded or range-checked here; that falls to
        // whoever uses the value.
        value->text = std::string(text_.substr(start, pos_ - start));
        return true;
    }

    bool HexQuad(unsigned* unit) {
        // Checked before the loop, which indexes text_ without testing for the end. The digits
        // build up from the left: 00e9 gives 14 * 16 + 9 = 233.
        if (pos_ + 4 > text_.size())
            return Fail("\\u needs four hex digits");
        *unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = HexDigitValue(static_cast<unsigned char>(text_[pos_++]));
            if (digit < 0)
                return Fail("\\u needs four hex digits");
            *unit = *unit * 16 + static_cast<unsigned>(digit);
        }
        return true;
    }

    bool Escape(std::u16string* out) {
        const char c = Peek();
        ++pos_;
        switch (c) {
        case '"': out->push_back(u'"'); return true;
        case '\\': out->push_back(u'\\'); return true;
        case '/': out->push_back(u'/'); return true;
        case 'b': out->push_back(u'\b'); return true;
        case 'f': out->push_back(u'\f'); return true;
        case 'n': out->push_back(u'\n'); return true;
        case 'r': out->push_back(u'\r'); return true;
        case 't': out->push_back(u'\t'); return true;
        case 'u': {
            unsigned unit = 0;
            if (!HexQuad(&unit))
                return false;
            // Half of a surrogate pair is accepted here, since its partner may be the next escape.
            // String checks the pairing once the whole string is gathered.
            out->push_back(static_cast<char16_t>(unit));
            return true;
        }
        default:
            // Steps back so that the error points at the character after the backslash, or at the
            // end of the text if nothing follows.
            --pos_;
            return Fail("unknown escape in a string");
        }
    }

    // Raw runs must be valid UTF-8; escapes are
    // gathered as UTF-16 so that \ud83d\ude00 pairs up.
    bool String(std::string* value) {
        ++pos_;  // the opening quote
        std::u16string units;
        while (true) {
            if (AtEnd())
                return Fail("a string is not closed");
            const char c = Peek();
            if (c == '"')
                break;
            if (static_cast<unsigned char>(c) < 0x20)
                return Fail("a control character in a string (write it as an escape)");
            if (c == '\\') {
                ++pos_;
                if (!Escape(&units))
                    return false;
                continue;
            }
            const std::size_t start = pos_;
            while (!AtEnd() && Peek() != '"' && Peek() != '\\' &&
                   static_cast<unsigned char>(Peek()) >= 0x20)
                ++pos_;
            // Bytes that are not UTF-8 come back as lone low surrogates.
            const std::u16string run = BytesToUtf16(text_.substr(start, pos_ - start));
            // Each raw run is checked before it joins units. Otherwise a high surrogate from an
            // escape could pair with the low surrogate that stands for a bad byte, and invalid
            // UTF-8 would pass as a character.
            if (FirstLoneSurrogate(run) != std::u16string::npos) {
                // Points the error at the start of the run, not at the bad byte itself.
                pos_ = start;
                return Fail("a string is not valid UTF-8");
            }
            units += run;
        }
        if (FirstLoneSurrogate(units) != std::u16string::npos)
            return Fail("a string holds an unpaired surrogate escape");
        ++pos_;  // the closing quote
        *value = ToUtf8(units);
        return true;
    }

    bool Array(JsonValue* value, int depth) {
        value->kind = JsonValue::Kind::Array;
        ++pos_;
        SkipSpace();
        // The empty array is handled apart, because after a comma the loop requires a value:
        // "[1,]" fails in Value at the bracket.
        if (Peek() == ']') {
            ++pos_;
            return true;
        }
        while (true) {
            JsonValue item;
            SkipSpace();
            if (!Value(&item, depth + 1))
                return false;
            value->items.push_back(std::move(item));
            SkipSpace();
            if (Peek() == ']') {
                ++pos_;
                return true;
            }
            if (Peek() != ',')
                return Fail("expected ',' or ']' in an array");
            ++pos_;
        }
    }

    bool Object(JsonValue* value, int depth) {
        value->kind = JsonValue::Kind::Object;
        // The names so far, so that a repeat is found without a walk over
        // every member before it (a walk per member is quadratic in a file
        // of many members).
        std::unordered_set<std::string> names;
        ++pos_;
        SkipSpace();
        if (Peek() == '}') {
            ++pos_;
            return true;
        }
        while (true) {
            SkipSpace();
            // String skips the opening quote without looking at it, so it must be checked here.
            // This also refuses a comma before the closing brace.
            if (Peek() != '"')
                return Fail("expected a member name in quotes");
            const std::size_t nameAt = pos_;
            std::string name;
            if (!String(&name))
                return false;
            if (!names.insert(name).second) {
                pos_ = nameAt;
                return Fail("member \"" + name + "\" appears twice");
            }
            SkipSpace();
            if (Peek() != ':')
                return Fail("expected ':' after a member name");
            ++pos_;
            SkipSpace();
            JsonValue member;
            if (!Value(&member, depth + 1))
                return false;
            // Members keep the order of the text. Moving the name is fine because the set holds
            // its own copy.
            value->members.push_back({std::move(name), std::move(member)});
            SkipSpace();
            if (Peek() == '}') {
                ++pos_;
                return true;
            }
            if (Peek() != ',')
                return Fail("expected ',' or '}' in an object");
            ++pos_;
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::string error_;
};

}  // namespace

// Returns null when no member has the name. The pointer leads into this value, so it lasts only
// while the value lives and its members stay unchanged.
const JsonValue* JsonValue::Member(std::string_view name) const {
    for (const JsonMember& member : members)
        if (member.name == name)
            return &member.value;
    return nullptr;
}

std::optional<JsonValue> ParseJson(std::string_view text, std::string* reason, std::size_t* errorOffset) {
    return Parser(text).Document(reason, errorOffset);
}

const char* JsonKindName(JsonValue::Kind kind) {
    switch (kind) {
    case JsonValue::Kind::Null: return "null";
    case JsonValue::Kind::Bool: return "a boolean";
    case JsonValue::Kind::Number: return "a number";
    case JsonValue::Kind::String: return "a string";
    case JsonValue::Kind::Array: return "an array";
    case JsonValue::Kind::Object: return "an object";
    }
    // Reached only by a value outside the enumerators.
    return "a value";
}

}  // namespace rvo::operations
