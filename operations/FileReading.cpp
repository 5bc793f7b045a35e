/*
 * Reads files and open streams into memory under a byte limit, turning a failure into a reason
 * text and an errno. ReadFileUpTo opens a path and hands the stream to ReadStreamUpTo, which does
 * the bounded read. The two packed-image readers call these with the format's greatest length,
 * then let CheckedAsImage add the lower bound and the format's own wording. errno is cleared
 * before the open and again before the reads, so that a code left by earlier work is not reported
 * as theirs.
 */
#include "operations/FileReading.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "operations/NumberText.h"
#include "packer/BinFilePacker.h"
#include "platform/Platform.h"

namespace rvo::operations {
Failure CheckPathFits(const std::u16string& path) {
    // The limit counts UTF-16 units, so a character outside the basic plane uses two. A path of
    // 255 units passes and one of 256 is refused.
    if (path.size() <= kMaxLibraryPathUnits)
        return {};
    return {FailureKind::kSystem, ENAMETOOLONG, path, "path longer than 255 UTF-16 units"};
}

std::string SystemReason() {
    const int code = errno;
    return code != 0 ? std::strerror(code) : "unknown error";
}

bool ReadFileUpTo(const std::u16string& path, std::size_t maxBytes, std::vector<uint8_t>* bytes,
                  bool* tooLong, std::string* reason, int* systemError) {
    *tooLong = false;
    errno = 0;
    const platform::UniqueFile file(platform::OpenFile(path.c_str(), "rb"));
    if (!file) {
        if (systemError != nullptr)
            *systemError = errno;
        *reason = platform::IsUnmatchedPattern(path) ? "no file matches this pattern"
                                                     : "cannot open: " + SystemReason();
        return false;
    }
    // The reads go straight into the buffer; a stream buffer would only be
    // a copy (and a look at the file to size it).
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    return ReadStreamUpTo(file.get(), maxBytes, bytes, tooLong, reason, systemError);
}

bool ReadStreamUpTo(std::FILE* stream, std::size_t maxBytes, std::vector<uint8_t>* bytes,
                    bool* tooLong, std::string* reason, int* systemError) {
    int ignored = 0;
    // Bound to a local when the caller passed no systemError, so the code below can store the code
    // without testing for null.
    int& error = systemError != nullptr ? *systemError : ignored;
    error = 0;
    *tooLong = false;
    errno = 0;
    // The buffer grows as the file turns out longer, so that a generous
    // limit costs nothing for a short file (nor 1 GiB on each of many threads).
    constexpr std::size_t kFirstRead = std::size_t{128} << 10;
    std::size_t length = 0;
    // Capacity doubles from 128 KiB up to maxBytes + 1. The one extra byte tells a file of exactly
    // maxBytes from a longer one. For the image limit of 66,559 the first capacity is already
    // 66,560, so one pass is enough.
    for (std::size_t capacity = std::min(maxBytes + 1, kFirstRead);;
         capacity = std::min(maxBytes + 1, capacity * 2)) {
        bytes->resize(capacity);
        const std::size_t wanted = capacity - length;
        const std::size_t got = std::fread(bytes->data() + length, 1, wanted, stream);
        length += got;
        // A short fread means the end of the stream or an error, and only ferror below tells
        // which.
        if (got < wanted || capacity == maxBytes + 1)
            break;
    }
    if (std::ferror(stream)) {
        error = errno;
        *reason = "cannot read: " + SystemReason();
        return false;
    }
    // Cuts the buffer to what was read. A file that is too long leaves maxBytes + 1 bytes here,
    // and CheckedAsImage relies on that size to choose its message.
    bytes->resize(length);
    if (length > maxBytes) {
        *tooLong = true;
        *reason = "longer than " + std::to_string(maxBytes) + " bytes";
        return false;
    }
    return true;
}

namespace {
// What ReadPackedImage adds to a bounded read: the format's lengths.
bool CheckedAsImage(bool read, bool tooLong, std::vector<uint8_t>* image, std::string* reason) {
    // A failed open or read already has its reason. A file that is too long goes on, to have the
    // general wording replaced by the format's.
    if (!read && !tooLong)
        return false;
    if (tooLong || image->size() < trailer::kSize) {
        *reason = NotAnImageReason(image->size());
        return false;
    }
    return true;
}
}  // namespace

bool ReadPackedImage(const std::u16string& path, std::vector<uint8_t>* image, std::string* reason,
                     int* systemError) {
    bool tooLong = false;
    const bool read =
        ReadFileUpTo(path, trailer::kMaxTotalLength, image, &tooLong, reason, systemError);
    return CheckedAsImage(read, tooLong, image, reason);
}

bool ReadPackedImageStream(std::FILE* stream, std::vector<uint8_t>* image, std::string* reason,
                           int* systemError) {
    bool tooLong = false;
    const bool read =
        ReadStreamUpTo(stream, trailer::kMaxTotalLength, image, &tooLong, reason, systemError);
    return CheckedAsImage(read, tooLong, image, reason);
}

std::string NotAnImageReason(std::size_t length) {
    if (length > trailer::kMaxTotalLength)
        return "not a packed image: longer than 66,559 bytes (a 65,535-byte payload and its "
               "1024-byte trailer)";
    return "not a packed image: " + CountOf(length, "byte") + ", shorter than the 1024-byte trailer";
}

}  // namespace rvo::operations
