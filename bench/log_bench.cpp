// What a log line costs when its level keeps it out of every output, against one that is written
// to the log file. Filtered debug lines are everywhere in the resolver: they must cost next to
// nothing.
#include <benchmark/benchmark.h>

#include <boost/format.hpp>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "system/log.h"

namespace {

const std::string kPackage = "quorl-core";

void BM_FilteredLine(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        LogLine(3) << "DEBUG: trying " << kPackage << " candidate " << ++i << " of " << 42 << " at " << 0.5;
    }
}

void BM_FilteredLineWithFormat(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        LogLine(3) << "DEBUG: trying " << kPackage << " candidate " << ++i << boost::format(" (%s, %d)") % kPackage % i;
    }
}

void BM_WrittenLine(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        LogLine(2) << "trying " << kPackage << " candidate " << ++i << " of " << 42 << " at " << 0.5;
    }
}

void BM_WrittenLineWithFormat(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        LogLine(2) << "trying " << kPackage << " candidate " << ++i << boost::format(" (%s, %d)") % kPackage % i;
    }
}

BENCHMARK(BM_FilteredLine);
BENCHMARK(BM_FilteredLineWithFormat);
BENCHMARK(BM_WrittenLine);
BENCHMARK(BM_WrittenLineWithFormat);

// Prints the usual table, then each filtered line's cost as a share of the written one.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) nanoseconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        printRatio("BM_FilteredLine", "BM_WrittenLine");
        printRatio("BM_FilteredLineWithFormat", "BM_WrittenLineWithFormat");
    }

private:
    void printRatio(const std::string& filtered, const std::string& written) {
        if (!nanoseconds_.count(filtered) || !nanoseconds_.count(written)) return;
        std::printf("%s / %s: %.1f ns / %.1f ns = %.3f\n", filtered.c_str(), written.c_str(), nanoseconds_[filtered],
                    nanoseconds_[written], nanoseconds_[filtered] / nanoseconds_[written]);
    }

    std::map<std::string, double> nanoseconds_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const std::filesystem::path logPath = std::filesystem::temp_directory_path() /
                                          ("zolvane-log-bench-" + std::to_string(std::random_device{}()) + ".log");
    setLogThreshold(LogOutput::console, -1);
    openLogFile(logPath.string(), true);  // a path starting with "/" is a host path
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    resetLogState();
    std::filesystem::remove(logPath);
    return 0;
}
