#include "python/src/Inputs.h"

#include <cerrno>
#include <cstring>

#include "operations/FileReading.h"
#include "packer/BinFilePacker.h"
#include "python/src/Errors.h"

namespace py = pybind11;

namespace rvo::python {

InputBytes::InputBytes(py::handle object) {
    if (PyBytes_CheckExact(object.ptr())) {
        bytes_ = {reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(object.ptr())),
                  static_cast<std::size_t>(PyBytes_GET_SIZE(object.ptr()))};
        return;
    }
    if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_SIMPLE) != 0)
        throw py::error_already_set();
    viewHeld_ = true;
    bytes_ = {static_cast<const uint8_t*>(view_.buf), static_cast<std::size_t>(view_.len)};
}

InputBytes::~InputBytes() {
    if (viewHeld_)
        PyBuffer_Release(&view_);
}

std::span<const uint8_t> PackedImage(const InputBytes& data) {
    const std::span<const uint8_t> image = data.Bytes();
    if (image.size() > trailer::kMaxTotalLength ||
        !IsPackedImageLength(static_cast<uint32_t>(image.size())))
        Raise(Failure::kNotAnImage, operations::NotAnImageReason(image.size()));
    return image;
}

py::str NamedMessage(const Path& path, const std::string& reason) {
    const py::object name = py::module_::import("os").attr("fsdecode")(path.original);
    return py::str("{}: {}").format(name, reason);
}

Path ToPath(py::handle object) {
    const py::object os = py::module_::import("os");
    Path path;
    path.original = os.attr("fspath")(object);
    py::object text = path.original;
    if (PyBytes_Check(text.ptr()))
        text = os.attr("fsdecode")(text);
    py::object encoded = py::reinterpret_steal<py::object>(
        PyUnicode_AsEncodedString(text.ptr(), "utf-16-le", "surrogatepass"));
    if (!encoded)
        throw py::error_already_set();
    const std::string bytes = py::bytes(encoded);
    path.units.resize(bytes.size() / 2);
    std::memcpy(path.units.data(), bytes.data(), path.units.size() * 2);
    if (path.units.find(u'\0') != std::u16string::npos)
        throw py::value_error("embedded null character in path");
    return path;
}

void CheckPathFits(const Path& path) {
    if (path.units.size() > operations::kMaxLibraryPathUnits)
        RaiseOsError(ENAMETOOLONG, "path longer than 255 UTF-16 units", {path.original});
}

py::bytes BytesOf(std::span<const uint8_t> bytes) {
    return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

py::bytes NewBytes(std::size_t length) {
    PyObject* bytes = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(length));
    if (bytes == nullptr)
        throw py::error_already_set();
    return py::reinterpret_steal<py::bytes>(bytes);
}

uint8_t* BytesData(py::bytes& bytes) { return reinterpret_cast<uint8_t*>(PyBytes_AS_STRING(bytes.ptr())); }

}  // namespace rvo::python
