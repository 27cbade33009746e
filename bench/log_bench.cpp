// What a log line costs when its level keeps it out of every output, against one that is written
// to the log file. Filtered debug lines are everywhere in the resolver: they must cost next to
// nothing.
#include <benchmark/benchmark.h>

#include <boost/format.hpp>

#include <filesystem>
#include <random>
#include <string>

#include "bench/ratio_reporter.h"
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

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const std::filesystem::path logPath = std::filesystem::temp_directory_path() /
                                          ("zolvane-log-bench-" + std::to_string(std::random_device{}()) + ".log");
    setLogThreshold(LogOutput::console, -1);
    openLogFile(logPath.string(), true);  // a path starting with "/" is a host path
    // Each filtered line's cost as a share of the written one.
    bench::RatioReporter reporter(
        {{"BM_FilteredLine", "BM_WrittenLine"}, {"BM_FilteredLineWithFormat", "BM_WrittenLineWithFormat"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    resetLogState();
    std::filesystem::remove(logPath);
    return 0;
}
