// unpack(), repack() and pack(): images taken apart and made again by the
// library's encoder, with the manifest and pack options of fwunpack.
#include <pybind11/stl.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "operations/JsonReader.h"
#include "operations/Manifest.h"
#include "operations/NumberText.h"
#include "operations/PackRequest.h"
#include "operations/Unpacking.h"
#include "packer/BinFilePacker.h"
#include "packer/ImageEncoder.h"
#include "python/src/Bindings.h"
#include "python/src/Errors.h"
#include "python/src/FastCall.h"
#include "python/src/Inputs.h"
#include "python/src/ReleasedGil.h"

namespace py = pybind11;

namespace rvo::python {
namespace {

// Callers reach this with the GIL held again, after the block that released it has ended.
[[noreturn]] void RaiseEncodeError(const EncodeError& error) {
    Raise(FailureKind::kEncode, DescribeEncodeError(error));
}

// A UserWarning at the line that called the module: a function of C has no
// frame of its own, so that line is stack level 1.
void Warn(std::string_view message) {
    // The copy into a std::string supplies the terminating null that the C function needs and a
    // string_view does not promise.
    if (PyErr_WarnEx(PyExc_UserWarning, std::string(message).c_str(), 1) != 0)
        throw py::error_already_set();  // warnings turned into errors
}

// The manifest's values as Python's: objects as dicts, numbers (whole, as
// the manifest writes them) as ints, strings as str: what json.load gives
// for image.json.
py::object PythonValue(const operations::JsonValue& value) {
    using Kind = operations::JsonValue::Kind;
    // Walks the tree depth first, so nested objects become nested dicts with the members in their
    // stored order.
    if (value.kind == Kind::Object) {
        py::dict object;
        for (const operations::JsonMember& member : value.members)
            object[py::str(member.name)] = PythonValue(member.value);
        return object;
    }
    // The text is converted as an unsigned whole number, so "259" gives the int 259. A kind that
    // is neither Object nor Number falls through to str below.
    if (value.kind == Kind::Number)
        return py::int_(std::stoul(value.text));
    return py::str(value.text);
}

// The last step shared by Repack and Pack: it encodes without the GIL, then raises or warns with
// it. parts must stay unchanged by others in the meantime, which holds because both callers own
// theirs.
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
    // The note comes after a successful encode, so a failure gives the exception alone. If the
    // caller's filters turn warnings into errors, the throw from Warn discards the finished image.
    if (operations::NeedsLowestFormNote(parts))
        Warn(operations::kLowestFormNote);
    return image;
}

// Returns the pair that Repack takes. UnpackImage fills parts and also reports, through sameBytes,
// whether encoding them again gives the image's own bytes.
py::tuple Unpack(const Argument& data) {
    const InputBytes input(data);
    const std::span<const uint8_t> image = PackedImage(input);
    ImageParts parts;
    EncodeError error;
    bool sameBytes = false;
    bool unpacked = false;
    {
        const ReleasedGil released;
        unpacked = operations::UnpackImage(image, &parts, &sameBytes, &error);
    }
    if (!unpacked)
        RaiseEncodeError(error);
    // A difference is no failure: the payload and manifest are still returned, with a warning.
    if (!sameBytes)
        Warn(operations::kRepackDiffersNote);
    // BytesOf copies the payload, so the tuple does not depend on parts, which ends with this
    // function.
    return py::make_tuple(BytesOf(parts.payload), PythonValue(operations::ManifestValues(parts)));
}

std::vector<uint8_t> PayloadOf(const Argument& payload) {
    const InputBytes input(payload);
    const std::span<const uint8_t> bytes = input.Bytes();
    // Checked before the copy, so an oversized buffer costs no memory. 65,535 bytes pass, 65,536
    // do not, and an empty payload is accepted.
    if (bytes.size() > trailer::kMaxPayload)
        Raise(FailureKind::kEncode, "payload longer than 65,535 bytes, the most a packed image holds");
    // Returns a copy, unlike the spans used for decoding: ImageParts owns its payload, and the
    // buffer view ends with this function.
    return {bytes.begin(), bytes.end()};
}

// ---- the manifest as values ---------------------------------------------------

// A manifest value as the manifest's reader takes it: None, bool, int,
// float and str as the JSON kinds they stand for, bytes-like values as the
// hex text the manifest spells them in, any Mapping as an object (its keys
// str). Nothing else is any field's value (no field is an array), so it is
// refused here, by its type.
operations::JsonValue ManifestValue(py::handle value, const std::string& where);

// Works in turns with ManifestValue: this one walks the keys and that one converts each value,
// coming back here for a nested mapping. where names the place for error messages.
operations::JsonValue ManifestObject(py::handle mapping, const std::string& where) {
    operations::JsonValue object;
    object.kind = operations::JsonValue::Kind::Object;
    for (py::handle key : py::iter(mapping)) {
        // Checked before the cast, so that the error can show the key itself and say which object
        // holds it.
        if (!PyUnicode_Check(key.ptr()))
            Raise(FailureKind::kEncode,
                  py::str("manifest: {} has a key that is not a str: {!r}").format(where, key));
        const std::string name = key.cast<std::string>();
        // Looking the value up by key works for any Mapping, not just dict. The place passed down
        // is the field's own name and not a full path: a bad value in "b" inside "a" is reported
        // as field "b".
        object.members.push_back({name, ManifestValue(mapping[key], "field \"" + name + "\"")});
    }
    return object;
}

operations::JsonValue ManifestValue(py::handle value, const std::string& where) {
    using Kind = operations::JsonValue::Kind;
    operations::JsonValue result;
    // None returns the JsonValue as it is built by default, with no kind set here.
    if (value.is_none())
        return result;
    // Has to come before the integer test, because bool is a subclass of int in Python and True
    // would otherwise become a number with the text "True".
    if (PyBool_Check(value.ptr())) {
        result.kind = Kind::Bool;
        result.boolean = value.ptr() == Py_True;
    } else if (PyLong_Check(value.ptr()) || PyFloat_Check(value.ptr())) {
        result.kind = Kind::Number;
        // Numbers travel as text, as they do in a parsed document: 259 becomes "259" and 1.5
        // becomes "1.5". A float is thus not rounded here, and ReadManifest gets to judge it.
        result.text = py::repr(value).cast<std::string>();
    } else if (PyUnicode_Check(value.ptr())) {
        result.kind = Kind::String;
        result.text = value.cast<std::string>();
    } else if (PyObject_CheckBuffer(value.ptr())) {
        // The Argument is made up on the spot because InputBytes wants a name for its errors. It
        // need not outlive the constructor, which keeps no reference to it.
        const InputBytes bytes({"repack", "manifest", value.ptr()});
        result.kind = Kind::String;
        result.text = operations::HexBytes(bytes.Bytes().data(), bytes.Bytes().size());
    } else if (IsMapping(value)) {
        // Tested after the buffer protocol, so an object that offers both is taken as bytes and
        // becomes hex text.
        return ManifestObject(value, where);
    } else {
        Raise(FailureKind::kEncode, py::str("manifest: {} is a {}, which no manifest field takes")
                                    .format(where, Py_TYPE(value.ptr())->tp_name));
    }
    return result;
}

// Builds one ImageParts from two sources: the payload first, then the manifest's fields through
// ReadManifest. A payload that is too long is therefore reported before the manifest is looked at.
py::bytes Repack(const Argument& payload, const Argument& manifest) {
    ImageParts parts;
    parts.payload = PayloadOf(payload);
    // MappingArgument refuses anything but a mapping with a TypeError, so problems inside the
    // manifest are the only ones that get the "manifest: " wording.
    const operations::JsonValue document = ManifestObject(MappingArgument(manifest), "the manifest");
    std::string reason;
    if (!operations::ReadManifest(document, &parts, &reason))
        Raise(FailureKind::kEncode, "manifest: " + reason);
    return BytesOf(EncodeParts(parts));
}

// ---- pack ---------------------------------------------------------------------

enum PackArgument {
    // These are indexes into the names of kPackParameters, so both lists must keep the same order:
    // kSeed is 1 and reads "seed". A parameter added to one list alone would shift the ones after
    // it onto the wrong arguments.
    kPayload, kSeed, kIdentityTable, kTable, kMark, kPlain, kPatch, kReturnSeed
};

// Only payload may be given by position, and only payload is required; the options are
// keyword-only.
constexpr Parameters kPackParameters{
    "pack",
    {"payload", "seed", "identity_table", "table", "mark", "plain", "patch", "return_seed"},
    1,
    1};

// The image, or (image, seed) when return_seed asks for the seed its table
// was drawn from (None for a table that was not drawn).
py::object Pack(const Arguments<kPackParameters>& arguments) {
    // Collects the options as the caller gave them, leaving absent ones empty. ResolvePackRequest
    // then turns them into PackOptions or explains the conflict, so no rule between options is
    // tested here.
    operations::PackRequest request;
    request.seed = OptionalInteger(arguments[kSeed]);
    request.identityTable = Flag(arguments[kIdentityTable], false);
    // Given() has to be asked as well: an absent argument is a null pointer, which also differs
    // from Py_None and would go on to be read as a buffer.
    if (arguments[kTable].Given() && arguments[kTable].value != Py_None) {
        const InputBytes tableBytes(arguments[kTable]);
        // Copied because tableBytes gives its view back at the end of this block, while the
        // request is used after it.
        request.table = std::vector<uint8_t>(tableBytes.Bytes().begin(), tableBytes.Bytes().end());
    }
    request.cipherMark = OptionalInteger(arguments[kMark]);
    request.plain = Flag(arguments[kPlain], false);
    request.patchAddress = OptionalInteger(arguments[kPatch]);
    const bool returnSeed = Flag(arguments[kReturnSeed], false);
    PackOptions options;
    operations::PackRequestError requestError;
    std::string reason;
    // Resolved before the payload is read, so options that conflict are reported even when the
    // payload is wrong too.
    if (!operations::ResolvePackRequest(request, &options, &requestError, &reason))
        Raise(FailureKind::kRequest, reason);

    const std::vector<uint8_t> payload = PayloadOf(arguments[kPayload]);
    // This check needs the payload's length as well as the options, so it cannot be part of the
    // step above. "patch" is the name of the argument as this module spells it, for the message.
    const std::string regionFault = operations::PatchRegionFault(options, payload.size(), "patch");
    if (!regionFault.empty())
        Raise(FailureKind::kRequest, regionFault);
    ImageParts parts;
    EncodeError error;
    // Settles the table and the other parts from the options; the encoding itself happens in
    // EncodeParts, which releases the GIL.
    if (!BuildImageParts(payload, options, &parts, &error))
        RaiseEncodeError(error);
    py::bytes image = BytesOf(EncodeParts(parts));
    if (!returnSeed)
        return image;
    // Read from options and not from request, whose seed is empty when the caller gave none. Both
    // branches are wrapped as py::object because the conditional needs one common type.
    const py::object seed =
        options.tableKind == TableKind::Random ? py::object(py::int_(options.seed)) : py::object(py::none());
    return py::make_tuple(image, seed);
}

// ---- the functions, called the vectorcall way ----------------------------------

constexpr Parameters kUnpackParameters{"unpack", {"data"}, 1, 1};
// Both parameters are required and both may be given by position, hence 2 and 2.
constexpr Parameters kRepackParameters{"repack", {"payload", "manifest"}, 2, 2};

PyObject* UnpackCall(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* keywordNames) {
    return Guarded([&] {
        const Arguments<kUnpackParameters> arguments(args, nargs, keywordNames);
        return Unpack(arguments[0]).release().ptr();
    });
}

PyObject* RepackCall(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* keywordNames) {
    return Guarded([&] {
        const Arguments<kRepackParameters> arguments(args, nargs, keywordNames);
        return Repack(arguments[0], arguments[1]).release().ptr();
    });
}

// Hands the whole Arguments object on, where the other two pass single arguments, because Pack
// picks its eight out by index.
PyObject* PackCall(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* keywordNames) {
    return Guarded([&] {
        const Arguments<kPackParameters> arguments(args, nargs, keywordNames);
        return Pack(arguments).release().ptr();
    });
}

// Each row ties a public name to its wrapper. The name stands a second time in the Parameters
// constant, which serves the error messages, so a renamed function has to change in both places.
PyMethodDef functions[] = {
    {"unpack", AsMethod(UnpackCall), METH_FASTCALL | METH_KEYWORDS,
     "unpack(data: Buffer) -> tuple[bytes, dict[str, Any]]\n\n"
     "What 'fwunpack unpack' writes for the packed image in data (any bytes-like\n"
     "object): the payload with the patch region restored (payload.bin) and the\n"
     "manifest (image.json) as a dict, which hold everything needed to make the image\n"
     "again. A table that is not a permutation gives a UserWarning: repack then makes\n"
     "other bytes that decode the same."},
    {"repack", AsMethod(RepackCall), METH_FASTCALL | METH_KEYWORDS,
     "repack(payload: Buffer, manifest: Mapping[str, Any]) -> bytes\n\n"
     "The packed image of payload (0 to 65,535 bytes, any bytes-like object) and a\n"
     "manifest as unpack() gives it, as 'fwunpack repack' makes it. The manifest is\n"
     "any Mapping; its hex fields may also be given as bytes-like objects. EncodeError\n"
     "for a manifest that does not fit or a byte the table gives no encoded form."},
    {"pack", AsMethod(PackCall), METH_FASTCALL | METH_KEYWORDS,
     "pack(payload: Buffer, *, seed: int | None = None, identity_table: bool = False,\n"
     "     table: Buffer | None = None, mark: int | None = None, plain: bool = False,\n"
     "     patch: int | None = None, return_seed: bool = False)\n"
     "    -> bytes | tuple[bytes, int | None]\n\n"
     "A fresh packed image of payload, with the options of 'fwunpack pack': the\n"
     "table a random permutation from seed (a fresh seed when None), the identity\n"
     "or the 256 bytes of table; mark the cipher mark (259 by default; 258 or less,\n"
     "or plain=True, stores the image plain); patch the address of the patch\n"
     "region (None: no patch bit). return_seed=True gives (image, seed): the seed\n"
     "the table was drawn from, which pack(payload, seed=seed) draws again (None for\n"
     "the identity or a given table). ValueError for options that conflict or are\n"
     "out of range, EncodeError for a byte the table gives no encoded form."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

void InitPacking(py::module_& module) {
    // Adds the table's functions to a module that already exists. On failure the interpreter has
    // set its exception, which the throw carries out of the module's initialisation.
    if (PyModule_AddFunctions(module.ptr(), functions) != 0)
        throw py::error_already_set();
}

}  // namespace rvo::python
