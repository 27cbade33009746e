// The detection rules that read a program on the disk: "read-file-info" (a file's version) and
// "read-service-info" (a service's display name, executable or executable's version).
#pragma once

#include <string>

#include "installer/engine/detector.h"

namespace Detecting {

class FileInfoDetector : public Detector {
public:
    explicit FileInfoDetector(const tinybind::Element& element, const MacroExpander& macros);

    // For target "Version" and an existing file: its fixed file version, found when it lies
    // within the bounds. A file without version information is logged and not found.
    std::string readValue(bool& found) override;

private:
    std::wstring file_;
    std::wstring target_;
    VersionRange range_;
};

class ServiceInfoDetector : public Detector {
public:
    explicit ServiceInfoDetector(const tinybind::Element& element, const MacroExpander& macros);

    // Nothing for an empty name or a service that does not exist. "DisplayName": the display
    // name, found even when empty. "BinaryPath": the service's executable file (the first token
    // of its configured command line, a quoted path without its quotes, or else the whole
    // command line when that names a file), found when there is one. "Version": that file's
    // version, found when within the bounds.
    std::string readValue(bool& found) override;

private:
    std::wstring name_;
    std::wstring target_;
    VersionRange range_;
};

}  // namespace Detecting
