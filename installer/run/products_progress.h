// How far the packages of each product release have got in an installation, and from that a
// state and a percentage per release for the web interface's progress page. One live instance,
// owned by the run's Installer; one process-wide mutex guards the instances and their data.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <string>

class Release;

// The report of one release.
struct ReleaseProgress {
    enum State { kWaiting = 0, kStarted = 1, kInProgress = 2, kFailed = -10000 };

    std::shared_ptr<Release> release;
    int state = kWaiting;
    int percent = 0;  // 0..100
};

class ProductsProgress {
public:
    // Package stages; a package weighs kInstalled in the totals.
    enum Stage { kNotProcessed = 0, kDownloaded = 1, kInstalled = 3, kPackageFailed = -10000 };

    // Registers the new instance as live.
    ProductsProgress();
    // Unregisters it. Raises the internal error when it is not registered (never from a
    // destructor that unwinds: the process ends, as for any throwing destructor).
    ~ProductsProgress() noexcept(false);  // NOLINT(bugprone-exception-escape)

    ProductsProgress(const ProductsProgress&) = delete;
    ProductsProgress& operator=(const ProductsProgress&) = delete;

    // The single live instance, or null. Raises the internal error when two or more are alive.
    static ProductsProgress* instance();

    // Registers package `name` of `release` at stage 0 (a later registration of the name
    // replaces it). Releases are told apart by the object they own.
    void add_package(const std::string& name, const std::shared_ptr<Release>& release);
    // Registers package `name`, shared by every release, at stage 0.
    void add_common_package(const std::string& name);
    // Marks the installation as started: releases with nothing done yet report "started".
    void set_started(bool started);

    // Moves `name` to `stage` wherever it is registered; an unknown name changes nothing.
    void set_progress(int stage, const std::string& name);

    // Updates `report` in place: one record per release with registered packages (existing
    // records of a release are updated, new ones appended). Leaves it unchanged when nothing is
    // registered. Raises the internal error when its working tables disagree.
    void get_progress(std::list<ReleaseProgress>& report) const;

private:
    struct PackageEntry {
        std::shared_ptr<Release> release;
        int stage = kNotProcessed;
    };

    bool started_ = false;
    std::map<std::string, PackageEntry> packages_;
    std::map<std::string, int> commonPackages_;
};
