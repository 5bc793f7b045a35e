// The ImageInfo class: the image facts under Python's names, immutable,
// read as a mapping, compared, hashed and pickled by its fields.
#include "python/src/ImageInfo.h"

#include <algorithm>
#include <string>

#include "python/src/Bindings.h"
#include "python/src/Errors.h"
#include "python/src/Inputs.h"

namespace py = pybind11;

namespace rvo::python {
namespace {

// The one list of fields behind to_dict, the mapping methods, comparison, hash, repr and pickle. A
// new field has to be added here and, to survive pickling, in InfoFromDict. The order of insertion
// is the order in which iteration and repr show the fields. Each call makes a new dict, so a
// caller who changes it leaves the ImageInfo as it was.
py::dict InfoDict(const ImageInfo& info) {
    const ImageInfo& f = info;
    py::dict d;
    d["total_length"] = f.totalLength;
    d["payload_length"] = f.payloadLength;
    d["cipher_mark"] = f.cipherMark;
    d["substituted"] = f.substituted;
    // Only the yes or no goes into the dict, not the number of distinct values that InfoFromDict
    // has to fill in.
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
    // A missing key raises KeyError, and a number too large for its field is refused, not cut:
    // 70000 does not pass as a uint16_t. The "patch" entry is not read, since Patch() answers from
    // the facts restored here.
    operations::ImageInfo f;
    f.totalLength = d["total_length"].cast<uint32_t>();
    f.payloadLength = d["payload_length"].cast<uint32_t>();
    f.cipherMark = d["cipher_mark"].cast<uint16_t>();
    f.substituted = d["substituted"].cast<bool>();
    // The dict has no count, so 256 stands for a permutation and 0 for anything else. A table with
    // 200 distinct values comes back with 0, yet the remade object equals the first, as comparison
    // goes through InfoDict.
    f.distinctTableValues = d["table_is_permutation"].cast<bool>() ? 256 : 0;
    f.flags = d["flags"].cast<uint8_t>();
    f.patchAddress = d["patch_address"].cast<uint16_t>();
    f.blockAddress = d["block_address"].cast<uint32_t>();
    f.blockSize = d["block_size"].cast<uint32_t>();
    // A bytes object is taken over byte for byte, zeros included, so size() below counts them all.
    const std::string patchBytes = d["patch_bytes"].cast<std::string>();
    // The array has a fixed size, and the copy below would run past its end with a longer value. A
    // shorter one is refused as well, rather than leaving some bytes unset.
    if (patchBytes.size() != f.patchBytes.size())
        Raise(FailureKind::kRequest, "patch_bytes holds 16 bytes");
    std::copy(patchBytes.begin(), patchBytes.end(), f.patchBytes.begin());
    f.crcBeforeBlock = d["crc_before_block"].cast<uint16_t>();
    f.crcThroughBlock = d["crc_through_block"].cast<uint16_t>();
    return f;
}

// Gives text such as "ImageInfo(total_length=2048, payload_length=1024, ...)". It is for reading
// only: the constructor takes a single dict, so this text cannot be evaluated to remake the
// object.
std::string InfoRepr(const ImageInfo& info) {
    std::string text = "ImageInfo(";
    bool first = true;
    for (auto item : InfoDict(info)) {
        if (!first)
            text += ", ";
        first = false;
        text += py::str(item.first).cast<std::string>() + "=";
        // repr, not str, so that each value appears as a Python literal, such as True or b'...'.
        text += py::repr(item.second).cast<std::string>();
    }
    return text + ")";
}

}  // namespace

// Binds getters and no setters, which keeps the hash valid while an object serves as a dict key.
// dict(info) works because keys and __getitem__ are both there; iterating gives the names, not
// pairs. __getitem__ raises KeyError for an unknown name, as the dict beneath it does. The hash is
// taken over the items of the same dict that __eq__ compares, so the two agree as long as both go
// through InfoDict.
void InitImageInfo(py::module_& module) {
    py::class_<ImageInfo>(module, "ImageInfo",
                          "What a packed image's trailer holds and what decoding it computes, as "
                          "'fwunpack info --json' shows it. Immutable; dict(info) or info.to_dict() "
                          "gives the fields by name.")
        .def_property_readonly("total_length", [](const ImageInfo& i) { return i.totalLength; },
                               "Length of the whole image, trailer included.")
        .def_property_readonly("payload_length", [](const ImageInfo& i) { return i.payloadLength; },
                               "Length of the payload (the image without its 1024-byte trailer).")
        .def_property_readonly("cipher_mark", [](const ImageInfo& i) { return i.cipherMark; },
                               "The mark at trailer offsets 1011-1012 (little-endian).")
        .def_property_readonly("substituted", [](const ImageInfo& i) { return i.substituted; },
                               "Whether the table applies (cipher_mark 259 or more).")
        .def_property_readonly("table_is_permutation",
                               [](const ImageInfo& i) { return i.TableIsPermutation(); },
                               "Whether every byte value appears once in the table.")
        .def_property_readonly("flags", [](const ImageInfo& i) { return i.flags; },
                               "The decoded flag byte.")
        .def_property_readonly("patch", [](const ImageInfo& i) { return i.Patch(); },
                               "Whether the patch bit (0x04) is set.")
        .def_property_readonly("patch_address", [](const ImageInfo& i) { return i.patchAddress; },
                               "Where the patch region starts in the payload.")
        .def_property_readonly("block_address", [](const ImageInfo& i) { return i.blockAddress; },
                               "Start of the block the CRC-16 values are split at.")
        .def_property_readonly("block_size", [](const ImageInfo& i) { return i.blockSize; },
                               "Size of that block: 256 for payloads of 0x8000 or 0x8400 bytes, else 128.")
        .def_property_readonly("patch_bytes", [](const ImageInfo& i) { return BytesOf(i.patchBytes); },
                               "The 16 saved bytes of the patch region.")
        .def_property_readonly("crc_before_block", [](const ImageInfo& i) { return i.crcBeforeBlock; },
                               "CRC-16 of the payload before the block.")
        .def_property_readonly("crc_through_block", [](const ImageInfo& i) { return i.crcThroughBlock; },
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
            // A plain dict is not an ImageInfo, so info == dict(info) is False even though the
            // fields match.
            if (!py::isinstance<ImageInfo>(b))
                return py::reinterpret_borrow<py::object>(Py_NotImplemented);
            // Compares by value, field by field, so two objects made separately from the same
            // image are equal.
            return py::bool_(InfoDict(a).equal(InfoDict(b.cast<const ImageInfo&>())));
        })
        .def("__hash__", [](const ImageInfo& i) { return py::hash(py::tuple(InfoDict(i).attr("items")())); })
        .def("__repr__", &InfoRepr);
}

}  // namespace rvo::python
