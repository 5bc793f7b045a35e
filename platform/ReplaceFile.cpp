#include "ReplaceFile.h"

#include "Platform.h"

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

// CheckOutputTarget's refusals for what InspectPath found at target.
OutputResult Refusal(const char16_t* target, PathKind kind, const OutputOptions& options) {
    if (target[0] == u'\0')
        return OutputResult::kCannotCreate;  // names nothing; the look has set the reason
    if (kind == PathKind::kOther)
        return OutputResult::kNotAFile;
    if (kind == PathKind::kNothing)
        return OutputResult::kWritten;
    if (!options.replaceExisting) {
        SetLastErrorCode(AlreadyExistsCode());
        return OutputResult::kExists;
    }
    if (!options.replaceReadOnly) {
        const uint32_t attributes = GetAttributes(target);
        if (attributes != kInvalidAttributes && (attributes & kAttributeReadOnly) != 0) {
            SetLastErrorCode(AccessDeniedCode());
            return OutputResult::kReadOnly;
        }
    }
    return OutputResult::kWritten;
}

}  // namespace

OutputResult CheckOutputTarget(const char16_t* target, const OutputOptions& options) {
    return Refusal(target, InspectPath(target), options);
}

OutputResult CommitStagingFile(const char16_t* stagingPath, const char16_t* target,
                               const OutputOptions& options) {
    const PathKind kind = InspectPath(target);
    const OutputResult refusal = Refusal(target, kind, options);
    if (refusal != OutputResult::kWritten)
        return Abandon(stagingPath, refusal);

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

    if (!MoveIntoPlace(stagingPath, target, options.replaceExisting, replacesData)) {
        const bool lostRace = !options.replaceExisting && InspectPath(target) != PathKind::kNothing;
        return Abandon(stagingPath, lostRace ? OutputResult::kExists : OutputResult::kCannotReplace);
    }
    return OutputResult::kWritten;
}

OutputResult WriteFileContents(const char16_t* target, const uint8_t* bytes, std::size_t length,
                               const OutputOptions& options) {
    // Refused before anything is made, so a refusal costs no staging file.
    const OutputResult refusal = CheckOutputTarget(target, options);
    if (refusal != OutputResult::kWritten)
        return refusal;
    char16_t stagingPath[kStagingPathUnits];
    std::FILE* staging = CreateTempFileBeside(target, stagingPath, kStagingPathUnits);
    if (staging == nullptr)
        return OutputResult::kCannotCreate;
    const bool written = std::fwrite(bytes, 1, length, staging) == length;
    if (!FinishWrite(staging) || !written)
        return Abandon(stagingPath, OutputResult::kWriteFailed);
    return CommitStagingFile(stagingPath, target, options);
}

}  // namespace rvo::platform
