// `SourceList`: the run's package sources made for the loaded builds and the installed system,
// in the order they were added, with `PortsConfig`, the port settings the loaded builds declare.
#pragma once

#include <boost/logic/tribool.hpp>

#include <list>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "installer/catalog/build.h"

class ComponentManager;
class FileFetcher;
class Repository;
class Source;
struct AdditionalSource;

// The options of one port: its name and option values by option name.
struct PortOptions {
    std::string name;
    std::map<std::string, std::string> options;

    // Same options: same count, same names and values in order (the name is not compared).
    bool sameOptionsAs(const PortOptions& other) const { return options == other.options; }
};

// "\"" + name + ":(" + name=value pairs joined by "," or "empty" + ")".
std::ostream& operator<<(std::ostream& out, const PortOptions& port);

class PortsConfig {
public:
    // Empty lists, no port options, no OS template name.
    PortsConfig() = default;

    // Sets the name. Raises error (kErrorRepository, kAgainNoAdvice, kStateStable, kSupportMaybe) when a different name
    // is already set; the same name again changes nothing.
    void setOsTemplateName(const std::string& name);
    // Stores a copy of `port` unless its name is stored already; a stored record with other
    // options stays and the difference is logged at level 1.
    void mergePortOptions(const PortOptions& port);

    const std::string& getOsTemplateName() const { return osTemplateName_; }
    const std::map<std::string, PortOptions>& getPortOptions() const { return portOptions_; }
    std::list<std::string>& firstList() { return firstList_; }
    std::list<std::string>& secondList() { return secondList_; }

private:
    std::list<std::string> firstList_;
    std::list<std::string> secondList_;
    std::map<std::string, PortOptions> portOptions_;
    std::string osTemplateName_;
};

class SourceList {
public:
    using SourcePtr = std::shared_ptr<Source>;

    // No sources, empty texts, a new PortsConfig; `repository` must outlive the list.
    // `useUpdates` ("--disable-updates" clears it) lets builds add their updates sources.
    explicit SourceList(Repository& repository, bool useUpdates = true);
    ~SourceList();

    SourceList(const SourceList&) = delete;
    SourceList& operator=(const SourceList&) = delete;

    // Appends the download sources of `build`: 'b', then 'u' when it names an updates
    // directory and the list uses updates, then 't' when it names a thirdparty directory.
    // Raises as the sources' constructors do (nothing is appended then).
    void addBuildSources(const FileFetcher& fetcher, const BuildPtr& build);
    // Removes the download sources of exactly `build` (logged at level 3); the others keep
    // their order.
    void dropBuildSources(const BuildPtr& build);
    // Appends a SourceSysWin, or a SourceSysQuorlExt, on the component manager.
    void addWindowsSystemSource(ComponentManager* componentManager);
    void addExtensionSystemSource(ComponentManager* componentManager);
    // Checks the additional sources of the options: ignored (warning at level 1) when the
    // build's native repository data or the "USE_YUM" choice `useYum` say so; otherwise any given
    // source raises the user error "err_malfrm_src". Nothing happens for an empty list.
    void addAdditionalSources(const std::list<AdditionalSource>& sources, boost::logic::tribool useYum);
    // Keeps `url` and `version` unless a held version compares greater as text.
    void setPortsUrl(const std::string& url, const std::string& version);

    // Appends a source made elsewhere.
    void append(SourcePtr source) { sources_.push_back(std::move(source)); }

    const std::vector<SourcePtr>& getSources() const { return sources_; }
    Repository& getRepository() const { return repository_; }
    PortsConfig& getPortsConfig() { return *ports_; }
    const std::string& getPortsUrl() const { return portsUrl_; }
    const std::string& getPortsVersion() const { return portsVersion_; }

    // Set by the build loader from the loaded builds; once set the flag stays set.
    void setNativeRepositoryData(bool present) { nativeRepositoryData_ = nativeRepositoryData_ || present; }
    bool hasNativeRepositoryData() const { return nativeRepositoryData_; }
    void setNativeManagerSource(const std::string& text) { nativeManagerSource_ = text; }
    void setNativeManagerMinimalVersion(const std::string& text) { nativeManagerMinimalVersion_ = text; }
    const std::string& getNativeManagerSource() const { return nativeManagerSource_; }
    const std::string& getNativeManagerMinimalVersion() const { return nativeManagerMinimalVersion_; }

private:
    std::string nativeManagerSource_;
    std::string nativeManagerMinimalVersion_;
    Repository& repository_;
    bool useUpdates_;
    std::unique_ptr<PortsConfig> ports_;
    std::string portsUrl_;
    std::string portsVersion_;
    bool nativeRepositoryData_ = false;
    std::vector<SourcePtr> sources_;
};
