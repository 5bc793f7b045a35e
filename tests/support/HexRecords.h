// Intel HEX records for test fixtures and samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rvo::test {

// One record: ':', byte count, address, type, data and the two's complement
// checksum over all of them, in upper-case hex digits, then lineEnd.
std::string IntelHexRecord(uint8_t type, uint16_t address, const std::vector<uint8_t>& data,
                           const char* lineEnd = "\n");

}  // namespace rvo::test
