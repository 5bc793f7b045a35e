// Packed images made from their parts: the inverse of BinFilePacker's decode.
//
// An image splits into the parts a person edits and the parts that rebuild
// it exactly: the payload as the buffer decode with patch restore gives it,
// the decoded trailer head, the trailer's plain end, and the bytes that the
// packed payload stores at the patch region. EncodeImage(SplitImage(image))
// gives image back byte for byte whenever its table is a permutation or its
// mark says it is stored plain; for any other table it gives an image that
// decodes to the same bytes.
//
// Nothing here throws: each operation returns false and fills an EncodeError.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "packer/BinFilePacker.h"

namespace rvo {

struct ImageParts {
    // The payload with the patch region restored (as KvDecryptBuf mode 1
    // gives it); 0 to 65,535 bytes.
    std::vector<uint8_t> payload;
    // Trailer bytes 0 to 751 as decoded: flags at 9, patchAddress at 46,
    // patchBytes at 48.
    std::array<uint8_t, trailer::kEncodedBytes> trailerHead{};
    // Trailer bytes 752 to 1023 as stored: the table, three bytes, the mark,
    // eleven bytes.
    std::array<uint8_t, trailer::kPlainBytes> trailerEnd{};
    // What the packed payload stores at the patch region, for the part of
    // the region inside the payload (0 to 16 bytes). When encoding, missing
    // bytes store the payload's own bytes and bytes past the payload's end
    // are dropped, so the payload may grow or shrink.
    std::vector<uint8_t> storedRegion;

    uint8_t Flags() const { return trailerHead[trailer::kFlags]; }
    bool Patch() const { return (Flags() & trailer::kPatchBit) != 0; }
    uint16_t PatchAddress() const;
    uint16_t CipherMark() const;
    bool Substituted() const { return CipherMark() >= trailer::kMinSubstitutingMark; }
    const uint8_t* Table() const { return trailerEnd.data() + trailer::kEndCipherTable; }
    const uint8_t* PatchBytes() const { return trailerHead.data() + trailer::kPatchBytes; }

    void SetFlags(uint8_t value) { trailerHead[trailer::kFlags] = value; }
    void SetPatchAddress(uint16_t value);
    void SetCipherMark(uint16_t value);
    void SetTable(const std::array<uint8_t, 256>& table);
};

enum class EncodeErrorCode : uint8_t {
    None,
    NotAnImage,           // SplitImage: length (in `length`) outside 1024..66,559
    PayloadTooLong,       // payload of `length` bytes, over 65,535
    StoredRegionTooLong,  // storedRegion of `length` bytes, over 16
    NoEncodedForm,        // `value` at image offset `offset`: no table entry holds it
};

// The part of ImageParts that a byte without an encoded form came from.
enum class EncodeSource : uint8_t { Payload, StoredRegion, TrailerHead };

struct EncodeError {
    EncodeErrorCode code = EncodeErrorCode::None;
    // NoEncodedForm: the first such byte, by its part and its offset there
    // (payload, stored region or trailer head), its decoded value, and where
    // the image holds it: a payload byte of the patch region is held as a
    // patch byte in the trailer, a stored region byte in the payload.
    EncodeSource source = EncodeSource::Payload;
    uint32_t offset = 0;
    uint8_t value = 0;
    uint32_t imageOffset = 0;
    // NotAnImage, PayloadTooLong, StoredRegionTooLong: the length at fault;
    // NoEncodedForm: the payload's length, where the trailer head begins.
    uint32_t length = 0;
};

// One line of plain English for error, e.g. "byte 0x41 at payload offset 16
// has no encoded form: no entry of the table holds that value".
std::string DescribeEncodeError(const EncodeError& error);

// A packed image (1024 to 66,559 bytes) into its parts.
bool SplitImage(std::span<const uint8_t> image, ImageParts* parts, EncodeError* error);

// The packed image that decodes to parts. The payload and trailer head are
// encoded through the table when the mark is 259 or more, each decoded value
// by the lowest encoded value that the table maps to it, and stored as they
// stand otherwise; a value without an encoded form is looked for in the
// payload first, then in the stored region, then in the trailer head. With the patch bit set and the region starting inside
// the payload, the payload's bytes of the region become the leading
// patchBytes and the stored region takes their place in the payload; the
// patchBytes whose place lies past the payload's end are kept.
bool EncodeImage(const ImageParts& parts, std::vector<uint8_t>* image, EncodeError* error);

// How many different values the 256 entries of table hold: the decoded
// values an image with this table can give.
int DistinctValues(const uint8_t* table);

// Whether the 256 entries of table are 256 different values.
inline bool TableIsPermutation(const uint8_t* table) { return DistinctValues(table) == 256; }

// A permutation of 0..255 drawn from seed by SplitMix64 and a Fisher-Yates
// shuffle: the same table for the same seed on every platform and build.
std::array<uint8_t, 256> RandomPermutation(uint64_t seed);

// How a fresh image is made.
enum class TableKind : uint8_t { Random, Identity, Given };

struct PackOptions {
    TableKind tableKind = TableKind::Random;
    uint64_t seed = 0;                  // Random: the seed of RandomPermutation
    std::array<uint8_t, 256> table{};   // Given: the table as stored
    uint16_t cipherMark = trailer::kDefaultMark;  // 258 or less: stored plain
    bool patch = false;                 // the patch bit, with the region at
    uint16_t patchAddress = 0;          // patchAddress
};

// The table that options select.
std::array<uint8_t, 256> TableFor(const PackOptions& options);

// The parts of a fresh image for payload: every trailer byte that no option
// sets is 0; with a patch, patchBytes hold the payload's bytes of the region
// and the stored region is the same bytes, so both decodes give the payload.
bool BuildImageParts(std::span<const uint8_t> payload, const PackOptions& options,
                     ImageParts* parts, EncodeError* error);

}  // namespace rvo
