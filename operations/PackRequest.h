// The options of a fresh image as a user gives them, checked and turned into
// the encoder's PackOptions. The command line (fwunpack pack) and other
// front ends fill a PackRequest from their own option syntax and share these
// rules and messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "packer/ImageEncoder.h"

namespace rvo::operations {

struct PackRequest {
    // The table: at most one of these three; none means a random
    // permutation from a fresh seed.
    std::optional<int64_t> seed;                   // a random permutation from this seed
    bool identityTable = false;                    // entry v is v
    std::optional<std::vector<uint8_t>> table;     // the 256 table bytes as stored
    // The mark: at most one of these two; none means 259, the table applies.
    std::optional<int64_t> cipherMark;             // 0..65535
    bool plain = false;                            // mark 0: stored as it stands
    // The patch region's address (0..65535); none means no patch bit.
    std::optional<int64_t> patchAddress;
};

enum class PackRequestError : uint8_t {
    None,
    Conflict,    // two choices for one thing (the table, the mark)
    OutOfRange,  // a number outside its range
    TableSize,   // table data that is not 256 bytes
};

constexpr int64_t kMaxSeed = 0xFFFFFFFF;

// options for request. A random table without a seed gets a fresh one, kept
// in options->seed so that it can be shown and used again. On failure
// *error and *reason say why ("seed 4294967296 is not from 0 to
// 4294967295", "table data of 255 bytes; a table is 256 bytes", ...).
bool ResolvePackRequest(const PackRequest& request, PackOptions* options,
                        PackRequestError* error, std::string* reason);

// Why the patch region options ask for cannot be restored whole from a
// payload of payloadLength bytes, with the addresses that would do, the
// option called optionName ("--patch", "patch"): "the 16-byte patch region
// at 0xffff lies past the end of the payload of 3620 bytes, so the decode
// restores none of it; --patch takes 0 to 3604 (0x0e14) here". Empty when
// it can, or when there is no patch region.
std::string PatchRegionFault(const PackOptions& options, std::size_t payloadLength,
                             std::string_view optionName);

// A seed for a table nobody asked to reproduce: from the system's random
// source and the clock.
uint32_t FreshSeed();

// "random permutation from seed 12", "identity", "given, a permutation" or
// "given, not a permutation (200 decoded values)": what options chose.
std::string DescribeTableChoice(const PackOptions& options);

}  // namespace rvo::operations
