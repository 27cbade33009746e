// A fresh emulated machine for the benchmark's own process, in a temporary directory that goes
// with it.
#pragma once

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include "platform/machine/machine.h"
#include "system/process_state.h"

class OwnMachine {
public:
    // Creates the machine under a new directory named after `name` and makes it this process's.
    explicit OwnMachine(const std::string& name)
        : root_(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(std::random_device{}()))) {
        std::filesystem::create_directories(root_);
        machine::init(root_, {});
        machine::setRoot(root_);
        machine::reloadConfig();
        resetProcessState();
    }
    ~OwnMachine() {
        machine::setRoot(std::filesystem::path());
        resetProcessState();
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    OwnMachine(const OwnMachine&) = delete;
    OwnMachine& operator=(const OwnMachine&) = delete;

private:
    std::filesystem::path root_;
};
