#include "operations/JsonLine.h"

namespace rvo::operations {

void JsonLine::Name(std::string_view name) {
    if (!fields_.empty())
        fields_ += ", ";
    // Field names are the tool's own identifiers: nothing to escape.
    fields_ += '"';
    fields_ += name;
    fields_ += "\": ";
}

JsonLine& JsonLine::Number(std::string_view name, int64_t value) {
    Name(name);
    fields_ += std::to_string(value);
    return *this;
}

JsonLine& JsonLine::Bool(std::string_view name, bool value) {
    Name(name);
    fields_ += value ? "true" : "false";
    return *this;
}

JsonLine& JsonLine::Literal(std::string_view name, std::string_view value) {
    Name(name);
    fields_ += value;
    return *this;
}

}  // namespace rvo::operations
