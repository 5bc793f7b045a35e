// fwunpack._core: the library's decode, inspection, encoder, CRC-16 and HEX
// to BIN conversion for Python, on the same C++ code that the fwunpack tool
// runs, manifest and option rules included. Each topic's file adds its own
// functions and types; inputs are taken through the buffer protocol without
// a copy, and the GIL is released while the library works (ReleasedGil).
#include <pybind11/pybind11.h>

#include "interface/RvoVersion.h"
#include "python/src/Bindings.h"
#include "python/src/Errors.h"

PYBIND11_MODULE(_core, module) {
    using namespace rvo::python;
    module.doc() = "The library's own decode, inspection, encoder, CRC-16 and HEX to BIN conversion.";
    module.attr("__version__") = RVO_VERSION_STRING;
    InitErrors(module);
    InitImageInfo(module);
    InitImages(module);
    InitPacking(module);
    InitHex(module);
    InitTool(module);
}
