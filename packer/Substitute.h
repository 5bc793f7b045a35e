// Byte substitution through a 256-entry table: out[i] = table[in[i]].
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/CpuFeatures.h"

namespace rvo {

// The ways the substitution can run; all give the same bytes.
enum class SubstituteForm {
    Auto,      // the fastest form this CPU has
    Portable,  // eight bytes per load and store, any CPU
    Avx2,      // 32 bytes per step through byte shuffles (AVX2)
};

// in and out are the same buffer or do not overlap at all.
void SubstituteBytes(const uint8_t* table, const uint8_t* in, uint8_t* out, std::size_t length);

// The form that runs when form is asked for on a CPU with these features:
// Auto is the fastest form the CPU has, and a form it cannot run gives way
// to the portable one.
SubstituteForm SubstituteFormFor(SubstituteForm form, const platform::CpuFeatures& cpu);

// Whether this CPU can run form (Auto and Portable always can).
bool SubstituteFormAvailable(SubstituteForm form);

// SubstituteBytes through one chosen form, for tests and measurements; the
// form that runs is SubstituteFormFor(form, this CPU's features).
void SubstituteBytesWith(SubstituteForm form, const uint8_t* table, const uint8_t* in,
                         uint8_t* out, std::size_t length);

}  // namespace rvo
