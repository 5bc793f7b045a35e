/*
 * Maps bytes through a 256-entry table and, in a second operation, also continues a CRC-16 over
 * the front of the mapped output. Each operation has a chooser holding its forms; the public calls
 * get a function from it, either the fastest or one asked for by name, and forward their
 * arguments. The two-pass form calls back into SubstituteBytes, so it still uses the fastest
 * substitution.
 */
#include "packer/Substitute.h"

#include <cstring>

#include "image/Crc16.h"
#include "packer/SubstituteForms.h"
#include "platform/FormChooser.h"

namespace rvo {
namespace substitute {
namespace {

// A machine word per load and store: eight bytes on 64-bit targets, four
// on 32-bit ones, where 64-bit shifts take several instructions.
using Word = std::uintptr_t;
constexpr std::size_t kWord = sizeof(Word);

// The lookups of one word gathered back into a word: each byte returns to
// the shift it came from, so this holds for either byte order.
Word SubstituteWord(const uint8_t* table, Word word) {
    Word result = 0;
    // Word{} widens the entry before the shift; a plain uint8_t would promote to int, too narrow
    // for shifts of 32 and up. For word 0x0201, table[0x01] lands in bits 0 to 7 and table[0x02]
    // in bits 8 to 15.
    for (unsigned shift = 0; shift < 8 * kWord; shift += 8)
        result |= Word{table[(word >> shift) & 0xFF]} << shift;
    return result;
}

}  // namespace

void Portable(const uint8_t* table, const uint8_t* in, uint8_t* out, std::size_t length) {
    std::size_t i = 0;
    // With eight-byte words and length 19, this runs at i = 0 and 8, then leaves three bytes to
    // the byte loop.
    for (; i + kWord <= length; i += kWord) {
        Word word;
        // memcpy permits any alignment, and reading the whole word before storing it keeps in ==
        // out correct.
        std::memcpy(&word, in + i, kWord);
        word = SubstituteWord(table, word);
        std::memcpy(out + i, &word, kWord);
    }
    for (; i < length; ++i)
        out[i] = table[in[i]];
}

}  // namespace substitute

namespace {

constexpr bool RunsAnywhere(const platform::CpuFeatures&) {
    return true;
}

using SubstituteFunction = void (*)(const uint8_t*, const uint8_t*, uint8_t*, std::size_t);

// constinit forces compile-time initialization, so static initializers in other files can already
// substitute bytes.
constinit platform::FormChooser<SubstituteForm, SubstituteFunction, 3> substituteForms{{{
    {SubstituteForm::Avx512Vbmi, substitute::Avx512VbmiRunsOn, substitute::Avx512Vbmi},
    {SubstituteForm::Avx2, substitute::Avx2RunsOn, substitute::Avx2},
    {SubstituteForm::Portable, RunsAnywhere, substitute::Portable},
}}};

using PassFunction = uint16_t (*)(const uint8_t*, const uint8_t*, uint8_t*, std::size_t,
                                  std::size_t, uint16_t);

uint16_t TwoPasses(const uint8_t* table, const uint8_t* in, uint8_t* out, std::size_t length,
                   std::size_t crcLength, uint16_t crc) {
    SubstituteBytes(table, in, out, length);
    // The CRC covers substituted bytes, so this must follow the substitution and read out;
    // crcLength beyond length would take in bytes this pass never wrote.
    return Crc16Update(crc, out, crcLength);
}

constinit platform::FormChooser<DecodePassForm, PassFunction, 2> passForms{{{
    {DecodePassForm::OnePass, substitute::OnePassRunsOn, substitute::OnePass},
    {DecodePassForm::TwoPasses, RunsAnywhere, TwoPasses},
}}};

}  // namespace

SubstituteForm SubstituteFormFor(SubstituteForm form, const platform::CpuFeatures& cpu) {
    return substituteForms.Choose(form, cpu);
}

bool SubstituteFormAvailable(SubstituteForm form) {
    return substituteForms.Available(form);
}

void SubstituteBytes(const uint8_t* table, const uint8_t* in, uint8_t* out, std::size_t length) {
    substituteForms.Fastest()(table, in, out, length);
}

void SubstituteBytesWith(SubstituteForm form, const uint8_t* table, const uint8_t* in,
                         uint8_t* out, std::size_t length) {
    substituteForms.For(form)(table, in, out, length);
}

DecodePassForm DecodePassFormFor(DecodePassForm form, const platform::CpuFeatures& cpu) {
    return passForms.Choose(form, cpu);
}

bool DecodePassFormAvailable(DecodePassForm form) {
    return passForms.Available(form);
}

uint16_t SubstituteWithCrc(const uint8_t* table, const uint8_t* in, uint8_t* out,
                           std::size_t length, std::size_t crcLength, uint16_t crc) {
    return passForms.Fastest()(table, in, out, length, crcLength, crc);
}

uint16_t SubstituteWithCrcWith(DecodePassForm form, const uint8_t* table, const uint8_t* in,
                               uint8_t* out, std::size_t length, std::size_t crcLength,
                               uint16_t crc) {
    return passForms.For(form)(table, in, out, length, crcLength, crc);
}

}  // namespace rvo
