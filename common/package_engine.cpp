/*
 * Holds the process-wide engine pointer in a function-local static, and a common-layer
 * process-state reset sets it back to null.
 */
#include "common/package_engine.h"

#include "system/process_state.h"

namespace package_engine_detail {

std::atomic<PackageEngine*>& installed() {
    static std::atomic<PackageEngine*> engine{nullptr};
    return engine;
}

}  // namespace package_engine_detail

namespace {
const ProcessStateReset engineReset(ResetLayer::common, "package engine", [] { setPackageEngine(nullptr); });
}
