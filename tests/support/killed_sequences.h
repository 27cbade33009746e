// What the campaigns that kill the installer inside Quorl's package sequences share, whatever
// face runs it: the machine kept as it was and brought back before each killed run, the moments
// of a run inside its packages' sequences (found in the list of packages under way), and what
// Quorl leaves of itself on the machine.
#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport {

// The machine root as it is now, kept in `copy`; restore() brings it back, so that each killed run
// starts from the same state and meets the same moments in the same order.
class KeptMachine {
public:
    KeptMachine(std::filesystem::path root, std::filesystem::path copy)
        : root_(std::move(root)), copy_(std::move(copy)) {
        std::filesystem::remove_all(copy_);
        std::filesystem::copy(root_, copy_, std::filesystem::copy_options::recursive);
    }
    void restore() const {
        std::filesystem::remove_all(root_);
        std::filesystem::copy(copy_, root_, std::filesystem::copy_options::recursive);
    }

private:
    std::filesystem::path root_;
    std::filesystem::path copy_;
};

// Whether the counted call names the list of packages under way.
inline bool namesPackagesUnderWay(const std::string& call) {
    return call.find("packages-under-way") != std::string::npos;
}

// The moments from the first record of a package under way to the last change of that list,
// both included: every moment inside the packages' sequences of the run (from 1, as
// killpoints::runKilledAt counts them).
inline std::vector<std::size_t> sequenceMoments(const std::vector<std::string>& calls) {
    std::vector<std::size_t> moments;
    std::size_t first = 0, last = 0;
    for (std::size_t moment = 1; moment <= calls.size(); ++moment)
        if (namesPackagesUnderWay(calls[moment - 1])) {
            if (first == 0) first = moment;
            last = moment;
        }
    for (std::size_t moment = first; first != 0 && moment <= last; ++moment) moments.push_back(moment);
    return moments;
}

// A few moments inside the packages' sequences, for a campaign that cannot afford them all,
// at most `count` spread over the run: halfway between two changes of the list of packages under
// way (inside a package's sequence), each change but the first (a package's sequence ended but
// its entry not yet dropped) and of a drop and the record that follows at once only the record
// (between two packages). An upgrade lists no package: the changes of the Windows Installer's
// journal stand for them (inside the transaction of a package's product), or, when the calls
// counted leave that out too, every call counted.
inline std::vector<std::size_t> sampledSequenceMoments(const std::vector<std::string>& calls, std::size_t count) {
    const auto changesNaming = [&](const std::string& name) {
        std::vector<std::size_t> changes;
        for (std::size_t moment = 1; moment <= calls.size(); ++moment)
            if (calls[moment - 1].find(name) != std::string::npos) changes.push_back(moment);
        return changes;
    };
    std::vector<std::size_t> changes = changesNaming("packages-under-way");
    if (changes.size() < 2) changes = changesNaming("msi/journal.txt");
    std::vector<std::size_t> candidates;
    if (changes.size() < 2)
        for (std::size_t moment = 1; moment <= calls.size(); ++moment) candidates.push_back(moment);
    for (std::size_t at = 1; at < changes.size(); ++at) {
        if (changes[at] - changes[at - 1] > 1) candidates.push_back((changes[at - 1] + changes[at]) / 2);
        if (at + 1 == changes.size() || changes[at + 1] != changes[at] + 1) candidates.push_back(changes[at]);
    }
    if (candidates.size() <= count) return candidates;
    std::set<std::size_t> chosen;
    for (std::size_t at = 0; at < count; ++at) chosen.insert(candidates[at * (candidates.size() - 1) / (count - 1)]);
    return {chosen.begin(), chosen.end()};
}

// What Quorl leaves of itself on the machine: its Windows Installer products, package values,
// files (below `programFiles`, the host directory of "C:\Program Files\Quorl") and Add/Remove
// Programs entries, one line each; empty when there is nothing. `machineTool` answers what
// `zolvane-machine` prints for its words on the machine.
inline std::string leftOfQuorl(const std::function<std::string(const std::vector<std::string>&)>& machineTool,
                               const std::filesystem::path& programFiles) {
    std::string left = machineTool({"msi", "list"});
    std::istringstream values(machineTool({"reg", "list", "--64", "HKLM\\SOFTWARE\\Vondrelis\\Quorl\\Packages"}));
    for (std::string line; std::getline(values, line);)  // name, type and data, tab-separated
        if (line.find('\t') != line.rfind('\t') && line.rfind('\t') + 1 < line.size()) left += "value " + line + "\n";
    const std::string entries =
        machineTool({"reg", "list", "--64", "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall"});
    if (entries.find("{5A1E0C2D") != std::string::npos) left += "entry " + entries;
    if (std::filesystem::exists(programFiles))
        for (const auto& entry : std::filesystem::recursive_directory_iterator(programFiles))
            if (entry.is_regular_file()) left += "file " + entry.path().string() + "\n";
    return left;
}

}  // namespace testsupport
