// The options of one run: everything the administrator chooses before the run starts. Built once
// from the built-in defaults, the rc file, the environment, the component options in the registry
// and the command line, in this order, then checked for consistency.
#pragma once

#include <boost/logic/tribool.hpp>

#include <cstdint>
#include <iosfwd>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "installer/options/output_mode.h"
#include "installer/options/source_url.h"
#include "system/error.h"

// The work mode of a run; the numbers are fixed.
enum class WorkMode : std::int32_t {
    console = 0,
    nonInteractive = 1,
    web = 2,
    mirror = 3,
    service = 4,
    version = 5,
    bareVersion = 6,
    usage = 7,
    additionalSourceTypes = 8,
    additionalSources = 9,
    statusQuery = 10
};

// The command of a non-interactive run. Setting any command makes the run non-interactive.
enum class OptionsCommand : std::int32_t {
    none = 0,
    checkUpdates = 1,
    showAllReleases = 2,
    showOsList = 3,
    showReleases = 4,
    showInstallationTypes = 5,
    showComponents = 6,
    showPackages = 7,
    change = 8,
    enableFeedback = 9,
    disableFeedback = 10,
    setFeedbackProduct = 11,
    setFeedbackGroupId = 12
};

// The product id used where an option needs a product and none was named.
inline constexpr const char* kDefaultProductId = "panel";

// The maker's update server, the update source of a run that names none.
inline constexpr const char* kDefaultUpdateSource = "http://autoinstall.vondrelis.com/";

// A release chosen by options. Kind 2 (by id) always has a release id; kinds 0 and 1 never do.
struct ReleaseSelection {
    enum Kind : std::int32_t { kLatest = 0, kCurrent = 1, kById = 2 };

    // Raises the internal error (naming this header) when `releaseId` breaks the invariant.
    ReleaseSelection(std::string productId, std::int32_t kind, std::string releaseId)
        : productId(std::move(productId)), kind(kind), releaseId(std::move(releaseId)) {
        if ((kind == kById) == this->releaseId.empty()) throw ZO_INTERNAL_ERROR();
    }

    bool operator==(const ReleaseSelection&) const = default;

    std::string productId;
    std::int32_t kind;
    std::string releaseId;
};

// What the change does to one product.
struct ProductSelection {
    enum Mode : std::int32_t {
        kNone = 0,
        kInstallEverything = 1,
        kRemoveEverything = 2,
        kUpgradeInstalled = 3,
        kInstallationType = 4,
        kIndividualComponents = 5
    };

    std::int32_t mode = kNone;
    std::list<std::string> installComponents;
    std::list<std::string> removeComponents;
    std::list<std::string> componentClasses;
    std::string installationType;
};

// An additional package source given by "--add-source" or the rc file.
struct AdditionalSource {
    std::string type;
    std::int32_t priority = 0;
    std::string url;
    std::string login;
    std::string password;
};

// The port a proxy is reached on when none is given.
constexpr std::int32_t kDefaultProxyPort = 3128;

// The proxy the downloader uses; an empty host means no proxy.
struct ProxySettings {
    std::string host;
    std::int32_t port = 0;
    std::string user;
    std::string password;

    // Equal when host, port, user and password are all equal.
    bool operator==(const ProxySettings&) const = default;
};

class Options {
public:
    // The process-wide options, built on first use from the saved command line
    // (saveCommandLine). When that build raises an `error`, a defaults-only object becomes the
    // instance and the error is passed on; later calls return that object.
    static Options& instance();

    // The full build from every source; `arguments` start with the program path.
    // Raises `error` for any failing source or consistency check.
    explicit Options(const std::vector<std::string>& arguments);
    Options(int argc, char** argv);
    // The built-in defaults only. Raises only when the installer home directory cannot be found.
    Options();

    // A copy of `releaseTiers`.
    std::list<std::string> getReleaseTiers() const;
    // Empties the tier filter, then stores the pieces of `tiers` split at every comma (empty
    // pieces kept; the empty text gives no filter); the filter is no longer the default.
    void setReleaseTiers(const std::string& tiers);
    // True when some release selection names exactly `productId`.
    bool isProdIDSelected(const std::string& productId) const;
    // True when releases are filtered by tier: a tier filter is set and the command is not the
    // listing of all releases.
    bool filtersByTier() const;

    // --- The command line (options_command_line.cpp) ---

    // Applies every option of `arguments` (from index 1) in order. Raises `error` for an unknown
    // option, a word left after the options, a conflict or a bad value.
    void parseCommandLine(const std::vector<std::string>& arguments);
    // Sets the work mode unless an earlier option set another one ("err_cmd_override").
    void setWorkMode(const std::string& optionName, WorkMode mode);
    // Sets the command (and the non-interactive work mode) unless an earlier option set another
    // one; show-packages and change combine into show-packages. Raises "err_cmd_override".
    void setCommand(const std::string& optionName, OptionsCommand command);
    // Sets the change mode of `productId` unless an earlier option set another one.
    void setProductMode(const std::string& productId, const std::string& optionName, std::int32_t mode);
    // Appends a release selection; kinds 0 and 1 use "panel" for an empty product id.
    void addReleaseSelection(std::int32_t kind, const std::string& productId, const std::string& releaseId);
    // Adds or (same URL) replaces an additional source given as "type, priority, url" or
    // "type, priority, url, login, password"; with `passwordFromEnvironment` the fifth value
    // names the environment variable holding the password. Raises `error` in "err_src_args".
    void addAdditionalSource(const std::string& spec, bool passwordFromEnvironment);

    // --- The rc file, the environment and the registry (options_rc_file.cpp) ---

    // Applies the rc file when there is one. Raises `error` for a line it cannot read.
    void readRcFile();
    // Applies the settings of rc-file text (what readRcFile does once the file is open). A name
    // that is no setting is kept as a warning, which the full build shows after the command line.
    void applyRcSettings(std::istream& stream);
    // Applies "QUORL_INSTALLER_DEBUG" and "ZO_WEB_UI_DEFAULT_PAGE_OVERRIDE".
    void readEnvironment();
    // Merges HKLM "SOFTWARE\Vondrelis\Zolvane\Packages\Options" into `componentOptions`.
    // Raises `error` "Unable to read component options" when the registry cannot be read.
    void loadComponentOptions();

    // --- The record ---

    std::map<std::string, std::map<std::string, std::string>> componentOptions;
    WorkMode workMode = WorkMode::console;
    OptionsCommand command = OptionsCommand::none;
    std::list<ReleaseSelection> releaseSelections;
    std::map<std::string, ProductSelection> productSelections;
    // The location of the main update source, normalised as it is assigned.
    SourceUrl source;
    bool useUpdates = true;
    std::list<AdditionalSource> additionalSources;
    std::string packageCacheFile;
    std::string target;
    std::list<std::string> releaseTiers;
    bool releaseTiersAreDefault = true;
    std::list<std::string> selectedReleaseIds;
    ProxySettings proxy;
    bool truncateLog = false;
    std::string notifyEmail;
    bool debug = false;
    bool downloadOnly = false;
    std::string webUiDefaultPage;
    bool skipCleanup = false;
    bool selfUpgrade = true;
    bool showHiddenComponents = false;
    std::string extCatalogUrl;
    std::list<std::string> holdPackages;
    bool skipComponentsCheck = false;
    bool allowKernelInstall = false;
    bool disableMajorUpdates = false;
    bool installSystemOnly = false;
    bool upgradeSystemPackages = false;
    bool forceRemovePackagesTree = false;
    bool showOptions = false;
    bool removeEverything = false;
    bool interactiveUninstall = false;
    // Whether additional sources are ignored; indeterminate until chosen.
    boost::logic::tribool useYum = boost::logic::indeterminate;
    // The web interface's certificate file as given; where the web mode starts, the self-signed
    // one when SSL is on and none is given (installer/web/gate/web_interface_certificate.h).
    std::string sslCert;
    // The administrator's password crosses the network: plain HTTP only when asked for.
    bool withoutSsl = false;
    // The address the web interface listens on ("--listen-address"); empty: every address with
    // SSL, loopback only without.
    std::string listenAddress;
    bool openBrowser = true;
    std::list<std::pair<std::string, std::string>> mirrorOsList;
    std::list<std::string> packagesToRemove;
    bool reinstallPatch = false;
    bool skipPatch = false;
    std::string feedbackProduct;
    std::string feedbackGroupId;
    bool interactionModeChosen = false;
    std::int32_t downloadRetryCount = 3;

private:
    friend class CommandLineApplier;

    void applyDefaults();
    void applyWebSecretTierRule();
    void checkConsistency();
    // A certificate file given for the web interface ("--ssl-cert") must exist; raises `error` err_misfile.
    void checkGivenCertificate() const;
    void applyRcSetting(const std::string& name, const std::string& value);
    // Shows the rc file's warnings at level 0, once: where the command line sent the log's console.
    void showRcWarnings();

    // The rc file's warnings, kept until the command line has said where warnings go: beside the
    // status document with "--enable-xml-output", else with the results on standard output.
    std::vector<std::string> rcWarnings_;

    // The options that last set the work mode, the command and a product's change mode, for
    // the conflict message.
    std::string workModeOption_;
    std::string commandOption_;
    std::string productModeOption_;
};

// The web interface when a default browser is registered and its program exists, else the
// console. Computed on the first call and kept.
WorkMode defaultWorkMode();

// Process-wide values that options set outside the record survive a failed build: the output
// settings (output_mode.h) and the operating-system overrides.

// The operating-system overrides: each non-empty text replaces its detected field.
enum class OsOverride { name, vendor, version, arch, environment };
void setOperatingSystemOverride(OsOverride field, const std::string& value);
