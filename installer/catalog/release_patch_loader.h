// What loading a release build needs of the micro-updates: the build's patch descriptions read.
// Declared here, below the build loader, so that loading builds does not depend on the patch code.
#pragma once

#include <memory>

class Build;

class ReleasePatchLoader {
public:
    virtual ~ReleasePatchLoader() = default;

    // Reads the patch descriptions the loaded release build lists, for its release.
    virtual void loadReleasePatches(const std::shared_ptr<Build>& build) = 0;
};
