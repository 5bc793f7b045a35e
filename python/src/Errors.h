// The module's exceptions: one table from what went wrong to the Python
// exception that says so, and the one place that raises them.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>

namespace rvo::python {

// What went wrong, as the caller is told it.
enum class Failure {
    kNotAnImage,   // data or a file whose length lies outside the format
    kEncode,       // a payload or manifest that has no packed form
    kConversion,   // the HEX to BIN converter refused its source
    kBadArgument,  // an argument of the right type with a value out of range
};

// What an exception carries beside its message: the file it concerns (as
// the caller named it) and the converter's result code.
struct FailureDetails {
    FailureDetails() = default;
    FailureDetails(pybind11::handle file, std::optional<int32_t> code = std::nullopt)
        : filename(file), result(code) {}

    pybind11::handle filename;
    std::optional<int32_t> result;
};

// Adds Error, NotAnImageError, EncodeError and ConversionError to module.
void InitErrors(pybind11::module_& module);

[[noreturn]] void Raise(Failure kind, pybind11::handle message, const FailureDetails& details = {});
[[noreturn]] void Raise(Failure kind, const std::string& message, const FailureDetails& details = {});

// OSError(code, message, filename): Python picks the subclass for the errno
// (FileNotFoundError, PermissionError, ...).
[[noreturn]] void RaiseOsError(int code, const std::string& message, const FailureDetails& details);

}  // namespace rvo::python
