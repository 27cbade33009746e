// The road build_loading_bench times: catalogue, build loading, installed packages, component
// states, the selection of everything and the installer's package search, in a process of its
// own over the update source and machine the benchmark made. A program of its own, linked as the
// installer is, so that the process measured starts, maps and touches what the installer's would,
// not the benchmark's harness and the libraries it brings.
// Usage: build_loading_road BASE (the benchmark's folder: BASE/machine, BASE/source, BASE/work).
// Prints the phases as "name value" lines; exit code 1 when the road failed.
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include "bench/build_loading_machine.h"
#include "packages/repository.h"
#include "installer/catalog/build_manager.h"
#include "installer/catalog/release.h"
#include "installer/catalog/release_patch_loader.h"
#include "installer/components/component_manager.h"
#include "installer/components/param_manager.h"
#include "installer/engine/auto_configurator.h"
#include "installer/engine/build_loader.h"
#include "installer/engine/installer.h"
#include "installer/engine/win_package_engine.h"
#include "installer/net/file_fetcher.h"
#include "installer/options/options.h"
#include "installer/sources/source_list.h"
#include "installer/sources/system_sources.h"
#include "system/error.h"
#include "system/process_start.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The page faults of the process so far: fresh pages cost much on a virtual machine.
long pageFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

class NoPatches : public ReleasePatchLoader {
public:
    void loadReleasePatches(const std::shared_ptr<Build>&) override {}
};

// The seconds and page faults of each part of the road.
struct Phases {
    double loading = 0;    // catalogue and build loading
    double state = 0;      // installed packages and component states
    double resolving = 0;  // the selection of everything and the installer's package search
    long loadingFaults = 0;
    long stateFaults = 0;
    long resolvingFaults = 0;
};

// Times one phase: its seconds and faults from the mark to `end`.
class PhaseMark {
public:
    void end(double& seconds, long& faults) {
        seconds = secondsSince(start_);
        faults = pageFaults() - faults_;
        start_ = Clock::now();
        faults_ = pageFaults();
    }

private:
    Clock::time_point start_ = Clock::now();
    long faults_ = pageFaults();
};

// The whole road. Answers the number of resolved packages.
std::size_t loadAndResolve(const fs::path& base, Phases& phases) {
    PhaseMark mark;
    // Made as the program makes them, and left to the process's end as the program leaves them.
    WinPackageEngine engine;
    auto repositoryOwned = std::make_unique<Repository>();
    auto componentsOwned = std::make_unique<ComponentManager>();
    Repository& repository = *repositoryOwned;
    repository.setEngine(engine);
    ComponentManager& components = *componentsOwned;
    SourceList sources(repository);
    FileFetcher fetcher((base / "source").string() + "/", (base / "work" / "download").string());
    SourceSysCache installed(repository, Options::instance().packageCacheFile);
    BuildManager catalogue(fetcher, "");
    catalogue.checkInstallationState(repository);
    catalogue.findRelease("big-1")->setSelected(true);

    GuardList guards;
    ParamManager params;
    params.setEngine(engine);
    NoPatches patches;
    BuildLoader loader(repository, components, fetcher, sources, params, patches, guards, catalogue.reading());
    catalogue.accept(loader);
    loader.commit();
    mark.end(phases.loading, phases.loadingFaults);
    repository.getBriefInfo();

    ConfiguratorHolder configurator(nullptr, false);
    configurator.get().init();
    ComponentManager::CheckInstalled check(repository, &configurator.get());
    components.accept(check);
    mark.end(phases.state, phases.stateFaults);
    setRequestForComponents(components.nodes, REQ_INSTALL, "", false);
    InstallWin installer(&repository, &components, &configurator.get(), &sources, {});
    const std::size_t resolved = installer.findPackagesToInstall().size();
    mark.end(phases.resolving, phases.resolvingFaults);
    leaveToProcessEnd(std::move(componentsOwned));
    leaveToProcessEnd(std::move(repositoryOwned));
    return resolved;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: build_loading_road BASE\n";
        return 2;
    }
    prepareProcess();
    long faultsBefore = 0;
    Clock::time_point start;
    Phases phases;
    std::size_t resolved = 0;
    try {
        openBuildLoadingMachine(argv[1]);
        faultsBefore = pageFaults();
        start = Clock::now();
        resolved = loadAndResolve(argv[1], phases);
    } catch (const error& failure) {
        std::cerr << "our run failed: " << failure.text() << "\n";
        return 1;
    }
    std::cout << "loading " << phases.loading << "\nstate " << phases.state << "\nresolving " << phases.resolving
              << "\nwhole " << secondsSince(start) << "\nloading_faults " << phases.loadingFaults
              << "\nstate_faults " << phases.stateFaults << "\nresolving_faults " << phases.resolvingFaults
              << "\nwhole_faults " << pageFaults() - faultsBefore << "\nresolved " << resolved << "\n";
    return 0;
}
