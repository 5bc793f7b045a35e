/*
 * Checks the choices a user made for a new image, turns them into the encoder's PackOptions and
 * words what front ends show about them. ResolvePackRequest looks for conflicts first, then for
 * numbers out of range, then at the table's size, and fills a local result that reaches the caller
 * only when every check has passed. PatchRegionFault is a separate step because it needs the
 * payload's length. DescribeTableChoice reads resolved options, so it can show a seed that
 * FreshSeed drew.
 */
#include "operations/PackRequest.h"

#include <chrono>
#include <random>

#include "operations/ImageInfo.h"
#include "operations/NumberText.h"

namespace rvo::operations {
namespace {

bool Fail(PackRequestError* error, std::string* reason, PackRequestError code, std::string text) {
    *error = code;
    *reason = std::move(text);
    return false;
}

// An absent value passes, so a caller may dereference the optional for its message once this has
// returned false.
bool InRange(const std::optional<int64_t>& value, int64_t max) {
    return !value || (*value >= 0 && *value <= max);
}

std::string RangeReason(const char* what, int64_t value, int64_t max) {
    return std::string(what) + " " + std::to_string(value) + " is not from 0 to " +
           std::to_string(max);
}

}  // namespace

// The clock's upper half is folded onto its lower one, and the result has 32 bits, so it never
// exceeds kMaxSeed and can be given back as an explicit seed.
uint32_t FreshSeed() {
    std::random_device device;
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    return device() ^ static_cast<uint32_t>(ticks) ^ static_cast<uint32_t>(ticks >> 32);
}

bool ResolvePackRequest(const PackRequest& request, PackOptions* options,
                        PackRequestError* error, std::string* reason) {
    using E = PackRequestError;
    const int tableChoices = int{request.seed.has_value()} + int{request.identityTable} +
                             int{request.table.has_value()};
    if (tableChoices > 1)
        return Fail(error, reason, E::Conflict,
                    "choose one table: a seed, the identity table or table data");
    if (request.plain && request.cipherMark)
        return Fail(error, reason, E::Conflict, "choose one mark: plain or a cipher mark");
    // The ranges are checked before the narrowing casts below, which would hide a bad number: a
    // patch address of 65536 would become 0.
    if (!InRange(request.seed, kMaxSeed))
        return Fail(error, reason, E::OutOfRange, RangeReason("seed", *request.seed, kMaxSeed));
    if (!InRange(request.cipherMark, 0xFFFF))
        return Fail(error, reason, E::OutOfRange,
                    RangeReason("cipher mark", *request.cipherMark, 0xFFFF));
    if (!InRange(request.patchAddress, 0xFFFF))
        return Fail(error, reason, E::OutOfRange,
                    RangeReason("patch address", *request.patchAddress, 0xFFFF));
    // The copy into result.table below relies on this size, as it has no bound of its own.
    if (request.table && request.table->size() != 256)
        return Fail(error, reason, E::TableSize,
                    "table data of " + CountOf(request.table->size(), "byte") +
                        "; a table is 256 bytes");

    PackOptions result;
    if (request.identityTable) {
        result.tableKind = TableKind::Identity;
    } else if (request.table) {
        result.tableKind = TableKind::Given;
        std::copy(request.table->begin(), request.table->end(), result.table.begin());
    } else {
        result.tableKind = TableKind::Random;
        result.seed = request.seed ? static_cast<uint64_t>(*request.seed) : FreshSeed();
    }
    // With neither choice made, result keeps the mark that PackOptions starts with.
    if (request.plain)
        result.cipherMark = 0;
    else if (request.cipherMark)
        result.cipherMark = static_cast<uint16_t>(*request.cipherMark);
    if (request.patchAddress) {
        result.patch = true;
        result.patchAddress = static_cast<uint16_t>(*request.patchAddress);
    }
    *options = result;
    *error = E::None;
    return true;
}

std::string PatchRegionFault(const PackOptions& options, std::size_t payloadLength,
                             std::string_view optionName) {
    const uint32_t length = static_cast<uint32_t>(payloadLength);
    if (!options.patch || PatchPlaceOf(options.patchAddress, length) == PatchPlace::Inside)
        return {};
    // The short payload is told apart first because the subtraction is unsigned: a length of 10
    // less 16 would wrap to 4294967290. A length of 3620 gives the limit 3604, the last address
    // with room for all 16 bytes.
    const std::string choice =
        length < trailer::kPatchLength
            ? "a payload this short holds no patch region"
            : std::string(optionName) + " takes 0 to " + std::to_string(length - trailer::kPatchLength) +
                  " (" + Hex(length - trailer::kPatchLength, 4) + ") here";
    return PatchPlaceProblem(options.patchAddress, length) + "; " + choice;
}

std::string DescribeTableChoice(const PackOptions& options) {
    switch (options.tableKind) {
    case TableKind::Random:
        return "random permutation from seed " + std::to_string(options.seed);
    case TableKind::Identity:
        return "identity";
    case TableKind::Given:
        break;
    }
    // Only a given table gets here. Its 256 entries hold 256 distinct values only if none repeats,
    // which makes it a permutation.
    const int distinct = DistinctValues(options.table.data());
    if (distinct == 256)
        return "given, a permutation";
    return "given, not a permutation (" + CountOf(distinct, "decoded value") + ")";
}

}  // namespace rvo::operations
