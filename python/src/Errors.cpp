/*
 * Makes Python exceptions out of failures and throws them as error_already_set, with the
 * interpreter's error indicator set. InitErrors has to run first, on import, because it fills
 * baseError and madeTypes, which TypeFor and BasesFor read later. Every raising path builds an
 * instance and ends in RaiseInstance, which attaches the file name and result code. System
 * failures take the way through RaiseOsError, so that the errno can choose the class. All of it
 * handles Python objects, so the caller must hold the GIL.
 */
#include "python/src/Errors.h"

#include <cerrno>

namespace py = pybind11;

namespace rvo::python {
namespace {

// A row has either a builtin or a name and doc, not both; InitErrors makes a type for each row
// with a name.
struct ErrorType {
    FailureKind kind;
    const char* name;  // nullptr: a built-in exception
    PyObject* builtin;
    const char* doc;
};

// The table: every failure kind and the exception it raises. The module's
// own types are made once, on import, and kept for the process's life, as
// the interpreter keeps every extension module's types.
const ErrorType kErrorTypes[] = {
    {FailureKind::kSystem, nullptr, PyExc_OSError, nullptr},
    {FailureKind::kNotAnImage, "NotAnImageError", nullptr,
     "The data is not a packed image: its length lies outside 1024 to 66,559 bytes."},
    {FailureKind::kEncode, "EncodeError", nullptr,
     "A payload or manifest has no packed form: a byte no table entry encodes, or a manifest "
     "that does not fit."},
    {FailureKind::kConversion, "ConversionError", nullptr,
     "The HEX to BIN conversion refused its source; the converter's result code is in .result."},
    {FailureKind::kRequest, nullptr, PyExc_ValueError, nullptr},
};

PyObject* baseError = nullptr;
// Runs parallel to kErrorTypes: entry i belongs to row i, and stays null where the row has a
// built-in exception.
PyObject* madeTypes[std::size(kErrorTypes)] = {};

PyObject* TypeFor(FailureKind kind) {
    for (std::size_t i = 0; i < std::size(kErrorTypes); ++i)
        if (kErrorTypes[i].kind == kind)
            return kErrorTypes[i].builtin != nullptr ? kErrorTypes[i].builtin : madeTypes[i];
    // Reached only by a kind that has no row in the table.
    return PyExc_RuntimeError;
}

PyObject* NewErrorType(py::module_& module, const char* name, const char* doc, py::handle bases) {
    const std::string qualified = std::string("fwunpack.") + name;
    PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, bases.ptr(), nullptr);
    if (type == nullptr)
        throw py::error_already_set();
    // The module takes a reference of its own, so the one returned stays with the static pointer
    // that receives it.
    module.add_object(name, py::handle(type));
    return type;
}

// Images and manifests that are wrong are wrong values too; a refused
// conversion is about a file, not a value.
py::object BasesFor(FailureKind kind) {
    if (kind == FailureKind::kConversion)
        return py::reinterpret_borrow<py::object>(baseError);
    // With ValueError as second base, an "except ValueError" catches these errors as well.
    return py::make_tuple(py::handle(baseError), py::handle(PyExc_ValueError));
}

[[noreturn]] void RaiseInstance(py::object error, const FailureDetails& details) {
    // Without a file the attribute is not touched, and the module's own types then show the None
    // that InitErrors put on Error.
    if (details.filename)
        error.attr("filename") = details.filename;
    if (details.result)
        error.attr("result") = py::int_(*details.result);
    // The type is read from the instance, not from the table, because calling OSError may have
    // returned a subclass such as FileNotFoundError.
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

}  // namespace

void InitErrors(py::module_& module) {
    baseError = NewErrorType(module, "Error",
                             "Base of the errors that fwunpack raises about images, manifests and "
                             "conversions.",
                             py::handle(PyExc_Exception));
    // Set on every error that concerns a file, as OSError has it.
    py::handle(baseError).attr("filename") = py::none();
    // Error has to exist before this loop, since BasesFor puts it among the bases of each type
    // made here.
    for (std::size_t i = 0; i < std::size(kErrorTypes); ++i)
        if (kErrorTypes[i].name != nullptr)
            madeTypes[i] = NewErrorType(module, kErrorTypes[i].name, kErrorTypes[i].doc,
                                        BasesFor(kErrorTypes[i].kind));
}

void Raise(FailureKind kind, py::handle message, const FailureDetails& details) {
    py::object error = py::reinterpret_borrow<py::object>(TypeFor(kind))(message);
    RaiseInstance(std::move(error), details);
}

void Raise(FailureKind kind, const std::string& message, const FailureDetails& details) {
    Raise(kind, py::str(message), details);
}

void Raise(const operations::Failure& failure, const FailureDetails& details) {
    if (failure.kind == FailureKind::kSystem)
        RaiseOsError(failure.systemError != 0 ? static_cast<int>(failure.systemError) : EIO, failure.words,
                     details);
    Raise(failure.kind, failure.words, details);
}

void RaiseOsError(int code, const std::string& message, const FailureDetails& details) {
    const py::handle filename = details.filename ? details.filename : py::none();
    // The three arguments let OSError pick its subclass and set errno, strerror and filename
    // itself; None there means no file. The call fails if, for one, message is not valid UTF-8.
    py::object error = py::reinterpret_steal<py::object>(
        PyObject_CallFunction(TypeFor(FailureKind::kSystem), "isO", code, message.c_str(), filename.ptr()));
    if (!error)
        throw py::error_already_set();
    // The constructor has already stored the file name, so only the result code is passed on.
    RaiseInstance(std::move(error), {{}, details.result});
}

}  // namespace rvo::python
