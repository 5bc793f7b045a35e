// Reads back the JSON documents the tool prints with --json, strictly: one
// RFC 8259 value and one line end, nothing else, no member named twice.
// Used to check each document's shape field by field.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rvo::test {

struct Json {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::string text;                 // Number: as written; String: UTF-8 (\udcXX as the byte)
    std::vector<Json> items;          // Array
    std::vector<std::string> names;   // Object: member names in order
    std::map<std::string, Json> members;

    bool Has(const std::string& name) const { return members.count(name) != 0; }
    // The member, or a null value when there is none.
    const Json& operator[](const std::string& name) const;
    bool IsNull() const { return kind == Kind::Null; }
    // A whole number; a test failure when the value is not one.
    int64_t Int() const;
    const std::string& Str() const;
};

// The document text holds; nothing, with the reason in *error, when text is
// anything else.
std::optional<Json> ParseJsonDocument(std::string_view text, std::string* error = nullptr);

// Whether object's members are exactly names, in that order.
bool HasExactly(const Json& object, const std::vector<std::string>& names);

}  // namespace rvo::test
