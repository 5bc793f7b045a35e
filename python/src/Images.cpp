// ImageInfo, inspect(), decode(), decode_file() and crc16().
#include <cerrno>
#include <span>
#include <string>
#include <vector>

#include "image/Crc16.h"
#include "operations/FileReading.h"
#include "operations/ImageFacts.h"
#include "operations/OutputFile.h"
#include "operations/PayloadDecode.h"
#include "packer/BinFilePacker.h"
#include "python/src/Bindings.h"
#include "python/src/Errors.h"
#include "python/src/FastCall.h"
#include "python/src/Inputs.h"
#include "python/src/ReleasedGil.h"

namespace py = pybind11;

namespace rvo::python {
namespace {

struct ImageInfo {
    operations::ImageFacts facts;
};

py::dict InfoDict(const ImageInfo& info) {
    const operations::ImageFacts& f = info.facts;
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
        info.facts = operations::Inspect(image);
    }
    return info;
}

// The payload of a packed image, as fwunpack decode writes it: patch region
// restored (as KvDecryptBuf mode 1), or as stored (as the file decode). The
// decode writes the trailer head after the payload, so it goes into one
// bytes object that is then cut to the payload: one allocation, no copy.
py::bytes DecodeImage(std::span<const uint8_t> image, bool restorePatch) {
    py::bytes decoded = NewBytes(operations::DecodeRoom(image.size()));
    std::size_t payloadLength = 0;
    {
        uint8_t* out = BytesData(decoded);
        const ReleasedGil released;
        payloadLength = operations::DecodePayloadInto(image, out, restorePatch);
    }
    PyObject* object = decoded.release().ptr();
    if (_PyBytes_Resize(&object, static_cast<Py_ssize_t>(payloadLength)) != 0)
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
        read = operations::ReadPackedImage(path.units, &image, &reason, &systemError);
    }
    if (!read) {
        if (systemError != 0)
            RaiseOsError(systemError, reason, {path.original});
        Raise(Failure::kNotAnImage, NamedMessage(path, reason));
    }
    return image;
}

// bytes to path as 'fwunpack decode --force' writes it: a staging file
// beside it, renamed over it; on failure what stood there is kept.
void WriteFileReplacing(const Path& path, std::span<const uint8_t> bytes) {
    CheckPathFits(path);
    operations::Failure failure;
    {
        const ReleasedGil released;
        failure = operations::CheckOutputPath(path.units, true);
        if (!failure)
            failure = operations::WriteOutput(path.units, bytes, true);
    }
    if (failure)
        RaiseOsError(failure.systemError != 0 ? static_cast<int>(failure.systemError) : EIO, failure.words,
                     {path.original});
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

// ---- crc16 -------------------------------------------------------------------

uint16_t Crc16(py::handle data, long start) {
    if (start < 0 || start > 0xFFFF)
        Raise(Failure::kBadArgument, "start needs a value from 0 to 0xffff");
    const InputBytes input(data);
    const std::span<const uint8_t> bytes = input.Bytes();
    const ReleasedGil released;
    return Crc16Update(static_cast<uint16_t>(start), bytes.data(), bytes.size());
}

}  // namespace

void InitImages(py::module_& module) {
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
        .def("__hash__", [](const ImageInfo& i) { return py::hash(py::tuple(InfoDict(i).attr("items")())); })
        .def("__repr__", &InfoRepr);

    if (PyModule_AddFunctions(module.ptr(), vectorcallFunctions) != 0)
        throw py::error_already_set();
    module.def("decode_file", &DecodeFile, py::arg("src"), py::arg("dst") = py::none(), py::kw_only(),
               py::arg("restore_patch") = true,
               "decode_file(src, dst=None, *, restore_patch=True) -> int\n\n"
               "Decodes the packed image file src to dst (None: src itself) and returns the\n"
               "number of bytes written. dst is replaced in one rename: on any failure what\n"
               "stood there is kept. Paths are str, bytes or os.PathLike. OSError (with errno\n"
               "and filename) for a file that cannot be read or written.");
    module.def("crc16", &Crc16, py::arg("data"), py::arg("start") = 0xFFFF,
               "crc16(data, start=0xFFFF) -> int\n\n"
               "CRC-16/CCITT-FALSE of data, continuing from start.");
}

}  // namespace rvo::python
