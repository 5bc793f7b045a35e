// The C++ side of bench/python_bench.py: the work of fwunpack.inspect() and
// fwunpack.decode() done in a C++ loop in the same process, so that the
// Python calls are measured against it on the same image and machine.
#include <pybind11/pybind11.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>

#include "operations/ImageInfo.h"
#include "packer/BinFilePacker.h"

namespace py = pybind11;

namespace {

// Keeps a result alive: the compiler must assume the value is read.
void Keep(uint32_t value) { __asm__ volatile("" : : "r"(value) : "memory"); }

// Seconds for iterations rounds of what inspect() and decode() have the
// library do: the facts, then a patch-restoring decode into a fresh buffer.
double InspectAndDecode(py::bytes image, int iterations) {
    const std::string_view bytes = image;
    const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    py::gil_scoped_release release;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < iterations; ++i) {
        const rvo::operations::ImageInfo facts = rvo::operations::Inspect(data);
        const auto decoded = std::make_unique_for_overwrite<uint8_t[]>(data.size());
        rvo::BinFilePacker packer;
        packer.DecryptImage(data.data(), decoded.get(), static_cast<uint32_t>(data.size()));
        packer.RestorePatchRegion(decoded.get(), facts.payloadLength);
        Keep(facts.crcThroughBlock + decoded[facts.payloadLength / 2]);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds for iterations patch-restoring decodes into fresh buffers, the GIL
// released throughout: how threads scale on this machine without Python.
double Decode(py::bytes image, int iterations) {
    const std::string_view bytes = image;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto totalLength = static_cast<uint32_t>(bytes.size());
    py::gil_scoped_release release;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < iterations; ++i) {
        const auto decoded = std::make_unique_for_overwrite<uint8_t[]>(totalLength);
        rvo::BinFilePacker packer;
        packer.DecryptImage(data, decoded.get(), totalLength);
        packer.RestorePatchRegion(decoded.get(), totalLength - rvo::trailer::kSize);
        Keep(decoded[totalLength / 2]);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

PYBIND11_MODULE(_fwunpack_bench, module) {
    module.def("inspect_and_decode", &InspectAndDecode, py::arg("image"), py::arg("iterations"),
               "Seconds for iterations rounds of Inspect and a decode in C++.");
    module.def("decode", &Decode, py::arg("image"), py::arg("iterations"),
               "Seconds for iterations decodes in C++, without the GIL.");
}
