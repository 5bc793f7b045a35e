// Plain timing program for builds without Google Benchmark (the Windows
// build, run under Wine): the same cases as DecodeBench.cpp, each timed in
// rounds that visit every case once, then the ratios of the medians.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/BenchCases.h"

namespace {

using Clock = std::chrono::steady_clock;
using rvo::bench::Case;
using rvo::bench::Workload;

constexpr int kRounds = 21;
constexpr double kMinSecondsPerSample = 0.01;

double SecondsFor(const Case& c, Workload& work, long iterations) {
    const Clock::time_point start = Clock::now();
    for (long i = 0; i < iterations; ++i)
        c.run(work);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Enough iterations that one sample outlasts the clock's granularity.
long Calibrate(const Case& c, Workload& work) {
    long iterations = 1;
    while (SecondsFor(c, work, iterations) < kMinSecondsPerSample && iterations < (1L << 24))
        iterations *= 2;
    return iterations;
}

double Median(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

double TimeOf(const char* name, void* context) {
    const auto& medians = *static_cast<std::map<std::string, double>*>(context);
    const auto found = medians.find(name);
    return found == medians.end() ? -1.0 : found->second;
}

}  // namespace

int main(int argc, char** argv) {
    // The directory the file cases write to, with a trailing separator.
    const std::string directory = argc > 1 ? argv[1] : "";
    Workload work;
    if (!rvo::bench::PrepareWorkload(work, directory)) {
        std::fprintf(stderr, "cannot write the benchmark image\n");
        return 1;
    }
    rvo::bench::PrintForms();

    const std::vector<Case>& cases = rvo::bench::Cases();
    std::vector<long> iterations;
    for (const Case& c : cases)
        iterations.push_back(Calibrate(c, work));

    // Each round visits every case, starting one further on, so that a burst
    // of other load falls on different cases in different rounds.
    std::vector<std::vector<double>> samples(cases.size());
    for (int round = 0; round < kRounds; ++round)
        for (std::size_t k = 0; k < cases.size(); ++k) {
            const std::size_t i = (k + round) % cases.size();
            samples[i].push_back(SecondsFor(cases[i], work, iterations[i]) / iterations[i]);
        }

    std::map<std::string, double> medians;
    for (std::size_t i = 0; i < cases.size(); ++i)
        medians[cases[i].name] = Median(samples[i]);
    rvo::bench::PrintSummary(TimeOf, &medians);
    rvo::bench::RemoveWorkloadFiles(work);
    return 0;
}
