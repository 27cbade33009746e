/*
 * Keeps the process's machine root in one mutex-guarded state, filled on first use from the
 * environment copy taken at start. Readers get a copy of the path, so a later setRoot cannot
 * change it under them. setRoot updates the state, the change count and the live environment
 * together; the count lets caches notice a new root without taking the lock.
 */
#include "platform/machine/machine_root.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "platform/machine/start_variables.h"

namespace machine {

namespace {

struct RootState {
    std::mutex mutex;
    std::optional<std::filesystem::path> root;
};

RootState& rootState() {
    static RootState* const state = [] {
        auto* fresh = new RootState;  // never destroyed: threads may ask for the root at exit
        auto inherited = startVariable("ZOLVANE_MACHINE_ROOT");
        // An empty variable counts as unset, matching setRoot with an empty path.
        if (inherited && !inherited->empty()) fresh->root = *inherited;
        return fresh;
    }();
    return *state;
}

std::atomic<std::uint64_t> changeCount{0};

}  // namespace

std::uint64_t rootChanges() { return changeCount.load(std::memory_order_acquire); }

std::filesystem::path root() {
    auto found = currentRoot();
    if (!found) throw std::runtime_error("ZOLVANE_MACHINE_ROOT is not set");
    return std::move(*found);
}

std::optional<std::filesystem::path> currentRoot() {
    RootState& state = rootState();
    std::lock_guard lock(state.mutex);
    return state.root;
}

void setRoot(const std::filesystem::path& root) {
    RootState& state = rootState();
    std::lock_guard lock(state.mutex);
    // Raised under the lock and before the path changes: a reader that sees the new count and then
    // asks for the root waits here and gets the new one.
    changeCount.fetch_add(1, std::memory_order_acq_rel);
    if (root.empty()) {
        state.root.reset();
        ::unsetenv("ZOLVANE_MACHINE_ROOT");
    } else {
        state.root = root;
        ::setenv("ZOLVANE_MACHINE_ROOT", root.c_str(), 1);
    }
}

std::filesystem::path defaultRoot(const std::optional<std::string>& dataHome, const std::optional<std::string>& home) {
    // The base directory specification ignores a relative XDG_DATA_HOME.
    if (dataHome && !dataHome->empty() && dataHome->front() == '/')
        return std::filesystem::path(*dataHome) / "zolvane" / "machine";
    // Reached for a relative data directory too: "data" with home "/home/u" gives
    // "/home/u/.local/share/zolvane/machine".
    if (!home || home->empty())
        throw std::runtime_error("no machine: ZOLVANE_MACHINE_ROOT is not set, and without HOME there is no default");
    return std::filesystem::path(*home) / ".local" / "share" / "zolvane" / "machine";
}

std::filesystem::path defaultRoot() { return defaultRoot(startVariable("XDG_DATA_HOME"), startVariable("HOME")); }

}  // namespace machine
