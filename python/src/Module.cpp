// fwunpack._core: the library's decode, inspection, encoder, CRC-16 and HEX
// to BIN conversion for Python, on the same C++ code that the fwunpack tool
// runs, manifest and option rules included.
// Inputs are taken through the buffer protocol without a copy, and the GIL
// is released while the library works (ReleasedGil).
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "BinFilePacker.h"
#include "Commands.h"
#include "Console.h"
#include "Crc16.h"
#include "FastCall.h"
#include "HexBinFile.h"
#include "ImageEncoder.h"
#include "ImageFacts.h"
#include "ImageFile.h"
#include "Manifest.h"
#include "Output.h"
#include "PackRequest.h"
#include "Platform.h"
#include "ReleasedGil.h"
#include "ReplaceFile.h"
#include "Report.h"
#include "RvoVersion.h"
#include "StandardOutput.h"
#include "Text.h"
#include "Utf16.h"

namespace py = pybind11;

namespace rvo::python {
namespace {

// ---- Exceptions --------------------------------------------------------------

struct ErrorTypes {
    PyObject* error = nullptr;
    PyObject* notAnImage = nullptr;
    PyObject* encode = nullptr;
    PyObject* conversion = nullptr;
};
// Made once when the module is imported and kept for the process's life, as
// the interpreter keeps every extension module's types.
ErrorTypes errorTypes;

[[noreturn]] void Raise(PyObject* type, const std::string& message) {
    PyErr_SetString(type, message.c_str());
    throw py::error_already_set();
}

[[noreturn]] void Raise(PyObject* type, py::handle message) {
    PyErr_SetObject(type, message.ptr());
    throw py::error_already_set();
}

// OSError(errno, message, filename): Python picks the subclass for errno
// (FileNotFoundError, PermissionError, ...). extra, when given, is set on it.
[[noreturn]] void RaiseOsError(int code, const std::string& message, py::handle filename,
                               const char* extraName = nullptr, py::handle extra = {}) {
    py::object error = py::reinterpret_steal<py::object>(
        PyObject_CallFunction(PyExc_OSError, "isO", code, message.c_str(), filename.ptr()));
    if (!error)
        throw py::error_already_set();
    if (extraName != nullptr)
        error.attr(extraName) = extra;
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

PyObject* NewErrorType(py::module_& module, const char* name, const char* doc, PyObject* bases) {
    const std::string qualified = std::string("fwunpack.") + name;
    PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, bases, nullptr);
    if (type == nullptr)
        throw py::error_already_set();
    module.add_object(name, py::handle(type));
    return type;
}

void AddErrorTypes(py::module_& module) {
    errorTypes.error = NewErrorType(module, "Error",
                                    "Base of the errors that fwunpack raises about images, "
                                    "manifests and conversions.",
                                    PyExc_Exception);
    const py::tuple valueBases = py::make_tuple(py::handle(errorTypes.error), py::handle(PyExc_ValueError));
    errorTypes.notAnImage = NewErrorType(module, "NotAnImageError",
                                         "The data is not a packed image: its length lies outside "
                                         "1024 to 66,559 bytes.",
                                         valueBases.ptr());
    errorTypes.encode = NewErrorType(module, "EncodeError",
                                     "A payload or manifest has no packed form: a byte no table "
                                     "entry encodes, or a manifest that does not fit.",
                                     valueBases.ptr());
    errorTypes.conversion = NewErrorType(module, "ConversionError",
                                         "The HEX to BIN conversion refused its source; the "
                                         "converter's result code is in .result.",
                                         errorTypes.error);
}

// ---- Inputs ------------------------------------------------------------------

// The bytes of any contiguous buffer-protocol object, held (and the object
// kept from resizing) while this lives. No copy is made. A bytes object is
// read as it stands: it cannot change, and the caller's reference keeps it
// alive through the call, so it needs no view (nor the two reference count
// changes on an object that other threads may be reading too).
class InputBytes {
public:
    explicit InputBytes(py::handle object) {
        if (PyBytes_CheckExact(object.ptr())) {
            bytes_ = {reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(object.ptr())),
                      static_cast<std::size_t>(PyBytes_GET_SIZE(object.ptr()))};
            return;
        }
        if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_SIMPLE) != 0)
            throw py::error_already_set();
        viewHeld_ = true;
        bytes_ = {static_cast<const uint8_t*>(view_.buf), static_cast<std::size_t>(view_.len)};
    }
    ~InputBytes() {
        if (viewHeld_)
            PyBuffer_Release(&view_);
    }
    InputBytes(const InputBytes&) = delete;
    InputBytes& operator=(const InputBytes&) = delete;

    std::span<const uint8_t> Bytes() const { return bytes_; }

private:
    Py_buffer view_{};
    bool viewHeld_ = false;
    std::span<const uint8_t> bytes_;
};

// The packed image in data; NotAnImageError for a length outside the format.
std::span<const uint8_t> PackedImage(const InputBytes& data) {
    const std::span<const uint8_t> image = data.Bytes();
    if (image.size() > trailer::kMaxTotalLength ||
        !IsPackedImageLength(static_cast<uint32_t>(image.size())))
        Raise(errorTypes.notAnImage, fwunpack::NotAnImageReason(image.size()));
    return image;
}

// A path as the library takes it: str, bytes or os.PathLike, in UTF-16. On
// Linux, bytes that are not UTF-8 arrive (through os.fsdecode) as the lone
// surrogates U+DC80..U+DCFF and are kept as such.
struct Path {
    py::object original;  // for error messages: what the caller gave
    std::u16string units;
};

// "NAME: REASON" with the name as str, whatever it holds.
py::str NamedMessage(const Path& path, const std::string& reason) {
    const py::object name = py::module_::import("os").attr("fsdecode")(path.original);
    return py::str("{}: {}").format(name, reason);
}

Path ToPath(py::handle object) {
    const py::object os = py::module_::import("os");
    Path path;
    path.original = os.attr("fspath")(object);
    py::object text = path.original;
    if (PyBytes_Check(text.ptr()))
        text = os.attr("fsdecode")(text);
    py::object encoded = py::reinterpret_steal<py::object>(
        PyUnicode_AsEncodedString(text.ptr(), "utf-16-le", "surrogatepass"));
    if (!encoded)
        throw py::error_already_set();
    const std::string bytes = py::bytes(encoded);
    path.units.resize(bytes.size() / 2);
    std::memcpy(path.units.data(), bytes.data(), path.units.size() * 2);
    if (path.units.find(u'\0') != std::u16string::npos)
        throw py::value_error("embedded null character in path");
    return path;
}

void CheckPathFits(const Path& path) {
    if (path.units.size() > fwunpack::kMaxLibraryPathUnits)
        RaiseOsError(ENAMETOOLONG, "path longer than 255 UTF-16 units", path.original);
}

// ---- inspect -----------------------------------------------------------------

py::bytes BytesOf(std::span<const uint8_t> bytes) {
    return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

struct ImageInfo {
    fwunpack::ImageFacts facts;
};

py::dict InfoDict(const ImageInfo& info) {
    const fwunpack::ImageFacts& f = info.facts;
    py::dict d;
    d["total_length"] = f.totalLength;
    d["payload_length"] = f.payloadLength;
    d["cipher_mark"] = f.cipherMark;
    d["substituted"] = f.substituted;
    d["table_is_permutation"] = f.TableIsPermutation();
    d["flags"] = f.flags;
    d["patch"] = f.Patch();
    d["patch_address"] = f.patchAddress;
    d["block_address"] = f.blockAddress;
    d["block_size"] = f.blockSize;
    d["patch_bytes"] = BytesOf(f.patchBytes);
    d["crc_before_block"] = f.crcBeforeBlock;
    d["crc_through_block"] = f.crcThroughBlock;
    return d;
}

std::string InfoRepr(const ImageInfo& info) {
    std::string text = "ImageInfo(";
    bool first = true;
    for (auto item : InfoDict(info)) {
        if (!first)
            text += ", ";
        first = false;
        text += py::str(item.first).cast<std::string>() + "=";
        text += py::repr(item.second).cast<std::string>();
    }
    return text + ")";
}

ImageInfo Inspect(py::handle data) {
    const InputBytes input(data);
    const std::span<const uint8_t> image = PackedImage(input);
    ImageInfo info;
    {
        const ReleasedGil released;
        info.facts = fwunpack::Inspect(image);
    }
    return info;
}

// ---- decode ------------------------------------------------------------------

// A bytes object of length bytes to be filled in place before anyone sees it.
py::bytes NewBytes(std::size_t length) {
    PyObject* bytes = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(length));
    if (bytes == nullptr)
        throw py::error_already_set();
    return py::reinterpret_steal<py::bytes>(bytes);
}

uint8_t* BytesData(py::bytes& bytes) { return reinterpret_cast<uint8_t*>(PyBytes_AS_STRING(bytes.ptr())); }

// The payload of a packed image, as fwunpack decode writes it: patch region
// restored (as KvDecryptBuf mode 1), or as stored (as the file decode). The
// decode writes the trailer head after the payload, so it goes into one
// bytes object that is then cut to the payload: one allocation, no copy.
py::bytes DecodeImage(std::span<const uint8_t> image, bool restorePatch) {
    const uint32_t totalLength = static_cast<uint32_t>(image.size());
    const uint32_t payloadLength = totalLength - trailer::kSize;
    py::bytes decoded = NewBytes(totalLength - (trailer::kSize - trailer::kEncodedBytes));
    {
        uint8_t* out = BytesData(decoded);
        const ReleasedGil released;
        BinFilePacker packer;
        packer.DecryptImage(image.data(), out, totalLength);
        if (restorePatch)
            packer.RestorePatchRegion(out, payloadLength);
    }
    PyObject* object = decoded.release().ptr();
    if (_PyBytes_Resize(&object, payloadLength) != 0)
        throw py::error_already_set();
    return py::reinterpret_steal<py::bytes>(object);
}

// ---- decode() and inspect() as vectorcall functions ---------------------------

// Threads call these two by the thousand, and whatever a call does with the
// GIL held is time the other threads wait: so they take their arguments
// straight from the interpreter (FastCall.h), and only the library's work
// runs without the GIL.

const Parameters kDecodeParameters{"decode", {"data", "restore_patch"}, 1, 1};
const Parameters kInspectParameters{"inspect", {"data"}, 1, 1};

PyObject* DecodeCall(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* keywordNames) {
    return Guarded([&] {
        PyObject* values[2];
        ParseArguments(kDecodeParameters, args, nargs, keywordNames, values);
        const bool restorePatch = FlagArgument("restore_patch", values[1], true);
        const InputBytes input(values[0]);
        return DecodeImage(PackedImage(input), restorePatch).release().ptr();
    });
}

PyObject* InspectCall(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* keywordNames) {
    return Guarded([&] {
        PyObject* values[1];
        ParseArguments(kInspectParameters, args, nargs, keywordNames, values);
        return py::cast(Inspect(values[0])).release().ptr();
    });
}

template <typename Function>
PyCFunction AsMethod(Function function) {
    // The interpreter calls a METH_FASTCALL function through PyCFunction's
    // type and its flags; the cast through void (*)() says so.
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

PyMethodDef vectorcallFunctions[] = {
    {"inspect", AsMethod(InspectCall), METH_FASTCALL | METH_KEYWORDS,
     "inspect($module, /, data)\n--\n\n"
     "What the trailer of the packed image in data (any bytes-like object) holds and\n"
     "what decoding it computes. NotAnImageError for a length outside 1024 to 66,559."},
    {"decode", AsMethod(DecodeCall), METH_FASTCALL | METH_KEYWORDS,
     "decode($module, /, data, *, restore_patch=True)\n--\n\n"
     "The payload of the packed image in data. With the patch bit set the saved patch\n"
     "bytes are put back (as KvDecryptBuf mode 1); restore_patch=False leaves the\n"
     "region as stored (as the file decode writes it)."},
    {nullptr, nullptr, 0, nullptr},
};

// ---- decode_file -------------------------------------------------------------

// The packed image at path, read as fwunpack reads it.
std::vector<uint8_t> ReadImageFile(const Path& path) {
    std::vector<uint8_t> image;
    std::string reason;
    int systemError = 0;
    bool read = false;
    {
        const ReleasedGil released;
        read = fwunpack::ReadPackedImage(path.units, &image, &reason, &systemError);
    }
    if (!read) {
        if (systemError != 0)
            RaiseOsError(systemError, reason, path.original);
        Raise(errorTypes.notAnImage, NamedMessage(path, reason));
    }
    return image;
}

// bytes to path as 'fwunpack decode --force' writes it: a staging file
// beside it, renamed over it; on failure what stood there is kept.
void WriteFileReplacing(const Path& path, std::span<const uint8_t> bytes) {
    CheckPathFits(path);
    const platform::OutputOptions options = fwunpack::ToolOptions(true);
    platform::OutputResult result = platform::OutputResult::kWritten;
    std::string reason;
    int code = 0;
    {
        const ReleasedGil released;
        result = platform::CheckOutputTarget(path.units.c_str(), options);
        if (result == platform::OutputResult::kWritten)
            result = platform::WriteFileContents(path.units.c_str(), bytes.data(), bytes.size(), options);
        if (result != platform::OutputResult::kWritten) {
            code = static_cast<int>(platform::LastErrorCode());
            reason = fwunpack::OutputFailureReason(result);
        }
    }
    if (result != platform::OutputResult::kWritten)
        RaiseOsError(code != 0 ? code : EIO, reason, path.original);
}

std::size_t DecodeFile(py::handle source, py::handle destination, bool restorePatch) {
    const Path input = ToPath(source);
    const Path output = destination.is_none() ? input : ToPath(destination);
    const std::vector<uint8_t> image = ReadImageFile(input);
    py::bytes payload = DecodeImage(image, restorePatch);
    const std::size_t length = static_cast<std::size_t>(PyBytes_GET_SIZE(payload.ptr()));
    WriteFileReplacing(output, {BytesData(payload), length});
    return length;
}

// ---- unpack, repack, pack ----------------------------------------------------

[[noreturn]] void RaiseEncodeError(const EncodeError& error) {
    Raise(errorTypes.encode, DescribeEncodeError(error));
}

void Warn(const char* message) {
    if (PyErr_WarnEx(PyExc_UserWarning, message, 2) != 0)
        throw py::error_already_set();  // warnings turned into errors
}

// What the tool says when an image's table is not a permutation.
constexpr char kUnpackNote[] =
    "the table is not a permutation, and repack stores each value by the lowest encoded value "
    "that the table maps to it: the image it makes will differ from this one in its bytes, but "
    "decode the same";
constexpr char kLowestFormNote[] =
    "the table is not a permutation: each value is stored by the lowest encoded value that the "
    "table maps to it, so the bytes may differ from an image packed otherwise, while the decode "
    "is the same";

py::dict ManifestDict(const ImageParts& parts) {
    return py::module_::import("json").attr("loads")(fwunpack::ManifestText(parts));
}

std::vector<uint8_t> EncodeParts(const ImageParts& parts) {
    std::vector<uint8_t> image;
    EncodeError error;
    bool encoded = false;
    {
        const ReleasedGil released;
        encoded = EncodeImage(parts, &image, &error);
    }
    if (!encoded)
        RaiseEncodeError(error);
    if (parts.Substituted() && !TableIsPermutation(parts.Table()))
        Warn(kLowestFormNote);
    return image;
}

py::tuple Unpack(py::handle data) {
    const InputBytes input(data);
    const std::span<const uint8_t> image = PackedImage(input);
    ImageParts parts;
    EncodeError error;
    std::vector<uint8_t> repacked;
    bool split = false;
    {
        const ReleasedGil released;
        split = SplitImage(image, &parts, &error) && EncodeImage(parts, &repacked, &error);
    }
    if (!split)
        RaiseEncodeError(error);
    if (!std::equal(repacked.begin(), repacked.end(), image.begin(), image.end()))
        Warn(kUnpackNote);
    return py::make_tuple(BytesOf(parts.payload), ManifestDict(parts));
}

std::vector<uint8_t> PayloadOf(py::handle payload) {
    const InputBytes input(payload);
    const std::span<const uint8_t> bytes = input.Bytes();
    if (bytes.size() > trailer::kMaxPayload)
        Raise(errorTypes.encode, "payload longer than 65,535 bytes, the most a packed image holds");
    return {bytes.begin(), bytes.end()};
}

py::bytes Repack(py::handle payload, py::handle manifest) {
    ImageParts parts;
    parts.payload = PayloadOf(payload);
    const std::string text =
        py::module_::import("json").attr("dumps")(manifest).cast<std::string>();
    std::string reason;
    if (!fwunpack::ParseManifest(text, &parts, &reason))
        Raise(errorTypes.encode, "manifest: " + reason);
    return BytesOf(EncodeParts(parts));
}

// An option's integer as the request takes it; one beyond 64 bits is
// refused here, since the request cannot hold it.
std::optional<int64_t> IntegerOption(const char* name, const std::optional<py::int_>& value) {
    if (!value)
        return std::nullopt;
    int overflow = 0;
    const long long number = PyLong_AsLongLongAndOverflow(value->ptr(), &overflow);
    if (overflow != 0)
        throw py::value_error(py::str("{} {} is out of range").format(name, *value).cast<std::string>());
    return number;
}

py::bytes Pack(py::handle payloadObject, std::optional<py::int_> seed, bool identityTable,
               py::handle table, std::optional<py::int_> mark, bool plain,
               std::optional<py::int_> patch) {
    fwunpack::PackRequest request;
    request.seed = IntegerOption("seed", seed);
    request.identityTable = identityTable;
    if (!table.is_none()) {
        const InputBytes tableBytes(table);
        request.table = std::vector<uint8_t>(tableBytes.Bytes().begin(), tableBytes.Bytes().end());
    }
    request.cipherMark = IntegerOption("mark", mark);
    request.plain = plain;
    request.patchAddress = IntegerOption("patch", patch);
    PackOptions options;
    fwunpack::PackRequestError requestError;
    std::string reason;
    if (!fwunpack::ResolvePackRequest(request, &options, &requestError, &reason))
        throw py::value_error(reason);

    const std::vector<uint8_t> payload = PayloadOf(payloadObject);
    ImageParts parts;
    EncodeError error;
    if (!BuildImageParts(payload, options, &parts, &error))
        RaiseEncodeError(error);
    return BytesOf(EncodeParts(parts));
}

// ---- crc16 -------------------------------------------------------------------

uint16_t Crc16(py::handle data, long start) {
    if (start < 0 || start > 0xFFFF)
        throw py::value_error("start needs a value from 0 to 0xffff");
    const InputBytes input(data);
    const std::span<const uint8_t> bytes = input.Bytes();
    const ReleasedGil released;
    return Crc16Update(static_cast<uint16_t>(start), bytes.data(), bytes.size());
}

// ---- hex_to_bin --------------------------------------------------------------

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
        throw py::value_error("tail holds at most 256 bytes");
    if (imageSize && (*imageSize < 0 || *imageSize > 0xFFFF))
        throw py::value_error("image_size needs a number from 0 to 65535");
    if (imageSize && fileType != kBinSized)
        throw py::value_error("image_size applies to file_type 6 only");
    if (!imageSize && fileType == kBinSized)
        throw py::value_error("file_type 6 needs image_size");
    const bool writes = !probe && fileType != kBinWhole && fileType != kBinSized;
    if (writes && !hasOutput)
        throw py::value_error("no output given: converting a HEX type writes a BIN file");
    if (!writes && hasOutput)
        throw py::value_error(probe ? "a probe writes no output" : "BIN types write no output");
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
    py::object error =
        py::reinterpret_borrow<py::object>(errorTypes.conversion)(NamedMessage(source, reason));
    error.attr("result") = py::int_(result);
    PyErr_SetObject(errorTypes.conversion, error.ptr());
    throw py::error_already_set();
}

// The failure for the converter's result, in fwunpack hex2bin's words.
// writeCode: the system's error after a result of -1 while writing.
[[noreturn]] void RaiseHexFailure(int32_t result, int32_t fileType, uint32_t writeCode,
                                  const Path& source, const std::optional<Path>& output) {
    const py::int_ code(result);
    switch (result) {
    case 1: {
        std::string text;
        const int error = SourceOpenError(source, fileType, &text);
        RaiseOsError(error != 0 ? error : ENOENT, "cannot open it: " + text + " (result 1)",
                     source.original, "result", code);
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
                     output->original, "result", code);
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
            throw py::value_error("output is the source itself; it is never replaced");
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

// ---- the tool ----------------------------------------------------------------

// fwunpack's command line (the arguments after the program name, as bytes
// the way the system gave them) run as the tool's main() runs it: the same
// argument decoding, the same output and the same exit status.
int RunTool(const std::vector<std::string>& arguments) {
    std::vector<std::u16string> args;
    for (const std::string& argument : arguments)
        args.push_back(fwunpack::BytesToUtf16(argument));
    const ReleasedGil released;
    fwunpack::ReserveStandardDescriptors();
    return fwunpack::FinishOutput(fwunpack::RunTool(args));
}

}  // namespace
}  // namespace rvo::python

PYBIND11_MODULE(_core, module) {
    using namespace rvo::python;
    module.doc() = "The library's own decode, inspection, encoder, CRC-16 and HEX to BIN conversion.";
    module.attr("__version__") = RVO_VERSION_STRING;
    AddErrorTypes(module);
    rvo::platform::SetConsoleSink(&consoleSink);

    py::class_<ImageInfo>(module, "ImageInfo",
                          "What a packed image's trailer holds and what decoding it computes, as "
                          "'fwunpack info --json' shows it. Immutable; dict(info) or info.to_dict() "
                          "gives the fields by name.")
        .def_property_readonly("total_length", [](const ImageInfo& i) { return i.facts.totalLength; },
                               "Length of the whole image, trailer included.")
        .def_property_readonly("payload_length", [](const ImageInfo& i) { return i.facts.payloadLength; },
                               "Length of the payload (the image without its 1024-byte trailer).")
        .def_property_readonly("cipher_mark", [](const ImageInfo& i) { return i.facts.cipherMark; },
                               "The mark at trailer offsets 1011-1012 (little-endian).")
        .def_property_readonly("substituted", [](const ImageInfo& i) { return i.facts.substituted; },
                               "Whether the table applies (cipher_mark 259 or more).")
        .def_property_readonly("table_is_permutation",
                               [](const ImageInfo& i) { return i.facts.TableIsPermutation(); },
                               "Whether every byte value appears once in the table.")
        .def_property_readonly("flags", [](const ImageInfo& i) { return i.facts.flags; },
                               "The decoded flag byte.")
        .def_property_readonly("patch", [](const ImageInfo& i) { return i.facts.Patch(); },
                               "Whether the patch bit (0x04) is set.")
        .def_property_readonly("patch_address", [](const ImageInfo& i) { return i.facts.patchAddress; },
                               "Where the patch region starts in the payload.")
        .def_property_readonly("block_address", [](const ImageInfo& i) { return i.facts.blockAddress; },
                               "Start of the block the CRC-16 values are split at.")
        .def_property_readonly("block_size", [](const ImageInfo& i) { return i.facts.blockSize; },
                               "Size of that block: 256 for payloads of 0x8000 or 0x8400 bytes, else 128.")
        .def_property_readonly("patch_bytes", [](const ImageInfo& i) { return BytesOf(i.facts.patchBytes); },
                               "The 16 saved bytes of the patch region.")
        .def_property_readonly("crc_before_block", [](const ImageInfo& i) { return i.facts.crcBeforeBlock; },
                               "CRC-16 of the payload before the block.")
        .def_property_readonly("crc_through_block", [](const ImageInfo& i) { return i.facts.crcThroughBlock; },
                               "CRC-16 of the payload on through the block, patch region restored.")
        .def("to_dict", &InfoDict, "The fields as a dict, under the same names.")
        .def("keys", [](const ImageInfo& i) { return InfoDict(i).attr("keys")(); })
        .def("__getitem__", [](const ImageInfo& i, py::str key) -> py::object { return InfoDict(i)[key]; })
        .def("__iter__", [](const ImageInfo& i) { return InfoDict(i).attr("__iter__")(); })
        .def("__len__", [](const ImageInfo& i) { return py::len(InfoDict(i)); })
        .def("__eq__", [](const ImageInfo& a, py::object b) -> py::object {
            if (!py::isinstance<ImageInfo>(b))
                return py::reinterpret_borrow<py::object>(Py_NotImplemented);
            return py::bool_(InfoDict(a).equal(InfoDict(b.cast<const ImageInfo&>())));
        })
        .def("__hash__", [](const ImageInfo& i) {
            return py::hash(py::tuple(InfoDict(i).attr("items")()));
        })
        .def("__repr__", &InfoRepr);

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

    if (PyModule_AddFunctions(module.ptr(), vectorcallFunctions) != 0)
        throw py::error_already_set();
    module.def("decode_file", &DecodeFile, py::arg("src"), py::arg("dst") = py::none(), py::kw_only(),
               py::arg("restore_patch") = true,
               "decode_file(src, dst=None, *, restore_patch=True) -> int\n\n"
               "Decodes the packed image file src to dst (None: src itself) and returns the\n"
               "number of bytes written. dst is replaced in one rename: on any failure what\n"
               "stood there is kept. Paths are str, bytes or os.PathLike. OSError (with errno\n"
               "and filename) for a file that cannot be read or written.");
    module.def("unpack", &Unpack, py::arg("data"),
               "unpack(data) -> (payload, manifest)\n\n"
               "What 'fwunpack unpack' writes for the packed image in data: the payload with\n"
               "the patch region restored (payload.bin) and the manifest (image.json) as a\n"
               "dict, which hold everything needed to make the image again. A table that is\n"
               "not a permutation gives a UserWarning: repack then makes other bytes that\n"
               "decode the same.");
    module.def("repack", &Repack, py::arg("payload"), py::arg("manifest"),
               "repack(payload, manifest) -> bytes\n\n"
               "The packed image of payload (0 to 65,535 bytes, any bytes-like object) and a\n"
               "manifest as unpack() gives it, as 'fwunpack repack' makes it. EncodeError for\n"
               "a manifest that does not fit or a byte the table gives no encoded form.");
    module.def("pack", &Pack, py::arg("payload"), py::kw_only(), py::arg("seed") = py::none(),
               py::arg("identity_table") = false, py::arg("table") = py::none(),
               py::arg("mark") = py::none(), py::arg("plain") = false, py::arg("patch") = py::none(),
               "pack(payload, *, seed=None, identity_table=False, table=None, mark=None,\n"
               "     plain=False, patch=None) -> bytes\n\n"
               "A fresh packed image of payload, with the options of 'fwunpack pack': the\n"
               "table a random permutation from seed (a fresh seed when None), the identity\n"
               "or the 256 bytes of table; mark the cipher mark (259 by default; 258 or less,\n"
               "or plain=True, stores the image plain); patch the address of the patch\n"
               "region (None: no patch bit). ValueError for options that conflict or are out\n"
               "of range, EncodeError for a byte the table gives no encoded form.");
    module.def("crc16", &Crc16, py::arg("data"), py::arg("start") = 0xFFFF,
               "crc16(data, start=0xFFFF) -> int\n\n"
               "CRC-16/CCITT-FALSE of data, continuing from start.");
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
    module.def("_run_tool", &RunTool, py::arg("arguments"),
               "Runs fwunpack with the given arguments (bytes, as the system gave them) and\n"
               "returns its exit status. Once per process, as the tool runs.");
}
