// JSON objects written field by field, in the order the fields are added,
// for the tool's --json output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rvo::operations {

class JsonLine {
public:
    JsonLine& Number(std::string_view name, int64_t value);
    JsonLine& Bool(std::string_view name, bool value);
    // A string of the tool's own (UTF-8) or a file name (UTF-16, escaped
    // bytes kept as \udc80..\udcff).
    JsonLine& String(std::string_view name, std::string_view value);
    JsonLine& String(std::string_view name, std::u16string_view value);
    JsonLine& Null(std::string_view name);
    // value must already be a JSON literal (see JsonString).
    JsonLine& Literal(std::string_view name, std::string_view value);
    JsonLine& Object(std::string_view name, const JsonLine& value);
    // items are JSON literals (Text() of objects, JsonString of strings).
    JsonLine& Array(std::string_view name, const std::vector<std::string>& items);
    // A list of texts as an array of JSON strings.
    JsonLine& Strings(std::string_view name, const std::vector<std::string>& texts);
    // "{...}"; Finish adds the line end that ends the tool's output.
    std::string Text() const { return "{" + fields_ + "}"; }
    std::string Finish() const { return Text() + "\n"; }

private:
    void Name(std::string_view name);
    std::string fields_;
};

}  // namespace rvo::operations
