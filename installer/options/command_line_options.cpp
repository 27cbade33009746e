#include "installer/options/command_line_options.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "installer/options/option_masking.h"
#include "installer/options/options.h"
#include "installer/options/rc_file.h"
#include "system/command_line_masking.h"
#include "system/environment.h"
#include "system/error.h"
#include "system/log.h"
#include "system/message_format.h"
#include "system/text.h"
#include "system/text_parsing.h"
#include "system/vexception.h"

// --- The option table --------------------------------------------------------------------------

namespace {

// Codes above the character range, so that they never meet a short option's letter.
enum OptionCode : int {
    kSourceType = 256,
    kSource,
    kTarget,
    kAddSource,
    kDisableSysUpdates,
    kMirrorOs,
    kExtCatalogUrl,
    kProxyHost,
    kProxyPort,
    kProxyUser,
    kProxyPassword,
    kQueryStatus,
    kCheckUpdatesOption,
    kShowAllReleasesOption,
    kShowOsListOption,
    kShowReleasesOption,
    kShowInstallationTypesOption,
    kShowComponentsOption,
    kShowOptionsOption,
    kShowPackagesOption,
    kShowAdditionalSourceTypes,
    kShowAdditionalSources,
    kShowHiddenComponents,
    kSelectProductId,
    kSelectReleaseId,
    kSelectReleaseLatest,
    kSelectReleaseCurrent,
    kInstallationTypeOption,
    kInstallComponent,
    kInstallEverything,
    kUpgradeInstalledComponents,
    kIncludeComponentsFromClass,
    kRemoveComponent,
    kRemovePackage,
    kForceRemovePackagesTree,
    kRemoveEverything,
    kInteractiveUninstall,
    kSetOption,
    kTier,
    kNoTierFilter,
    kOverrideOsName,
    kOverrideOsVendor,
    kOverrideOsVersion,
    kOverrideOsArch,
    kOverrideEnvironment,
    kInstallSystemOnly,
    kAllowKernelInstall,
    kDisableMajorUpdates,
    kUpgradeSystemPackages,
    kSkipComponentsCheck,
    kReinstallPatch,
    kSkipPatch,
    kDownloadOnly,
    kDownloadRetryCount,
    kSkipCleanup,
    kDisableSelfUpgrade,
    kNoCvsup,
    kSupfileOrUrl,
    kAcceptedOnly,
    kAcceptedWithValue,
    kWebInterface,
    kConsoleInterface,
    kSetUserInteractionMode,
    kServiceModeOption,
    kSslCert,
    kWithSsl,
    kWithoutSsl,
    kDisableBrowser,
    kNoClear,
    kEnableXmlOutput,
    kTruncateLog,
    kDebug,
    kNotifyEmail,
    kEnableFeedbackOption,
    kDisableFeedbackOption,
    kSetFeedbackProductOption,
    kSetFeedbackGroupIdOption,
    kVersion,
    kPrintVersionOfThisBinary,
    kUsage
};

constexpr ArgumentKind kNone = ArgumentKind::none;
constexpr ArgumentKind kRequired = ArgumentKind::required;
constexpr ArgumentKind kOptional = ArgumentKind::optional;

}  // namespace

const std::vector<LongOption>& longOptionTable() {
    static const std::vector<LongOption> table = {
        {"source-type", kRequired, kAcceptedWithValue},
        {"source", kRequired, kSource},
        {"target", kRequired, kTarget},
        {"add-source", kRequired, kAddSource},
        {"disable-quorl-sys-updates", kNone, kDisableSysUpdates},
        {"mirror-os", kRequired, kMirrorOs},
        {"ext-catalog-url", kRequired, kExtCatalogUrl},
        {"proxy-host", kRequired, kProxyHost},
        {"proxy-port", kRequired, kProxyPort},
        {"proxy-user", kRequired, kProxyUser},
        {"proxy-password", kRequired, kProxyPassword},
        {"query-status", kNone, kQueryStatus},
        {"check-updates", kNone, kCheckUpdatesOption},
        {"show-all-releases", kNone, kShowAllReleasesOption},
        {"show-os-list", kNone, kShowOsListOption},
        {"show-releases", kNone, kShowReleasesOption},
        {"show-installation-types", kNone, kShowInstallationTypesOption},
        {"show-components", kNone, kShowComponentsOption},
        {"show-options", kNone, kShowOptionsOption},
        {"show-packages", kNone, kShowPackagesOption},
        {"show-additional-source-types", kNone, kShowAdditionalSourceTypes},
        {"show-additional-sources", kNone, kShowAdditionalSources},
        {"show-hidden-components", kNone, kShowHiddenComponents},
        {"select-product-id", kRequired, kSelectProductId},
        {"select-release-id", kRequired, kSelectReleaseId},
        {"select-release-latest", kNone, kSelectReleaseLatest},
        {"select-release-current", kNone, kSelectReleaseCurrent},
        {"installation-type", kRequired, kInstallationTypeOption},
        {"install-component", kRequired, kInstallComponent},
        {"install-everything", kNone, kInstallEverything},
        {"upgrade-installed-components", kNone, kUpgradeInstalledComponents},
        {"include-components-from-class", kRequired, kIncludeComponentsFromClass},
        {"remove-component", kRequired, kRemoveComponent},
        {"remove-package", kRequired, kRemovePackage},
        {"force-remove-packages-tree", kNone, kForceRemovePackagesTree},
        {"remove-everything", kNone, kRemoveEverything},
        {"interactive-uninstall", kNone, kInteractiveUninstall},
        {"set-option", kRequired, kSetOption},
        {"branch", kRequired, kTier},
        {"tier", kRequired, kTier},
        {"skip-branch-filter", kNone, kNoTierFilter},
        {"all-versions", kNone, kNoTierFilter},
        {"override-os-name", kRequired, kOverrideOsName},
        {"override-os-vendor", kRequired, kOverrideOsVendor},
        {"override-os-version", kRequired, kOverrideOsVersion},
        {"override-os-arch", kRequired, kOverrideOsArch},
        {"override-environment", kRequired, kOverrideEnvironment},
        {"install-system-only", kNone, kInstallSystemOnly},
        {"allow-kernel-install", kNone, kAllowKernelInstall},
        {"disable-major-updates", kNone, kDisableMajorUpdates},
        {"upgrade-system-packages", kNone, kUpgradeSystemPackages},
        {"skip-components-check", kNone, kSkipComponentsCheck},
        {"reinstall-patch", kNone, kReinstallPatch},
        {"skip-patch", kNone, kSkipPatch},
        {"download-only", kNone, kDownloadOnly},
        {"download-retry-count", kRequired, kDownloadRetryCount},
        {"skip-cleanup", kNone, kSkipCleanup},
        {"disable-self-upgrade", kNone, kDisableSelfUpgrade},
        {"no-cvsup", kNone, kNoCvsup},
        {"supfile-or-url", kRequired, kSupfileOrUrl},
        {"use-existing-ports", kNone, kAcceptedOnly},
        {"cvsup-host", kRequired, kAcceptedWithValue},
        {"skip-gpg-check", kNone, kAcceptedOnly},
        {"no-space-check", kNone, kAcceptedOnly},
        {"no-daemon", kNone, kAcceptedOnly},
        {"web-interface", kNone, kWebInterface},
        {"console-interface", kNone, kConsoleInterface},
        {"set-user-interaction-mode", kRequired, kSetUserInteractionMode},
        {"service-mode", kOptional, kServiceModeOption},
        {"ssl-cert", kRequired, kSslCert},
        {"with-ssl", kNone, kWithSsl},
        {"without-ssl", kNone, kWithoutSsl},
        {"disable-browser", kNone, kDisableBrowser},
        {"no-clear", kNone, kNoClear},
        {"enable-xml-output", kNone, kEnableXmlOutput},
        {"truncate-log", kNone, kTruncateLog},
        {"debug", kNone, kDebug},
        {"notify-email", kRequired, kNotifyEmail},
        {"separate-logs", kNone, kAcceptedOnly},
        {"enable-feedback", kNone, kEnableFeedbackOption},
        {"disable-feedback", kNone, kDisableFeedbackOption},
        {"set-feedback-product", kRequired, kSetFeedbackProductOption},
        {"set-feedback-group-id", kRequired, kSetFeedbackGroupIdOption},
        {"version", kNone, kVersion},
        {"print-version-of-this-binary", kNone, kPrintVersionOfThisBinary},
        {"usage", kNone, kUsage},
        {"help", kNone, kUsage},
    };
    return table;
}

LongOptionMatch findLongOption(const std::string& name) {
    LongOptionMatch match;
    for (const LongOption& option : longOptionTable()) {
        if (name == option.name) return LongOptionMatch{&option, false};
    }
    for (const LongOption& option : longOptionTable()) {
        if (std::string_view(option.name).substr(0, name.size()) != name) continue;
        if (!match.option) {
            match.option = &option;
        } else if (match.option->code != option.code || match.option->argument != option.argument) {
            match.ambiguous = true;
        }
    }
    if (match.ambiguous) match.option = nullptr;
    return match;
}

// --- The scanner -------------------------------------------------------------------------------

namespace {

std::ostream* parserDiagnostics = &std::cerr;

const LongOption& shortOptionRow(char letter) {
    const char* name = letter == 'h' ? "usage" : "version";
    return *findLongOption(name).option;
}

bool isOptionWord(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

// The name of a long option word: after "--", before any "=".
std::string optionNameOf(const std::string& word) {
    std::size_t equals = word.find('=');
    return word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
}

}  // namespace

void setOptionParserDiagnostics(std::ostream* stream) { parserDiagnostics = stream; }

CommandLineScanner::CommandLineScanner(const std::vector<std::string>& arguments, bool permute,
                                       std::ostream* diagnostics)
    : arguments_(arguments), permute_(permute), diagnostics_(diagnostics) {}

void CommandLineScanner::diagnose(const std::string& text) {
    if (!diagnostics_) return;
    std::string program = arguments_.empty() ? std::string("zolvane") : arguments_[0];
    *diagnostics_ << program << ": " << text << "\n";
}

void CommandLineScanner::finish(std::size_t from) {
    finished_ = true;
    remaining_ = skipped_;
    for (std::size_t i = from; i < arguments_.size(); ++i) remaining_.push_back(i);
}

bool CommandLineScanner::next(ScannedOption& option) {
    if (finished_) return false;
    if (shortPosition_ > 0) return nextShort(option);
    while (index_ < arguments_.size() && !isOptionWord(arguments_[index_])) {
        if (!permute_) {
            finish(index_);
            return false;
        }
        skipped_.push_back(index_++);
    }
    if (index_ >= arguments_.size()) {
        finish(index_);
        return false;
    }
    const std::string& word = arguments_[index_];
    if (word == "--") {
        finish(index_ + 1);
        return false;
    }
    if (word[1] == '-') {
        scanLong(option);
        return true;
    }
    shortPosition_ = 1;
    return nextShort(option);
}

bool CommandLineScanner::nextShort(ScannedOption& option) {
    const std::string& word = arguments_[index_];
    char letter = word[shortPosition_++];
    if (shortPosition_ >= word.size()) {
        shortPosition_ = 0;
        ++index_;
    }
    option = ScannedOption();
    if (letter != 'h' && letter != 'v') {
        diagnose(std::string("invalid option -- '") + letter + "'");
        return true;
    }
    const LongOption& row = shortOptionRow(letter);
    option.code = row.code;
    option.name = row.name;
    return true;
}

void CommandLineScanner::scanLong(ScannedOption& option) {
    const std::string& word = arguments_[index_++];
    std::size_t equals = word.find('=');
    std::string name = optionNameOf(word);
    option = ScannedOption();
    LongOptionMatch match = findLongOption(name);
    if (!match.option) {
        // Only the name is repeated: the value of a mistyped option may be a password.
        diagnose(match.ambiguous ? "option '--" + name + "' is ambiguous" : "unrecognized option '--" + name + "'");
        return;
    }
    const LongOption& row = *match.option;
    option.name = row.name;
    if (equals != std::string::npos) {
        if (row.argument == ArgumentKind::none) {
            diagnose("option '--" + option.name + "' doesn't allow an argument");
            return;
        }
        option.argument = word.substr(equals + 1);
        option.hasArgument = true;
    } else if (row.argument == ArgumentKind::required) {
        if (index_ >= arguments_.size()) {
            diagnose("option '--" + option.name + "' requires an argument");
            return;
        }
        option.argument = arguments_[index_++];
        option.hasArgument = true;
    }
    option.code = row.code;
}

// --- Saved arguments and the own command line --------------------------------------------------

namespace {

std::vector<std::string>& savedArguments() {
    static std::vector<std::string> arguments;
    return arguments;
}

}  // namespace

void saveCommandLine(int argc, char** argv) { savedArguments().assign(argv, argv + (argc > 0 ? argc : 0)); }

void saveCommandLine(const std::vector<std::string>& arguments) { savedArguments() = arguments; }

const std::vector<std::string>& savedCommandLine() { return savedArguments(); }

std::string getOwnCommandLine() {
    std::string line;
    for (const std::string& argument : savedArguments()) line += quoteArgument(argument) + " ";
    return line;
}

std::string getWebInterfaceCommandLine() {
    return getOwnCommandLine() + " --web-interface --with-ssl --disable-browser";
}

// --- Value parsers -----------------------------------------------------------------------------

int parsePositiveInt(const std::string& text, const error& failure) {
    std::size_t digits = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    if (digits >= text.size()) throw failure;
    for (std::size_t i = digits; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') throw failure;
    errno = 0;
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || value > INT_MAX || value <= 0) throw failure;
    return static_cast<int>(value);
}

namespace {

std::int32_t parseInteractionMode(const std::string& optionName, const std::string& value) {
    if (value == "textUI") return kConsoleMode;
    if (value == "webUI") return kWebMode;
    throw error(kErrorInternal, 1, 1, 2) << "Invalid argument for option --" + optionName + "=" + value;
}

std::int32_t atoiValue(const std::string& text) {
    return static_cast<std::int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

void logDeprecatedOption(const std::string& name) { LogLine(1) << (messageFormat("warn_deprecated_option") % name); }

// A value of "--set-option" ("NAME=value") as it may be shown.
std::string maskedSetOptionValue(const std::string& value) {
    std::size_t equals = value.find('=');
    if (equals == std::string::npos || !isPasswordName(value.substr(0, equals))) return value;
    return value.substr(0, equals + 1) + kMaskedValue;
}

}  // namespace

// --- Password masking --------------------------------------------------------------------------

std::vector<std::string> maskPasswordArguments(const std::vector<std::string>& arguments) {
    std::vector<std::string> shown = arguments;
    for (std::string& word : shown) word = maskUrlPasswords(word);
    for (std::size_t i = 1; i < shown.size(); ++i) {
        const std::string& word = arguments[i];
        if (word == "--") break;
        if (!word.starts_with("--")) continue;
        std::size_t equals = word.find('=');
        LongOptionMatch match = findLongOption(optionNameOf(word));
        if (!match.option || match.option->argument == ArgumentKind::none) continue;
        bool joined = equals != std::string::npos;
        if (!joined && match.option->argument == ArgumentKind::optional) continue;
        std::size_t valueIndex = joined ? i : i + 1;
        if (valueIndex >= shown.size()) break;
        std::string value = joined ? word.substr(equals + 1) : arguments[valueIndex];
        std::string prefix = joined ? word.substr(0, equals + 1) : std::string();
        if (match.option->code == kProxyPassword)
            shown[valueIndex] = prefix + kMaskedValue;
        else if (match.option->code == kSetOption)
            shown[valueIndex] = prefix + maskUrlPasswords(maskedSetOptionValue(value));
        i = valueIndex;
    }
    return shown;
}

std::vector<std::string> maskPasswordArguments(int argc, char** argv) {
    return maskPasswordArguments(std::vector<std::string>(argv, argv + (argc > 0 ? argc : 0)));
}

// --- Options: the conflict rules ---------------------------------------------------------------

namespace {

[[noreturn]] void throwConflict(const std::string& option, const std::string& earlierOption) {
    throw error(kErrorUser, 1, 1, 2) << (messageFormat("err_cmd_override") % option % earlierOption);
}

}  // namespace

void Options::setWorkMode(const std::string& optionName, std::int32_t mode) {
    if (mode == kMirrorMode && workMode == kMirrorMode) return;
    if (workMode != defaultWorkMode()) throwConflict(optionName, workModeOption_);
    workMode = mode;
    workModeOption_ = optionName;
}

void Options::setCommand(const std::string& optionName, std::int32_t newCommand) {
    workMode = kNonInteractiveMode;
    // A command that sets the work mode is what a later work-mode option conflicts with.
    workModeOption_ = optionName;
    if ((command == kChange && newCommand == kShowPackages) || (command == kShowPackages && newCommand == kChange)) {
        command = kShowPackages;
        return;
    }
    if (command != kNoCommand && command != newCommand) throwConflict(optionName, commandOption_);
    command = newCommand;
    commandOption_ = optionName;
}

void Options::setProductMode(const std::string& productId, const std::string& optionName, std::int32_t mode) {
    ProductSelection& selection = productSelections[productId];
    if (selection.mode != ProductSelection::kNone && selection.mode != mode)
        throwConflict(optionName, productModeOption_);
    selection.mode = mode;
    productModeOption_ = optionName;
}

void Options::addReleaseSelection(std::int32_t kind, const std::string& productId, const std::string& releaseId) {
    if (kind == ReleaseSelection::kById)
        releaseSelections.emplace_back(productId, kind, releaseId);
    else
        releaseSelections.emplace_back(productId.empty() ? kDefaultProductId : productId, kind, "");
}

// --- Options: additional sources ---------------------------------------------------------------

namespace {

AdditionalSource parseAdditionalSource(const std::string& spec, bool passwordFromEnvironment) {
    std::vector<std::string> values = splitCommaList(spec);
    if (values.size() != 3 && values.size() != 5) throw error(kErrorUser, 1, 1, 2) << translate("err_bad_src_nargs");
    AdditionalSource source;
    source.type = values[0];
    long priority = toInt(values[1]);
    if (priority < 1 || priority > 999) throw error(kErrorUser, 1, 1, 2) << translate("err_src_priority");
    source.priority = static_cast<std::int32_t>(priority);
    source.url = values[2];
    if (values.size() == 5) {
        source.login = values[3];
        source.password = values[4];
        if (passwordFromEnvironment && !values[4].empty()) {
            source.password = getEnv(values[4]);
            if (source.password.empty())
                throw error() << "Can't get password from environment variable " + values[4] +
                                     " - variable is not defined";
        }
    }
    return source;
}

}  // namespace

void Options::addAdditionalSource(const std::string& spec, bool passwordFromEnvironment) {
    AdditionalSource source;
    try {
        source = parseAdditionalSource(spec, passwordFromEnvironment);
    } catch (error& failure) {
        // From the rc file the fifth value is the password itself.
        std::string shown = passwordFromEnvironment ? maskUrlPasswords(spec) : maskAdditionalSourceSpec(spec);
        failure.addContext(kErrorUser, 1, 1, 2) << (messageFormat("err_src_args") % shown);
        throw;
    }
    for (AdditionalSource& existing : additionalSources) {
        if (existing.url == source.url) {
            existing = source;
            return;
        }
    }
    additionalSources.push_back(source);
}

// --- Options: the parse ------------------------------------------------------------------------

namespace {

// The state of one parse.
struct ParseState {
    std::string productId;
    std::string releaseId;
};

}  // namespace

class CommandLineApplier {
public:
    CommandLineApplier(Options& options, ParseState& state) : options_(options), state_(state) {}

    void apply(const ScannedOption& option);

private:
    void applySelection(const ScannedOption& option);
    void applyChange(const ScannedOption& option);
    void applyBehaviour(const ScannedOption& option);
    void applyInterface(const ScannedOption& option);
    void applyServiceMode(const std::string& argument);
    void applySetOption(const std::string& value);

    ProductSelection& currentProduct() { return options_.productSelections[state_.productId]; }

    Options& options_;
    ParseState& state_;
};

void CommandLineApplier::apply(const ScannedOption& option) {
    const std::string& value = option.argument;
    switch (option.code) {
        case kAcceptedOnly:
        case kAcceptedWithValue: return;
        case kSource: options_.source = value; return;
        case kTarget: options_.target = value; return;
        case kAddSource: options_.addAdditionalSource(value, true); return;
        case kDisableSysUpdates: options_.useUpdates = false; return;
        case kMirrorOs:
            options_.setWorkMode(option.name, kMirrorMode);
            if (state_.releaseId.empty()) throw error(kErrorUser, 1, 1, 2) << translate("err_mirror_order");
            options_.mirrorOsList.emplace_back(state_.releaseId, value);
            return;
        case kExtCatalogUrl: options_.extCatalogUrl = value; return;
        case kProxyHost: options_.proxy.host = value; return;
        case kProxyPort: options_.proxy.port = atoiValue(value); return;
        case kProxyUser: options_.proxy.user = value; return;
        case kProxyPassword: options_.proxy.password = value; return;
        case kQueryStatus:
            options_.setWorkMode(option.name, kStatusQueryMode);
            statusPrefix = "query_";
            return;
        case kCheckUpdatesOption:
            options_.setCommand(option.name, kCheckUpdates);
            options_.addReleaseSelection(ReleaseSelection::kCurrent, state_.productId, "");
            return;
        case kShowAllReleasesOption:
            options_.setCommand(option.name, kShowAllReleases);
            options_.addReleaseSelection(ReleaseSelection::kCurrent, state_.productId, "");
            return;
        case kShowOsListOption: options_.setCommand(option.name, kShowOsList); return;
        case kShowReleasesOption:
            options_.setCommand(option.name, kShowReleases);
            options_.addReleaseSelection(ReleaseSelection::kCurrent, state_.productId, "");
            return;
        case kShowInstallationTypesOption: options_.setCommand(option.name, kShowInstallationTypes); return;
        case kShowComponentsOption: options_.setCommand(option.name, kShowComponents); return;
        case kShowOptionsOption: options_.showOptions = true; return;
        case kShowPackagesOption: options_.setCommand(option.name, kShowPackages); return;
        case kShowAdditionalSourceTypes: options_.setWorkMode(option.name, kAdditionalSourceTypesMode); return;
        case kShowAdditionalSources: options_.setWorkMode(option.name, kAdditionalSourcesMode); return;
        case kShowHiddenComponents: options_.showHiddenComponents = true; return;
        case kOverrideOsName: setOperatingSystemOverride(OsOverride::name, value); return;
        case kOverrideOsVendor: setOperatingSystemOverride(OsOverride::vendor, value); return;
        case kOverrideOsVersion: setOperatingSystemOverride(OsOverride::version, value); return;
        case kOverrideOsArch: setOperatingSystemOverride(OsOverride::arch, value); return;
        case kOverrideEnvironment: setOperatingSystemOverride(OsOverride::environment, value); return;
        case kEnableXmlOutput: xmlOutputMode = true; return;
        case kTruncateLog: options_.truncateLog = true; return;
        case kDebug: options_.debug = true; return;
        case kNotifyEmail: options_.notifyEmail = value; return;
        case kEnableFeedbackOption: options_.setCommand(option.name, kEnableFeedback); return;
        case kDisableFeedbackOption: options_.setCommand(option.name, kDisableFeedback); return;
        case kSetFeedbackProductOption:
            options_.setCommand(option.name, kSetFeedbackProduct);
            options_.feedbackProduct = value;
            return;
        case kSetFeedbackGroupIdOption:
            options_.setCommand(option.name, kSetFeedbackGroupId);
            options_.feedbackGroupId = value;
            return;
        case kVersion: options_.setWorkMode(option.name, kVersionMode); return;
        case kPrintVersionOfThisBinary: options_.setWorkMode(option.name, kBareVersionMode); return;
        case kUsage: options_.setWorkMode(option.name, kUsageMode); return;
        default: break;
    }
    applySelection(option);
}

void CommandLineApplier::applySelection(const ScannedOption& option) {
    const std::string& value = option.argument;
    switch (option.code) {
        case kSelectProductId: state_.productId = value; return;
        case kSelectReleaseId:
            options_.addReleaseSelection(ReleaseSelection::kById, state_.productId, value);
            state_.releaseId = value;
            options_.selectedReleaseIds.push_back(value);
            return;
        case kSelectReleaseLatest:
            options_.addReleaseSelection(ReleaseSelection::kLatest, state_.productId, "");
            return;
        case kSelectReleaseCurrent:
            options_.addReleaseSelection(ReleaseSelection::kCurrent, state_.productId, "");
            return;
        case kSetOption: applySetOption(value); return;
        case kTier: options_.setReleaseTiers(value); return;
        case kNoTierFilter: options_.setReleaseTiers(""); return;
        default: break;
    }
    applyChange(option);
}

void CommandLineApplier::applyChange(const ScannedOption& option) {
    const std::string& value = option.argument;
    switch (option.code) {
        case kInstallationTypeOption:
            options_.setCommand(option.name, kChange);
            options_.setProductMode(state_.productId, option.name, ProductSelection::kInstallationType);
            currentProduct().installationType = value;
            return;
        case kInstallComponent:
            options_.setCommand(option.name, kChange);
            options_.setProductMode(state_.productId, option.name, ProductSelection::kIndividualComponents);
            currentProduct().installComponents.push_back(value);
            statusPrefix = "install_";
            return;
        case kInstallEverything:
            options_.setCommand(option.name, kChange);
            options_.setProductMode(state_.productId, option.name, ProductSelection::kInstallEverything);
            statusPrefix = "install_";
            return;
        case kUpgradeInstalledComponents:
            options_.setCommand(option.name, kChange);
            options_.setProductMode(state_.productId, option.name, ProductSelection::kUpgradeInstalled);
            return;
        case kIncludeComponentsFromClass:
            options_.setCommand(option.name, kChange);
            options_.setProductMode(state_.productId, option.name, ProductSelection::kUpgradeInstalled);
            currentProduct().componentClasses.push_back(value);
            return;
        case kRemoveComponent:
            options_.setCommand(option.name, kChange);
            options_.addReleaseSelection(ReleaseSelection::kCurrent, state_.productId, "");
            options_.setProductMode(state_.productId, option.name, ProductSelection::kIndividualComponents);
            currentProduct().removeComponents.push_back(value);
            statusPrefix = "install_";
            return;
        case kRemovePackage:
            options_.setCommand(option.name, kChange);
            options_.addReleaseSelection(ReleaseSelection::kCurrent, state_.productId, "");
            options_.packagesToRemove.push_back(value);
            return;
        case kForceRemovePackagesTree: options_.forceRemovePackagesTree = true; return;
        case kRemoveEverything:
            options_.setCommand(option.name, kChange);
            options_.addReleaseSelection(ReleaseSelection::kCurrent, state_.productId, "");
            options_.setProductMode(state_.productId, option.name, ProductSelection::kRemoveEverything);
            options_.removeEverything = true;
            return;
        case kInteractiveUninstall: options_.interactiveUninstall = true; return;
        default: break;
    }
    applyBehaviour(option);
}

void CommandLineApplier::applyBehaviour(const ScannedOption& option) {
    switch (option.code) {
        case kInstallSystemOnly: options_.installSystemOnly = true; return;
        case kAllowKernelInstall: options_.allowKernelInstall = true; return;
        case kDisableMajorUpdates: options_.disableMajorUpdates = true; return;
        case kUpgradeSystemPackages: options_.upgradeSystemPackages = true; return;
        case kSkipComponentsCheck: options_.skipComponentsCheck = true; return;
        case kReinstallPatch: options_.reinstallPatch = true; return;
        case kSkipPatch: options_.skipPatch = true; return;
        case kDownloadOnly: options_.downloadOnly = true; return;
        case kDownloadRetryCount:
            options_.downloadRetryCount =
                parsePositiveInt(option.argument, error(kErrorUser, 1, 1, 2) << translate("err_retry_arg"));
            return;
        case kSkipCleanup: options_.skipCleanup = true; return;
        case kDisableSelfUpgrade: options_.selfUpgrade = false; return;
        case kNoCvsup:
        case kSupfileOrUrl: logDeprecatedOption(option.name); return;
        default: break;
    }
    applyInterface(option);
}

void CommandLineApplier::applyInterface(const ScannedOption& option) {
    switch (option.code) {
        case kWebInterface: options_.setWorkMode(option.name, kWebMode); return;
        case kConsoleInterface: options_.setWorkMode(option.name, kConsoleMode); return;
        case kSetUserInteractionMode:
            options_.workMode = parseInteractionMode(option.name, option.argument);
            options_.workModeOption_ = option.name;
            options_.interactionModeChosen = true;
            return;
        case kServiceModeOption: applyServiceMode(option.argument); return;
        case kSslCert: options_.sslCert = option.argument; return;
        case kWithSsl: options_.withoutSsl = false; return;
        case kWithoutSsl: options_.withoutSsl = true; return;
        case kDisableBrowser: options_.openBrowser = false; return;
        case kNoClear: noClearScreen = true; return;
        default: break;
    }
    throw error(kErrorUser, 1, 1, 2) << translate("err_unkn_option");
}

void CommandLineApplier::applyServiceMode(const std::string& argument) {
    if (getEnv("WEB_SECRET").empty())
        options_.setWorkMode("service-mode", kServiceMode);
    else
        LogLine(2) << "DEBUG: ignore option --service-mode because environment variable "
                   << "WEB_SECRET"
                   << " is already set.";
    std::string page;
    if (argument == "update") page = "update_components";
    if (argument == "components") page = "components";
    if (page.empty()) return;
    options_.webUiDefaultPage = page;
    // The web interface started by the service mode inherits the page.
    setEnv("ZO_WEB_UI_DEFAULT_PAGE_OVERRIDE", page);
}

void CommandLineApplier::applySetOption(const std::string& value) {
    std::istringstream line(value);
    std::string name;
    std::string optionValue;
    if (!parseRcLine(line, name, optionValue))
        throw error(kErrorUser, 1, 1, 2) << (messageFormat("err_rc_line") % maskedSetOptionValue(value));
    std::string product = state_.productId.empty() ? kDefaultProductId : state_.productId;
    options_.componentOptions[product][name] = optionValue;
}

namespace {

// A value the Windows layer cannot take (text that is no UTF-8, say) is the user's mistake in
// that option, reported like every other option failure.
void applyConverted(CommandLineApplier& applier, const ScannedOption& option) {
    try {
        applier.apply(option);
    } catch (const vexception& failure) {
        error invalid(kErrorUser, 1, 1, 2);
        invalid << cstr(failure.text());
        invalid.addContext(kErrorUser, 1, 1, 2) << "Invalid argument for option --" + option.name;
        throw invalid;
    }
}

}  // namespace

void Options::parseCommandLine(const std::vector<std::string>& arguments) {
    ParseState state;
    CommandLineApplier applier(*this, state);
    CommandLineScanner scanner(arguments, getEnv("POSIXLY_CORRECT").empty(), parserDiagnostics);
    ScannedOption option;
    while (scanner.next(option)) {
        if (option.code == ScannedOption::kBadOption) throw error(kErrorUser, 1, 1, 2) << translate("err_unkn_option");
        applyConverted(applier, option);
    }
    if (scanner.remainingIndexes().empty()) return;
    std::vector<std::string> shown = maskPasswordArguments(arguments);
    error leftOver;
    leftOver << translate("err_unkn_arg");
    for (std::size_t index : scanner.remainingIndexes()) leftOver << shown[index] << "\n";
    throw leftOver;
}
