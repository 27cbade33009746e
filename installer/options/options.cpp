/*
 * Builds the single options record of a run and keeps the default work mode cached beside it.
 * `instance` creates the record from the saved command line on first use; the full constructor
 * applies its sources one after another, so a later one can replace what an earlier one set, and
 * checks the combinations last. The flag `releaseTiersAreDefault` links several steps: the
 * defaults raise it, an explicit tier choice drops it, and the web-secret rule acts only while it
 * stands.
 */
#include "installer/options/options.h"

#include <atomic>

#include "installer/home/installer_home.h"
#include "installer/options/command_line_options.h"
#include "installer/options/default_browser.h"
#include "installer/options/output_mode.h"
#include "system/environment.h"
#include "system/file_name.h"
#include "system/log.h"
#include "system/message_format.h"
#include "system/opsys.h"
#include "system/process_state.h"
#include "system/string_functions.h"
#include "system/text.h"
#include "system/vexception.h"

namespace {

Options* theInstance = nullptr;

// The WorkMode numbers run from 0 to 10, so -1 can mark an empty cache.
constexpr std::int32_t kUnknownWorkMode = -1;
std::atomic<std::int32_t> cachedDefaultWorkMode{kUnknownWorkMode};

std::string defaultTarget() { return ensureTrailingChar(getInstallerHomeDir(), '/') + "vondrelis"; }

}  // namespace

// --- Process-wide values -------------------------------------------------------------------------

WorkMode defaultWorkMode() {
    std::int32_t cached = cachedDefaultWorkMode.load();
    if (cached != kUnknownWorkMode) return static_cast<WorkMode>(cached);
    DefaultBrowser browser;
    WorkMode mode = browser.isAvailable() ? WorkMode::web : WorkMode::console;
    cachedDefaultWorkMode.store(static_cast<std::int32_t>(mode));
    return mode;
}

void setOperatingSystemOverride(OsOverride field, const std::string& value) {
    switch (field) {
        case OsOverride::name: Opsys::setNameOverride(value); break;
        case OsOverride::vendor: Opsys::setVendorOverride(value); break;
        case OsOverride::version: Opsys::setVersionOverride(value); break;
        case OsOverride::arch: Opsys::setArchOverride(value); break;
        case OsOverride::environment: Opsys::setEnvironmentOverride(value); break;
    }
}

// --- The singleton -------------------------------------------------------------------------------

Options& Options::instance() {
    if (theInstance) return *theInstance;
    try {
        // The pointer is assigned only once the constructor has returned, so a failed build leaves
        // it null. For an `error` the handler below stores a defaults-only object before passing
        // the failure on; after an exception of another type the next call tries the full build
        // again.
        theInstance = new Options(savedCommandLine());
    } catch (const error&) {
        // The error report and the exit functions still need options to read.
        theInstance = new Options();
        throw;
    }
    return *theInstance;
}

namespace {

// The next `instance` builds again, and the default work mode is looked up again.
void resetOptions() {
    // References handed out by `instance` dangle after this, so callers must fetch the options
    // anew.
    delete theInstance;
    theInstance = nullptr;
    cachedDefaultWorkMode.store(kUnknownWorkMode);
}

const ProcessStateReset optionsReset(ResetLayer::installer, "options", &resetOptions);

}  // namespace

// --- Construction --------------------------------------------------------------------------------

Options::Options() {
    applyDefaults();
    workMode = defaultWorkMode();
}

// A negative `argc` counts as zero, which keeps the end of the range from falling before `argv`.
Options::Options(int argc, char** argv) : Options(std::vector<std::string>(argv, argv + (argc > 0 ? argc : 0))) {}

Options::Options(const std::vector<std::string>& arguments) {
    applyDefaults();
    try {
        try {
            readRcFile();
        } catch (error& failure) {
            failure.addContext(kErrorUser, kAgainNoAdvice, kStateStable, kSupportMaybe) << translate("err_rc_syntax");
            throw;
        }
        readEnvironment();
        loadComponentOptions();
        parseCommandLine(arguments);
        // Looked up only now: the default mode asks the system for its browser, which a run
        // given a mode or a command never needs.
        if (workModeOption_.empty()) workMode = defaultWorkMode();
    } catch (...) {
        // A throw from this constructor destroys the members, the collected warnings among them,
        // so they are shown before the failure leaves.
        showRcWarnings();
        throw;
    }
    showRcWarnings();
    applyWebSecretTierRule();
    // Checked after the last source, because options may come in any order: --show-options is
    // valid before --show-components as well as after it.
    checkConsistency();
}

void Options::applyDefaults() {
    source.assign(kDefaultUpdateSource);
    proxy.port = kDefaultProxyPort;
    target = defaultTarget();
    setReleaseTiers("stable,release,current");
    // Must follow `setReleaseTiers`, which clears this flag.
    releaseTiersAreDefault = true;
}

void Options::applyWebSecretTierRule() {
    // The web interface started by the service mode offers no pre-release tiers unless asked.
    if (releaseTiersAreDefault && !getEnv("WEB_SECRET").empty()) setReleaseTiers("stable,release");
}

// --- Release tiers and selections ----------------------------------------------------------------

std::list<std::string> Options::getReleaseTiers() const { return releaseTiers; }

void Options::setReleaseTiers(const std::string& tiers) {
    releaseTiers.clear();
    if (!tiers.empty()) {
        // "a,,b" gives "a", "" and "b"; the piece after the last comma is added behind the loop,
        // so "a," gives "a" and "".
        std::size_t start = 0;
        for (std::size_t comma = tiers.find(','); comma != std::string::npos; comma = tiers.find(',', start)) {
            releaseTiers.push_back(tiers.substr(start, comma - start));
            start = comma + 1;
        }
        releaseTiers.push_back(tiers.substr(start));
    }
    releaseTiersAreDefault = false;
}

bool Options::isProdIDSelected(const std::string& productId) const {
    bool selected = false;
    for (const ReleaseSelection& selection : releaseSelections)
        if (selection.productId == productId) selected = true;
    LogLine(3) << "Options::isProdIDSelected: " << productId << " " << (selected ? "true" : "false");
    return selected;
}

bool Options::filtersByTier() const { return !releaseTiers.empty() && command != OptionsCommand::showAllReleases; }

// --- Consistency checks --------------------------------------------------------------------------

void Options::checkConsistency() {
    if (showOptions && command != OptionsCommand::showComponents)
        throw error(kErrorInternal, kAgainNoAdvice, kStateStable, kSupportMaybe)
            << "Option --show-options have effect only with --show-components\n";
    // Other work modes accept a certificate name without looking for the file.
    if (workMode == WorkMode::web) checkGivenCertificate();
    if (reinstallPatch && skipPatch)
        throw error(kErrorInternal, kAgainNoAdvice, kStateStable, kSupportMaybe)
            << "Options --reinstall-patch and --skip-patch are mutually exclusive\n";
    if (interactiveUninstall && !removeEverything)
        throw error(kErrorInternal, kAgainNoAdvice, kStateStable, kSupportMaybe)
            << "Option --interactive-uninstall has effect only with --remove-everything\n";
}

namespace {

bool isNetworkPath(const std::string& path) { return path.starts_with("http://") || path.starts_with("ftp://"); }

bool certificateFileExists(const std::string& path) {
    // An http or ftp address counts as a missing file, without asking the file system.
    if (isNetworkPath(path)) return false;
    try {
        return fileExist(wstr(path));
    } catch (const vexception& failure) {
        LogLine(2) << "Certificate file " << path << " cannot be examined: " << cstr(failure.text());
        return false;
    }
}

}  // namespace

void Options::checkGivenCertificate() const {
    if (!sslCert.empty() && !certificateFileExists(sslCert))
        throw error(kErrorUser, kAgainLater, kStateStable, kSupportMaybe) << (messageFormat("err_misfile") % sslCert);
}
