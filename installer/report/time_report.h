// The run statistics: for every installation, upgrade, removal or micro-update run, how long it
// took, whether it succeeded, which release moved from which version to which and which
// components changed, appended as one "action" element to "zo_action_time.xml" in the installer
// home directory. Writing the statistics never makes a run fail: every problem is logged.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

class BuildManager;
class ComponentManager;

class TimeReport {
public:
    struct release_t {
        std::string id;
        std::string modeName;  // "install", "update", "upgrade" or "up2date"
        int mode = 0;          // 1 install, 2 update, 3 upgrade, 4 up2date
    };

    struct component_t {
        std::string name;  // product id + "/" + component id
        std::string mode;  // "R", "U" or "I"
        std::string from;  // "U" only: the version before
        std::string to;    // "U" only: the version after
    };

    // Starts the measure now.
    TimeReport();

    // Collects the recorded products' selected and installed releases and, when `components` is
    // given, the components to remove, upgrade and install, then appends the record to the file.
    // Never raises: every failure is logged at level 2 and nothing is written then.
    void report(BuildManager& buildManager, ComponentManager* components, bool success);

    // The writing step of `report`: the record appended to the file, which is written through a
    // temporary file renamed over it. A missing file is started anew; a file that is not a
    // statistics file (not well-formed, or another root) is first renamed aside and kept; a
    // file that cannot be read is left alone and nothing is written. Raises a standard exception
    // for a release list that does not fit the record, `error` when the installer home
    // directory cannot be found; write failures are logged. The file, like all of the installer home,
    // is for Administrators and LocalSystem alone.
    void save();

    // The file in `homeDirectory`: homeDirectory + "/zo_action_time.xml".
    static std::string statisticsPath(const std::string& homeDirectory);

    std::time_t startTime() const { return start_; }
    std::int64_t duration() const { return duration_; }
    const std::string& status() const { return status_; }
    const std::vector<release_t>& releases() const { return releases_; }
    const std::vector<component_t>& components() const { return components_; }

private:
    void collect(BuildManager& buildManager, ComponentManager* components);

    std::time_t start_;
    std::int64_t duration_ = 0;
    std::string status_;
    std::vector<component_t> components_;
    std::vector<release_t> releases_;
};
