/*
 * Formats one Intel HEX record as text, summing the header and data bytes in binary before any hex
 * digit is written.
 */
#include "tests/support/HexRecords.h"

#include <cstdio>

namespace rvo::test {

std::string IntelHexRecord(uint8_t type, uint16_t address, const std::vector<uint8_t>& data,
                           const char* lineEnd) {
    std::vector<uint8_t> bytes{static_cast<uint8_t>(data.size()), static_cast<uint8_t>(address >> 8),
                               static_cast<uint8_t>(address), type};
    bytes.insert(bytes.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (uint8_t b : bytes)
        sum = static_cast<uint8_t>(sum + b);
    // Brings the sum of all bytes to 0 modulo 256: type 1, address 0 and no data sum to 1, so FF
    // is appended.
    bytes.push_back(static_cast<uint8_t>(-sum));
    std::string text = ":";
    for (uint8_t b : bytes) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", b);
        text += hex;
    }
    return text + lineEnd;
}

}  // namespace rvo::test
