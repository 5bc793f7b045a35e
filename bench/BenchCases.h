// What the benchmark programs measure, shared by the Google Benchmark
// program and the plain timing program: a maximum packed image, the
// operations run on it, and the ratios that sum up a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rvo::bench {

constexpr uint32_t kTotalLength = 66559;                 // 65,535-byte payload
constexpr uint32_t kPayloadLength = kTotalLength - 1024;
constexpr uint32_t kDecodedLength = kPayloadLength + 752;  // what a decode writes

struct Workload {
    std::vector<uint8_t> image;   // packed, patch bit set
    std::vector<uint8_t> unpatched;  // the same without the patch bit
    std::vector<uint8_t> output;  // kTotalLength bytes
    std::vector<uint8_t> table;   // the image's table, for the loose pieces
    std::string inputFile;        // the image on disk, for the file cases
    std::string outputFile;       // made anew by each file case
    std::string replacedFile;     // holds data whenever a decode replaces it
};

// Builds the image and writes it to directory (with a trailing separator,
// or empty for the current directory). False when the file cannot be written.
bool PrepareWorkload(Workload& work, const std::string& directory);
void RemoveWorkloadFiles(const Workload& work);

struct Case {
    const char* name;
    void (*run)(Workload&);
};

// Every measured case, the baselines first.
const std::vector<Case>& Cases();

// The classes of processor that the targets are stated for.
enum class CpuClass {
    Any,         // a target for every processor
    Portable,    // no AVX2 with PCLMULQDQ: the portable forms
    Avx2,        // AVX2 and PCLMULQDQ, no VPCLMULQDQ
    Vpclmulqdq,  // AVX2 and VPCLMULQDQ, no AVX-512 VBMI
    Avx512,      // AVX-512 F, BW and VBMI and VPCLMULQDQ: the one-pass decode
};

CpuClass ThisCpuClass();
const char* NameOf(CpuClass cpuClass);

enum TargetKind { kNone, kAtMost, kAtLeast };

// A ratio's target on the processors of one class. A processor of another
// class shows the figure (a lesser class's through forced forms) but is not
// judged by it: its memcpy and its forms differ.
struct Target {
    CpuClass cpuClass = CpuClass::Any;
    TargetKind kind = kNone;
    double nativeLimit = 0;   // the 64-bit build
    double windowsLimit = 0;  // the 32-bit DLL under Wine
};

struct Ratio {
    const char* label;
    const char* numerator;  // case names
    const char* denominator;
    Target target;
};

const std::vector<Ratio>& Ratios();

// The processor as cpuid names it, the features the library's forms use,
// which forms of the CRC, the substitution and the decode pass it runs (a
// forced form it cannot run falls back to the portable one), and its class.
void PrintForms();

// Prints each ratio from the median seconds per case; timeOf returns a
// negative value for a case that was not measured.
void PrintSummary(double (*timeOf)(const char* name, void* context), void* context);

}  // namespace rvo::bench
