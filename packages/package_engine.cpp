/*
 * Keeps one process-wide atomic engine pointer and registers a reset for it.
 */
#include "packages/package_engine.h"

#include "system/process_state.h"

namespace package_engine_detail {

std::atomic<PackageEngine*>& installed() {
    // Function-local, so it is initialized even when other files' static initializers call this.
    static std::atomic<PackageEngine*> engine{nullptr};
    return engine;
}

}  // namespace package_engine_detail

namespace {
const ProcessStateReset engineReset(ResetLayer::packages, "package engine", [] { setPackageEngine(nullptr); });
}
