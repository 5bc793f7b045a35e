// How every front end writes a file the user asked for: a staging file
// beside the target that takes the target's place in one step (the one
// write path of platform/ReplaceFile.h), and the words for a write that
// failed.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "operations/Failure.h"
#include "platform/ReplaceFile.h"

namespace rvo::operations {

// How a user's output is written: with force an existing file is replaced,
// its permission bits (and hidden/system attributes) kept but not read-only.
platform::OutputOptions OutputOptionsFor(bool force);

// How the words for a write refused as kNotAFile begin.
constexpr char kNotARegularFile[] = "not a regular file";

// The words for a failed write, the system's reason (LastErrorCode, read
// now) included: "already exists (--force replaces it)", "cannot write it:
// No space left on device; nothing was changed", ...
std::string OutputFailureReason(platform::OutputResult result);

// The refusals of the writes below, made before any work is done: a path
// longer than the library's 255 units, an existing file without force, a
// directory, device, FIFO or socket. A failure of kind kSystem, or none.
Failure CheckOutputPath(const std::u16string& path, bool force);

// Writes bytes to path. Without force anything at path is refused, and the
// final step (the link of an unnamed staging file, or the rename of a named
// one) refuses it too, so of two racing writers only one wins. With force an
// existing file is replaced, read-only or not; the new file keeps its
// permission bits (and hidden/system attributes) but not read-only. A
// symbolic link is written through: the file it names is replaced and the
// link stays; one that names nothing, and a directory, device, FIFO or
// socket (at path or named by a link there), are refused. On failure what
// stood at path is kept as it was. A replaced file holding data is synced before and after the
// rename; a new file costs no sync.
Failure WriteOutput(const std::u16string& path, std::span<const uint8_t> bytes, bool force);

// Whether the file at path (links followed) has more than one name: a
// replacement is a new file under the one name, and the others keep the
// old contents, which a front end says.
bool HasOtherLinks(const std::u16string& path);

enum class StagedWrite : uint8_t {
    kPlaced,           // the produced file took path's place
    kNothingProduced,  // the producer succeeded without making a file: path left alone
    kProducerFailed,   // the producer said so; the staging file is gone
    kFailed,           // the checks, the staging file or the final step failed: *failure says why
};

// The same, for output that something else writes: produce gets the path of
// an empty staging file beside path to fill (by path, e.g. through the
// library) and returns whether it succeeded.
StagedWrite WriteThroughStaging(const std::u16string& path, bool force,
                                const std::function<bool(const std::u16string& stagingPath)>& produce,
                                Failure* failure);

}  // namespace rvo::operations
