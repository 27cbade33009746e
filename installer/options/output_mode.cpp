#include "installer/options/output_mode.h"

#include "system/process_state.h"

namespace {

// Written by the main thread only, before any other thread reads it; no lock.
OutputSettings& settings() {
    static OutputSettings instance;
    return instance;
}

const ProcessStateReset outputReset(ResetLayer::installer, "output settings", &resetOutputSettings);

}  // namespace

const OutputSettings& outputSettings() { return settings(); }

void setXmlOutputMode(bool on) { settings().xmlOutputMode = on; }

void setStatusPrefix(const std::string& prefix) { settings().statusPrefix = prefix; }

void setNoClearScreen(bool on) { settings().noClearScreen = on; }

void resetOutputSettings() { settings() = OutputSettings(); }
