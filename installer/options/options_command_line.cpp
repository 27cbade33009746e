// Options applied from the command line: the conflict rules between options, additional
// sources, and the applier that turns each scanned option into its effect on the record.
#include <optional>
#include <sstream>

#include "installer/options/command_line_options.h"
#include "installer/options/option_masking.h"
#include "installer/options/options.h"
#include "installer/options/output_mode.h"
#include "installer/options/rc_file.h"
#include "system/environment.h"
#include "system/error.h"
#include "system/log.h"
#include "system/message_format.h"
#include "system/text.h"
#include "system/text_parsing.h"
#include "system/vexception.h"

namespace {

// The two names are compared exactly, case included; any other text raises an error.
WorkMode parseInteractionMode(const std::string& optionName, const std::string& value) {
    if (value == "textUI") return WorkMode::console;
    if (value == "webUI") return WorkMode::web;
    throw error(kErrorInternal, kAgainNoAdvice, kStateStable, kSupportMaybe)
        << "Invalid argument for option --" + optionName + "=" + value;
}

void logDeprecatedOption(const std::string& name) { LogLine(1) << (messageFormat("warn_deprecated_option") % name); }

// Both texts go into the message in this order: the option just met, then the one recorded
// earlier.
[[noreturn]] void throwConflict(const std::string& option, const std::string& earlierOption) {
    throw error(kErrorUser, kAgainNoAdvice, kStateStable, kSupportMaybe)
        << (messageFormat("err_cmd_override") % option % earlierOption);
}

}  // namespace

// --- Options: the conflict rules ---------------------------------------------------------------

void Options::setWorkMode(const std::string& optionName, WorkMode mode) {
    // Each mirrored system repeats the mirror option. Without this return the second one would
    // reach the test below, where mirror differs from the default mode, which is web or console,
    // and raise a conflict.
    if (mode == WorkMode::mirror && workMode == WorkMode::mirror) return;
    // The default mode is looked up only when an earlier option is on record, so the first
    // work-mode option of a run does not search for a browser here.
    if (!workModeOption_.empty() && workMode != defaultWorkMode()) throwConflict(optionName, workModeOption_);
    workMode = mode;
    workModeOption_ = optionName;
}

void Options::setCommand(const std::string& optionName, OptionsCommand newCommand) {
    // From here on a work-mode option conflicts: `nonInteractive` is never the default mode, so
    // after a command a web-interface option fails in `setWorkMode`, and the message names that
    // command as the earlier option.
    workMode = WorkMode::nonInteractive;
    // A command that sets the work mode is what a later work-mode option conflicts with.
    workModeOption_ = optionName;
    // The pair combines in either order and stays combined: change, show-packages, change ends as
    // showPackages. The early return leaves `commandOption_` at the option recorded before.
    if ((command == OptionsCommand::change && newCommand == OptionsCommand::showPackages) ||
        (command == OptionsCommand::showPackages && newCommand == OptionsCommand::change)) {
        command = OptionsCommand::showPackages;
        return;
    }
    // Repeating the same command is allowed, which lets several component options, each of them a
    // change, stand on one command line.
    if (command != OptionsCommand::none && command != newCommand) throwConflict(optionName, commandOption_);
    command = newCommand;
    commandOption_ = optionName;
}

void Options::setProductMode(const std::string& productId, const std::string& optionName, std::int32_t mode) {
    // The lookup creates an entry with mode `kNone` for a product not seen before, and `kNone`
    // conflicts with nothing.
    ProductSelection& selection = productSelections[productId];
    // An equal mode passes, so installing one component and removing another combine for a
    // product, both being `kIndividualComponents`; adding install-everything to them raises the
    // conflict.
    if (selection.mode != ProductSelection::kNone && selection.mode != mode)
        throwConflict(optionName, productModeOption_);
    selection.mode = mode;
    productModeOption_ = optionName;
}

void Options::addReleaseSelection(std::int32_t kind, const std::string& productId, const std::string& releaseId) {
    // A selection by id keeps the product id as given, even empty, and an empty release id makes
    // the `ReleaseSelection` constructor raise. The other kinds pass an empty release id, as that
    // constructor demands. Nothing is merged, so repeated options append repeated selections.
    if (kind == ReleaseSelection::kById)
        releaseSelections.emplace_back(productId, kind, releaseId);
    else
        releaseSelections.emplace_back(productId.empty() ? kDefaultProductId : productId, kind, "");
}

// --- Options: additional sources ---------------------------------------------------------------

namespace {

// Turns the list into a source without touching the options, so a failure at any step leaves the
// stored sources as they were.
AdditionalSource parseAdditionalSource(const std::string& spec, bool passwordFromEnvironment) {
    std::vector<std::string> values = splitCommaList(spec);
    // Login and password come together or not at all: four values, a login without a password, are
    // refused.
    if (values.size() != 3 && values.size() != 5)
        throw error(kErrorUser, kAgainNoAdvice, kStateStable, kSupportMaybe) << translate("err_bad_src_nargs");
    AdditionalSource source;
    source.type = values[0];
    long priority = toInt(values[1]);
    // The range is tested on the `long`, before the narrowing below, so the cast cannot change the
    // value: 999 is kept and 1000 is refused.
    if (priority < 1 || priority > 999)
        throw error(kErrorUser, kAgainNoAdvice, kStateStable, kSupportMaybe) << translate("err_src_priority");
    source.priority = static_cast<std::int32_t>(priority);
    source.url = values[2];
    if (values.size() == 5) {
        source.login = values[3];
        source.password = values[4];
        // An empty fifth value names no variable; it is kept as the empty password and nothing is
        // looked up.
        if (passwordFromEnvironment && !values[4].empty()) {
            // A variable set to the empty text gives the empty password.
            std::optional<std::string> password = findEnv(values[4]);
            // An undefined variable is an error, unlike one defined as empty. The message holds
            // the variable's name only, and the caller adds the context that quotes the
            // specification.
            if (!password)
                throw error() << "Can't get password from environment variable " + values[4] +
                                     " - variable is not defined";
            source.password = *password;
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
        failure.addContext(kErrorUser, kAgainNoAdvice, kStateStable, kSupportMaybe)
            << (messageFormat("err_src_args") %
                maskAdditionalSourceSpec(spec, passwordFromEnvironment ? SourcePasswordForm::variableName
                                                                       : SourcePasswordForm::literal));
        throw;
    }
    for (AdditionalSource& existing : additionalSources) {
        // URLs are compared as plain text. A match keeps its place in the list but takes over
        // every field of the new source, login and password included, even when these are empty.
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
    // The product named last; it applies to the options after it and is empty until one is named.
    std::string productId;
    // The release id selected last, which a following mirror option pairs with its system.
    std::string releaseId;
};

}  // namespace

// Carries out one scanned option at a time on the record. `apply` handles the codes it knows and
// passes the rest along a chain: `applySelection`, `applyChange`, `applyBehaviour` and
// `applyInterface`, where a code nobody took raises an error. A new code needs a case in just one
// of these switches; the first in the chain wins. Product and release choices are remembered in
// the parse state, so the order of options matters.
class CommandLineApplier {
public:
    // Keeps references only, so the options and the state must outlive the applier.
    CommandLineApplier(Options& options, ParseState& state) : options_(options), state_(state) {}

    void apply(const ScannedOption& option);

private:
    void applySelection(const ScannedOption& option);
    void applyChange(const ScannedOption& option);
    void applyBehaviour(const ScannedOption& option);
    void applyInterface(const ScannedOption& option);
    void applyServiceMode(const std::string& argument);
    void applySetOption(const std::string& value);

    // Uses the same key as the `setProductMode` calls before it, so it returns the entry whose
    // mode was just checked. While no product is named, that key is the empty text.
    ProductSelection& currentProduct() { return options_.productSelections[state_.productId]; }

    Options& options_;
    ParseState& state_;
};

void CommandLineApplier::apply(const ScannedOption& option) {
    const std::string& value = option.argument;
    switch (option.code) {
        // These codes are recognised but change nothing, so they do not end in the unknown-option
        // error.
        case OptionCode::acceptedOnly:
        case OptionCode::acceptedWithValue: return;
        case OptionCode::source: options_.source.assign(value); return;
        case OptionCode::target: options_.target = value; return;
        // `true` makes the fifth value the name of an environment variable, so the password itself
        // need not stand on the command line.
        case OptionCode::addSource: options_.addAdditionalSource(value, true); return;
        case OptionCode::disableSysUpdates: options_.useUpdates = false; return;
        case OptionCode::mirrorOs:
            options_.setWorkMode(option.name, WorkMode::mirror);
            // The release has to come first. Selecting R1, mirroring A, selecting R2 and mirroring
            // B gives the pairs (R1, A) and (R2, B); a mirror option before any release selection
            // is refused.
            if (state_.releaseId.empty())
                throw error(kErrorUser, kAgainNoAdvice, kStateStable, kSupportMaybe) << translate("err_mirror_order");
            options_.mirrorOsList.emplace_back(state_.releaseId, value);
            return;
        case OptionCode::extCatalogUrl: options_.extCatalogUrl = value; return;
        case OptionCode::proxyHost: options_.proxy.host = value; return;
        case OptionCode::proxyPort: options_.proxy.port = parseProxyPort("--proxy-port", value); return;
        case OptionCode::proxyUser: options_.proxy.user = value; return;
        case OptionCode::proxyPassword: options_.proxy.password = value; return;
        case OptionCode::queryStatus:
            options_.setWorkMode(option.name, WorkMode::statusQuery);
            setStatusPrefix("query_");
            return;
        case OptionCode::checkUpdates:
            // The command is set first: a conflict throws before a release selection has been
            // added.
            options_.setCommand(option.name, OptionsCommand::checkUpdates);
            options_.addReleaseSelection(ReleaseSelection::kCurrent, state_.productId, "");
            return;
        case OptionCode::showAllReleases:
            options_.setCommand(option.name, OptionsCommand::showAllReleases);
            options_.addReleaseSelection(ReleaseSelection::kCurrent, state_.productId, "");
            return;
        case OptionCode::showOsList: options_.setCommand(option.name, OptionsCommand::showOsList); return;
        case OptionCode::showReleases:
            options_.setCommand(option.name, OptionsCommand::showReleases);
            options_.addReleaseSelection(ReleaseSelection::kCurrent, state_.productId, "");
            return;
        case OptionCode::showInstallationTypes:
            options_.setCommand(option.name, OptionsCommand::showInstallationTypes);
            return;
        case OptionCode::showComponents: options_.setCommand(option.name, OptionsCommand::showComponents); return;
        // Only a flag is set here. Whether the command fits is tested by `checkConsistency` after
        // the whole line has been read.
        case OptionCode::showOptions: options_.showOptions = true; return;
        case OptionCode::showPackages: options_.setCommand(option.name, OptionsCommand::showPackages); return;
        case OptionCode::showAdditionalSourceTypes:
            options_.setWorkMode(option.name, WorkMode::additionalSourceTypes);
            return;
        case OptionCode::showAdditionalSources: options_.setWorkMode(option.name, WorkMode::additionalSources); return;
        case OptionCode::showHiddenComponents: options_.showHiddenComponents = true; return;
        // The overrides act at once and outside the record, so they remain when a later option
        // makes the build fail.
        case OptionCode::overrideOsName: setOperatingSystemOverride(OsOverride::name, value); return;
        case OptionCode::overrideOsVendor: setOperatingSystemOverride(OsOverride::vendor, value); return;
        case OptionCode::overrideOsVersion: setOperatingSystemOverride(OsOverride::version, value); return;
        case OptionCode::overrideOsArch: setOperatingSystemOverride(OsOverride::arch, value); return;
        case OptionCode::overrideEnvironment: setOperatingSystemOverride(OsOverride::environment, value); return;
        case OptionCode::enableXmlOutput:
            // Both settings belong to the process, not to the record. They hold from this option
            // on, so a failure in a later option already finds them in place.
            setXmlOutputMode(true);
            // Standard output carries the status document alone; what the log shows goes beside it.
            setLogConsole(LogConsole::standardError);
            return;
        case OptionCode::truncateLog: options_.truncateLog = true; return;
        case OptionCode::debug: options_.debug = true; return;
        case OptionCode::notifyEmail: options_.notifyEmail = value; return;
        case OptionCode::enableFeedback: options_.setCommand(option.name, OptionsCommand::enableFeedback); return;
        case OptionCode::disableFeedback: options_.setCommand(option.name, OptionsCommand::disableFeedback); return;
        case OptionCode::setFeedbackProduct:
            options_.setCommand(option.name, OptionsCommand::setFeedbackProduct);
            options_.feedbackProduct = value;
            return;
        case OptionCode::setFeedbackGroupId:
            options_.setCommand(option.name, OptionsCommand::setFeedbackGroupId);
            options_.feedbackGroupId = value;
            return;
        case OptionCode::version: options_.setWorkMode(option.name, WorkMode::version); return;
        case OptionCode::printVersionOfThisBinary: options_.setWorkMode(option.name, WorkMode::bareVersion); return;
        case OptionCode::usage: options_.setWorkMode(option.name, WorkMode::usage); return;
        default: break;
    }
    // Each switch returns for the codes it handles, so only the others get this far.
    applySelection(option);
}

void CommandLineApplier::applySelection(const ScannedOption& option) {
    const std::string& value = option.argument;
    switch (option.code) {
        // Affects only the options that follow; selections already added keep their product.
        case OptionCode::selectProductId: state_.productId = value; return;
        case OptionCode::selectReleaseId:
            // Comes first because it raises on an empty release id; the state and the list of ids
            // then stay unchanged.
            options_.addReleaseSelection(ReleaseSelection::kById, state_.productId, value);
            state_.releaseId = value;
            options_.selectedReleaseIds.push_back(value);
            return;
        case OptionCode::selectReleaseLatest:
            options_.addReleaseSelection(ReleaseSelection::kLatest, state_.productId, "");
            return;
        case OptionCode::selectReleaseCurrent:
            options_.addReleaseSelection(ReleaseSelection::kCurrent, state_.productId, "");
            return;
        case OptionCode::setOption: applySetOption(value); return;
        // An explicit filter also clears `releaseTiersAreDefault`, so `applyWebSecretTierRule`
        // leaves it alone, even when it equals the default.
        case OptionCode::tier: options_.setReleaseTiers(value); return;
        // The empty text leaves no tiers, which makes `filtersByTier` false.
        case OptionCode::noTierFilter: options_.setReleaseTiers(""); return;
        default: break;
    }
    applyChange(option);
}

void CommandLineApplier::applyChange(const ScannedOption& option) {
    const std::string& value = option.argument;
    switch (option.code) {
        case OptionCode::installationType:
            // The change options below share this order: the command and then the product mode are
            // checked for conflicts, and only afterwards is the product's own data filled in.
            options_.setCommand(option.name, OptionsCommand::change);
            options_.setProductMode(state_.productId, option.name, ProductSelection::kInstallationType);
            currentProduct().installationType = value;
            return;
        case OptionCode::installComponent:
            options_.setCommand(option.name, OptionsCommand::change);
            options_.setProductMode(state_.productId, option.name, ProductSelection::kIndividualComponents);
            currentProduct().installComponents.push_back(value);
            setStatusPrefix("install_");
            return;
        case OptionCode::installEverything:
            options_.setCommand(option.name, OptionsCommand::change);
            options_.setProductMode(state_.productId, option.name, ProductSelection::kInstallEverything);
            setStatusPrefix("install_");
            return;
        case OptionCode::upgradeInstalledComponents:
            options_.setCommand(option.name, OptionsCommand::change);
            options_.setProductMode(state_.productId, option.name, ProductSelection::kUpgradeInstalled);
            return;
        case OptionCode::includeComponentsFromClass:
            options_.setCommand(option.name, OptionsCommand::change);
            // Shares its mode with the upgrade of installed components, so both options may be
            // given for one product, and several classes add up.
            options_.setProductMode(state_.productId, option.name, ProductSelection::kUpgradeInstalled);
            currentProduct().componentClasses.push_back(value);
            return;
        case OptionCode::removeComponent:
            options_.setCommand(option.name, OptionsCommand::change);
            // A removal selects the product's current release itself, so the user need not name
            // one.
            options_.addReleaseSelection(ReleaseSelection::kCurrent, state_.productId, "");
            options_.setProductMode(state_.productId, option.name, ProductSelection::kIndividualComponents);
            currentProduct().removeComponents.push_back(value);
            setStatusPrefix("install_");
            return;
        case OptionCode::removePackage:
            // No product mode is set, so removing a package combines with whatever mode the
            // product has.
            options_.setCommand(option.name, OptionsCommand::change);
            options_.addReleaseSelection(ReleaseSelection::kCurrent, state_.productId, "");
            options_.packagesToRemove.push_back(value);
            return;
        case OptionCode::forceRemovePackagesTree: options_.forceRemovePackagesTree = true; return;
        case OptionCode::removeEverything:
            options_.setCommand(option.name, OptionsCommand::change);
            options_.addReleaseSelection(ReleaseSelection::kCurrent, state_.productId, "");
            options_.setProductMode(state_.productId, option.name, ProductSelection::kRemoveEverything);
            // The product mode covers one product; this flag covers the whole run and is what
            // `checkConsistency` requires for --interactive-uninstall.
            options_.removeEverything = true;
            return;
        case OptionCode::interactiveUninstall: options_.interactiveUninstall = true; return;
        default: break;
    }
    applyBehaviour(option);
}

void CommandLineApplier::applyBehaviour(const ScannedOption& option) {
    switch (option.code) {
        case OptionCode::installSystemOnly: options_.installSystemOnly = true; return;
        case OptionCode::allowKernelInstall: options_.allowKernelInstall = true; return;
        case OptionCode::disableMajorUpdates: options_.disableMajorUpdates = true; return;
        case OptionCode::upgradeSystemPackages: options_.upgradeSystemPackages = true; return;
        case OptionCode::skipComponentsCheck: options_.skipComponentsCheck = true; return;
        case OptionCode::reinstallPatch: options_.reinstallPatch = true; return;
        case OptionCode::skipPatch: options_.skipPatch = true; return;
        case OptionCode::downloadOnly: options_.downloadOnly = true; return;
        case OptionCode::downloadRetryCount:
            // The error is built before the call, even for a good argument, because C++ evaluates
            // the arguments first.
            options_.downloadRetryCount =
                parsePositiveInt(option.argument, error(kErrorUser, kAgainNoAdvice, kStateStable, kSupportMaybe)
                                                      << translate("err_retry_arg"));
            return;
        case OptionCode::skipCleanup: options_.skipCleanup = true; return;
        case OptionCode::disableSelfUpgrade: options_.selfUpgrade = false; return;
        // Still accepted so that old command lines keep running; the option's only effect is the
        // log entry.
        case OptionCode::noCvsup:
        case OptionCode::supfileOrUrl: logDeprecatedOption(option.name); return;
        default: break;
    }
    applyInterface(option);
}

void CommandLineApplier::applyInterface(const ScannedOption& option) {
    switch (option.code) {
        case OptionCode::webInterface: options_.setWorkMode(option.name, WorkMode::web); return;
        case OptionCode::consoleInterface: options_.setWorkMode(option.name, WorkMode::console); return;
        case OptionCode::setUserInteractionMode:
            // Written directly instead of through `setWorkMode`, so this option replaces an
            // earlier work mode without a conflict. Recording its name still matters: it keeps the
            // constructor from overwriting the choice with the default mode.
            options_.workMode = parseInteractionMode(option.name, option.argument);
            options_.workModeOption_ = option.name;
            options_.interactionModeChosen = true;
            return;
        case OptionCode::serviceMode: applyServiceMode(option.argument); return;
        case OptionCode::sslCert: options_.sslCert = option.argument; return;
        // Of the two SSL options the last one given wins.
        case OptionCode::withSsl: options_.withoutSsl = false; return;
        case OptionCode::withoutSsl: options_.withoutSsl = true; return;
        case OptionCode::listenAddress: options_.listenAddress = option.argument; return;
        case OptionCode::disableBrowser: options_.openBrowser = false; return;
        case OptionCode::noClear: setNoClearScreen(true); return;
        default: break;
    }
    // The end of the chain: a code that none of the five switches handles is reported as an
    // unknown option.
    throw error(kErrorUser, kAgainNoAdvice, kStateStable, kSupportMaybe) << translate("err_unkn_option");
}

void CommandLineApplier::applyServiceMode(const std::string& argument) {
    // With the variable set, the work mode stays as it is and only the start page is taken from
    // the option.
    if (getEnv("WEB_SECRET").empty())
        options_.setWorkMode("service-mode", WorkMode::service);
    else
        LogLine(2) << "DEBUG: ignore option --service-mode because environment variable "
                   << "WEB_SECRET"
                   << " is already set.";
    // "update" opens "update_components" and "components" opens the page of that name; any other
    // argument leaves both the option and the environment variable untouched.
    std::string page;
    if (argument == "update") page = "update_components";
    if (argument == "components") page = "components";
    if (page.empty()) return;
    options_.webUiDefaultPage = page;
    // The web interface started by the service mode inherits the page.
    setEnv("ZO_WEB_UI_DEFAULT_PAGE_OVERRIDE", page);
}

void CommandLineApplier::applySetOption(const std::string& value) {
    // `parseRcLine` reads from a stream, so the argument is wrapped in one and follows the same
    // syntax as a line of the rc file.
    std::istringstream line(value);
    std::string name;
    std::string optionValue;
    // The line may hold a password even when it cannot be parsed, so the message quotes its masked
    // form.
    if (!parseRcLine(line, name, optionValue))
        throw error(kErrorUser, kAgainNoAdvice, kStateStable, kSupportMaybe)
            << (messageFormat("err_rc_line") % maskSettingLine(value));
    std::string product = state_.productId.empty() ? kDefaultProductId : state_.productId;
    // The last value for a name wins, also over one from the registry, which the constructor loads
    // before the command line.
    options_.componentOptions[product][name] = optionValue;
}

namespace {

// A value the Windows layer cannot take (text that is no UTF-8, say) is the user's mistake in
// that option, reported like every other option failure.
void applyConverted(CommandLineApplier& applier, const ScannedOption& option) {
    try {
        applier.apply(option);
    } catch (const vexception& failure) {
        // The innermost text is the conversion's own message; the context added to it names the
        // option but does not repeat its argument.
        error invalid(kErrorUser, kAgainNoAdvice, kStateStable, kSupportMaybe);
        invalid << cstr(failure.text());
        invalid.addContext(kErrorUser, kAgainNoAdvice, kStateStable, kSupportMaybe)
            << "Invalid argument for option --" + option.name;
        throw invalid;
    }
}

}  // namespace

void Options::parseCommandLine(const std::vector<std::string>& arguments) {
    // Lives for this parse only, so a product or release selected in one parse does not carry over
    // to another.
    ParseState state;
    CommandLineApplier applier(*this, state);
    // The flag is true when POSIXLY_CORRECT is unset or empty. By getopt convention that variable
    // ends the options at the first word that is not one.
    CommandLineScanner scanner(arguments, getEnv("POSIXLY_CORRECT").empty(), optionParserDiagnostics());
    ScannedOption option;
    // Each option takes effect before the next is scanned, so those ahead of a bad one have
    // already been applied when the error is raised.
    while (scanner.next(option)) {
        if (option.code == ScannedOption::kBadOption)
            throw error(kErrorUser, kAgainNoAdvice, kStateStable, kSupportMaybe) << translate("err_unkn_option");
        applyConverted(applier, option);
    }
    // Words left over are reported only after the options have been applied, so a bad option is
    // named first.
    if (scanner.remainingIndexes().empty()) return;
    // The scanner's indexes refer to `arguments`, so the masked list has to keep the same
    // positions. Masking the whole list, not just the leftover words, lets an option and its value
    // be seen together.
    std::vector<std::string> shown = maskPasswordArguments(arguments);
    error leftOver;
    leftOver << translate("err_unkn_arg");
    for (std::size_t index : scanner.remainingIndexes()) leftOver << shown[index] << "\n";
    throw leftOver;
}
