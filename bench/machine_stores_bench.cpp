// What the machine's stores (registry hives, the security files, the service records) cost the
// program when it changes them.
//
// One install of the sample: "vondrelis_installer --install-everything" of Quorl 17.5 from the
// built sample update source onto a fresh machine, run once under strace to count what reaches
// the store files (files replaced by a rename, appends, and the bytes written to each store), and
// ZOLVANE_BENCH_ROUNDS times (7) as a whole process for its time, median and minimum.
//
// One change against the size of the store: RegSetValueExW of one value into a hive that already
// holds N values (N = 100 and 20,000), in this process, the median of 200 changes each: a store
// that is rewritten for each change pays for N, one that appends does not. The same for one
// object's attributes among N stored entries of the security store.
//
// One read of a value as a detection makes it: registry::getValueAsText of a value of a key that
// holds 10,000 (present, or absent from it), in this process, the median of 10,000 reads: what
// each call of the registry pays to learn that no other process changed the hive counts here.
//
// The machine's load (/proc/loadavg) is printed beside every figure.
#include <benchmark/benchmark.h>

#include <boost/process.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/median.h"
#include "bench/own_machine.h"
#include "platform/api/windows.h"
#include "platform/machine/machine.h"
#include "platform/registry/registry_store.h"
#include "platform/security/security_store.h"
#include "system/process_state.h"
#include "system/registry.h"

namespace bp = boost::process;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

int countFromEnvironment(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::max(1, std::atoi(text)) : fallback;
}

std::string load() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

fs::path programDirectory() { return fs::read_symlink("/proc/self/exe").parent_path(); }

fs::path builtSample() { return programDirectory().parent_path() / "samples/update-source"; }

fs::path freshDirectory(const std::string& name) {
    fs::path directory = fs::temp_directory_path() / (name + "-" + std::to_string(std::random_device{}()));
    fs::create_directories(directory);
    return directory;
}

// ---- one install of the sample, as a whole process --------------------------------------------

std::vector<std::string> installArguments() {
    return {"--source",       builtSample().string() + "/",
            "--select-release-id", "quorl-17.5",
            "--set-option",   "admin_password=bench password 1",
            "--install-everything"};
}

// Runs `program` with `arguments` on the machine `root`; raises when it fails.
void run(const std::string& program, const std::vector<std::string>& arguments, const fs::path& root) {
    const int code = bp::system(program, bp::args(arguments), bp::std_out > bp::null, bp::std_err > bp::null,
                                bp::std_in < bp::null, bp::env["ZOLVANE_MACHINE_ROOT"] = root.string(),
                                bp::env["ZOLVANE_BIN_DIR"] = programDirectory().string());
    if (code != 0) throw std::runtime_error(program + " answered " + std::to_string(code));
}

void initMachine(const fs::path& root) {
    run((programDirectory() / "zolvane-machine").string(), {"init"}, root);
}

// What one store received during a run.
struct StoreWrites {
    int replaced = 0;    // files renamed into place
    int appended = 0;    // writes to a store file itself
    long bytes = 0;      // written to the store's files and their temporaries
};

// Counts, from an strace of the run, the renames into each store and the bytes written there.
std::map<std::string, StoreWrites> countStoreWrites(const fs::path& trace, const fs::path& root) {
    std::map<std::string, StoreWrites> stores;
    const std::string prefix = root.string() + "/";
    const std::regex renameLine(R"re(rename(?:at2?)?\(.*"([^"]+)"(?:, \w+)?\) = 0)re");
    const std::regex writeLine(R"re(\b(?:write|pwrite64)\(\d+<([^>]+)>, .*\) = (\d+))re");
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
        std::smatch match;
        std::string path;
        bool isRename = false;
        long bytes = 0;
        if (std::regex_search(line, match, writeLine)) {
            path = match[1];
            bytes = std::stol(match[2]);
        } else if (line.find("rename") != std::string::npos && std::regex_search(line, match, renameLine)) {
            path = match[1];
            isRename = true;
        } else {
            continue;
        }
        if (path.rfind(prefix, 0) != 0) continue;
        const std::string inside = path.substr(prefix.size());
        const std::string store = inside.substr(0, inside.find('/'));
        if (store != "registry" && store != "security" && store != "services") continue;
        StoreWrites& writes = stores[store];
        if (isRename) {
            ++writes.replaced;
        } else {
            writes.bytes += bytes;
            if (inside.find(".tmp.") == std::string::npos) ++writes.appended;
        }
    }
    return stores;
}

void BM_SampleInstallStoreWrites(benchmark::State& state) {
    const fs::path base = freshDirectory("zolvane-stores-bench");
    const std::string installer = (programDirectory() / "vondrelis_installer").string();
    std::vector<double> times;
    try {
        int round = 0;
        for (auto _ : state) {
            const fs::path root = base / ("machine-" + std::to_string(round++));
            initMachine(root);
            const Clock::time_point start = Clock::now();
            run(installer, installArguments(), root);
            times.push_back(secondsSince(start));
            state.SetIterationTime(times.back());
        }
        const fs::path root = base / "traced";
        initMachine(root);
        const fs::path trace = base / "trace.txt";
        std::vector<std::string> traced = {"-f", "-y", "-s", "0", "-e", "trace=rename,renameat,renameat2,write,pwrite64",
                                           "-o", trace.string(), installer};
        for (const std::string& argument : installArguments()) traced.push_back(argument);
        run(bp::search_path("strace").string(), traced, root);
        std::printf("\none install of the sample, what reached the machine's stores (load %s):\n", load().c_str());
        std::printf("  %-10s %10s %10s %12s\n", "store", "replaced", "appended", "bytes");
        for (const auto& [store, writes] : countStoreWrites(trace, root))
            std::printf("  %-10s %10d %10d %12ld\n", store.c_str(), writes.replaced, writes.appended, writes.bytes);
        std::printf("  the whole install, %zu rounds: median %.0f ms, minimum %.0f ms (load %s)\n", times.size(),
                    bench::median(times) * 1000, *std::min_element(times.begin(), times.end()) * 1000,
                    load().c_str());
    } catch (const std::exception& failure) {
        state.SkipWithError(failure.what());
    }
    std::error_code ignored;
    fs::remove_all(base, ignored);
}
BENCHMARK(BM_SampleInstallStoreWrites)
    ->Iterations(countFromEnvironment("ZOLVANE_BENCH_ROUNDS", 7))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---- one change against the size of the store, in this process -------------------------------

void setNumber(HKEY key, const std::wstring& name, DWORD number) {
    if (RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number) !=
        ERROR_SUCCESS)
        throw std::runtime_error("RegSetValueExW failed");
}

void BM_RegistryValueSetAgainstHiveSize(benchmark::State& state) {
    const auto stored = static_cast<int>(state.range(0));
    OwnMachine own("zolvane-stores-bench-machine");
    HKEY key = nullptr;
    HKEY bulk = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Bench", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    for (int i = 0; i < stored; ++i) {
        // Spread over keys of 100 values, as products keep theirs.
        if (i % 100 == 0) {
            if (bulk) RegCloseKey(bulk);
            const std::wstring path = L"SOFTWARE\\Bench\\Product" + std::to_wstring(i / 100);
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &bulk, nullptr);
        }
        setNumber(bulk, L"Value" + std::to_wstring(i), static_cast<DWORD>(i));
    }
    if (bulk) RegCloseKey(bulk);
    std::vector<double> times;
    int change = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        setNumber(key, L"Changed" + std::to_wstring(change % 50), static_cast<DWORD>(change));
        ++change;
        times.push_back(secondsSince(start));
        state.SetIterationTime(times.back());
    }
    RegCloseKey(key);
    state.counters["median_us"] = bench::median(times) * 1e6;
    std::printf("\none value set in a hive of %d values: median %.1f us (load %s)\n", stored,
                bench::median(times) * 1e6, load().c_str());
}
BENCHMARK(BM_RegistryValueSetAgainstHiveSize)
    ->Arg(100)
    ->Arg(20000)
    ->Iterations(200)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// ---- one read as a detection makes it, in this process ----------------------------------------

void BM_RegistryValueReadAsDetected(benchmark::State& state) {
    const bool present = state.range(0) != 0;
    constexpr int kStored = 10000;
    const std::wstring path = L"SOFTWARE\\Bench\\Packages";
    OwnMachine own("zolvane-stores-bench-machine");
    {
        regstore::HeldRegistry held;  // one write for all the values
        HKEY key = nullptr;
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
        const std::wstring version = L"1.0";
        for (int i = 0; i < kStored; ++i)
            RegSetValueExW(key, (L"n" + std::to_wstring(i)).c_str(), 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(version.c_str()),
                           static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    std::vector<double> times;
    int read = 0;
    for (auto _ : state) {
        const std::wstring name = (present ? L"n" : L"absent") + std::to_wstring(read++ % kStored);
        std::wstring text;
        const Clock::time_point start = Clock::now();
        const LONG result = registry::getValueAsText(HKEY_LOCAL_MACHINE, path, name, text, RegistryView::bits64);
        times.push_back(secondsSince(start));
        state.SetIterationTime(times.back());
        if (result != (present ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND)) throw std::runtime_error("unexpected read");
    }
    state.counters["median_us"] = bench::median(times) * 1e6;
    std::printf("\none %s value read among %d: median %.2f us, min %.2f us (load %s)\n", present ? "present" : "absent",
                kStored, bench::median(times) * 1e6, *std::min_element(times.begin(), times.end()) * 1e6,
                load().c_str());
}
BENCHMARK(BM_RegistryValueReadAsDetected)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void BM_ObjectAttributesSetAgainstStoreSize(benchmark::State& state) {
    const auto stored = static_cast<int>(state.range(0));
    OwnMachine own("zolvane-stores-bench-machine");
    secstore::updateObjects({{L"C:\\BENCH", true}}, [&](std::map<std::wstring, secstore::ObjectEntry>& objects) {
        for (int i = 0; i < stored; ++i) objects[L"C:\\BENCH\\FILE" + std::to_wstring(i)].attributes = 1;
        return true;
    });
    std::vector<double> times;
    int change = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        const std::wstring key = L"C:\\BENCH\\FILE" + std::to_wstring(change % 50);
        secstore::updateObjects({{key}}, [&](std::map<std::wstring, secstore::ObjectEntry>& objects) {
            objects[key].attributes = 1 + change % 2;
            return true;
        });
        ++change;
        times.push_back(secondsSince(start));
        state.SetIterationTime(times.back());
    }
    state.counters["median_us"] = bench::median(times) * 1e6;
    std::printf("\none object's attributes set among %d stored objects: median %.1f us (load %s)\n", stored,
                bench::median(times) * 1e6, load().c_str());
}
BENCHMARK(BM_ObjectAttributesSetAgainstStoreSize)
    ->Arg(100)
    ->Arg(20000)
    ->Iterations(200)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
