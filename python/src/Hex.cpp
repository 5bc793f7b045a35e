// HexResult and hex_to_bin(): the shared HEX conversion, its console text
// printed to sys.stdout.
#include <pybind11/stl.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "image/HexBinFile.h"
#include "operations/HexConversion.h"
#include "operations/TextConversion.h"
#include "python/src/Bindings.h"
#include "python/src/Errors.h"
#include "python/src/FastCall.h"
#include "python/src/Inputs.h"
#include "python/src/ReleasedGil.h"

namespace py = pybind11;

namespace rvo::python {
namespace {

// The numbers of a finished conversion as Python sees them. The fields are bound read-only, so the
// hash made from them stays the same for the object's life.
struct HexResult {
    int32_t result = 0;
    int32_t crc = 0;
    uint32_t extendedAddress = 0;
};

// The keys match the constructor's argument names, so HexResult(**r._asdict()) gives an equal
// object.
py::dict HexDict(const HexResult& r) {
    py::dict d;
    d["result"] = r.result;
    d["crc"] = r.crc;
    d["extended_address"] = r.extendedAddress;
    return d;
}

// The request's parts under the names of hex_to_bin's arguments.
constexpr operations::HexRequestNames kNames{"source", "output", "tail", "image_size", "file_type 6", "image_size"};

// What the converter printed, to sys.stdout (which may be anything).
void WriteToStdout(std::u16string_view text) {
    if (text.empty())
        return;
    // Looked up at each call, so text goes to whatever sys.stdout is at that moment. It is None in
    // a Python process without a console, and the text is then dropped.
    py::object out = py::module_::import("sys").attr("stdout");
    if (out.is_none())
        return;
    // A file name's undecodable bytes come back as those bytes.
    const std::string bytes = operations::ToUtf8(text);
    // With this error handler a byte that is not valid UTF-8, such as 0xFF, becomes the lone
    // surrogate U+DCFF and does not raise.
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
    // The failure names its file by path units; when they are the output's, the exception carries
    // the output as the caller gave it, and in every other case the source.
    const Path& file = output && failure.file == output->units ? *output : source;
    // Left empty if the converter never ran, so that the exception gets no .result at all rather
    // than a meaningless 0.
    const std::optional<int32_t> result = outcome.ran ? std::optional<int32_t>(outcome.result) : std::nullopt;
    switch (failure.kind) {
    case operations::FailureKind::kRequest:
        // The output that is the source: named by its argument.
        Raise(FailureKind::kRequest, "output " + failure.words, {file.original});
    case operations::FailureKind::kConversion:
        Raise(FailureKind::kConversion, NamedMessage(file, failure.words), {file.original, result});
    default: {
        // An OSError needs an errno even where the system gave none.
        const int fallback = outcome.result == kHexSourceNotOpened ? ENOENT : EIO;
        const int code = failure.systemError != 0 ? static_cast<int>(failure.systemError) : fallback;
        RaiseOsError(code, failure.words, {file.original, result});
    }
    }
}

// These values index the parsed arguments, so their order must be that of the names in
// kHexParameters: kTail is 3, and so is the place of "tail".
enum HexArgument { kSource, kOutput, kFileType, kTail, kImageSize, kProbe };

// The 2 lets source and output be given by position, and the 1 makes source alone required; a
// third positional argument raises TypeError.
constexpr Parameters kHexParameters{
    "hex_to_bin", {"source", "output", "file_type", "tail", "image_size", "probe"}, 2, 1};

// The converter's file type: an int of 32 bits (what the record holds).
int32_t FileType(const Argument& argument) {
    // Read as 64 bits so that a value too large is seen before the cast: 2147483648 raises
    // ValueError and does not wrap to a negative type.
    const int64_t fileType = Integer(argument, 0);
    if (fileType < INT32_MIN || fileType > INT32_MAX)
        Raise(FailureKind::kRequest, "file_type " + std::to_string(fileType) + " is out of range");
    return static_cast<int32_t>(fileType);
}

// Works in three stages: it turns the Python arguments into a plain request, converts with the GIL
// released, then takes the GIL back to print, raise or return.
HexResult HexToBin(const Arguments<kHexParameters>& arguments) {
    const Path source = ToPath(arguments[kSource]);
    std::optional<Path> output;
    // An explicit None means the same as leaving output out.
    if (arguments[kOutput].Given() && arguments[kOutput].value != Py_None)
        output = ToPath(arguments[kOutput]);
    operations::HexRequest request;
    request.source = source.units;
    if (output)
        request.output = output->units;
    request.fileType = FileType(arguments[kFileType]);
    if (arguments[kTail].Given()) {
        // The bytes are copied into the request, so the conversion does not depend on the caller's
        // buffer, which another thread could change once the GIL is released.
        const InputBytes tail(arguments[kTail]);
        request.tail.assign(tail.Bytes().begin(), tail.Bytes().end());
    }
    request.imageSize = OptionalInteger(arguments[kImageSize]);
    request.probe = Flag(arguments[kProbe], false);
    request.force = true;  // the output is replaced, as the file decode replaces its own
    // Settled before the conversion starts, so a request refused here prints nothing and raises
    // ValueError.
    if (const operations::Failure failure = operations::CheckHexRequest(request, kNames))
        Raise(FailureKind::kRequest, failure.words);

    operations::HexOutcome outcome;
    {
        // No Python object may be touched while this lives. The block ends it before the next
        // step, which calls into Python again.
        const ReleasedGil released;
        outcome = operations::ConvertHex(request, kNames);
    }
    // Comes before the failure is raised, so the converter's messages are printed for a refused
    // source too.
    WriteToStdout(outcome.consoleText);
    if (outcome.failure)
        RaiseHexFailure(outcome, source, output);
    return {outcome.result, outcome.crc, outcome.extendedAddress};
}

// The interpreter calls this as a C function, which no C++ exception may leave; Guarded turns each
// one it catches into a Python error and a null result. release() hands the new reference to the
// caller.
PyObject* HexToBinCall(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* keywordNames) {
    return Guarded([&] {
        const Arguments<kHexParameters> arguments(args, nargs, keywordNames);
        return py::cast(HexToBin(arguments)).release().ptr();
    });
}

// Python's function objects keep pointing into this table, so it must last as long as they do;
// hence the static storage. The row of nulls ends it.
PyMethodDef functions[] = {
    {"hex_to_bin", AsMethod(HexToBinCall), METH_FASTCALL | METH_KEYWORDS,
     "hex_to_bin(source: str | bytes | os.PathLike, output: str | bytes | os.PathLike | None = None,\n"
     "           *, file_type: int = 0, tail: Buffer = b'', image_size: int | None = None,\n"
     "           probe: bool = False) -> HexResult\n\n"
     "Converts the Intel HEX file source to the BIN file output, or reads the BIN file\n"
     "source, as file_type selects (the types of the tool's hex2bin command); tail is\n"
     "any bytes-like object. The converter's messages go to sys.stdout. The output is\n"
     "written to a new file beside it that then takes its place in one step, so a\n"
     "failure leaves what stood there. A source that cannot be opened or an output\n"
     "that cannot be written raise OSError, a refused source ConversionError; each\n"
     "names its file as .filename and, once the converter ran, carries its result\n"
     "code as .result."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

void InitHex(py::module_& module) {
    // The class has to be registered before hex_to_bin is first called, because py::cast looks it
    // up to wrap the result.
    py::class_<HexResult>(module, "HexResult", "What the HEX to BIN conversion handed back.")
        .def_readonly("result", &HexResult::result, "The converter's result code (0: done).")
        .def_readonly("crc", &HexResult::crc, "The CRC-16 it recorded.")
        .def_readonly("extended_address", &HexResult::extendedAddress,
                      "The extended linear address the source set.")
        .def("_asdict", &HexDict, "The fields as a dict, as a named tuple gives them.")
        .def(py::init([](int32_t result, int32_t crc, uint32_t extendedAddress) {
                 return HexResult{result, crc, extendedAddress};
             }),
             py::arg("result"), py::arg("crc"), py::arg("extended_address"))
        .def("__reduce__", [](py::object self) {
            // Pickle calls the type with this tuple, so its order must be that of the
            // constructor's arguments. Taking the type from self keeps a subclass.
            const HexResult& r = self.cast<const HexResult&>();
            return py::make_tuple(self.get_type(), py::make_tuple(r.result, r.crc, r.extendedAddress));
        })
        .def("__repr__", [](const HexResult& r) {
            return "HexResult(result=" + std::to_string(r.result) + ", crc=" + std::to_string(r.crc) +
                   ", extended_address=" + std::to_string(r.extendedAddress) + ")";
        })
        .def("__eq__", [](const HexResult& a, py::object b) -> py::object {
            // NotImplemented lets the other operand have its say; if it has none, == gives False
            // and no TypeError.
            if (!py::isinstance<HexResult>(b))
                return py::reinterpret_borrow<py::object>(Py_NotImplemented);
            const HexResult& other = b.cast<const HexResult&>();
            return py::bool_(a.result == other.result && a.crc == other.crc &&
                             a.extendedAddress == other.extendedAddress);
        })
        .def("__hash__", [](const HexResult& r) {
            // Takes the same three fields as __eq__, as equal objects must have equal hashes.
            return py::hash(py::make_tuple(r.result, r.crc, r.extendedAddress));
        });
    // Added through the C API because pybind11's own def would put its dispatcher in front of the
    // function.
    if (PyModule_AddFunctions(module.ptr(), functions) != 0)
        throw py::error_already_set();
}

}  // namespace rvo::python
