#include "platform/ReplaceFile.h"

#include "platform/Platform.h"

namespace rvo::platform {
namespace {

constexpr uint32_t kKeptAttributes = kAttributeReadOnly | kAttributeHidden | kAttributeSystem;

// Removes the staging file without losing the reason of the failure.
OutputResult Abandon(const char16_t* stagingPath, OutputResult result) {
    const uint32_t code = LastErrorCode();
    RemoveFile(stagingPath);
    SetLastErrorCode(code);
    return result;
}

// The attributes the new file is to carry, a file just made (archive) as
// the start; kInvalidAttributes when there are none to set.
uint32_t WantedAttributes(uint32_t targetAttributes, const OutputOptions& options) {
    uint32_t wanted = 0;
    if (options.keepPermissions && targetAttributes != kInvalidAttributes)
        wanted |= targetAttributes & kKeptAttributes;
    if (options.clearReadOnly)
        wanted &= ~kAttributeReadOnly;
    if (options.hidden)
        wanted |= kAttributeHidden;
    return wanted == 0 ? kInvalidAttributes : kAttributeArchive | wanted;
}

// What a write to target lands on (links followed), its path to finalPath.
struct Landing {
    PathKind kind;
    bool dangling;
};

Landing Resolve(const char16_t* target, char16_t* finalPath) {
    Landing landing{};
    landing.kind = ResolveLinks(target, finalPath, kStagingPathUnits, &landing.dangling);
    return landing;
}

// CheckOutputTarget's refusals for what a write to target lands on, whose
// path is finalPath.
OutputResult Refusal(const char16_t* target, const char16_t* finalPath, Landing landing,
                     const OutputOptions& options) {
    if (target[0] == u'\0' || finalPath[0] == u'\0')
        return OutputResult::kCannotCreate;  // names nothing; the look has set the reason
    if (landing.kind == PathKind::kOther)
        return OutputResult::kNotAFile;
    if (landing.dangling)
        return OutputResult::kDanglingLink;
    if (landing.kind == PathKind::kNothing)
        return OutputResult::kWritten;
    if (!options.replaceExisting) {
        SetLastErrorCode(AlreadyExistsCode());
        return OutputResult::kExists;
    }
    if (!options.replaceReadOnly) {
        const uint32_t attributes = GetAttributes(finalPath);
        if (attributes != kInvalidAttributes && (attributes & kAttributeReadOnly) != 0) {
            SetLastErrorCode(AccessDeniedCode());
            return OutputResult::kReadOnly;
        }
    }
    return OutputResult::kWritten;
}

// Why a rename that refuses an existing target failed: what stands there
// now, refused as CheckOutputTarget refuses it, or the rename's own reason.
OutputResult RenameRefusal(const char16_t* target, const OutputOptions& options) {
    const uint32_t code = LastErrorCode();
    char16_t finalPath[kStagingPathUnits];
    const Landing now = Resolve(target, finalPath);
    if (now.kind != PathKind::kNothing || now.dangling)
        return Refusal(target, finalPath, now, options);
    SetLastErrorCode(code);
    return OutputResult::kCannotReplace;
}

}  // namespace

OutputResult ResolveOutputTarget(const char16_t* target, char16_t* finalPath, const OutputOptions& options) {
    const Landing landing = Resolve(target, finalPath);
    return Refusal(target, finalPath, landing, options);
}

OutputResult CheckOutputTarget(const char16_t* target, const OutputOptions& options) {
    char16_t finalPath[kStagingPathUnits];
    return ResolveOutputTarget(target, finalPath, options);
}

OutputResult CommitStagingFile(const char16_t* stagingPath, const char16_t* givenTarget,
                               const OutputOptions& options) {
    // Without replaceExisting the rename itself refuses whatever stands at
    // the target, atomically, so a look before it would decide nothing: the
    // target is looked at only when it may be replaced (its kind, its
    // permissions, whether its data needs a sync) or when the rename failed.
    // What is replaced is the file the target's links name.
    char16_t finalPath[kStagingPathUnits];
    const char16_t* target = givenTarget;
    PathKind kind = PathKind::kNothing;
    if (options.replaceExisting || givenTarget[0] == u'\0') {
        const Landing landing = Resolve(givenTarget, finalPath);
        const OutputResult refusal = Refusal(givenTarget, finalPath, landing, options);
        if (refusal != OutputResult::kWritten)
            return Abandon(stagingPath, refusal);
        kind = landing.kind;
        target = finalPath;
    }

    // Only data that would be lost to a power cut between the rename and the
    // write-back is worth a sync.
    const bool replacesData = kind == PathKind::kFile;
    const uint32_t targetAttributes = kind != PathKind::kNothing ? GetAttributes(target) : kInvalidAttributes;
    if (options.keepPermissions && targetAttributes != kInvalidAttributes &&
        !CopyPermissions(target, stagingPath, options.clearReadOnly))
        return Abandon(stagingPath, OutputResult::kCannotReplace);
    if (replacesData && !SyncFile(stagingPath))
        return Abandon(stagingPath, OutputResult::kCannotReplace);
    // A file system that cannot record hidden or system still gets the data.
    const uint32_t attributes = WantedAttributes(targetAttributes, options);
    if (attributes != kInvalidAttributes)
        SetAttributes(stagingPath, attributes);

    if (!MoveIntoPlace(stagingPath, target, options.replaceExisting, replacesData))
        return Abandon(stagingPath, options.replaceExisting ? OutputResult::kCannotReplace
                                                            : RenameRefusal(target, options));
    return OutputResult::kWritten;
}

namespace {

// The whole buffer, straight to the file: a stream buffer would only be a
// copy (and a look at the file to size it). A write that comes up short
// without failing (at a file-size limit, on a full disk) is followed by one
// for the rest, so that the call which fails is the one whose reason the
// last error code holds.
bool WriteAll(std::FILE* staging, const uint8_t* bytes, std::size_t length) {
    std::setvbuf(staging, nullptr, _IONBF, 0);
    std::size_t written = 0;
    while (written < length) {
        const std::size_t step = std::fwrite(bytes + written, 1, length - written, staging);
        if (step == 0) {
            SetLastErrorCode(StreamErrorCode());
            return false;
        }
        written += step;
    }
    return true;
}

// The staging file of a write that may replace nothing needs no name: the
// link that names it is the final step, refusing whatever stands at the
// target as the rename would, and a failure (or a crash) leaves no file.
// It spares the directory a second entry to make and remove, which is most
// of the cost of many small outputs in one directory.
OutputResult WriteUnnamed(std::FILE* staging, const char16_t* target, const uint8_t* bytes,
                          std::size_t length, const OutputOptions& options) {
    if (!WriteAll(staging, bytes, length) || std::fflush(staging) != 0) {
        const uint32_t code = LastErrorCode();
        std::fclose(staging);
        SetLastErrorCode(code);
        return OutputResult::kWriteFailed;
    }
    return LinkIntoPlace(staging, target) ? OutputResult::kWritten : RenameRefusal(target, options);
}

}  // namespace

OutputResult WriteFileContents(const char16_t* givenTarget, const uint8_t* bytes, std::size_t length,
                               const OutputOptions& options) {
    // Refused before anything is made, so a refusal costs no staging file;
    // the staging file goes beside the file that a link at target names.
    char16_t target[kStagingPathUnits];
    const OutputResult refusal = ResolveOutputTarget(givenTarget, target, options);
    if (refusal != OutputResult::kWritten)
        return refusal;
    // Nothing to replace and no attribute to set: nothing needs the name.
    if (!options.replaceExisting && !options.hidden) {
        if (std::FILE* unnamed = CreateUnnamedFileBeside(target))
            return WriteUnnamed(unnamed, target, bytes, length, options);
    }
    char16_t stagingPath[kStagingPathUnits];
    std::FILE* staging = CreateTempFileBeside(target, stagingPath, kStagingPathUnits);
    if (staging == nullptr)
        return OutputResult::kCannotCreate;
    const bool written = WriteAll(staging, bytes, length);
    // The write's reason, taken before closing the stream can change it.
    const uint32_t writeError = LastErrorCode();
    const bool finished = FinishWrite(staging);
    if (!written)
        SetLastErrorCode(writeError);
    if (!finished || !written)
        return Abandon(stagingPath, OutputResult::kWriteFailed);
    return CommitStagingFile(stagingPath, target, options);
}

}  // namespace rvo::platform
