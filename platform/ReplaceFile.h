// The one way the library and its tools write a file: a staging file beside
// the target, created exclusively, written and flushed, then renamed into
// the target's place, so a failure never costs the file that stood there.
// A write that may replace nothing and sets no attribute stages its bytes
// in a file without a name where the system has one (O_TMPFILE), and links
// it in as the target: the link refuses an existing target as the rename
// does, and there is then no second name to make and take away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace rvo::platform {

struct OutputOptions {
    // false: anything at the target is refused, by the rename itself, so of
    // two writers racing to one new path exactly one wins.
    bool replaceExisting = true;
    // false: a read-only target (attributes as GetAttributes gives them) is
    // refused as opening it for writing would be.
    bool replaceReadOnly = true;
    // The new file takes the target's permission bits (POSIX mode) and its
    // read-only, hidden and system attributes; otherwise those of a newly
    // created file.
    bool keepPermissions = false;
    // With keepPermissions: the kept bits lose read-only (owner may write).
    bool clearReadOnly = false;
    // The new file gets the hidden attribute.
    bool hidden = false;
};

enum class OutputResult {
    kWritten,
    kExists,        // something stands at the target, and replaceExisting is false
    kNotAFile,      // the target is (or a link at it names) a directory, device, FIFO
                    // or socket: never replaced, never written through
    kDanglingLink,  // the target is a symbolic link that names nothing
    kReadOnly,      // the target is read-only, and replaceReadOnly is false
    kCannotCreate,  // no staging file could be made beside the target
    kWriteFailed,   // the bytes did not all reach the staging file
    kCannotReplace, // the staging file could not be prepared or renamed into place
};
// After every result but kWritten, LastErrorCode() holds the system's reason
// (ErrorText turns it into words): EEXIST, EISDIR, EACCES, ENOSPC, EFBIG...

// Room for a staging path: the target's directory (255 units at most) and a
// generated name; the Windows build may need the extended-length form.
constexpr std::size_t kStagingPathUnits = 1024;

// The refusals that the options and what stands at target call for, without
// changing anything: kWritten when a write may go ahead. A symbolic link is
// written through, as a shell's redirection writes through it: the rules
// apply to the file it finally names, and that file is the one replaced
// (by a staging file beside it), the link left a link. A link that names
// nothing is refused (kDanglingLink), as cp refuses to write through one.
OutputResult CheckOutputTarget(const char16_t* target, const OutputOptions& options);

// CheckOutputTarget, and the path a write to target replaces to finalPath
// (kStagingPathUnits): target, or the file its links finally name; a
// staging file for target belongs beside that path.
OutputResult ResolveOutputTarget(const char16_t* target, char16_t* finalPath, const OutputOptions& options);

// Puts the finished staging file (made beside ResolveOutputTarget's path)
// in target's place as the options say, after CheckOutputTarget's refusals. When a regular file holding data is
// replaced, the staging file is synced before the rename and the rename
// made durable after it; a new or empty target costs no sync. On failure
// the staging file is removed and the target left as it was.
OutputResult CommitStagingFile(const char16_t* stagingPath, const char16_t* target,
                               const OutputOptions& options);

// Writes length bytes to a staging file beside target and commits it, or
// (nothing to replace, no attribute to set) to an unnamed one linked in.
OutputResult WriteFileContents(const char16_t* target, const uint8_t* bytes, std::size_t length,
                               const OutputOptions& options);

}  // namespace rvo::platform
