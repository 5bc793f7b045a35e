// The module's exceptions: one table from what went wrong to the Python
// exception that says so, and the one place that raises them.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <string>

#include "operations/Failure.h"

namespace rvo::python {

// What went wrong, in the kinds every front end shares: kRequest is an
// argument of the right type with a value out of range or in conflict.
using operations::FailureKind;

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

// The exception of kind's row in the table, with message.
[[noreturn]] void Raise(FailureKind kind, pybind11::handle message, const FailureDetails& details = {});
[[noreturn]] void Raise(FailureKind kind, const std::string& message, const FailureDetails& details = {});

// An operation's failure: an OSError with its system error (EIO where the
// system gave none) for kSystem, else its kind's exception, in its words.
[[noreturn]] void Raise(const operations::Failure& failure, const FailureDetails& details);

// OSError(code, message, filename): Python picks the subclass for the errno
// (FileNotFoundError, PermissionError, ...).
[[noreturn]] void RaiseOsError(int code, const std::string& message, const FailureDetails& details);

}  // namespace rvo::python
