// _run_tool(): the fwunpack tool inside the interpreter, for python -m fwunpack.
#include <pybind11/stl.h>

#include <string>
#include <vector>

#include "operations/TextConversion.h"
#include "python/src/Bindings.h"
#include "python/src/ReleasedGil.h"
#include "tools/fwunpack/Program.h"

namespace py = pybind11;

namespace rvo::python {
namespace {

// fwunpack's command line (the arguments after the program name, as bytes
// the way the system gave them) run as the tool's main() runs it: the same
// argument decoding, the same output and the same exit status.
int RunTool(const std::vector<std::string>& arguments) {
    std::vector<std::u16string> args;
    for (const std::string& argument : arguments)
        args.push_back(operations::BytesToUtf16(argument));
    const ReleasedGil released;
    return fwunpack::RunProgram(args);
}

}  // namespace

void InitTool(py::module_& module) {
    module.def("_run_tool", &RunTool, py::arg("arguments"),
               "Runs fwunpack with the given arguments (bytes, as the system gave them) and\n"
               "returns its exit status. Once per process, as the tool runs.");
}

}  // namespace rvo::python
