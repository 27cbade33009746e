/*
 * Appends one entry about a finished run, with its duration, outcome, releases and components, to
 * an XML history in the installer's home directory. The clock starts in the constructor; report
 * stops it, lets collect fill the members from the catalogue and the components, and then has save
 * write them. Failures end in the log and are not passed to the caller, so statistics cannot make
 * a run fail. An existing history is extended, or moved aside when it cannot be parsed.
 */
#include "installer/report/time_report.h"

#include <tinyxml.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "installer/catalog/build_manager.h"
#include "installer/components/component_manager.h"
#include "installer/home/installer_home.h"
#include "installer/report/xml_output.h"
#include "system/atomic_file.h"
#include "system/error.h"
#include "system/file_ops.h"
#include "system/log.h"
#include "system/stdio_file.h"
#include "system/version.h"

namespace pt = boost::posix_time;

namespace {

// The products whose runs the statistics record.
bool isRecordedProduct(const std::string& productId) {
    return productId == "panel" || productId == "hyk" || productId == "hykmn";
}

// Collects the components that the run removes, upgrades or installs.
class ComponentReporter : public ComponentManager::Visitor {
public:
    // Keeps a reference and appends to the caller's vector, which has to outlive the visitor.
    explicit ComponentReporter(std::vector<TimeReport::component_t>& components) : components_(components) {}

    // The order of the tests decides the letter: a removal mark wins over an install mark, and an
    // installed component marked for installation is an upgrade, so that is tested before the
    // plain install. Versions are kept for upgrades only, and a component without a mark is not
    // recorded. The using declaration keeps the other visit overloads from being hidden by this
    // one.
    void visit(ZoComponent& component) override {
        if (component.isMarkedForRemove())
            components_.push_back({component.getFullName(), "R", "", ""});
        else if (component.isMarkedForInstall() && component.isInstalled())
            components_.push_back(
                {component.getFullName(), "U", component.getLocalVersion(), component.getServerVersion()});
        else if (component.isMarkedForInstall())
            components_.push_back({component.getFullName(), "I", "", ""});
    }
    using Visitor::visit;

private:
    std::vector<TimeReport::component_t>& components_;
};

// The "release" element: the versions the run moved between. A run without components is a
// micro-update run of its one release.
TiXmlElement releaseElement(std::vector<TimeReport::release_t> releases, bool withComponents) {
    // The list was passed by value, so sorting does not reorder the caller's. Ids are compared as
    // versions because as text "9.5" would sort above "10.0".
    std::stable_sort(releases.begin(), releases.end(), [](const auto& a, const auto& b) {
        return Version(a.id) > Version(b.id);  // highest first
    });
    TiXmlElement element("release");
    // Here any number of releases is accepted, and the highest one is recorded.
    if (!withComponents) {
        if (releases.empty()) throw std::runtime_error("no release recorded for the micro-update run");
        element.SetAttribute("version", releases.front().id);
        element.SetAttribute("mode", "mu_install");
        return element;
    }
    // Raised before save has touched the file, so the history stays as it was and report logs the
    // reason.
    if (releases.empty() || releases.size() > 2) throw std::runtime_error("unexpected releases quantity");
    // After the sort the higher release comes first: 17.8 and 18.0 give "version" 17.8 and
    // "new_version" 18.0.
    if (releases.size() == 2) {
        element.SetAttribute("version", releases[1].id);
        element.SetAttribute("new_version", releases[0].id);
    } else if (releases[0].mode == Release::kModeInstall) {
        // A first installation has no version to start from, which is recorded as an empty one.
        element.SetAttribute("version", "");
        element.SetAttribute("new_version", releases[0].id);
    } else {
        // The run stayed within its release, so there is no "new_version".
        element.SetAttribute("version", releases[0].id);
    }
    // The mode is that of the highest release. When components changed although the release itself
    // was up to date, the run is recorded as an update.
    element.SetAttribute("mode", releases[0].modeName == "up2date" ? "update" : releases[0].modeName);
    return element;
}

TiXmlElement componentsElement(const std::vector<TimeReport::component_t>& components) {
    TiXmlElement list("components");
    for (const TimeReport::component_t& component : components) {
        TiXmlElement element("component");
        element.SetAttribute("name", component.name);
        element.SetAttribute("mode", component.mode);
        if (component.mode == "U") {
            element.SetAttribute("from", component.from);
            element.SetAttribute("to", component.to);
        }
        list.InsertEndChild(element);
    }
    return list;
}

// Clear drops whatever a rejected parse left in the tree, and the document then owns the new
// nodes. save relies on the "reports" element made here.
void startNewDocument(TiXmlDocument& document) {
    document.Clear();
    document.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", "yes"));
    document.LinkEndChild(new TiXmlElement("reports"));
}

// The whole file. Raises `error` when it cannot be opened, std::runtime_error with the C
// runtime's text when it cannot be read (a directory, say).
std::string readWholeFile(const std::string& path) {
    StdioFile file(path, "rb");
    std::string content;
    char buffer[65536];
    std::size_t count;
    while ((count = std::fread(buffer, 1, sizeof buffer, file.handle())) > 0) content.append(buffer, count);
    // fread returns 0 both at the end of the file and on an error. Without this test a partly read
    // history would pass for the whole one.
    if (std::ferror(file.handle())) throw std::runtime_error(std::strerror(errno));
    return content;
}

// A name beside `path` that nothing uses yet, telling when the file was put aside.
std::string asideName(const std::string& path) {
    // The stamp counts whole seconds, so files put aside within the same second would share a
    // name; the second gets "-2" and the third "-3".
    const std::string stem = path + ".bad-" + pt::to_iso_string(pt::second_clock::local_time());
    std::string name = stem;
    for (int n = 2; fileops::exists(name); ++n) name = stem + "-" + std::to_string(n);
    return name;
}

// Why the parsed text is not a statistics file; empty when it is one.
std::string whyNotStatistics(const TiXmlDocument& document) {
    // Tested first, because a parse that failed may already have built a "reports" element.
    if (document.Error())
        return std::string(document.ErrorDesc()) + " (row " + std::to_string(document.ErrorRow()) + ", col " +
               std::to_string(document.ErrorCol()) + ")";
    if (!document.FirstChildElement("reports")) return "no 'reports' element";
    return "";
}

// Loads the statistics into `document`, or starts it anew when there is no file or the file is
// put aside; false when the file is to be left alone and nothing written.
bool loadStatistics(const std::string& path, TiXmlDocument& document) {
    if (!fileops::exists(path)) {
        LogLine(2) << "Time statistics file " << path << " does not exist yet: a new one is started";
        startNewDocument(document);
        return true;
    }
    std::string content;
    // A file that cannot be read may still hold a good history, so it is neither moved nor
    // replaced, and this run goes unrecorded.
    try {
        content = readWholeFile(path);
    } catch (const error& failure) {
        LogLine(2) << "Unable to save time statistics: cannot read " << path << ": " << failure.messages().back();
        return false;
    } catch (const std::exception& failure) {
        LogLine(2) << "Unable to save time statistics: cannot read " << path << ": " << failure.what();
        return false;
    }
    document.Parse(content.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    const std::string reason = whyNotStatistics(document);
    if (reason.empty()) return true;
    // The history is the administrator's: keep what cannot be read rather than drop it.
    const std::string aside = asideName(path);
    try {
        // If the rename fails, returning false stops save from writing over the old file.
        fileops::rename(path, aside);
    } catch (const std::exception& failure) {
        LogLine(2) << "Unable to save time statistics: " << path << " is not a statistics file (" << reason
                   << ") and cannot be moved aside: " << failure.what();
        return false;
    }
    LogLine(1) << "Time statistics file " << path << " is not a statistics file (" << reason << "); kept as " << aside
               << ", a new one is started";
    startNewDocument(document);
    return true;
}

}  // namespace

// The duration counts from here, so the object has to be created when the run starts.
TimeReport::TimeReport() : start_(std::time(nullptr)) {}

std::string TimeReport::statisticsPath(const std::string& homeDirectory) {
    return homeDirectory + "/zo_action_time.xml";
}

void TimeReport::report(BuildManager& buildManager, ComponentManager* components, bool success) {
    // Whole seconds of the system clock: a start at 1000 and an end at 1090 give 90.
    duration_ = static_cast<std::int64_t>(std::time(nullptr) - start_);
    status_ = success ? "success" : "failed";
    try {
        collect(buildManager, components);
        save();
    } catch (const std::exception& failure) {
        LogLine(2) << "Unable to save time statistics to file - " << failure.what();
    } catch (...) {
        LogLine(2) << "Unable to save time statistics to log file: unexpected error";
    }
}

void TimeReport::collect(BuildManager& buildManager, ComponentManager* components) {
    // Emptied first, so that a second report does not repeat the entries of the first.
    releases_.clear();
    components_.clear();
    for (const ReleasePtr& release : buildManager.getReleases()) {
        // Other products have to be left out, because releaseElement raises an error for more than
        // two releases when there are components.
        if (!isRecordedProduct(release->getProduct()->getId())) continue;
        // In an upgrade the installed release gives the old version and the selected one the new.
        // A release that is both is recorded once.
        if (release->isSelected() || release->isInstalled())
            releases_.push_back({release->getId(), release->getUpdateModeName(), release->getUpdateMode()});
    }
    // Without a manager the component list stays empty, and save then records a micro-update run.
    if (!components) return;
    ComponentReporter reporter(components_);
    components->accept(reporter);
}

void TimeReport::save() {
    TiXmlElement action("action");
    action.SetAttribute("version", "1.0.0");
    action.SetAttribute("timestamp", pt::to_iso_string(pt::second_clock::local_time()));
    action.SetAttribute("duration", std::to_string(duration_));
    action.SetAttribute("status", status_);
    action.InsertEndChild(releaseElement(releases_, !components_.empty()));
    action.InsertEndChild(componentsElement(components_));

    const std::string home = getInstallerHomeDir();
    // A missing home directory is not created; the entry is dropped with a log line.
    if (!fileops::exists(home) || !fileops::is_directory(home)) {
        LogLine(2) << "Unable to save time statistics: missed directory " << home;
        return;
    }
    const std::string path = statisticsPath(home);
    TiXmlDocument document;
    if (!loadStatistics(path, document)) return;
    // loadStatistics returns true only with a "reports" element in the document, so the pointer is
    // not null. The entry is copied in behind the earlier ones.
    document.FirstChildElement("reports")->InsertEndChild(action);
    // Covers the whole document, so entries read back from the file are masked as well.
    maskXmlSecrets(document);
    try {
        // The complete history is written again, not just the new entry.
        writePrivateFileAtomically(path, printXml(document, XmlLayout::indented));
    } catch (const error& failure) {
        LogLine(2) << "Unable to save time statistics to file: " << failure.messages().back();
    }
}
