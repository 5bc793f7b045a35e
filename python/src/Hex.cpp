// HexResult and hex_to_bin(): the shared HEX conversion, its console text
// printed to sys.stdout.
#include <pybind11/stl.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>

#include "image/HexBinFile.h"
#include "operations/HexConversion.h"
#include "operations/TextConversion.h"
#include "python/src/Bindings.h"
#include "python/src/Errors.h"
#include "python/src/Inputs.h"
#include "python/src/ReleasedGil.h"

namespace py = pybind11;

namespace rvo::python {
namespace {

struct HexResult {
    int32_t result = 0;
    int32_t crc = 0;
    uint32_t extendedAddress = 0;
};

// The request's parts under the names of hex_to_bin's arguments.
constexpr operations::HexRequestNames kNames{"source", "output", "tail", "image_size", "file_type 6", "image_size"};

// What the converter printed, to sys.stdout (which may be anything).
void WriteToStdout(std::u16string_view text) {
    if (text.empty())
        return;
    py::object out = py::module_::import("sys").attr("stdout");
    if (out.is_none())
        return;
    // A file name's undecodable bytes come back as those bytes.
    const std::string bytes = operations::ToUtf8(text);
    py::object decoded = py::reinterpret_steal<py::object>(
        PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "surrogateescape"));
    if (!decoded)
        throw py::error_already_set();
    out.attr("write")(decoded);
}

// The exception for a failed conversion; once the converter ran it carries
// its result code as .result.
[[noreturn]] void RaiseHexFailure(const operations::HexOutcome& outcome, const Path& source,
                                  const std::optional<Path>& output) {
    const operations::Failure& failure = outcome.failure;
    const Path& file = output && failure.file == output->units ? *output : source;
    const std::optional<int32_t> result = outcome.ran ? std::optional<int32_t>(outcome.result) : std::nullopt;
    switch (failure.kind) {
    case operations::FailureKind::kRequest:
        // The output that is the source: named by its argument.
        Raise(Failure::kBadArgument, "output " + failure.words);
    case operations::FailureKind::kConversion:
        Raise(Failure::kConversion, NamedMessage(file, failure.words), {{}, result});
    default: {
        // An OSError needs an errno even where the system gave none.
        const int fallback = outcome.result == kHexSourceNotOpened ? ENOENT : EIO;
        const int code = failure.systemError != 0 ? static_cast<int>(failure.systemError) : fallback;
        RaiseOsError(code, failure.words, {file.original, result});
    }
    }
}

HexResult HexToBin(py::handle sourceObject, py::handle outputObject, int32_t fileType,
                   py::handle tailObject, std::optional<long> imageSize, bool probe) {
    const Path source = ToPath(sourceObject);
    std::optional<Path> output;
    if (!outputObject.is_none())
        output = ToPath(outputObject);
    const InputBytes tailInput(tailObject);
    operations::HexRequest request;
    request.source = source.units;
    if (output)
        request.output = output->units;
    request.fileType = fileType;
    request.tail.assign(tailInput.Bytes().begin(), tailInput.Bytes().end());
    request.imageSize = imageSize;
    request.probe = probe;
    request.force = true;  // the output is replaced, as the file decode replaces its own
    if (const operations::Failure failure = operations::CheckHexRequest(request, kNames))
        Raise(Failure::kBadArgument, failure.words);

    operations::HexOutcome outcome;
    {
        const ReleasedGil released;
        outcome = operations::ConvertHex(request, kNames);
    }
    WriteToStdout(outcome.consoleText);
    if (outcome.failure)
        RaiseHexFailure(outcome, source, output);
    return {outcome.result, outcome.crc, outcome.extendedAddress};
}

}  // namespace

void InitHex(py::module_& module) {
    py::class_<HexResult>(module, "HexResult", "What the HEX to BIN conversion handed back.")
        .def_readonly("result", &HexResult::result, "The converter's result code (0: done).")
        .def_readonly("crc", &HexResult::crc, "The CRC-16 it recorded.")
        .def_readonly("extended_address", &HexResult::extendedAddress,
                      "The extended linear address the source set.")
        .def("__repr__", [](const HexResult& r) {
            return "HexResult(result=" + std::to_string(r.result) + ", crc=" + std::to_string(r.crc) +
                   ", extended_address=" + std::to_string(r.extendedAddress) + ")";
        })
        .def("__eq__", [](const HexResult& a, py::object b) -> py::object {
            if (!py::isinstance<HexResult>(b))
                return py::reinterpret_borrow<py::object>(Py_NotImplemented);
            const HexResult& other = b.cast<const HexResult&>();
            return py::bool_(a.result == other.result && a.crc == other.crc &&
                             a.extendedAddress == other.extendedAddress);
        })
        .def("__hash__", [](const HexResult& r) {
            return py::hash(py::make_tuple(r.result, r.crc, r.extendedAddress));
        });
    module.def("hex_to_bin", &HexToBin, py::arg("source"), py::arg("output") = py::none(), py::kw_only(),
               py::arg("file_type") = 0, py::arg("tail") = py::bytes(), py::arg("image_size") = py::none(),
               py::arg("probe") = false,
               "hex_to_bin(source, output=None, *, file_type=0, tail=b'', image_size=None, probe=False)\n"
               "    -> HexResult\n\n"
               "Converts the Intel HEX file source to the BIN file output, or reads the BIN file\n"
               "source, as file_type selects (the types of the tool's hex2bin command). The\n"
               "converter's messages go to sys.stdout. The output is written to a new file beside\n"
               "it that then takes its place in one step, so a failure leaves what stood there.\n"
               "A source that cannot be opened or an output that cannot be written raise\n"
               "OSError, a refused source ConversionError; once the converter ran, each carries\n"
               "its result code as .result.");
}

}  // namespace rvo::python
