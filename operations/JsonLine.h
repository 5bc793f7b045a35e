// One JSON object on one line, fields in the order they are added.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace rvo::operations {

class JsonLine {
public:
    JsonLine& Number(std::string_view name, int64_t value);
    JsonLine& Bool(std::string_view name, bool value);
    // value must already be a JSON literal (see JsonString).
    JsonLine& Literal(std::string_view name, std::string_view value);
    // "{...}" and a line end.
    std::string Finish() const { return "{" + fields_ + "}\n"; }

private:
    void Name(std::string_view name);
    std::string fields_;
};

}  // namespace rvo::operations
