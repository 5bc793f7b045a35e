// What went wrong in an operation, as every front end reports it: the kind
// of failure, the system's error code where the system refused something,
// the file it concerns and the words for it. Operations return these; the
// tool prints them and the Python module raises them.
#pragma once

#include <cstdint>
#include <string>

namespace rvo::operations {

enum class FailureKind : uint8_t {
    kNone,
    kSystem,      // the system refused to open, read or write a file: systemError says why
    kNotAnImage,  // data whose length lies outside the format
    kEncode,      // a payload or manifest without a packed form
    kConversion,  // the HEX to BIN converter refused its source
    kRequest,     // options that conflict or lie out of range
};

struct Failure {
    FailureKind kind = FailureKind::kNone;
    uint32_t systemError = 0;  // errno or GetLastError; 0 when the system gave none
    std::u16string file;       // empty: no file in particular
    std::string words;         // without the file's name

    explicit operator bool() const { return kind != FailureKind::kNone; }
};

}  // namespace rvo::operations
