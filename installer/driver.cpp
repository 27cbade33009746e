#include "installer/driver.h"

#include <cstring>
#include <iostream>

#include "system/build_constants.h"

namespace driver {

namespace {

bool hasArgument(int argc, char** argv, const char* wanted) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], wanted) == 0) return true;
    return false;
}

// The bare version answer comes before anything is logged or read: scripts call it to learn
// which installer they hold, and it must leave no trace on the machine.
void answerBareVersion(int argc, char** argv) {
    if (!hasArgument(argc, argv, "--print-version-of-this-binary")) return;
    std::cout << build::kVersion << "\n";
    throw SystemExit{0};
}

void run(int argc, char** argv) {
    answerBareVersion(argc, argv);
    std::cerr << "This work mode is not available in this build yet.\n";
    throw SystemExit{1};
}

}  // namespace

int main(int argc, char** argv) {
    try {
        run(argc, argv);
    } catch (const SystemExit& exit) {
        return exit.code;
    } catch (...) {
        std::cout << "Internal error: unexpected exception caught" << std::endl;
        return 1;
    }
    return 1;
}

}  // namespace driver
