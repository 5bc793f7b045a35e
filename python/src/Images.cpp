// ImageInfo, inspect(), decode(), decode_file() and crc16().
#include <algorithm>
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

// The facts that InfoDict gave, as pickle hands them back.
ImageInfo InfoFromDict(const py::dict& d) {
    operations::ImageFacts f;
    f.totalLength = d["total_length"].cast<uint32_t>();
    f.payloadLength = d["payload_length"].cast<uint32_t>();
    f.cipherMark = d["cipher_mark"].cast<uint16_t>();
    f.substituted = d["substituted"].cast<bool>();
    f.distinctTableValues = d["table_is_permutation"].cast<bool>() ? 256 : 0;
    f.flags = d["flags"].cast<uint8_t>();
    f.patchAddress = d["patch_address"].cast<uint16_t>();
    f.blockAddress = d["block_address"].cast<uint32_t>();
    f.blockSize = d["block_size"].cast<uint32_t>();
    const std::string patchBytes = d["patch_bytes"].cast<std::string>();
    if (patchBytes.size() != f.patchBytes.size())
        Raise(Failure::kBadArgument, "patch_bytes holds 16 bytes");
    std::copy(patchBytes.begin(), patchBytes.end(), f.patchBytes.begin());
    f.crcBeforeBlock = d["crc_before_block"].cast<uint16_t>();
    f.crcThroughBlock = d["crc_through_block"].cast<uint16_t>();
    return {f};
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

ImageInfo Inspect(const Argument& data) {
    const InputBytes input(data);
    const std::span<const uint8_t> image = PackedImage(input);
    ImageInfo info;
    {
        const ReleasedGil released;
        info.facts = operations::Inspect(image);
    }
    return info;
}

// The payload of a packed image, patch region restored or as stored. The
// decode writes more than the payload, so it goes into one bytes object that
// is then cut to the payload: one allocation, no copy.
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
        Raise(Failure::kNotAnImage, NamedMessage(path, reason), {path.original});
    }
    return image;
}

// A failed write to path as OSError, with the system's reason; a file that
// only overwrite=True replaces as FileExistsError, in the module's words.
void RaiseForOutput(const operations::Failure& failure, const Path& path) {
    if (!failure)
        return;
    if (failure.systemError == EEXIST)
        RaiseOsError(EEXIST, "already exists (overwrite=True replaces it)", {path.original});
    RaiseOsError(failure.systemError != 0 ? static_cast<int>(failure.systemError) : EIO, failure.words,
                 {path.original});
}

std::size_t DecodeFile(const Path& input, const Path& output, bool restorePatch, bool overwrite) {
    // The output's refusals come first, so that nothing is read for an output
    // that will not be written.
    operations::Failure failure;
    {
        const ReleasedGil released;
        failure = operations::CheckOutputPath(output.units, overwrite);
    }
    RaiseForOutput(failure, output);
    const std::vector<uint8_t> image = ReadImageFile(input);
    py::bytes payload = DecodeImage(image, restorePatch);
    const std::size_t length = static_cast<std::size_t>(PyBytes_GET_SIZE(payload.ptr()));
    {
        const ReleasedGil released;
        failure = operations::WriteOutput(output.units, {BytesData(payload), length}, overwrite);
    }
    RaiseForOutput(failure, output);
    return length;
}

// ---- crc16 -------------------------------------------------------------------

uint16_t Crc16(const Argument& data, const Argument& startArgument) {
    const int64_t start = Integer(startArgument, 0xFFFF);
    if (start < 0 || start > 0xFFFF)
        Raise(Failure::kBadArgument, "start needs a value from 0 to 0xffff");
    const InputBytes input(data);
    const std::span<const uint8_t> bytes = input.Bytes();
    const ReleasedGil released;
    return Crc16Update(static_cast<uint16_t>(start), bytes.data(), bytes.size());
}

// ---- the functions, called the vectorcall way ----------------------------------

// Threads call decode() and inspect() by the thousand, and whatever a call
// does with the GIL held is time the other threads wait: so they take their
// arguments straight from the interpreter (FastCall.h), and only the
// library's work runs without the GIL.

const Parameters kInspectParameters{"inspect", {"data"}, 1, 1};
const Parameters kDecodeParameters{"decode", {"data", "restore_patch"}, 1, 1};
const Parameters kDecodeFileParameters{"decode_file", {"src", "dst", "restore_patch", "overwrite"}, 2, 2};
const Parameters kCrc16Parameters{"crc16", {"data", "start"}, 2, 1};

PyObject* InspectCall(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* keywordNames) {
    return Guarded([&] {
        const Arguments<1> arguments(kInspectParameters, args, nargs, keywordNames);
        return py::cast(Inspect(arguments[0])).release().ptr();
    });
}

PyObject* DecodeCall(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* keywordNames) {
    return Guarded([&] {
        const Arguments<2> arguments(kDecodeParameters, args, nargs, keywordNames);
        const bool restorePatch = Flag(arguments[1], true);
        const InputBytes input(arguments[0]);
        return DecodeImage(PackedImage(input), restorePatch).release().ptr();
    });
}

PyObject* DecodeFileCall(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* keywordNames) {
    return Guarded([&] {
        const Arguments<4> arguments(kDecodeFileParameters, args, nargs, keywordNames);
        const Path input = ToPath(arguments[0]);
        const Path output = ToPath(arguments[1]);
        const bool restorePatch = Flag(arguments[2], true);
        const bool overwrite = Flag(arguments[3], false);
        return py::int_(DecodeFile(input, output, restorePatch, overwrite)).release().ptr();
    });
}

PyObject* Crc16Call(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* keywordNames) {
    return Guarded([&] {
        const Arguments<2> arguments(kCrc16Parameters, args, nargs, keywordNames);
        return py::int_(Crc16(arguments[0], arguments[1])).release().ptr();
    });
}

PyMethodDef functions[] = {
    {"inspect", AsMethod(InspectCall), METH_FASTCALL | METH_KEYWORDS,
     "inspect(data: Buffer) -> ImageInfo\n\n"
     "What the trailer of the packed image in data holds and what decoding it\n"
     "computes. data is any bytes-like object (bytes, bytearray, memoryview, mmap,\n"
     "array.array, a NumPy uint8 array), read in place. NotAnImageError for a length\n"
     "outside 1024 to 66,559."},
    {"decode", AsMethod(DecodeCall), METH_FASTCALL | METH_KEYWORDS,
     "decode(data: Buffer, *, restore_patch: bool = True) -> bytes\n\n"
     "The payload of the packed image in data (any bytes-like object: bytes,\n"
     "bytearray, memoryview, mmap, array.array, a NumPy uint8 array). With the patch\n"
     "bit set the saved patch bytes are put back (as KvDecryptBuf mode 1);\n"
     "restore_patch=False leaves the region as stored (as the file decode writes it)."},
    {"decode_file", AsMethod(DecodeFileCall), METH_FASTCALL | METH_KEYWORDS,
     "decode_file(src: str | bytes | os.PathLike, dst: str | bytes | os.PathLike, *,\n"
     "            restore_patch: bool = True, overwrite: bool = False) -> int\n\n"
     "Decodes the packed image file src to dst and returns the number of bytes\n"
     "written. A file at dst (src itself included) is replaced only with\n"
     "overwrite=True, FileExistsError otherwise; it is replaced in one rename, so on\n"
     "any failure what stood there is kept, and a symbolic link at dst is written\n"
     "through. OSError (with errno and filename) for a file that cannot be read or\n"
     "written, NotAnImageError (with filename) for one that is not a packed image."},
    {"crc16", AsMethod(Crc16Call), METH_FASTCALL | METH_KEYWORDS,
     "crc16(data: Buffer, start: int = 0xFFFF) -> int\n\n"
     "CRC-16/CCITT-FALSE of data (any bytes-like object), continuing from start."},
    {nullptr, nullptr, 0, nullptr},
};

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
        .def("_asdict", &InfoDict, "The fields as a dict, as a named tuple gives them.")
        .def(py::init(&InfoFromDict), py::arg("fields"),
             "The record of fields, a dict as to_dict() gives it (so pickle remakes one).")
        .def("__reduce__", [](py::object self) {
            // The class and its fields, so that every pickle protocol, 0 and 1
            // included, remakes it.
            return py::make_tuple(self.get_type(), py::make_tuple(InfoDict(self.cast<const ImageInfo&>())));
        })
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

    if (PyModule_AddFunctions(module.ptr(), functions) != 0)
        throw py::error_already_set();
}

}  // namespace rvo::python
