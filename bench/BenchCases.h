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

struct Ratio {
    const char* label;
    const char* numerator;    // case names
    const char* denominator;
    const char* target;       // how to read the figure, or "" for none
};

const std::vector<Ratio>& Ratios();

// The processor as cpuid names it, the features the library's forms use,
// and which forms of the CRC and the substitution it runs; a forced form it
// cannot run falls back to the portable one.
void PrintForms();

// Prints each ratio from the median seconds per case; timeOf returns a
// negative value for a case that was not measured.
void PrintSummary(double (*timeOf)(const char* name, void* context), void* context);

}  // namespace rvo::bench
