// Google Benchmark program: every case of BenchCases.cpp on a maximum image,
// repeated in random order, then the ratios of the medians.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/BenchCases.h"

namespace {

using rvo::bench::Workload;

constexpr int kRepetitions = 15;
constexpr double kMinSecondsPerRepetition = 0.05;

// The console report as usual, and the median of each case kept aside.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[run.run_name.function_name] =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        ConsoleReporter::ReportRuns(runs);
    }

    static double TimeOf(const char* name, void* context) {
        const auto& medians = static_cast<MedianReporter*>(context)->medians;
        const auto found = medians.find(name);
        return found == medians.end() ? -1.0 : found->second;
    }

private:
    std::map<std::string, double> medians;
};

}  // namespace

int main(int argc, char** argv) {
    // RVO_BENCH_DIR: where the file cases write, with a trailing slash.
    const char* directory = std::getenv("RVO_BENCH_DIR");
    Workload work;
    if (!rvo::bench::PrepareWorkload(work, directory != nullptr ? directory : "")) {
        std::fprintf(stderr, "cannot write the benchmark image\n");
        return 1;
    }
    for (const rvo::bench::Case& c : rvo::bench::Cases()) {
        benchmark::RegisterBenchmark(c.name,
                                     [&work, run = c.run](benchmark::State& state) {
                                         for (auto _ : state)
                                             run(work);
                                     })
            ->Repetitions(kRepetitions)
            ->MinTime(kMinSecondsPerRepetition)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMicrosecond);
    }

    // Interleaved repetitions spread a burst of other load over all cases.
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave.data());
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;

    rvo::bench::PrintForms();
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    rvo::bench::PrintSummary(MedianReporter::TimeOf, &reporter);
    rvo::bench::RemoveWorkloadFiles(work);
    return 0;
}
