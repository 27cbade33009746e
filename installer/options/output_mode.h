// The process-wide settings of the printed results, owned by the options module: set while the
// options are read, before any report is printed, and read by every reporter when it prints.
#pragma once

#include <string>

struct OutputSettings {
    // "--enable-xml-output": results are printed as the XML status document.
    bool xmlOutputMode = false;
    // "query_", "install_" or empty: the first part of the status word of the status document.
    std::string statusPrefix;
    // "--no-clear": the console prints empty lines instead of clearing the screen.
    bool noClearScreen = false;
};

// The settings of this process (a fresh process has the defaults above).
const OutputSettings& outputSettings();
inline bool xmlOutputMode() { return outputSettings().xmlOutputMode; }
inline const std::string& statusPrefix() { return outputSettings().statusPrefix; }
inline bool noClearScreen() { return outputSettings().noClearScreen; }

void setXmlOutputMode(bool on);
void setStatusPrefix(const std::string& prefix);
void setNoClearScreen(bool on);

// Back to the defaults. Part of resetProcessState (system/process_state.h); a test calls it
// alone within a test.
void resetOutputSettings();
