// unpack(), repack() and pack(): images taken apart and made again by the
// library's encoder, with the manifest and pack options of fwunpack.
#include <pybind11/stl.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "operations/Manifest.h"
#include "operations/PackRequest.h"
#include "operations/Unpacking.h"
#include "packer/BinFilePacker.h"
#include "packer/ImageEncoder.h"
#include "python/src/Bindings.h"
#include "python/src/Errors.h"
#include "python/src/Inputs.h"
#include "python/src/ReleasedGil.h"

namespace py = pybind11;

namespace rvo::python {
namespace {

[[noreturn]] void RaiseEncodeError(const EncodeError& error) {
    Raise(Failure::kEncode, DescribeEncodeError(error));
}

void Warn(std::string_view message) {
    if (PyErr_WarnEx(PyExc_UserWarning, std::string(message).c_str(), 2) != 0)
        throw py::error_already_set();  // warnings turned into errors
}

py::dict ManifestDict(const ImageParts& parts) {
    return py::module_::import("json").attr("loads")(operations::ManifestText(parts));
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
    if (operations::NeedsLowestFormNote(parts))
        Warn(operations::kLowestFormNote);
    return image;
}

py::tuple Unpack(py::handle data) {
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
    if (!sameBytes)
        Warn(operations::kRepackDiffersNote);
    return py::make_tuple(BytesOf(parts.payload), ManifestDict(parts));
}

std::vector<uint8_t> PayloadOf(py::handle payload) {
    const InputBytes input(payload);
    const std::span<const uint8_t> bytes = input.Bytes();
    if (bytes.size() > trailer::kMaxPayload)
        Raise(Failure::kEncode, "payload longer than 65,535 bytes, the most a packed image holds");
    return {bytes.begin(), bytes.end()};
}

py::bytes Repack(py::handle payload, py::handle manifest) {
    ImageParts parts;
    parts.payload = PayloadOf(payload);
    const std::string text = py::module_::import("json").attr("dumps")(manifest).cast<std::string>();
    std::string reason;
    if (!operations::ParseManifest(text, &parts, &reason))
        Raise(Failure::kEncode, "manifest: " + reason);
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
        Raise(Failure::kBadArgument, py::str("{} {} is out of range").format(name, *value));
    return number;
}

py::bytes Pack(py::handle payloadObject, std::optional<py::int_> seed, bool identityTable, py::handle table,
               std::optional<py::int_> mark, bool plain, std::optional<py::int_> patch) {
    operations::PackRequest request;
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
    operations::PackRequestError requestError;
    std::string reason;
    if (!operations::ResolvePackRequest(request, &options, &requestError, &reason))
        Raise(Failure::kBadArgument, reason);

    const std::vector<uint8_t> payload = PayloadOf(payloadObject);
    ImageParts parts;
    EncodeError error;
    if (!BuildImageParts(payload, options, &parts, &error))
        RaiseEncodeError(error);
    return BytesOf(EncodeParts(parts));
}

}  // namespace

void InitPacking(py::module_& module) {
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
               py::arg("identity_table") = false, py::arg("table") = py::none(), py::arg("mark") = py::none(),
               py::arg("plain") = false, py::arg("patch") = py::none(),
               "pack(payload, *, seed=None, identity_table=False, table=None, mark=None,\n"
               "     plain=False, patch=None) -> bytes\n\n"
               "A fresh packed image of payload, with the options of 'fwunpack pack': the\n"
               "table a random permutation from seed (a fresh seed when None), the identity\n"
               "or the 256 bytes of table; mark the cipher mark (259 by default; 258 or less,\n"
               "or plain=True, stores the image plain); patch the address of the patch\n"
               "region (None: no patch bit). ValueError for options that conflict or are out\n"
               "of range, EncodeError for a byte the table gives no encoded form.");
}

}  // namespace rvo::python
