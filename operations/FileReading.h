// Reading the files a user names: bounded, so that no file costs more than
// its limit, and with the words for one that is not a packed image.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "operations/Failure.h"

namespace rvo::operations {

// Reads a packed image whole: 1024 to 66,559 bytes. Never reads more than one
// byte past that limit, so a huge file or an endless pipe costs nothing. On
// failure reason says why, and *systemError (when given) holds the errno of
// a failed open or read, 0 for a length outside the format.
bool ReadPackedImage(const std::u16string& path, std::vector<uint8_t>* image, std::string* reason,
                     int* systemError = nullptr);

// Reads a file whole when it holds at most maxBytes bytes; reads no more
// than one byte past that. On failure reason says why, tooLong when the file
// was longer, and *systemError (when given) holds the errno of a failed open
// or read, 0 otherwise.
bool ReadFileUpTo(const std::u16string& path, std::size_t maxBytes, std::vector<uint8_t>* bytes,
                  bool* tooLong, std::string* reason, int* systemError = nullptr);

// As ReadFileUpTo, from a stream already open (a pipe, standard input).
bool ReadStreamUpTo(std::FILE* stream, std::size_t maxBytes, std::vector<uint8_t>* bytes,
                    bool* tooLong, std::string* reason, int* systemError = nullptr);

// As ReadPackedImage, from a stream already open.
bool ReadPackedImageStream(std::FILE* stream, std::vector<uint8_t>* image, std::string* reason,
                           int* systemError = nullptr);

// Why length bytes are not a packed image ("not a packed image: ...").
std::string NotAnImageReason(std::size_t length);

// A failure of kind kSystem (ENAMETOOLONG) for a path longer than the
// library's 255 units, or none.
Failure CheckPathFits(const std::u16string& path);

// The C library's text for errno as it stands.
std::string SystemReason();

// Paths handed to the library's record fit 255 UTF-16 units and a terminator.
constexpr std::size_t kMaxLibraryPathUnits = 255;

}  // namespace rvo::operations
