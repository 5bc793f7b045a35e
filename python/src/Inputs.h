// What the module's functions take, converted from the interpreter's
// objects with CPython's own words for a wrong one: buffers read in place,
// paths in the library's UTF-16, flags, numbers and mappings; and the bytes
// objects they hand back.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "python/src/FastCall.h"

namespace rvo::python {

// One argument of a call, named for the errors about it.
struct Argument {
    const char* function;
    const char* name;
    PyObject* value;  // borrowed; nullptr when the call did not give it

    bool Given() const { return value != nullptr; }
};

// The arguments of a call parsed as parameters say (ParseArguments), one
// place for each parameter that the list names.
template <const Parameters& parameters>
class Arguments {
public:
    Arguments(PyObject* const* args, Py_ssize_t nargs, PyObject* keywordNames) {
        ParseArguments(parameters, args, nargs, keywordNames, values_);
    }

    Argument operator[](std::size_t index) const {
        return {parameters.function, parameters.names.begin()[index], values_[index]};
    }

private:
    PyObject* values_[parameters.names.size()];
};

// TypeError: "decode() argument 'data' must be a bytes-like object, not 'str'".
[[noreturn]] void RaiseArgumentType(const Argument& argument, const char* expected);

// The bytes of any contiguous buffer-protocol object, held (and the object
// kept from resizing) while this lives. No copy is made. A bytes object is
// read as it stands: it cannot change, and the caller's reference keeps it
// alive through the call, so it needs no view (nor the two reference count
// changes on an object that other threads may be reading too).
class InputBytes {
public:
    explicit InputBytes(const Argument& argument);
    ~InputBytes();
    InputBytes(const InputBytes&) = delete;
    InputBytes& operator=(const InputBytes&) = delete;

    std::span<const uint8_t> Bytes() const { return bytes_; }

private:
    Py_buffer view_{};
    bool viewHeld_ = false;
    std::span<const uint8_t> bytes_;
};

// The packed image in data; NotAnImageError for a length outside the format.
std::span<const uint8_t> PackedImage(const InputBytes& data);

// A path as the library takes it: str, bytes or os.PathLike, in UTF-16. On
// Linux, bytes that are not UTF-8 arrive (through os.fsdecode) as the lone
// surrogates U+DC80..U+DCFF and are kept as such.
struct Path {
    pybind11::object original;  // what the caller gave, for .filename
    std::u16string units;
};

Path ToPath(const Argument& argument);

// OSError (ENAMETOOLONG) for a path longer than the library's files take.
void CheckPathFits(const Path& path);

// "NAME: REASON" with the name as str, whatever it holds.
pybind11::str NamedMessage(const Path& path, const std::string& reason);

// A flag as CPython's bool parameters take one: the truth of a number
// (True, False, 0, 1, a NumPy bool, anything with __bool__ of the number
// protocol); absent when not given. None, str, bytes and containers are a
// TypeError, so that restore_patch=None or "no" is not read as a choice.
bool Flag(const Argument& argument, bool absent);

// An integer (anything with __index__); absent when not given or None.
// ValueError when it does not fit in 64 bits.
std::optional<int64_t> OptionalInteger(const Argument& argument);
int64_t Integer(const Argument& argument, int64_t absent);

// Whether object is a collections.abc.Mapping; the argument if it is one.
bool IsMapping(pybind11::handle object);
pybind11::handle MappingArgument(const Argument& argument);

pybind11::bytes BytesOf(std::span<const uint8_t> bytes);

// A bytes object of length bytes to be filled in place before anyone sees it.
pybind11::bytes NewBytes(std::size_t length);
uint8_t* BytesData(pybind11::bytes& bytes);

}  // namespace rvo::python
