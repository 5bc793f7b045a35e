/*
 * Turns the raw arguments of a call into C++ values, and raises the Python exception itself when
 * one does not fit, so callers go on with valid values. An absent argument is a null pointer: the
 * flag and integer converters handle it, while the buffer, path and mapping converters need one
 * that was given. Buffers are lent and not copied, so a span from InputBytes is good only while
 * that object lives. Errors leave as C++ exceptions, and the code here calls the interpreter
 * throughout, so the GIL must be held.
 */
#include "python/src/Inputs.h"

#include <cerrno>
#include <cstring>

#include "operations/FileReading.h"
#include "packer/BinFilePacker.h"
#include "python/src/Errors.h"

namespace py = pybind11;

namespace rvo::python {

// The argument must have been given, since the message reads the type of its value.
void RaiseArgumentType(const Argument& argument, const char* expected) {
    PyErr_Format(PyExc_TypeError, "%s() argument '%s' must be %s, not '%.200s'", argument.function,
                 argument.name, expected, Py_TYPE(argument.value)->tp_name);
    throw py::error_already_set();
}

InputBytes::InputBytes(const Argument& argument) {
    PyObject* object = argument.value;
    // Exact bytes only: a subclass may supply a buffer of its own, so it takes the buffer protocol
    // below.
    if (PyBytes_CheckExact(object)) {
        bytes_ = {reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(object)),
                  static_cast<std::size_t>(PyBytes_GET_SIZE(object))};
        return;
    }
    if (!PyObject_CheckBuffer(object))
        RaiseArgumentType(argument, "a bytes-like object");
    // A buffer that is not contiguous raises BufferError here, in its own words.
    if (PyObject_GetBuffer(object, &view_, PyBUF_SIMPLE) != 0)
        throw py::error_already_set();
    // Set only once the view is really held, so the destructor does not release one that was never
    // taken, as in the bytes case above.
    viewHeld_ = true;
    bytes_ = {static_cast<const uint8_t*>(view_.buf), static_cast<std::size_t>(view_.len)};
}

InputBytes::~InputBytes() {
    if (viewHeld_)
        PyBuffer_Release(&view_);
}

std::span<const uint8_t> PackedImage(const InputBytes& data) {
    const std::span<const uint8_t> image = data.Bytes();
    // The upper bound is tested at full width before the cast to 32 bits. Without it, a buffer of
    // 2^32 + 1024 bytes would wrap to 1024 and pass as an image.
    if (image.size() > trailer::kMaxTotalLength ||
        !IsPackedImageLength(static_cast<uint32_t>(image.size())))
        Raise(FailureKind::kNotAnImage, operations::NotAnImageReason(image.size()));
    return image;
}

py::str NamedMessage(const Path& path, const std::string& reason) {
    // os.fsdecode returns str unchanged and decodes bytes, so the message reads the same for both.
    const py::object name = py::module_::import("os").attr("fsdecode")(path.original);
    return py::str("{}: {}").format(name, reason);
}

Path ToPath(const Argument& argument) {
    PyObject* fspath = PyOS_FSPath(argument.value);
    if (fspath == nullptr) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError))
            throw py::error_already_set();  // __fspath__ itself failed
        // The interpreter's TypeError is dropped for one that names the function and the argument.
        PyErr_Clear();
        RaiseArgumentType(argument, "str, bytes or os.PathLike");
    }
    Path path;
    path.original = py::reinterpret_steal<py::object>(fspath);
    py::object text = path.original;
    if (PyBytes_Check(text.ptr()))
        text = py::module_::import("os").attr("fsdecode")(text);
    // The explicit little-endian codec writes no byte order mark, which would otherwise become the
    // path's first unit. surrogatepass lets lone surrogates through, which the strict handler
    // refuses.
    py::object encoded = py::reinterpret_steal<py::object>(
        PyUnicode_AsEncodedString(text.ptr(), "utf-16-le", "surrogatepass"));
    if (!encoded)
        throw py::error_already_set();
    const std::string bytes = py::bytes(encoded);
    // Two bytes make one unit: a character beyond U+FFFF, such as U+1F600, encodes to 4 bytes and
    // so gives 2 units.
    path.units.resize(bytes.size() / 2);
    std::memcpy(path.units.data(), bytes.data(), path.units.size() * 2);
    // A null would end the name early for a system call that takes terminated strings, and so
    // reach another file.
    if (path.units.find(u'\0') != std::u16string::npos)
        throw py::value_error("embedded null character in path");
    return path;
}

void CheckPathFits(const Path& path) {
    // Counts units and not characters: 128 characters beyond U+FFFF are 256 units and are refused,
    // while exactly 255 units pass.
    if (path.units.size() > operations::kMaxLibraryPathUnits)
        RaiseOsError(ENAMETOOLONG, "path longer than 255 UTF-16 units", {path.original});
}

bool Flag(const Argument& argument, bool absent) {
    PyObject* value = argument.value;
    if (value == nullptr)
        return absent;
    if (value == Py_True || value == Py_False)
        return value == Py_True;
    const PyNumberMethods* number = Py_TYPE(value)->tp_as_number;
    // None has to be named here because its type does have nb_bool and would otherwise count as
    // false. str has number methods but no nb_bool, and so fails the last test.
    if (value == Py_None || number == nullptr || number->nb_bool == nullptr)
        RaiseArgumentType(argument, "bool");
    const int truth = number->nb_bool(value);
    if (truth < 0)
        throw py::error_already_set();
    return truth != 0;
}

std::optional<int64_t> OptionalInteger(const Argument& argument) {
    if (!argument.Given() || argument.value == Py_None)
        return std::nullopt;
    // float has no __index__, so 1.0 is refused and not cut to an integer.
    if (!PyIndex_Check(argument.value))
        RaiseArgumentType(argument, "int or None");
    const py::object number = py::reinterpret_steal<py::object>(PyNumber_Index(argument.value));
    if (!number)
        throw py::error_already_set();
    int overflow = 0;
    // The overflow flag is needed because the value returned on overflow is -1, which is also a
    // valid integer.
    const long long value = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    // number is an int, so only its size can fail the conversion.
    if (overflow != 0)
        Raise(FailureKind::kRequest, py::str("{} {} is out of range").format(argument.name, number));
    return value;
}

int64_t Integer(const Argument& argument, int64_t absent) {
    // None is refused before OptionalInteger sees it, which would take it as absent. An empty
    // result below therefore means only that the argument was not given.
    if (argument.Given() && (argument.value == Py_None || !PyIndex_Check(argument.value)))
        RaiseArgumentType(argument, "int");
    return OptionalInteger(argument).value_or(absent);
}

bool IsMapping(py::handle object) {
    // Kept for the process's life, as the interpreter keeps the class.
    static PyObject* const mapping =
        py::object(py::module_::import("collections.abc").attr("Mapping")).release().ptr();
    // The check goes through the abstract class, so it also accepts types registered as mappings,
    // and it can run Python code that fails.
    const int is = PyObject_IsInstance(object.ptr(), mapping);
    if (is < 0)
        throw py::error_already_set();
    return is != 0;
}

py::handle MappingArgument(const Argument& argument) {
    if (!IsMapping(argument.value))
        RaiseArgumentType(argument, "a mapping");
    return argument.value;
}

py::bytes BytesOf(std::span<const uint8_t> bytes) {
    return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

py::bytes NewBytes(std::size_t length) {
    // A null source leaves the contents uninitialised, so the caller has to fill or cut off every
    // byte before handing the object out.
    PyObject* bytes = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(length));
    if (bytes == nullptr)
        throw py::error_already_set();
    return py::reinterpret_steal<py::bytes>(bytes);
}

uint8_t* BytesData(py::bytes& bytes) { return reinterpret_cast<uint8_t*>(PyBytes_AS_STRING(bytes.ptr())); }

}  // namespace rvo::python
