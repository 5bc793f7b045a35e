#include "operations/HexConversion.h"

#include <algorithm>
#include <cstdio>

#include "image/HexBinFile.h"
#include "operations/FileReading.h"
#include "operations/OutputFile.h"
#include "platform/ConsoleCapture.h"
#include "platform/Platform.h"

namespace rvo::operations {
namespace {

Failure RequestFailure(std::string words) { return {FailureKind::kRequest, 0, {}, std::move(words)}; }

// What one run of the converter handed back.
struct Converted {
    int32_t result = 0;
    int32_t crc = 0;
    uint32_t extendedAddress = 0;
    uint32_t writeError = 0;  // the system's code after a BIN file not written
};

// The conversion, writing the BIN file (when it writes one) to outputPath.
Converted Convert(const HexRequest& request, const std::u16string& outputPath) {
    HexBinFile record;
    record.SetFileType(request.fileType, request.tail.empty() ? nullptr : request.tail.data(),
                       static_cast<uint32_t>(request.tail.size()));
    if (request.imageSize)
        record.SetImageSize(static_cast<uint16_t>(*request.imageSize));
    if (!outputPath.empty()) {
        // The record copies a full buffer of 256 units, not just the string.
        char16_t fileName[HexBinFile::kPathUnits] = {};
        outputPath.copy(fileName, std::min<std::size_t>(outputPath.size(), HexBinFile::kPathUnits - 1));
        record.SetFileName(fileName);
    }
    Converted converted;
    converted.result = record.HexToBin(request.probe ? 0 : 1, request.source.c_str(), &converted.crc);
    if (converted.result == kHexOutputFailed)
        converted.writeError = platform::LastErrorCode();
    record.GetExtendedAddress(&converted.extendedAddress);
    return converted;
}

// The converter writes the output itself, through the library's own output
// path (nothing lost on failure, permissions kept). Used when a staging path
// beside the output would not fit the converter's 255 units: the refusal of
// an existing output is then the check made before, not the rename. force
// clears read-only first, and gives it back when the conversion fails.
Converted ConvertDirectly(const HexRequest& request) {
    const std::u16string& output = *request.output;
    const uint32_t attributes = platform::GetAttributes(output.c_str());
    const bool readOnly = attributes != platform::kInvalidAttributes &&
                          (attributes & platform::kAttributeReadOnly) != 0;
    if (readOnly)
        platform::SetAttributes(output.c_str(), attributes & ~platform::kAttributeReadOnly);
    const Converted converted = Convert(request, output);
    if (readOnly && converted.result != kHexDone)
        platform::SetAttributes(output.c_str(), attributes);
    return converted;
}

// Converts into a staging file beside the output that then takes its place;
// a conversion that writes nothing (an extended segment address record)
// leaves the output alone. *placeFailure: why the result could not be put
// in place.
Converted ConvertToOutput(const HexRequest& request, Failure* placeFailure) {
    if (!request.Writes())
        return Convert(request, {});
    Converted converted;
    bool stagingTooLong = false;
    WriteThroughStaging(*request.output, request.force,
                        [&](const std::u16string& stagingPath) {
                            if (stagingPath.size() > kMaxLibraryPathUnits) {
                                stagingTooLong = true;
                                return false;
                            }
                            // The converter makes the file itself, in its own one way.
                            platform::RemoveFile(stagingPath.c_str());
                            converted = Convert(request, stagingPath);
                            return converted.result == kHexDone;
                        },
                        placeFailure);
    return stagingTooLong ? ConvertDirectly(request) : converted;
}

// Why the converter could not open the source, asked of the system again.
Failure SourceNotOpened(const HexRequest& request) {
    std::FILE* source = platform::OpenFile(request.source.c_str(), IsBinFileType(request.fileType) ? "rb" : "r");
    uint32_t code = 0;
    std::string reason = "it opens now";
    if (source == nullptr) {
        code = platform::LastErrorCode();
        reason = platform::ErrorText(code);
    } else {
        std::fclose(source);
    }
    return {FailureKind::kSystem, code, request.source, "cannot open it: " + reason + " (result 1)"};
}

}  // namespace

bool HexRequest::Writes() const { return !probe && !IsBinFileType(fileType); }

Failure CheckHexRequest(const HexRequest& request, const HexRequestNames& names) {
    const std::string size(names.size);
    if (request.tail.size() > HexBinFile::kTailBlockBytes)
        return RequestFailure(std::string(names.tail) + " holds at most 256 bytes");
    if (request.imageSize && (*request.imageSize < 0 || *request.imageSize > 0xFFFF))
        return RequestFailure(size + " needs a number from 0 to 65535");
    if (request.imageSize && request.fileType != kBinGivenSize)
        return RequestFailure(size + " applies to " + std::string(names.sizedType) + " only");
    if (!request.imageSize && request.fileType == kBinGivenSize)
        return RequestFailure(std::string(names.sizedType) + " needs " + std::string(names.sizeNeeded));
    const std::string output(names.output);
    if (request.Writes() && !request.output)
        return RequestFailure("no " + output + " given: converting a HEX type writes a BIN file");
    if (!request.Writes() && request.output)
        return RequestFailure(request.probe ? "a probe writes no " + output : "BIN types write no " + output);
    return {};
}

Failure ConverterFailure(const HexRequest& request, int32_t result, uint32_t writeError) {
    const auto refused = [&](std::string words) {
        return Failure{FailureKind::kConversion, 0, request.source, std::move(words)};
    };
    switch (result) {
    case kHexDone: return {};
    case kHexSourceNotOpened: return SourceNotOpened(request);
    case kHexShortRead: return refused("holds fewer bytes than the image size (result 2)");
    case kHexAddressOverSize: return refused("a data record lies beyond the end of the image (result 3)");
    case kHexOutputFailed:
        if (!request.Writes())
            return refused("cannot be read whole: not a regular file, or longer than any image "
                           "(2,147,483,647 bytes) (result -1)");
        return {FailureKind::kSystem, writeError, *request.output,
                "cannot write it: " + platform::ErrorText(writeError) + " (result -1); nothing was changed"};
    default: return refused("conversion failed (result " + std::to_string(result) + ")");
    }
}

HexOutcome ConvertHex(const HexRequest& request, const HexRequestNames& names) {
    HexOutcome outcome;
    for (const std::u16string* path : {&request.source, request.output ? &*request.output : nullptr}) {
        if (path != nullptr && (outcome.failure = CheckPathFits(*path)))
            return outcome;
    }
    if (request.Writes()) {
        if (platform::SameFile(request.source.c_str(), request.output->c_str())) {
            outcome.failure = {FailureKind::kRequest, 0, *request.output,
                               "is the " + std::string(names.source) + " itself; it is never replaced"};
            return outcome;
        }
        if ((outcome.failure = CheckOutputPath(*request.output, request.force)))
            return outcome;
    }
    Converted converted;
    Failure placeFailure;
    {
        const platform::ConsoleCapture capture;
        converted = ConvertToOutput(request, &placeFailure);
        outcome.consoleText = capture.Text();
    }
    outcome.ran = true;
    outcome.result = converted.result;
    outcome.crc = converted.crc;
    outcome.extendedAddress = converted.extendedAddress;
    if (converted.result != kHexDone) {
        outcome.failure = ConverterFailure(request, converted.result, converted.writeError);
    } else if (placeFailure) {
        outcome.failure = placeFailure;
        outcome.outputNotPlaced = true;
        outcome.result = kHexOutputFailed;
        outcome.crc = 0;
    }
    return outcome;
}

}  // namespace rvo::operations
