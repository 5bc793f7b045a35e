// The Intel HEX to BIN conversion as a user asks for it: the request and its
// checks, the conversion with its BIN file written through a staging file
// beside the output, and the words for each result the converter gives.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "operations/Failure.h"

namespace rvo::operations {

struct HexRequest {
    std::u16string source;
    std::optional<std::u16string> output;
    int32_t fileType = 0;               // a HexFileType, or any other value
    std::vector<uint8_t> tail;          // the head of the tail block; empty: none
    std::optional<int64_t> imageSize;   // for kBinGivenSize only
    bool probe = false;                 // read only: no file written, no CRC
    bool force = false;                 // replace an existing output

    // A converting call of a HEX type, which writes output.
    bool Writes() const;
};

// What a front end calls the parts of a request in its messages: the tool
// "SOURCE", "OUTPUT", "--size" and "--type 6 needs --size N", the module
// its argument names.
struct HexRequestNames {
    std::string_view source;
    std::string_view output;
    std::string_view tail;
    std::string_view size;
    std::string_view sizedType;    // the type that needs a size: "--type 6"
    std::string_view sizeNeeded;   // what it needs: "--size N"
};

// The first rule the request breaks, as a failure of kind kRequest, or
// none: a tail of more than 256 bytes, a size outside 0..65535 or for
// another type, type 6 without one, a HEX conversion without an output or
// an output for a call that writes none.
Failure CheckHexRequest(const HexRequest& request, const HexRequestNames& names);

struct HexOutcome {
    bool ran = false;  // the converter ran; nothing was done otherwise
    int32_t result = 0;
    int32_t crc = 0;
    uint32_t extendedAddress = 0;
    std::u16string consoleText;  // what the converter printed, for the caller to print
    // Why it failed. When the converter succeeded but its BIN file could not
    // take the output's place, outputNotPlaced is set, result is -1 and crc
    // 0, as the converter gives for a BIN file not written, so that no
    // reader of the summary takes it for a success.
    Failure failure;
    bool outputNotPlaced = false;
};

// Runs a request that CheckHexRequest passed. Before anything is read, paths
// longer than 255 units are refused (kSystem), an output that is the source
// itself (kRequest: "is the SOURCE itself; it is never replaced"), and an
// output that cannot be written as asked (kSystem); the converter then
// writes the BIN file into a staging file beside the output that takes its
// place in one step, or leaves it alone when it writes nothing. A failure of
// the converter comes with its words (ConverterFailure).
HexOutcome ConvertHex(const HexRequest& request, const HexRequestNames& names);

// The failure for a converter result other than kHexDone: the file it is
// about and its words ("holds fewer bytes than the image size (result 2)").
// For a source not opened the source is opened again for the system's
// reason, since the converter's console text may have changed the last
// error since; writeError is the system's code after a BIN file not written.
Failure ConverterFailure(const HexRequest& request, int32_t result, uint32_t writeError);

}  // namespace rvo::operations
