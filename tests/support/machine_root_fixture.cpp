#include "tests/support/machine_root_fixture.h"

#include <cstdlib>
#include <random>

#include "platform/kernel/process_state.h"
#include "platform/machine/machine.h"

namespace {

std::filesystem::path freshDirectory() {
    std::random_device device;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        auto candidate = base / ("zolvane-test-" + std::to_string(device()));
        if (std::filesystem::create_directory(candidate)) return candidate;
    }
}

}  // namespace

void MachineRootFixture::SetUp() {
    if (const char* previous = std::getenv("ZOLVANE_MACHINE_ROOT")) {
        previousRoot_ = previous;
        hadPreviousRoot_ = true;
    }
    root_ = freshDirectory();
    setenv("ZOLVANE_MACHINE_ROOT", root_.c_str(), 1);
    machine::init(root_, machineSettings());
    machine::reloadConfig();
    machine::resetProcessState();  // current directory, environment and clock of this machine
}

void MachineRootFixture::TearDown() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
    if (hadPreviousRoot_)
        setenv("ZOLVANE_MACHINE_ROOT", previousRoot_.c_str(), 1);
    else
        unsetenv("ZOLVANE_MACHINE_ROOT");
    machine::reloadConfig();
    machine::resetProcessState();
}

std::filesystem::path MachineRootFixture::host(const std::string& windowsPath) const {
    return machine::hostPath(windowsPath);
}
