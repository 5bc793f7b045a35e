// Functions that Python calls the vectorcall way (METH_FASTCALL |
// METH_KEYWORDS): the arguments arrive as an array, with no argument tuple
// or keyword dict made, no overload resolution and no conversion layer, so
// a call holds the GIL for as little as it can. For the functions that
// threads call by the thousand; pybind11 binds the rest.
#pragma once

#include <pybind11/pybind11.h>

#include <cstddef>
#include <exception>
#include <initializer_list>
#include <new>

namespace rvo::python {

// A function's parameters by name: the first `positional` may also be given
// by position, the rest by keyword only; the first `required` must be given.
struct Parameters {
    const char* function;
    std::initializer_list<const char*> names;
    std::size_t positional;
    std::size_t required;
};

// values[i] is the argument given for parameters.names[i] (borrowed), or
// nullptr. A call that does not fit raises TypeError, in the interpreter's
// words.
void ParseArguments(const Parameters& parameters, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* keywordNames, PyObject** values);

// body()'s result, or nullptr with the Python error its exception stands for.
template <typename Body>
PyObject* Guarded(Body body) noexcept {
    try {
        return body();
    } catch (pybind11::error_already_set& error) {
        error.restore();
    } catch (const pybind11::builtin_exception& error) {
        error.set_error();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& error) {
        PyErr_SetString(PyExc_RuntimeError, error.what());
    }
    return nullptr;
}

// A METH_FASTCALL | METH_KEYWORDS function as a PyMethodDef takes it.
template <typename Function>
PyCFunction AsMethod(Function function) {
    // The interpreter calls such a function through PyCFunction's type and
    // its flags; the cast through void (*)() says so.
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

}  // namespace rvo::python
