/*
 * Computes the CRC with lookup tables built at compile time, and routes the public calls to one of
 * four interchangeable implementations. The table path consumes sixteen bytes per step and
 * finishes the tail bytewise; the folding forms also use it for short ranges and for their final
 * remainder. The register is passed in and returned, so a message may be fed in consecutive
 * pieces, each call starting from the previous result.
 */
#include "image/Crc16.h"

#include <array>

#include "image/Crc16Forms.h"
#include "platform/FormChooser.h"

namespace rvo {
namespace crc16 {
namespace {

constexpr std::size_t kSlices = 16;
using Tables = std::array<std::array<uint16_t, 256>, kSlices>;

// tables[k][b]: the register contribution of byte b followed by k zero
// bytes, so sixteen bytes are folded in per step (slicing-by-16).
constexpr Tables MakeTables() {
    Tables tables{};
    for (unsigned b = 0; b < 256; ++b) {
        // The byte enters at the register's top because the CRC is not reflected. For b = 1, seven
        // shifts give 0x8000 and the eighth carries out, leaving 0x1021.
        uint16_t crc = static_cast<uint16_t>(b << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ kPolynomial : crc << 1);
        tables[0][b] = crc;
    }
    for (std::size_t k = 1; k < kSlices; ++k)
        for (unsigned b = 0; b < 256; ++b) {
            // Appends one zero byte to the previous entry: tables[1][1] is 0x2100 ^
            // tables[0][0x10] = 0x2100 ^ 0x1231 = 0x3331.
            const uint16_t prev = tables[k - 1][b];
            tables[k][b] = static_cast<uint16_t>((prev << 8) ^ tables[0][prev >> 8]);
        }
    return tables;
}

constexpr Tables kTables = MakeTables();

// One step of sixteen bytes: the register enters through the first two.
uint16_t UpdateSixteen(uint16_t crc, const uint8_t* data) {
    // The first byte has fifteen bytes after it, hence table 15. Both old register bytes are
    // absorbed here, so no shifted remnant of crc is left to add.
    uint16_t next = static_cast<uint16_t>(kTables[15][data[0] ^ (crc >> 8)] ^
                                          kTables[14][data[1] ^ (crc & 0xFF)]);
    for (std::size_t j = 2; j < kSlices; ++j)
        next ^= kTables[kSlices - 1 - j][data[j]];
    return next;
}

uint16_t UpdateBytewise(uint16_t crc, const uint8_t* data, std::size_t length) {
    while (length-- > 0)
        crc = static_cast<uint16_t>((crc << 8) ^ kTables[0][(crc >> 8) ^ *data++]);
    return crc;
}

}  // namespace

uint16_t UpdateScalar(uint16_t crc, const uint8_t* data, std::size_t length) {
    // With 35 bytes this takes two steps and leaves three for the bytewise loop; length 0 returns
    // crc unchanged.
    for (; length >= kSlices; length -= kSlices, data += kSlices)
        crc = UpdateSixteen(crc, data);
    return UpdateBytewise(crc, data, length);
}

}  // namespace crc16

namespace {

using UpdateFunction = uint16_t (*)(uint16_t, const uint8_t*, std::size_t);

// Constant initialization makes the table usable even from another file's static initializer. The
// scalar entry accepts every CPU.
constinit platform::FormChooser<Crc16Form, UpdateFunction, 4> forms{{{
    {Crc16Form::Fold512, crc16::Fold512RunsOn, crc16::UpdateFold512},
    {Crc16Form::Fold256, crc16::Fold256RunsOn, crc16::UpdateFold256},
    {Crc16Form::Fold128, crc16::Fold128RunsOn, crc16::UpdateFold128},
    {Crc16Form::Scalar, [](const platform::CpuFeatures&) { return true; }, crc16::UpdateScalar},
}}};

}  // namespace

Crc16Form Crc16FormFor(Crc16Form form, const platform::CpuFeatures& cpu) {
    return forms.Choose(form, cpu);
}

bool Crc16FormAvailable(Crc16Form form) {
    return forms.Available(form);
}

uint16_t Crc16Update(uint16_t crc, const uint8_t* data, std::size_t length) {
    return forms.Fastest()(crc, data, length);
}

uint16_t Crc16UpdateWith(Crc16Form form, uint16_t crc, const uint8_t* data, std::size_t length) {
    return forms.For(form)(crc, data, length);
}

}  // namespace rvo
