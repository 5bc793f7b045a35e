// A small JSON reader for the files the tool reads back (image.json): the
// whole grammar of RFC 8259, kept as a tree of values.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rvo::operations {

struct JsonMember;

struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::string text;  // Number: the literal as written; String: the UTF-8 value
    std::vector<JsonValue> items;                             // Array
    std::vector<JsonMember> members;  // Object, in order

    // The member called name, or null.
    const JsonValue* Member(std::string_view name) const;
};

struct JsonMember {
    std::string name;
    JsonValue value;
};

// One JSON text: a value with only white space around it. Strings must be
// valid UTF-8 (escaped surrogates must pair up), and an object may not name
// a member twice. On failure reason says what was wrong and where
// ("line 3, column 14: ...").
// *errorOffset, when given, is where in text the fault was found.
std::optional<JsonValue> ParseJson(std::string_view text, std::string* reason,
                                   std::size_t* errorOffset = nullptr);

// "object", "string", ... for messages.
const char* JsonKindName(JsonValue::Kind kind);

}  // namespace rvo::operations
