// The console table of Google Benchmark, followed by ratios of benchmarks measured in the same
// run: a measured benchmark's time over its reference's, so the figures travel from machine to
// machine.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace bench {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Benchmark names as the table shows them, e.g. "BM_LoadCache/iterations:3".
    struct Ratio {
        std::string measured;
        std::string reference;
    };

    // Prints `ratios` after the table (a ratio with a benchmark that did not run is left out),
    // then calls `epilogue` if given.
    explicit RatioReporter(std::vector<Ratio> ratios, std::function<void()> epilogue = {})
        : ratios_(std::move(ratios)), epilogue_(std::move(epilogue)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) times_.insert_or_assign(run.benchmark_name(), Time{run});
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const Ratio& ratio : ratios_) printRatio(ratio);
        if (epilogue_) epilogue_();
    }

private:
    // A run's time in its benchmark's unit, as the table shows it.
    struct Time {
        explicit Time(const Run& run)
            : value(run.GetAdjustedRealTime()),
              unit(run.time_unit),
              seconds(value / benchmark::GetTimeUnitMultiplier(run.time_unit)) {}
        double value;
        benchmark::TimeUnit unit;
        double seconds;
    };

    void printRatio(const Ratio& ratio) const {
        auto measured = times_.find(ratio.measured);
        auto reference = times_.find(ratio.reference);
        if (measured == times_.end() || reference == times_.end()) return;
        const Time& m = measured->second;
        const Time& r = reference->second;
        std::printf("%s / %s: %.1f %s / %.1f %s = %.3g\n", ratio.measured.c_str(), ratio.reference.c_str(), m.value,
                    benchmark::GetTimeUnitString(m.unit), r.value, benchmark::GetTimeUnitString(r.unit),
                    m.seconds / r.seconds);
    }

    std::vector<Ratio> ratios_;
    std::function<void()> epilogue_;
    std::map<std::string, Time> times_;
};

}  // namespace bench
