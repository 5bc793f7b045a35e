/*
 * Sorts the arguments of a vectorcall into one slot per parameter. ParseArguments empties the
 * slots, copies the positional arguments, places each keyword's value through ParameterNamed and
 * last looks for required ones still empty. A call that does not fit leaves a TypeError set and
 * throws, so it has to run where that exception is caught, as in Guarded.
 */
#include "python/src/FastCall.h"

#include <algorithm>

namespace rvo::python {
namespace {

// TypeError about the keyword argument keyword (a str) of function.
[[noreturn]] void RaiseKeywordError(const char* format, const char* function, PyObject* keyword) {
    PyErr_Format(PyExc_TypeError, format, function, keyword);
    throw pybind11::error_already_set();
}

// The parameter that keyword names, or names.size() for none.
std::size_t ParameterNamed(const Parameters& parameters, PyObject* keyword) {
    std::size_t index = 0;
    for (const char* name : parameters.names) {
        if (PyUnicode_CompareWithASCIIString(keyword, name) == 0)
            return index;
        ++index;
    }
    return index;
}

}  // namespace

void ParseArguments(const Parameters& parameters, PyObject* const* args, Py_ssize_t nargs,
                    PyObject* keywordNames, PyObject** values) {
    const std::size_t count = parameters.names.size();
    // Null marks a parameter as not given, and the checks for repeated and missing arguments below
    // both rely on it.
    std::fill(values, values + count, nullptr);
    // This must come before the copy, which would otherwise write past the slots when too many
    // arguments are given.
    if (static_cast<std::size_t>(nargs) > parameters.positional) {
        PyErr_Format(PyExc_TypeError, "%s() takes at most %zu positional argument%s (%zd given)",
                     parameters.function, parameters.positional,
                     parameters.positional == 1 ? "" : "s", nargs);
        throw pybind11::error_already_set();
    }
    std::copy(args, args + nargs, values);
    const Py_ssize_t keywords = keywordNames == nullptr ? 0 : PyTuple_GET_SIZE(keywordNames);
    for (Py_ssize_t k = 0; k < keywords; ++k) {
        PyObject* keyword = PyTuple_GET_ITEM(keywordNames, k);
        const std::size_t index = ParameterNamed(parameters, keyword);
        if (index == count)
            RaiseKeywordError("%s() got an unexpected keyword argument '%U'", parameters.function, keyword);
        // Catches f(x, source=y) too, where the positional copy has already filled the slot.
        if (values[index] != nullptr)
            RaiseKeywordError("%s() got multiple values for argument '%U'", parameters.function, keyword);
        // Keyword values follow the positional ones in args, in the order of keywordNames: with
        // nargs 2, the first keyword's value is args[2].
        values[index] = args[nargs + k];
    }
    for (std::size_t i = 0; i < parameters.required; ++i) {
        if (values[i] == nullptr) {
            PyErr_Format(PyExc_TypeError, "%s() missing required argument '%s'", parameters.function,
                         parameters.names.begin()[i]);
            throw pybind11::error_already_set();
        }
    }
}

}  // namespace rvo::python
