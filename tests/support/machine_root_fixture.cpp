/*
 * Gives each test its own directory as the machine root and puts the earlier root back at the end;
 * SetUp stores what TearDown needs, so the two run as a pair.
 */
#include "tests/support/machine_root_fixture.h"

#include <random>

#include "platform/machine/machine.h"
#include "system/process_state.h"

namespace {

std::filesystem::path freshDirectory() {
    std::random_device device;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        auto candidate = base / ("zolvane-test-" + std::to_string(device()));
        // create_directory returns false when the name already exists, so a clash draws another
        // number; other errors throw.
        if (std::filesystem::create_directory(candidate)) return candidate;
    }
}

}  // namespace

void MachineRootFixture::SetUp() {
    previousRoot_ = machine::currentRoot();
    root_ = freshDirectory();
    machine::init(root_, machineSettings());
    machine::setRoot(root_);
    resetProcessState();  // a fresh process on this machine
}

void MachineRootFixture::TearDown() {
    // Without an earlier root, an empty path is set.
    machine::setRoot(previousRoot_.value_or(std::filesystem::path()));
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
    resetProcessState();  // nothing of this test reaches the next
}

std::filesystem::path MachineRootFixture::host(const std::string& windowsPath) const {
    return machine::hostPath(windowsPath);
}
