// What the module's functions take: buffers read in place, paths in the
// library's UTF-16, and the bytes objects they hand back.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <span>
#include <string>

namespace rvo::python {

// The bytes of any contiguous buffer-protocol object, held (and the object
// kept from resizing) while this lives. No copy is made. A bytes object is
// read as it stands: it cannot change, and the caller's reference keeps it
// alive through the call, so it needs no view (nor the two reference count
// changes on an object that other threads may be reading too).
class InputBytes {
public:
    explicit InputBytes(pybind11::handle object);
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
    pybind11::object original;  // for error messages: what the caller gave
    std::u16string units;
};

Path ToPath(pybind11::handle object);

// OSError (ENAMETOOLONG) for a path longer than the library's files take.
void CheckPathFits(const Path& path);

// "NAME: REASON" with the name as str, whatever it holds.
pybind11::str NamedMessage(const Path& path, const std::string& reason);

pybind11::bytes BytesOf(std::span<const uint8_t> bytes);

// A bytes object of length bytes to be filled in place before anyone sees it.
pybind11::bytes NewBytes(std::size_t length);
uint8_t* BytesData(pybind11::bytes& bytes);

}  // namespace rvo::python
