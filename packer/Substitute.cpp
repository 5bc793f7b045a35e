#include "packer/Substitute.h"

#include <cstring>

#include "packer/SubstituteForms.h"
#include "platform/ChosenOnce.h"
#include "platform/CpuFeatures.h"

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
    for (unsigned shift = 0; shift < 8 * kWord; shift += 8)
        result |= Word{table[(word >> shift) & 0xFF]} << shift;
    return result;
}

}  // namespace

void Portable(const uint8_t* table, const uint8_t* in, uint8_t* out, std::size_t length) {
    std::size_t i = 0;
    for (; i + kWord <= length; i += kWord) {
        Word word;
        std::memcpy(&word, in + i, kWord);
        word = SubstituteWord(table, word);
        std::memcpy(out + i, &word, kWord);
    }
    for (; i < length; ++i)
        out[i] = table[in[i]];
}

}  // namespace substitute

namespace {

using SubstituteFunction = void (*)(const uint8_t*, const uint8_t*, uint8_t*, std::size_t);

SubstituteFunction FunctionOf(SubstituteForm form) {
    return form == SubstituteForm::Avx2 ? substitute::Avx2 : substitute::Portable;
}

// SubstituteBytes's function, chosen on its first call.
constinit platform::ChosenOnce<SubstituteFunction> fastest;

}  // namespace

SubstituteForm SubstituteFormFor(SubstituteForm form, const platform::CpuFeatures& cpu) {
    if ((form == SubstituteForm::Auto || form == SubstituteForm::Avx2) && cpu.avx2)
        return SubstituteForm::Avx2;
    return SubstituteForm::Portable;
}

bool SubstituteFormAvailable(SubstituteForm form) {
    return form == SubstituteForm::Auto ||
           SubstituteFormFor(form, platform::GetCpuFeatures()) == form;
}

void SubstituteBytes(const uint8_t* table, const uint8_t* in, uint8_t* out, std::size_t length) {
    const SubstituteFunction substitute = fastest.Get([] {
        return FunctionOf(SubstituteFormFor(SubstituteForm::Auto, platform::GetCpuFeatures()));
    });
    substitute(table, in, out, length);
}

void SubstituteBytesWith(SubstituteForm form, const uint8_t* table, const uint8_t* in,
                         uint8_t* out, std::size_t length) {
    if (form == SubstituteForm::Auto)
        return SubstituteBytes(table, in, out, length);
    FunctionOf(SubstituteFormFor(form, platform::GetCpuFeatures()))(table, in, out, length);
}

}  // namespace rvo
