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

// A flag as pybind11 takes a bool: True, False, None (false) or an object
// with __bool__ from the number protocol; TypeError for anything else.
bool FlagArgument(const char* name, PyObject* value, bool absent);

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

}  // namespace rvo::python
