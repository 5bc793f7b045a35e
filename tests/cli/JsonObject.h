// Reads back the flat JSON objects the tool prints, strictly enough to tell
// that standard output holds valid JSON and nothing else.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace rvo::test {

// The members of the single JSON object that text holds, followed by one
// line end; nothing when text is anything else. String values are decoded to
// UTF-8 (a lone \udc80..\udcff escape as the byte it carries, as Python's
// surrogateescape does), other values are kept as written. Values may be
// strings, numbers, true, false and null.
std::optional<std::map<std::string, std::string>> ParseJsonObject(std::string_view text);

}  // namespace rvo::test
