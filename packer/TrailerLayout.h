// The 1024-byte trailer of a packed image, the one description of it that
// the decoder, the encoder and the manifest read. Offsets count from the
// trailer's first byte. The first 752 bytes (the head) are stored encoded
// through the table, the last 272 (the plain end) as they stand:
//
//   0     9 bytes    uninterpreted
//   9     1          flags; kPatchBit says the patch region is saved
//   10    36         uninterpreted
//   46    2          patchAddress, little-endian
//   48    16         patchBytes: the saved patch region
//   64    688        uninterpreted
//   752   256        the table: entry e is the decoded value of byte e
//   1008  3          uninterpreted
//   1011  2          the mark, little-endian; 259 or more: the table applies
//   1013  11         uninterpreted
#pragma once

#include <cstdint>

namespace rvo::trailer {

constexpr uint32_t kSize = 1024;
constexpr uint32_t kEncodedBytes = 752;
constexpr uint32_t kPlainBytes = kSize - kEncodedBytes;  // 272

constexpr uint32_t kFlags = 9;
constexpr uint32_t kFlagsLength = 1;
constexpr uint8_t kPatchBit = 0x04;
constexpr uint32_t kPatchAddress = 46;
constexpr uint32_t kPatchAddressLength = 2;
constexpr uint32_t kPatchBytes = 48;
constexpr uint32_t kPatchLength = 16;
constexpr uint32_t kCipherTable = 752;
constexpr uint32_t kCipherTableLength = 256;
constexpr uint32_t kCipherMark = 1011;
constexpr uint32_t kCipherMarkLength = 2;

// The same two fields by their offsets in the plain end.
constexpr uint32_t kEndCipherTable = kCipherTable - kEncodedBytes;  // 0
constexpr uint32_t kEndCipherMark = kCipherMark - kEncodedBytes;

constexpr uint16_t kMinSubstitutingMark = 259;
constexpr uint16_t kDefaultMark = kMinSubstitutingMark;  // 0x0103

// A payload that 16-bit offsets can address, and the image it makes.
constexpr uint32_t kMaxPayload = 0xFFFF;
constexpr uint32_t kMaxTotalLength = kMaxPayload + kSize;  // 66,559

static_assert(kFlags + kFlagsLength <= kPatchAddress && kPatchAddress + kPatchAddressLength == kPatchBytes &&
                  kPatchBytes + kPatchLength <= kEncodedBytes && kCipherTable == kEncodedBytes &&
                  kCipherTable + kCipherTableLength <= kCipherMark && kCipherMark + kCipherMarkLength <= kSize,
              "the fields lie in order, the table first in the plain end");

}  // namespace rvo::trailer
