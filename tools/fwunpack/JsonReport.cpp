/*
 * Builds the JSON objects from an image's facts and from the reports gathered while a command ran.
 * A command lets AddFacts extend its own line once an image exists, then ResultJson closes that
 * line with the outcome. BatchJson puts such finished objects into one list with counts, and
 * RefusedBatchJson stands in for it when no image was tried.
 */
#include "tools/fwunpack/JsonReport.h"

#include "operations/NumberText.h"

namespace rvo::fwunpack {

using operations::ImageInfo;
using operations::JsonLine;
using operations::PatchPlace;

JsonLine& AddFacts(JsonLine& line, const ImageInfo& f) {
    const std::string patchBytes = operations::HexBytes(f.patchBytes.data(), f.patchBytes.size());
    // Whether the patch region lies wholly inside the payload; null without
    // the patch bit, when there is no region.
    const char* inPayload = !f.Patch() ? "null" : f.Place() == PatchPlace::Inside ? "true" : "false";
    // Numbers are given as plain values here, where the text listing shows some in hex. Literal
    // writes inPayload without quotes, so that it is a JSON true, false or null and not a string.
    return line.Number("totalLength", f.totalLength)
        .Number("payloadLength", f.payloadLength)
        .Number("cipherMark", f.cipherMark)
        .Bool("substituted", f.substituted)
        .Bool("tableIsPermutation", f.TableIsPermutation())
        .Number("flags", f.flags)
        .Bool("patch", f.Patch())
        .Number("patchAddress", f.patchAddress)
        .Number("blockAddress", f.blockAddress)
        .Number("blockSize", f.blockSize)
        .String("patchBytes", patchBytes)
        .Number("crcBeforeBlock", f.crcBeforeBlock)
        .Number("crcThroughBlock", f.crcThroughBlock)
        .Literal("patchRegionInPayload", inPayload);
}

// fields is taken by value, so the caller's line stays as it was. Text adds no line end, which
// lets the result be an element of BatchJson's list; a caller that prints it alone adds one.
std::string ResultJson(JsonLine fields, bool ok, const ReportRecorder& recorder) {
    fields.String("status", ok ? "ok" : "failed");
    // A failure with nothing recorded still gets an "error" field, with the plain text "failed".
    if (!ok)
        fields.String("error", recorder.errors.empty() ? std::string("failed") : recorder.errors.front());
    return fields.Strings("warnings", recorder.warnings).Text();
}

// failed must not exceed results.size(), or the unsigned subtraction wraps. Five results with two
// failures give "succeeded" 3 and the status "failed".
std::string BatchJson(const std::vector<std::string>& results, std::size_t failed) {
    return JsonLine()
        .Array("results", results)
        .Number("count", static_cast<int64_t>(results.size()))
        .Number("succeeded", static_cast<int64_t>(results.size() - failed))
        .Number("failed", static_cast<int64_t>(failed))
        .String("status", failed == 0 ? "ok" : "failed")
        .Finish();
}

// "results" is empty although "count" is not, since there is no object for an image that was never
// tried.
std::string RefusedBatchJson(std::size_t count, const ReportRecorder& recorder) {
    return JsonLine()
        .Array("results", {})
        .Number("count", static_cast<int64_t>(count))
        .Number("succeeded", 0)
        .Number("failed", static_cast<int64_t>(count))
        .String("status", "failed")
        .String("error", recorder.errors.empty() ? std::string("failed") : recorder.errors.front())
        .Finish();
}

}  // namespace rvo::fwunpack
