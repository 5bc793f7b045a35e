// HexResult and hex_to_bin(): the library's Intel HEX to BIN conversion, its
// console text caught for sys.stdout.
#include <pybind11/stl.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

#include "image/HexBinFile.h"
#include "platform/Platform.h"
#include "platform/StandardOutput.h"
#include "platform/Utf16.h"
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

constexpr int32_t kBinWhole = 3;
constexpr int32_t kBinSized = 6;

// The converter's console text. The module's sink, set for the process when
// the module is imported, hands it to the capture of the calling thread
// while hex_to_bin runs, and to standard output as before otherwise, so
// that no other thread's text is caught.
thread_local std::string* consoleCapture = nullptr;

bool RouteConsoleText(void*, const char16_t* text, std::size_t length) {
    std::string* capture = consoleCapture;
    if (capture == nullptr)
        return platform::PrintToStandardOutput(text, length);
    // Called from code built without exceptions: nothing may leave here.
    try {
        // A file name's undecodable bytes come back as those bytes.
        return platform::ForEachUtf8Piece(text, length, platform::LoneSurrogates::kEscapedBytes,
                                          [capture](const char* bytes, std::size_t count) {
                                              capture->append(bytes, count);
                                              return true;
                                          });
    } catch (...) {
        return false;  // no memory for the messages: the conversion goes on
    }
}

const platform::ConsoleSink consoleSink{RouteConsoleText, nullptr};

// Catches the calling thread's console text while it lives.
class ConsoleCapture {
public:
    explicit ConsoleCapture(std::string* text) : previous_(consoleCapture) { consoleCapture = text; }
    ~ConsoleCapture() { consoleCapture = previous_; }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

private:
    std::string* previous_;
};

// What the converter printed, to sys.stdout (which may be anything).
void WriteToStdout(const std::string& text) {
    if (text.empty())
        return;
    py::object out = py::module_::import("sys").attr("stdout");
    if (out.is_none())
        return;
    py::object decoded = py::reinterpret_steal<py::object>(
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogateescape"));
    if (!decoded)
        throw py::error_already_set();
    out.attr("write")(decoded);
}

// The request's checks, as fwunpack hex2bin makes them.
void CheckHexRequest(int32_t fileType, bool hasOutput, std::size_t tailLength,
                     const std::optional<long>& imageSize, bool probe) {
    if (tailLength > HexBinFile::kTailBlockBytes)
        Raise(Failure::kBadArgument, "tail holds at most 256 bytes");
    if (imageSize && (*imageSize < 0 || *imageSize > 0xFFFF))
        Raise(Failure::kBadArgument, "image_size needs a number from 0 to 65535");
    if (imageSize && fileType != kBinSized)
        Raise(Failure::kBadArgument, "image_size applies to file_type 6 only");
    if (!imageSize && fileType == kBinSized)
        Raise(Failure::kBadArgument, "file_type 6 needs image_size");
    const bool writes = !probe && fileType != kBinWhole && fileType != kBinSized;
    if (writes && !hasOutput)
        Raise(Failure::kBadArgument, "no output given: converting a HEX type writes a BIN file");
    if (!writes && hasOutput)
        Raise(Failure::kBadArgument, probe ? "a probe writes no output" : "BIN types write no output");
}

// Why the converter could not open the source, asked of the system again,
// as fwunpack hex2bin asks: the converter's console text may have changed
// the last error since. The errno, 0 when it opens now.
int SourceOpenError(const Path& source, int32_t fileType, std::string* text) {
    const bool binSource = fileType == kBinWhole || fileType == kBinSized;
    std::FILE* stream = platform::OpenFile(source.units.c_str(), binSource ? "rb" : "r");
    if (stream == nullptr) {
        const uint32_t code = platform::LastErrorCode();
        *text = platform::ErrorText(code);
        return static_cast<int>(code);
    }
    std::fclose(stream);
    *text = "it opens now";
    return 0;
}

[[noreturn]] void RaiseConversionError(const Path& source, const std::string& reason, int32_t result) {
    Raise(Failure::kConversion, NamedMessage(source, reason), {{}, result});
}

// The failure for the converter's result, in fwunpack hex2bin's words.
// writeCode: the system's error after a result of -1 while writing.
[[noreturn]] void RaiseHexFailure(int32_t result, int32_t fileType, uint32_t writeCode,
                                  const Path& source, const std::optional<Path>& output) {
    switch (result) {
    case 1: {
        std::string text;
        const int error = SourceOpenError(source, fileType, &text);
        RaiseOsError(error != 0 ? error : ENOENT, "cannot open it: " + text + " (result 1)",
                     {source.original, result});
    }
    case 2: RaiseConversionError(source, "holds fewer bytes than the image size (result 2)", 2);
    case 3: RaiseConversionError(source, "a data record lies beyond the end of the image (result 3)", 3);
    case -1:
        if (!output)
            RaiseConversionError(source,
                                 "cannot be read whole: not a regular file, or longer than any "
                                 "image (2,147,483,647 bytes) (result -1)",
                                 -1);
        RaiseOsError(writeCode != 0 ? static_cast<int>(writeCode) : EIO,
                     "cannot write it: " + platform::ErrorText(writeCode) + " (result -1); nothing was changed",
                     {output->original, result});
    default:
        RaiseConversionError(source, "conversion failed (result " + std::to_string(result) + ")", result);
    }
}

HexResult HexToBin(py::handle sourceObject, py::handle outputObject, int32_t fileType,
                   py::handle tailObject, std::optional<long> imageSize, bool probe) {
    const Path source = ToPath(sourceObject);
    std::optional<Path> output;
    if (!outputObject.is_none())
        output = ToPath(outputObject);
    const InputBytes tailInput(tailObject);
    const std::span<const uint8_t> tail = tailInput.Bytes();
    CheckHexRequest(fileType, output.has_value(), tail.size(), imageSize, probe);
    CheckPathFits(source);
    if (output) {
        CheckPathFits(*output);
        if (platform::SameFile(source.units.c_str(), output->units.c_str()))
            Raise(Failure::kBadArgument, "output is the source itself; it is never replaced");
    }

    HexBinFile record;
    record.SetFileType(fileType, tail.empty() ? nullptr : tail.data(), static_cast<uint32_t>(tail.size()));
    if (imageSize)
        record.SetImageSize(static_cast<uint16_t>(*imageSize));
    if (output) {
        // The record copies a full buffer of 256 units, not just the string.
        char16_t fileName[HexBinFile::kPathUnits] = {};
        output->units.copy(fileName, output->units.size());
        record.SetFileName(fileName);
    }
    HexResult outcome;
    std::string consoleText;
    uint32_t writeCode = 0;
    {
        const ReleasedGil released;
        const ConsoleCapture capture(&consoleText);
        outcome.result = record.HexToBin(probe ? 0 : 1, source.units.c_str(), &outcome.crc);
        if (outcome.result == -1)
            writeCode = platform::LastErrorCode();
        record.GetExtendedAddress(&outcome.extendedAddress);
    }
    WriteToStdout(consoleText);
    if (outcome.result != 0)
        RaiseHexFailure(outcome.result, fileType, writeCode, source, output);
    return outcome;
}

}  // namespace

void InitHex(py::module_& module) {
    platform::SetConsoleSink(&consoleSink);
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
               "source, as file_type selects (see 'fwunpack hex2bin --help'). The converter's\n"
               "messages go to sys.stdout. A source that cannot be opened or an output that\n"
               "cannot be written raise OSError, a refused source ConversionError; each carries\n"
               "the converter's result code as .result.");
}

}  // namespace rvo::python
