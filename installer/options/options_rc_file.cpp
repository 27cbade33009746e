/*
 * Fills an Options record from an rc file, two environment variables and the registry. For the rc
 * file, readRcFile locates it, loads a bounded copy into memory and hands that to applyRcSettings,
 * which parses it line by line and looks up each name in a table of effects. An effect may write
 * to the record, change process-wide state or only check the value. Unknown names wait in
 * rcWarnings_ until showRcWarnings logs them. A bad value or malformed line throws, and settings
 * applied before it stay in the record.
 */
#include "installer/options/options_rc_file.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <istream>
#include <map>
#include <optional>
#include <sstream>

#include "installer/options/command_line_options.h"
#include "installer/options/option_masking.h"
#include "installer/options/options.h"
#include "installer/options/output_mode.h"
#include "installer/options/rc_file.h"
#include "system/environment.h"
#include "system/error.h"
#include "system/host_path.h"
#include "system/log.h"
#include "system/message_format.h"
#include "system/registry.h"
#include "system/text.h"
#include "system/text_parsing.h"
#include "system/vexception.h"

// --- The rc keys -------------------------------------------------------------------------------

namespace {

using RcKeyEffect = std::function<void(Options&, const std::string& name, const std::string& value)>;

// A key mapped here counts as known, so it raises no unknown-parameter warning, but its value is
// neither checked nor stored.
void acceptedOnly(Options&, const std::string&, const std::string&) {}

// The parsed answer is dropped; the call matters for its exception, so SEPARATE_LOGS = maybe fails
// while yes and no change nothing.
void checkedYesNo(Options&, const std::string& name, const std::string& value) { parseYesNo(name, value); }

void deprecatedKey(Options&, const std::string& name, const std::string&) {
    LogLine(1) << (messageFormat("warn_deprecated_option") % name);
}

// The pointer to member is captured by value, so the effect works on whichever record is passed
// in. A repeated key overwrites the earlier value.
RcKeyEffect setText(std::string Options::*field) {
    return [field](Options& options, const std::string&, const std::string& value) { options.*field = value; };
}

// parseYesNo runs before the assignment takes place, so a value it rejects leaves the field as it
// was.
RcKeyEffect setYesNo(bool Options::*field) {
    return [field](Options& options, const std::string& name, const std::string& value) {
        options.*field = parseYesNo(name, value);
    };
}

// Only yes acts; no is checked and leaves the filter alone. File order decides between these keys
// and RELEASE_TIERS_FILTER: a filter line after SHOW_ALL_RELEASES = yes sets the tiers again.
void clearTierFilterOnYes(Options& options, const std::string& name, const std::string& value) {
    if (parseYesNo(name, value)) options.setReleaseTiers("");
}

// Adds to the list instead of replacing it, so two HOLD_PACKAGES lines accumulate. The value is
// split before the first push_back, so a failure in splitting adds no package.
void appendHoldPackages(Options& options, const std::string&, const std::string& value) {
    try {
        for (const std::string& package : splitCommaList(value)) options.holdPackages.push_back(package);
    } catch (error& failure) {
        failure.addContext(kErrorUser, kAgainNoAdvice, kStateStable, kSupportMaybe) << translate("err_holdpkgs_list");
        throw;
    }
}

// The record is not touched: the value goes to setOperatingSystemOverride. The field is captured
// by value because the effect outlives this call.
RcKeyEffect setOsOverride(OsOverride field) {
    return
        [field](Options&, const std::string&, const std::string& value) { setOperatingSystemOverride(field, value); };
}

// Built on the first call and kept for the rest of the process. The map's order is what sorts
// rcKeyNames, and a name entered twice would keep just one effect without an error.
const std::map<std::string, RcKeyEffect>& rcKeys() {
    static const std::map<std::string, RcKeyEffect> keys = {
        {"SOURCE_TYPE", acceptedOnly},
        {"SOURCE",
         [](Options& options, const std::string&, const std::string& value) { options.source.assign(value); }},
        {"USE_QUORL_UPDATES", setYesNo(&Options::useUpdates)},
        {"ADDITIONAL_SOURCE", [](Options& options, const std::string&,
                                 const std::string& value) { options.addAdditionalSource(value, false); }},
        {"FREEBSD_PORTS_URL", acceptedOnly},
        {"FREEBSD_PORTS_INDEX_URL", acceptedOnly},
        {"FREEBSD_MASTER_SITE", acceptedOnly},
        {"FREEBSD_PKG_SITES", acceptedOnly},
        {"PORTUPGRADE_ARGS", acceptedOnly},
        {"TARGET", setText(&Options::target)},
        {"PROXY_HOST",
         [](Options& options, const std::string&, const std::string& value) { options.proxy.host = value; }},
        {"PROXY_PORT", [](Options& options, const std::string& name,
                          const std::string& value) { options.proxy.port = parseProxyPort(name, value); }},
        {"PROXY_USER",
         [](Options& options, const std::string&, const std::string& value) { options.proxy.user = value; }},
        {"PROXY_PASSWORD",
         [](Options& options, const std::string&, const std::string& value) { options.proxy.password = value; }},
        {"ALLOW_KERNEL_INSTALL", setYesNo(&Options::allowKernelInstall)},
        {"UPGRADE_SYSTEM_PACKAGES", setYesNo(&Options::upgradeSystemPackages)},
        {"REMOVE_PACKAGES_TREE", setYesNo(&Options::forceRemovePackagesTree)},
        {"SKIP_EXAMINE", setYesNo(&Options::skipComponentsCheck)},
        {"DO_CVSUP", deprecatedKey},
        {"SUPFILE_OR_URL", deprecatedKey},
        {"CVSUP_HOST", acceptedOnly},
        {"NOTIFY_EMAIL", setText(&Options::notifyEmail)},
        {"HOLD_PACKAGES", appendHoldPackages},
        {"CLEAR_SCREEN", [](Options&, const std::string& name,
                            const std::string& value) { setNoClearScreen(!parseYesNo(name, value)); }},
        {"TRUNCATE_LOG", setYesNo(&Options::truncateLog)},
        {"SEPARATE_LOGS", checkedYesNo},
        {"SEND_EXECUTION_SUMMARY", acceptedOnly},
        {"ALLOW_TO_USE_UP2DATE", checkedYesNo},
        {"USE_EXISTING_PORTS", checkedYesNo},
        {"DEBUG", setYesNo(&Options::debug)},
        {"USE_YUM", [](Options& options, const std::string& name,
                       const std::string& value) { options.useYum = parseYesNo(name, value); }},
        {"CHECK_DISK_SPACE", checkedYesNo},
        {"OVERRIDE_OS_NAME", setOsOverride(OsOverride::name)},
        {"OVERRIDE_OS_VENDOR", setOsOverride(OsOverride::vendor)},
        {"OVERRIDE_OS_VERSION", setOsOverride(OsOverride::version)},
        {"OVERRIDE_OS_ARCH", setOsOverride(OsOverride::arch)},
        {"OVERRIDE_ENVIRONMENT", setOsOverride(OsOverride::environment)},
        {"RELEASE_TIERS_FILTER",
         [](Options& options, const std::string&, const std::string& value) { options.setReleaseTiers(value); }},
        {"SHOW_HIDDEN_COMPONENTS", setYesNo(&Options::showHiddenComponents)},
        {"SHOW_ALL_RELEASES", clearTierFilterOnYes},
        {"SHOW_ALL_VERSIONS", clearTierFilterOnYes},
        {"DISABLE_RELEASE_TIERS_FILTER", clearTierFilterOnYes},
        {"DOWNLOAD_RETRY_COUNT",
         [](Options& options, const std::string&, const std::string& value) {
             options.downloadRetryCount = parsePositiveInt(
                 value, error(kErrorUser, kAgainNoAdvice, kStateStable, kSupportMaybe) << translate("err_retry_arg"));
         }},
        {"SKIP_GPG_CHECK", checkedYesNo},
        {"EXT_CATALOG_URL", setText(&Options::extCatalogUrl)},
    };
    return keys;
}

// --- Reading the file --------------------------------------------------------------------------

// Far above any real rc file; what is larger is no settings file but a mistake or an attack.
constexpr std::uintmax_t kRcFileLimit = 1024 * 1024;
constexpr std::size_t kRcLineLimit = 64 * 1024;

// "Unable to read the installer's configuration file <path>." with `reason` below it.
error rcFileError(const std::string& path, const std::string& reason) {
    error failure(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe);
    failure << reason;
    failure.pushMessage() << (messageFormat("err_rcfile_open") % path);
    return failure;
}

// The rc file's text. Only a regular file of bounded size is read: a FIFO would block the run
// at open, a device such as /dev/zero would fill memory, and a directory holds no settings.
std::string readRcFileText(const std::string& path) {
    const std::filesystem::path file = hostPath(path);
    std::error_code failure;
    // This overload reports failure through the error code instead of throwing; a missing file has
    // a type that is not regular and is refused below. Symbolic links are followed, so a link to a
    // regular file is accepted.
    const std::filesystem::file_status status = std::filesystem::status(file, failure);
    if (std::filesystem::is_directory(status)) throw rcFileError(path, "It is a directory, not a file.");
    if (!std::filesystem::is_regular_file(status)) throw rcFileError(path, "It is not a regular file.");
    const std::uintmax_t size = std::filesystem::file_size(file, failure);
    if (failure || size > kRcFileLimit) throw rcFileError(path, "It is larger than 1 MiB.");

    // Binary mode keeps the bytes as they are, including the carriage return of a CRLF line, which
    // the line parser treats as a blank.
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw error(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe)
            << (messageFormat("err_rcfile_open") % path);
    // The size may have changed since it was checked: read no more than the limit allows.
    std::string text(kRcFileLimit + 1, '\0');
    // The buffer is one byte larger than the limit so that excess shows: 1048576 bytes read are
    // accepted, 1048577 are refused. A shorter file puts the stream in its fail state, which is
    // normal here; gcount gives the real length.
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kRcFileLimit) throw rcFileError(path, "It is larger than 1 MiB.");

    std::size_t lineNumber = 1;
    // Line lengths are checked before any setting is applied. For "A=1\nB=2" start goes 0, 4, 8:
    // the second search finds no line feed, so end becomes 7, the text size, and the loop ends.
    // Empty text skips the loop.
    for (std::size_t start = 0; start < text.size(); ++lineNumber) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end - start > kRcLineLimit)
            throw rcFileError(path, "Line " + std::to_string(lineNumber) + " is longer than 64 KiB.");
        start = end + 1;
    }
    return text;
}

}  // namespace

const std::vector<std::string>& rcKeyNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const auto& [name, effect] : rcKeys()) all.push_back(name);
        return all;
    }();
    return names;
}

// --- Options: the rc file, the environment, the registry ---------------------------------------

void Options::readRcFile() {
    LogLine(1) << "Try to find rcfile...";
    std::string path = getRcFilePath();
    // A missing rc file is no error: the record keeps its present values.
    if (path.empty()) {
        LogLine(1) << "Zolvane rcfile not found.";
        return;
    }
    LogLine(1) << "Zolvane found rcfile at " << path;
    std::istringstream text(readRcFileText(path));
    applyRcSettings(text);
}

void Options::applyRcSettings(std::istream& stream) {
    std::string name;
    std::string value;
    while (parseRcLine(stream, name, value)) {
        // The masked form goes to the log, while applyRcSetting gets the real value. Logging comes
        // first, so a setting whose effect throws is the last one logged.
        std::string shown = displayedSettingValue(name, value);
        LogLine(2) << "Option from rc file:: '" << name << "' = '" << shown << "'";
        applyRcSetting(name, value);
    }
}

void Options::applyRcSetting(const std::string& name, const std::string& value) {
    // The match is exact and case-sensitive: debug is unknown although DEBUG is a key.
    auto key = rcKeys().find(name);
    if (key == rcKeys().end()) {
        rcWarnings_.push_back(translate("err_rc_param") + "'" + name + "' = '" + displayedSettingValue(name, value) +
                              "'");
        return;
    }
    key->second(*this, name, value);
}

void Options::showRcWarnings() {
    for (const std::string& warning : rcWarnings_) LogLine(0) << warning;
    rcWarnings_.clear();
}

void Options::readEnvironment() {
    // A variable set to the empty text is set: "QUORL_INSTALLER_DEBUG=" turns debugging on too.
    if (findEnv("QUORL_INSTALLER_DEBUG")) debug = true;
    // Without the variable the page keeps its value. Debugging is likewise only turned on here, so
    // DEBUG = no from an rc file read earlier does not win over its variable.
    if (std::optional<std::string> page = findEnv("ZO_WEB_UI_DEFAULT_PAGE_OVERRIDE")) webUiDefaultPage = *page;
}

void Options::loadComponentOptions() {
    std::map<std::string, std::map<std::string, std::string>> values;
    try {
        // Values are collected in a local map first, so a failed read leaves componentOptions
        // unchanged.
        registry::readAllValues(kComponentOptionsKey, values);
    } catch (...) {
        vexception failure = caughtAsVException(
            VExceptionFrame{L"Unable to read component options", "Options::loadComponentOptions", __LINE__});
        throw error() << cstr(failure.fullText());
    }
    // Merges into what is already there: an equal product and name is overwritten, other entries
    // stay, and a product without values gets no entry.
    for (const auto& [product, productValues] : values)
        for (const auto& [name, value] : productValues) componentOptions[product][name] = value;
}
