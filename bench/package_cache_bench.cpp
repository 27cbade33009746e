// Loading a package cache file of 50,000 installed packages and rebuilding every repository
// cache over it, against counting the same file's lines with "wc -l" in the same run; the
// requires, conflicts and obsoletes rebuilds for one provider required by 12.5k, 25k and 50k
// packages, with one file path shared by 1,000 of them; and loading a cache file of 1,000, 3,000
// and 6,000 packages that all provide one name and conflict with or obsolete it, where no pair
// (or every pair) matches. Both of the last must grow about linearly.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "bench/ratio_reporter.h"
#include "packages/package.h"
#include "packages/repository.h"
#include "system/log.h"

namespace {

constexpr int kInstalledPackages = 50000;
constexpr int kSharers = 1000;

std::filesystem::path& cachePath() {
    static std::filesystem::path path;
    return path;
}

double peakRssMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// One installed package of a realistic shape: a few requirements on its neighbours, a named
// provide, its own provide and two provided files with mode and digest.
void writeInstalledPackage(std::ofstream& out, int i, int count) {
    out << "# package " << i << "\n"
        << "N:pkg" << i << "\nE:1\nV:" << (i % 7) << "." << (i % 13) << "\nL:" << (i % 3 + 1) << "\nA:x86_64\nF:pkg"
        << i << ".msi\nB:1400000000\nf:1500000000\ns:" << 1000 + i << "\nM:d41d8cd98f00b204e9800998ecf8427e\n";
    for (int k = 1; k <= 3; ++k) out << "R:pkg" << (i + k) % count << " >= 0:0.0\n";
    out << "R:libc.so.6\nR:rpmlib(PayloadFilesHavePrefix) <= 4.0-1\nR:/bin/sh\n";
    out << "P:pkg" << i << " = 1:" << (i % 7) << "." << (i % 13) << "-" << (i % 3 + 1) << "\n";
    out << "P:pkg" << i << "-api = 2.0\n";
    out << "P:/usr/lib/pkg" << i << "/lib" << i << ".so\nm:33261\n5:0123456789abcdef0123456789abcdef\n";
    out << "P:/usr/share/doc/pkg" << i << "/README\nm:33188\n5:fedcba9876543210fedcba9876543210\n";
    out << "C:pkg" << i << "-legacy < 1.0\nO:pkg" << i << "-old\nX:\n\n";
}

void writeCacheFile(const std::filesystem::path& path) {
    std::ofstream out(path);
    out << "N:glibc\nV:2.17\nP:libc.so.6\nP:/bin/sh\nm:33261\n5:00000000000000000000000000000000\nX:\n\n";
    for (int i = 0; i < kInstalledPackages; ++i) writeInstalledPackage(out, i, kInstalledPackages);
}

void loadInto(Repository& repository) {
    std::FILE* file = std::fopen(cachePath().c_str(), "r");
    if (!file) std::abort();
    repository.loadCache(file, 's', nullptr);
    std::fclose(file);
}

void rebuildEveryCache(Repository& repository) {
    repository.resolveRequires();
    Package* first = repository.getPackages().front();
    repository.findByName(first->getPooledName());
    repository.findConflictsOf(first);
    repository.findObsoletedBy(first);
}

void BM_WcLines(benchmark::State& state) {
    std::string command = "wc -l '" + cachePath().string() + "' > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("wc failed");
}

void BM_LoadCache(benchmark::State& state) {
    for (auto _ : state) {
        auto repository = std::make_unique<Repository>();
        loadInto(*repository);
        benchmark::DoNotOptimize(repository->getPackages().size());
        state.PauseTiming();
        // Destroying 50,000 packages is not part of the load.
        repository.reset();
        state.ResumeTiming();
    }
    state.counters["peak_rss_MB"] = peakRssMegabytes();
}

void BM_RebuildCaches(benchmark::State& state) {
    Repository repository;
    loadInto(repository);
    for (auto _ : state) {
        repository.markDirty();
        rebuildEveryCache(repository);
    }
    state.counters["packages"] = static_cast<double>(repository.getPackages().size());
    state.counters["peak_rss_MB"] = peakRssMegabytes();
}

// `requirers` packages all requiring, conflicting with and providing what the one provider
// provides, requires and obsoletes; 1,000 of them also ship one file that the provider ships too
// (same digest: examined pair by pair, no conflict).
void fillSharedProvider(Repository& repository, int requirers) {
    auto provider = std::make_unique<WinPackage>("provider", "1.0");
    provider->addProvides("shared-api = 1.0");
    provider->addProvides(DependencyPtr(new DependencyFile("/etc/shared.conf", 0, "00", provider.get())));
    provider->addObsoletes("retired");
    repository.addPackage(std::move(provider), nullptr);
    for (int i = 0; i < requirers; ++i) {
        auto package = std::make_unique<WinPackage>("user" + std::to_string(i), "1.0");
        package->addRequires("shared-api >= 1.0");
        package->addProvides("retired");
        package->addConflicts("shared-api < 0.5");
        if (i % (requirers / kSharers) == 0)
            package->addProvides(DependencyPtr(new DependencyFile("/etc/shared.conf", 0, "00", package.get())));
        repository.addPackage(std::move(package), nullptr);
    }
}

void BM_SharedProviderRebuild(benchmark::State& state) {
    Repository repository;
    fillSharedProvider(repository, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        repository.markDirty();
        rebuildEveryCache(repository);
    }
    state.counters["requirers"] = static_cast<double>(state.range(0));
    state.counters["ns_per_requirer"] =
        benchmark::Counter(static_cast<double>(state.range(0)),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// `count` packages that all provide "service" (each at its own version); the even ones conflict
// with it, the odd ones obsolete it, either below any provided version (no pair matches) or
// without a version (every pair matches).
std::string oneNameCacheText(int count, bool everyPairMatches) {
    std::string text;
    const char* relation = everyPairMatches ? "service\n" : "service < 0.5\n";
    for (int i = 0; i < count; ++i) {
        std::string version = "1." + std::to_string(i);
        text += "N:tool" + std::to_string(i) + "\nV:" + version + "\nA:x86_64\nF:tool" + std::to_string(i) +
                ".msi\nP:tool" + std::to_string(i) + " = " + version + "\nP:service = " + version + "\n" +
                (i % 2 ? "O:" : "C:") + relation + "X:\n\n";
    }
    return text;
}

// Loads the file and asks the first conflicts and obsoletes lookups, which build their caches.
void BM_LoadOneNameRelations(benchmark::State& state) {
    int count = static_cast<int>(state.range(0));
    bool everyPairMatches = state.range(1) != 0;
    std::filesystem::path path = cachePath().string() + ".one-name";
    {
        std::ofstream out(path);
        out << oneNameCacheText(count, everyPairMatches);
    }
    for (auto _ : state) {
        auto repository = std::make_unique<Repository>();
        std::FILE* file = std::fopen(path.c_str(), "r");
        if (!file) std::abort();
        repository->loadCache(file, 's', nullptr);
        std::fclose(file);
        benchmark::DoNotOptimize(repository->findConflictsOf(repository->getPackages()[0]).size());
        benchmark::DoNotOptimize(repository->findObsoletedBy(repository->getPackages()[1]).size());
        state.PauseTiming();
        repository.reset();
        state.ResumeTiming();
    }
    std::filesystem::remove(path);
    state.counters["packages"] = count;
    state.counters["peak_rss_MB"] = peakRssMegabytes();
}

BENCHMARK(BM_WcLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadCache)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RebuildCaches)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SharedProviderRebuild)->Unit(benchmark::kMillisecond)->Arg(12500)->Arg(25000)->Arg(50000);
BENCHMARK(BM_LoadOneNameRelations)
    ->Unit(benchmark::kMillisecond)
    ->ArgNames({"packages", "every_pair"})
    ->ArgsProduct({{1000, 3000, 6000}, {0, 1}});

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    for (LogOutput output : {LogOutput::console, LogOutput::notify, LogOutput::file, LogOutput::capture})
        setLogThreshold(output, -1);
    cachePath() = std::filesystem::temp_directory_path() /
                  ("zolvane-package-cache-bench-" + std::to_string(std::random_device{}()) + ".txt");
    writeCacheFile(cachePath());
    // The load against "wc -l", and the growth of the shared rebuilds.
    bench::RatioReporter reporter(
        {{"BM_LoadCache/iterations:3", "BM_WcLines"},
         {"BM_SharedProviderRebuild/25000", "BM_SharedProviderRebuild/12500"},
         {"BM_SharedProviderRebuild/50000", "BM_SharedProviderRebuild/25000"},
         {"BM_LoadOneNameRelations/packages:3000/every_pair:0", "BM_LoadOneNameRelations/packages:1000/every_pair:0"},
         {"BM_LoadOneNameRelations/packages:6000/every_pair:0", "BM_LoadOneNameRelations/packages:3000/every_pair:0"},
         {"BM_LoadOneNameRelations/packages:3000/every_pair:1", "BM_LoadOneNameRelations/packages:1000/every_pair:1"},
         {"BM_LoadOneNameRelations/packages:6000/every_pair:1", "BM_LoadOneNameRelations/packages:3000/every_pair:1"}},
        [] { std::printf("peak RSS: %.1f MB\n", peakRssMegabytes()); });
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::filesystem::remove(cachePath());
    return 0;
}
