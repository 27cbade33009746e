/*
 * Collects the package sources of a run in one ordered list and settles the port settings that
 * several builds may declare. Each loaded build contributes up to three download sources, which
 * can be taken out again as a group, while the system sources join the same list one at a time.
 * Port settings follow different rules on conflict: a second OS template name raises an error,
 * differing port options only log a warning, and the ports URL follows the version text. The
 * native repository flag must be set before the additional sources are checked, because it is read
 * only at that moment.
 */
#include "installer/sources/source_list.h"

#include <boost/logic/tribool.hpp>

#include "packages/source.h"
#include "installer/options/options.h"
#include "installer/sources/system_sources.h"
#include "installer/sources/update_source.h"
#include "system/error.h"
#include "system/log.h"
#include "system/translate.h"

// --- PortOptions and PortsConfig ---

std::ostream& operator<<(std::ostream& out, const PortOptions& port) {
    out << '"' << port.name << ":(";
    if (port.options.empty()) out << "empty";
    // Empty for the first pair only, so options a=1 and b=2 print as a=1,b=2 with no leading
    // comma.
    const char* separator = "";
    for (const auto& [name, value] : port.options) {
        out << separator << name << "=" << value;
        separator = ",";
    }
    return out << ")";
}

void PortsConfig::setOsTemplateName(const std::string& name) {
    // An empty held name counts as unset. Once a name is held, an empty argument differs from it
    // and raises too.
    if (!osTemplateName_.empty() && osTemplateName_ != name)
        throw error(kErrorRepository, kAgainNoAdvice, kStateStable, kSupportMaybe)
            << "OS template name is already defined as " << osTemplateName_ << " (try set name " << name << ")";
    osTemplateName_ = name;
}

void PortsConfig::mergePortOptions(const PortOptions& port) {
    auto stored = portOptions_.find(port.name);
    if (stored == portOptions_.end()) {
        portOptions_.emplace(port.name, port);
        return;
    }
    // The first record stored for a name wins; equal options return silently, so repeating a port
    // across builds logs nothing.
    if (stored->second.sameOptionsAs(port)) return;
    LogLine(1) << "Warning: Options for port is differ: " << stored->second << " from previous config and " << port
               << " try set now.";
}

// --- SourceList ---

SourceList::SourceList(Repository& repository, bool useUpdates)
    : repository_(repository), useUpdates_(useUpdates), ports_(std::make_unique<PortsConfig>()) {}

SourceList::~SourceList() = default;

void SourceList::addBuildSources(const FileFetcher& fetcher, const BuildPtr& build) {
    const BuildInfFile& description = build->getBuildInfFile();
    // Built aside first, so that a constructor that throws leaves the list without a partial set
    // for this build.
    std::vector<SourcePtr> made;
    made.push_back(std::make_shared<SourceDistQuorl>(repository_, fetcher, build));
    if (!description.updatesDir.empty() && useUpdates_)
        made.push_back(std::make_shared<SourceQuorl>(repository_, fetcher, build, 'u'));
    if (!description.thirdpartyDir.empty())
        made.push_back(std::make_shared<SourceQuorl>(repository_, fetcher, build, 't'));
    sources_.insert(sources_.end(), made.begin(), made.end());
}

void SourceList::dropBuildSources(const BuildPtr& build) {
    std::vector<SourcePtr> kept;
    for (auto& source : sources_) {
        // Sources of other kinds, such as the system ones, fail this cast and are kept.
        auto* download = dynamic_cast<SourceQuorl*>(source.get());
        if (download && download->getBuild() == build) {
            LogLine(3) << "DEBUG: drop " << source->id();
            continue;
        }
        kept.push_back(source);
    }
    sources_.swap(kept);
}

void SourceList::addWindowsSystemSource(ComponentManager* componentManager) {
    // A null manager is accepted here and raises "err_no_cm" only when the brief list is read.
    sources_.push_back(std::make_shared<SourceSysWin>(repository_, componentManager));
}

void SourceList::addExtensionSystemSource(ComponentManager* componentManager) {
    sources_.push_back(std::make_shared<SourceSysQuorlExt>(repository_, componentManager));
}

void SourceList::addAdditionalSources(const std::list<AdditionalSource>& sources, boost::logic::tribool useYum) {
    // An undecided value makes both flags false: the sources are then ignored only if native
    // repository data is present.
    const bool useYumYes = bool(useYum);
    const bool useYumNo = bool(!useYum);
    const bool ignored = (nativeRepositoryData_ && !useYumNo) || useYumYes;
    if (sources.empty()) return;
    if (ignored) {
        LogLine(1) << "WARNING: additional sources from '--add-source' CLI option and ADD_SOURCE from rc file will be "
                      "ignored.";
        return;
    }
    // No type of additional source is served on Windows.
    LogLine(1) << "Incorrect additional source type: " << sources.front().type;
    throw error(kErrorUser, kAgainNoAdvice, kStateStable, kSupportMaybe) << translate("err_malfrm_src");
}

void SourceList::setPortsUrl(const std::string& url, const std::string& version) {
    // An equal version passes, so the later URL wins; an empty version is dropped once one is
    // held.
    if (!portsVersion_.empty() && version < portsVersion_) return;
    portsUrl_ = url;
    portsVersion_ = version;
}
