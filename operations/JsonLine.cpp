/*
 * Builds the text of a JSON object by appending to one string. Every adder ends in Literal, which
 * lets Name write the separator and key, appends the finished value and returns the object so that
 * calls can be chained. Repeated names are not detected.
 */
#include "operations/JsonLine.h"

#include "operations/TextConversion.h"

namespace rvo::operations {

void JsonLine::Name(std::string_view name) {
    // The first field gets no comma, so the text needs no trimming at the end.
    if (!fields_.empty())
        fields_ += ", ";
    // Field names are the tool's own identifiers: nothing to escape.
    fields_ += '"';
    fields_ += name;
    fields_ += "\": ";
}

JsonLine& JsonLine::Number(std::string_view name, int64_t value) {
    return Literal(name, std::to_string(value));
}

JsonLine& JsonLine::Bool(std::string_view name, bool value) { return Literal(name, value ? "true" : "false"); }

JsonLine& JsonLine::String(std::string_view name, std::string_view value) {
    return Literal(name, JsonString(BytesToUtf16(value)));
}

JsonLine& JsonLine::String(std::string_view name, std::u16string_view value) {
    return Literal(name, JsonString(value));
}

JsonLine& JsonLine::Null(std::string_view name) { return Literal(name, "null"); }

JsonLine& JsonLine::Literal(std::string_view name, std::string_view value) {
    Name(name);
    fields_ += value;
    return *this;
}

JsonLine& JsonLine::Object(std::string_view name, const JsonLine& value) {
    // Copies the object's text as it stands now; fields added to value later do not appear here.
    return Literal(name, value.Text());
}

JsonLine& JsonLine::Array(std::string_view name, const std::vector<std::string>& items) {
    std::string array = "[";
    for (const std::string& item : items) {
        // A size above 1 means an item already follows the bracket. An empty list gives "[]".
        if (array.size() > 1)
            array += ", ";
        array += item;
    }
    return Literal(name, array + "]");
}

JsonLine& JsonLine::Strings(std::string_view name, const std::vector<std::string>& texts) {
    std::vector<std::string> items;
    for (const std::string& text : texts)
        items.push_back(JsonString(BytesToUtf16(text)));
    return Array(name, items);
}

}  // namespace rvo::operations
