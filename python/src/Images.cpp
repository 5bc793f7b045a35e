// inspect(), decode(), decode_file() and crc16().
#include <cerrno>
#include <span>
#include <string>
#include <vector>

#include "image/Crc16.h"
#include "operations/FileReading.h"
#include "operations/OutputFile.h"
#include "operations/PayloadDecode.h"
#include "packer/BinFilePacker.h"
#include "python/src/Bindings.h"
#include "python/src/Errors.h"
#include "python/src/FastCall.h"
#include "python/src/ImageInfo.h"
#include "python/src/Inputs.h"
#include "python/src/ReleasedGil.h"

namespace py = pybind11;

namespace rvo::python {
namespace {

// PackedImage checks the length while the GIL is still held, because a refusal there has to raise
// a Python exception. The span it returns points into the caller's object, so input has to stay in
// scope until operations::Inspect is done with it.
ImageInfo Inspect(const Argument& data) {
    const InputBytes input(data);
    const std::span<const uint8_t> image = PackedImage(input);
    ImageInfo info;
    {
        // The inner braces matter: they end the release before the function returns, and so before
        // input's destructor may give its buffer view back, which needs the GIL.
        const ReleasedGil released;
        info = operations::Inspect(image);
    }
    return info;
}

// The payload of a packed image, patch region restored or as stored. The
// decode writes more than the payload, so it goes into one bytes object that
// is then cut to the payload: one allocation, no copy.
py::bytes DecodeImage(std::span<const uint8_t> image, bool restorePatch) {
    // The payload's length is known only once the decode has run, so the room is worked out from
    // the image's length alone.
    py::bytes decoded = NewBytes(operations::DecodeRoom(image.size()));
    std::size_t payloadLength = 0;
    {
        // The pointer is taken while the GIL is held. Writing through it afterwards without the
        // GIL is allowed because no other code has a reference to this new object yet.
        uint8_t* out = BytesData(decoded);
        const ReleasedGil released;
        payloadLength = operations::DecodePayloadInto(image, out, restorePatch);
    }
    // Ownership leaves the wrapper here because _PyBytes_Resize may move the object and store a
    // new address in the pointer. When it fails it frees the old object, sets the pointer to null
    // and leaves MemoryError set, so the throw has nothing to release. It also requires that this
    // is the only reference.
    PyObject* object = decoded.release().ptr();
    if (_PyBytes_Resize(&object, static_cast<Py_ssize_t>(payloadLength)) != 0)
        throw py::error_already_set();
    return py::reinterpret_steal<py::bytes>(object);
}

// ---- decode_file -------------------------------------------------------------

// The packed image at path, read as fwunpack reads it.
std::vector<uint8_t> ReadImageFile(const Path& path) {
    // The outcome goes into plain C++ variables, since no Python object or exception may be
    // touched while the GIL is released. The choice of exception waits until the block has ended.
    std::vector<uint8_t> image;
    std::string reason;
    int systemError = 0;
    bool read = false;
    {
        const ReleasedGil released;
        read = operations::ReadPackedImage(path.units, &image, &reason, &systemError);
    }
    if (!read) {
        // A system error number means the file could not be read and becomes OSError with that
        // errno. Zero means the refusal is about the contents, so the path is put in front of the
        // reason by hand.
        if (systemError != 0)
            RaiseOsError(systemError, reason, {path.original});
        Raise(FailureKind::kNotAnImage, NamedMessage(path, reason), {path.original});
    }
    return image;
}

// A failed write to path as OSError, with the system's reason; a file that
// only overwrite=True replaces as FileExistsError, in the module's words.
void RaiseForOutput(const operations::Failure& failure, const Path& path) {
    // A Failure that tests false means success, so callers pass the result on without checking it
    // first.
    if (!failure)
        return;
    // EEXIST is taken out before the general case because its message has to name the overwrite
    // argument, which the system's own text does not know.
    if (failure.systemError == EEXIST)
        RaiseOsError(EEXIST, "already exists (overwrite=True replaces it)", {path.original});
    Raise(failure, {path.original});
}

// Runs in four steps: check the output path, read src, decode in memory, write dst. Each step that
// touches files releases the GIL for itself and reports its failure after taking it back.
std::size_t DecodeFile(const Path& input, const Path& output, bool restorePatch, bool overwrite) {
    // The output's refusals come first, so that nothing is read for an output
    // that will not be written.
    operations::Failure failure;
    {
        const ReleasedGil released;
        failure = operations::CheckOutputPath(output.units, overwrite);
    }
    RaiseForOutput(failure, output);
    // The whole image is in memory before anything is written, which is what lets src and dst be
    // the same file when overwrite is true. The vector also has to outlive DecodeImage, which
    // takes only a span of it.
    const std::vector<uint8_t> image = ReadImageFile(input);
    py::bytes payload = DecodeImage(image, restorePatch);
    // DecodeImage has already cut the object down, so this is the payload's length and not the
    // larger room. It is both the number of bytes written and the value returned.
    const std::size_t length = static_cast<std::size_t>(PyBytes_GET_SIZE(payload.ptr()));
    {
        const ReleasedGil released;
        // overwrite is passed again although the path was checked above, because a file can appear
        // at dst while the image is read and decoded.
        failure = operations::WriteOutput(output.units, {BytesData(payload), length}, overwrite);
    }
    RaiseForOutput(failure, output);
    return length;
}

// ---- crc16 -------------------------------------------------------------------

uint16_t Crc16(const Argument& data, const Argument& startArgument) {
    // A start that is not given gives 0xFFFF, while None is a TypeError, as Integer accepts it
    // only as absent from the call.
    const int64_t start = Integer(startArgument, 0xFFFF);
    // The range is checked on the 64-bit value, before the cast below narrows it: 0x10000 would
    // become 0 and give a CRC from the wrong start.
    if (start < 0 || start > 0xFFFF)
        Raise(FailureKind::kRequest, "start needs a value from 0 to 0xffff");
    const InputBytes input(data);
    const std::span<const uint8_t> bytes = input.Bytes();
    // Declared after input on purpose. Locals are destroyed in reverse order, so the GIL is back
    // before input releases its buffer view.
    const ReleasedGil released;
    return Crc16Update(static_cast<uint16_t>(start), bytes.data(), bytes.size());
}

// ---- the functions, called the vectorcall way ----------------------------------

// Threads call decode() and inspect() by the thousand, and whatever a call
// does with the GIL held is time the other threads wait: so they take their
// arguments straight from the interpreter (FastCall.h), and only the
// library's work runs without the GIL.

constexpr Parameters kInspectParameters{"inspect", {"data"}, 1, 1};
// The order of the names sets the indexes used on Arguments below. The two numbers follow the
// signature: how many parameters may be given by position, then how many are required. For crc16
// they are 2 and 1, since start may be positional but has a default.
constexpr Parameters kDecodeParameters{"decode", {"data", "restore_patch"}, 1, 1};
constexpr Parameters kDecodeFileParameters{"decode_file", {"src", "dst", "restore_patch", "overwrite"}, 2, 2};
constexpr Parameters kCrc16Parameters{"crc16", {"data", "start"}, 2, 1};

// Everything that can throw, argument parsing included, stands inside the lambda given to Guarded,
// because a C++ exception must not unwind into the interpreter's C code. release() hands the
// result's reference over to the interpreter.
PyObject* InspectCall(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* keywordNames) {
    return Guarded([&] {
        const Arguments<kInspectParameters> arguments(args, nargs, keywordNames);
        return py::cast(Inspect(arguments[0])).release().ptr();
    });
}

PyObject* DecodeCall(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* keywordNames) {
    return Guarded([&] {
        const Arguments<kDecodeParameters> arguments(args, nargs, keywordNames);
        // The flag is converted before the buffer is taken, as its conversion can run the caller's
        // __bool__. A wrong flag is then reported before data is looked at.
        const bool restorePatch = Flag(arguments[1], true);
        const InputBytes input(arguments[0]);
        return DecodeImage(PackedImage(input), restorePatch).release().ptr();
    });
}

PyObject* DecodeFileCall(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* keywordNames) {
    return Guarded([&] {
        const Arguments<kDecodeFileParameters> arguments(args, nargs, keywordNames);
        // Converted in the order of the signature, so with two wrong paths the error is about src.
        const Path input = ToPath(arguments[0]);
        const Path output = ToPath(arguments[1]);
        const bool restorePatch = Flag(arguments[2], true);
        const bool overwrite = Flag(arguments[3], false);
        return py::int_(DecodeFile(input, output, restorePatch, overwrite)).release().ptr();
    });
}

PyObject* Crc16Call(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* keywordNames) {
    return Guarded([&] {
        const Arguments<kCrc16Parameters> arguments(args, nargs, keywordNames);
        return py::int_(Crc16(arguments[0], arguments[1])).release().ptr();
    });
}

// METH_FASTCALL with METH_KEYWORDS means nargs counts the positional arguments only; keyword
// values follow them in args, named by the tuple keywordNames. The interpreter keeps pointers to
// these entries, so the table needs static storage, and the null entry ends it.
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
    if (PyModule_AddFunctions(module.ptr(), functions) != 0)
        throw py::error_already_set();
}

}  // namespace rvo::python
