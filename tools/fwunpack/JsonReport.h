// What --json prints for the commands that make files: one object per image
// (the file names and the image's facts, then how it went), and for a batch
// one object of them all with the counts.
#pragma once

#include <string>
#include <vector>

#include "operations/ImageInfo.h"
#include "operations/JsonLine.h"
#include "tools/fwunpack/Report.h"

namespace rvo::fwunpack {

// The fields of facts as info --json names them, "file" and "warnings" aside.
operations::JsonLine& AddFacts(operations::JsonLine& line, const operations::ImageInfo& facts);

// fields, then "status": "ok" or "failed", on failure "error" (the first
// failure reported: "FILE: REASON"), and "warnings", a list of the warnings
// reported ("FILE: TEXT").
std::string ResultJson(operations::JsonLine fields, bool ok, const ReportRecorder& recorder);

// {"results": [...], "count": N, "succeeded": N, "failed": N, "status": "ok"
// or "failed"} and a line end.
std::string BatchJson(const std::vector<std::string>& results, std::size_t failed);

// The same for a batch refused before any image was tried (its DIR is not
// a directory): every image failed, and "error" says why.
std::string RefusedBatchJson(std::size_t count, const ReportRecorder& recorder);

}  // namespace rvo::fwunpack
