// The module's functions and types by topic, each file adding its own to the
// module when it is imported (Module.cpp calls them in turn).
#pragma once

#include <pybind11/pybind11.h>

namespace rvo::python {

void InitImageInfo(pybind11::module_& module);  // ImageInfo
void InitImages(pybind11::module_& module);     // inspect, decode, decode_file, crc16
void InitPacking(pybind11::module_& module);    // unpack, repack, pack
void InitHex(pybind11::module_& module);        // HexResult, hex_to_bin
void InitTool(pybind11::module_& module);       // _run_tool, for python -m fwunpack

}  // namespace rvo::python
