#include "image/Crc16.h"

#include <array>

#include "image/Crc16Forms.h"
#include "platform/ChosenOnce.h"
#include "platform/CpuFeatures.h"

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
        uint16_t crc = static_cast<uint16_t>(b << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ kPolynomial : crc << 1);
        tables[0][b] = crc;
    }
    for (std::size_t k = 1; k < kSlices; ++k)
        for (unsigned b = 0; b < 256; ++b) {
            const uint16_t prev = tables[k - 1][b];
            tables[k][b] = static_cast<uint16_t>((prev << 8) ^ tables[0][prev >> 8]);
        }
    return tables;
}

constexpr Tables kTables = MakeTables();

// One step of sixteen bytes: the register enters through the first two.
uint16_t UpdateSixteen(uint16_t crc, const uint8_t* data) {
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
    for (; length >= kSlices; length -= kSlices, data += kSlices)
        crc = UpdateSixteen(crc, data);
    return UpdateBytewise(crc, data, length);
}

}  // namespace crc16

namespace {

using UpdateFunction = uint16_t (*)(uint16_t, const uint8_t*, std::size_t);

UpdateFunction FunctionOf(Crc16Form form) {
    switch (form) {
    case Crc16Form::Clmul:
        return crc16::UpdateClmul;
    case Crc16Form::Vclmul:
        return crc16::UpdateVclmul;
    default:
        return crc16::UpdateScalar;
    }
}

// Crc16Update's function, chosen on its first call.
constinit platform::ChosenOnce<UpdateFunction> fastest;

}  // namespace

Crc16Form Crc16FormFor(Crc16Form form, const platform::CpuFeatures& cpu) {
    // What each form's code is compiled for (its target attribute).
    const bool clmul = cpu.pclmul && cpu.ssse3 && cpu.sse41;
    const bool vclmul = clmul && cpu.avx2 && cpu.vpclmulqdq;
    switch (form) {
    case Crc16Form::Auto:
        return vclmul ? Crc16Form::Vclmul : clmul ? Crc16Form::Clmul : Crc16Form::Scalar;
    case Crc16Form::Clmul:
        return clmul ? form : Crc16Form::Scalar;
    case Crc16Form::Vclmul:
        return vclmul ? form : Crc16Form::Scalar;
    default:
        return Crc16Form::Scalar;
    }
}

bool Crc16FormAvailable(Crc16Form form) {
    return form == Crc16Form::Auto || Crc16FormFor(form, platform::GetCpuFeatures()) == form;
}

uint16_t Crc16Update(uint16_t crc, const uint8_t* data, std::size_t length) {
    const UpdateFunction update = fastest.Get(
        [] { return FunctionOf(Crc16FormFor(Crc16Form::Auto, platform::GetCpuFeatures())); });
    return update(crc, data, length);
}

uint16_t Crc16UpdateWith(Crc16Form form, uint16_t crc, const uint8_t* data, std::size_t length) {
    if (form == Crc16Form::Auto)
        return Crc16Update(crc, data, length);
    return FunctionOf(Crc16FormFor(form, platform::GetCpuFeatures()))(crc, data, length);
}

}  // namespace rvo
