#include "system/process_state.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <tuple>

#include "platform/msi/emulated_process.h"

namespace {

struct Registration {
    ResetLayer layer;
    std::string name;
    void (*reset)();
};

struct Registry {
    std::mutex mutex;
    std::vector<Registration> registrations;  // kept in the order they run
};

// Built on first use: registrars of other files run during static initialisation, in any order.
Registry& registry() {
    static Registry* const instance = new Registry;  // registrars may outlive static destruction
    return *instance;
}

bool runsBefore(const Registration& a, const Registration& b) {
    return std::tie(a.layer, a.name) < std::tie(b.layer, b.name);
}

std::vector<Registration> registrations() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.registrations;
}

}  // namespace

ProcessStateReset::ProcessStateReset(ResetLayer layer, const char* name, void (*reset)()) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    Registration added{layer, name, reset};
    r.registrations.insert(std::upper_bound(r.registrations.begin(), r.registrations.end(), added, runsBefore), added);
}

void resetProcessState() {
    std::exception_ptr first;
    auto run = [&](void (*reset)()) {
        try {
            reset();
        } catch (...) {
            if (!first) first = std::current_exception();  // passed on once every reset has run
        }
    };
    for (const Registration& registration : registrations()) run(registration.reset);
    run(&machine::resetEmulatedProcess);
    if (first) std::rethrow_exception(first);
}

std::vector<std::string> processStateResetNames() {
    std::vector<std::string> names;
    for (const Registration& registration : registrations()) names.push_back(registration.name);
    return names;
}
