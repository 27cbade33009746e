/*
 * Turns the words of a command line into option codes by way of one constant table, which the name
 * lookup, the scanner and the password masking share. A caller builds a scanner over a vector of
 * words, calls next until it returns false, and only then reads the indexes of the words left
 * over. Separately, a saved copy of the program's arguments is masked and quoted to form the
 * command line of a new run. That copy and the diagnostics stream are process-wide and each has a
 * reset hook, while a scan keeps its state inside the scanner.
 */
#include "installer/options/command_line_options.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "installer/options/option_masking.h"
#include "system/command_line_masking.h"
#include "system/error.h"
#include "system/process_state.h"

// --- The option table --------------------------------------------------------------------------

namespace {

constexpr ArgumentKind kNone = ArgumentKind::none;
constexpr ArgumentKind kRequired = ArgumentKind::required;
constexpr ArgumentKind kOptional = ArgumentKind::optional;

}  // namespace

// Built on the first call and then shared, so the row pointers that findLongOption hands out stay
// valid. A new row can make an abbreviation ambiguous that used to have one match.
const std::vector<LongOption>& longOptionTable() {
    static const std::vector<LongOption> table = {
        {"source-type", kRequired, OptionCode::acceptedWithValue},
        {"source", kRequired, OptionCode::source},
        {"target", kRequired, OptionCode::target},
        {"add-source", kRequired, OptionCode::addSource},
        {"disable-quorl-sys-updates", kNone, OptionCode::disableSysUpdates},
        {"mirror-os", kRequired, OptionCode::mirrorOs},
        {"ext-catalog-url", kRequired, OptionCode::extCatalogUrl},
        {"proxy-host", kRequired, OptionCode::proxyHost},
        {"proxy-port", kRequired, OptionCode::proxyPort},
        {"proxy-user", kRequired, OptionCode::proxyUser},
        {"proxy-password", kRequired, OptionCode::proxyPassword},
        {"query-status", kNone, OptionCode::queryStatus},
        {"check-updates", kNone, OptionCode::checkUpdates},
        {"show-all-releases", kNone, OptionCode::showAllReleases},
        {"show-os-list", kNone, OptionCode::showOsList},
        {"show-releases", kNone, OptionCode::showReleases},
        {"show-installation-types", kNone, OptionCode::showInstallationTypes},
        {"show-components", kNone, OptionCode::showComponents},
        {"show-options", kNone, OptionCode::showOptions},
        {"show-packages", kNone, OptionCode::showPackages},
        {"show-additional-source-types", kNone, OptionCode::showAdditionalSourceTypes},
        {"show-additional-sources", kNone, OptionCode::showAdditionalSources},
        {"show-hidden-components", kNone, OptionCode::showHiddenComponents},
        {"select-product-id", kRequired, OptionCode::selectProductId},
        {"select-release-id", kRequired, OptionCode::selectReleaseId},
        {"select-release-latest", kNone, OptionCode::selectReleaseLatest},
        {"select-release-current", kNone, OptionCode::selectReleaseCurrent},
        {"installation-type", kRequired, OptionCode::installationType},
        {"install-component", kRequired, OptionCode::installComponent},
        {"install-everything", kNone, OptionCode::installEverything},
        {"upgrade-installed-components", kNone, OptionCode::upgradeInstalledComponents},
        {"include-components-from-class", kRequired, OptionCode::includeComponentsFromClass},
        {"remove-component", kRequired, OptionCode::removeComponent},
        {"remove-package", kRequired, OptionCode::removePackage},
        {"force-remove-packages-tree", kNone, OptionCode::forceRemovePackagesTree},
        {"remove-everything", kNone, OptionCode::removeEverything},
        {"interactive-uninstall", kNone, OptionCode::interactiveUninstall},
        {"set-option", kRequired, OptionCode::setOption},
        {"branch", kRequired, OptionCode::tier},
        {"tier", kRequired, OptionCode::tier},
        {"skip-branch-filter", kNone, OptionCode::noTierFilter},
        {"all-versions", kNone, OptionCode::noTierFilter},
        {"override-os-name", kRequired, OptionCode::overrideOsName},
        {"override-os-vendor", kRequired, OptionCode::overrideOsVendor},
        {"override-os-version", kRequired, OptionCode::overrideOsVersion},
        {"override-os-arch", kRequired, OptionCode::overrideOsArch},
        {"override-environment", kRequired, OptionCode::overrideEnvironment},
        {"install-system-only", kNone, OptionCode::installSystemOnly},
        {"allow-kernel-install", kNone, OptionCode::allowKernelInstall},
        {"disable-major-updates", kNone, OptionCode::disableMajorUpdates},
        {"upgrade-system-packages", kNone, OptionCode::upgradeSystemPackages},
        {"skip-components-check", kNone, OptionCode::skipComponentsCheck},
        {"reinstall-patch", kNone, OptionCode::reinstallPatch},
        {"skip-patch", kNone, OptionCode::skipPatch},
        {"download-only", kNone, OptionCode::downloadOnly},
        {"download-retry-count", kRequired, OptionCode::downloadRetryCount},
        {"skip-cleanup", kNone, OptionCode::skipCleanup},
        {"disable-self-upgrade", kNone, OptionCode::disableSelfUpgrade},
        {"no-cvsup", kNone, OptionCode::noCvsup},
        {"supfile-or-url", kRequired, OptionCode::supfileOrUrl},
        {"use-existing-ports", kNone, OptionCode::acceptedOnly},
        {"cvsup-host", kRequired, OptionCode::acceptedWithValue},
        {"skip-gpg-check", kNone, OptionCode::acceptedOnly},
        {"no-space-check", kNone, OptionCode::acceptedOnly},
        {"no-daemon", kNone, OptionCode::acceptedOnly},
        {"web-interface", kNone, OptionCode::webInterface},
        {"console-interface", kNone, OptionCode::consoleInterface},
        {"set-user-interaction-mode", kRequired, OptionCode::setUserInteractionMode},
        {"service-mode", kOptional, OptionCode::serviceMode},
        {"ssl-cert", kRequired, OptionCode::sslCert},
        {"with-ssl", kNone, OptionCode::withSsl},
        {"without-ssl", kNone, OptionCode::withoutSsl},
        {"listen-address", kRequired, OptionCode::listenAddress},
        {"disable-browser", kNone, OptionCode::disableBrowser},
        {"no-clear", kNone, OptionCode::noClear},
        {"enable-xml-output", kNone, OptionCode::enableXmlOutput},
        {"truncate-log", kNone, OptionCode::truncateLog},
        {"debug", kNone, OptionCode::debug},
        {"notify-email", kRequired, OptionCode::notifyEmail},
        {"separate-logs", kNone, OptionCode::acceptedOnly},
        {"enable-feedback", kNone, OptionCode::enableFeedback},
        {"disable-feedback", kNone, OptionCode::disableFeedback},
        {"set-feedback-product", kRequired, OptionCode::setFeedbackProduct},
        {"set-feedback-group-id", kRequired, OptionCode::setFeedbackGroupId},
        {"version", kNone, OptionCode::version},
        {"print-version-of-this-binary", kNone, OptionCode::printVersionOfThisBinary},
        {"usage", kNone, OptionCode::usage},
        {"help", kNone, OptionCode::usage},
    };
    return table;
}

// Two passes, exact names first: "source" is a row of its own but also a prefix of "source-type",
// so a prefix search alone would call it ambiguous. "sou" has no exact row, matches both and ends
// ambiguous. An empty name, as in "--=x", is a prefix of every row and so ambiguous too.
LongOptionMatch findLongOption(const std::string& name) {
    LongOptionMatch match;
    for (const LongOption& option : longOptionTable()) {
        if (name == option.name) return LongOptionMatch{&option, false};
    }
    for (const LongOption& option : longOptionTable()) {
        // A name longer than the row's is no match either, since substr stops at the end of the
        // row's name.
        if (std::string_view(option.name).substr(0, name.size()) != name) continue;
        if (!match.option) {
            match.option = &option;
        } else if (match.option->code != option.code || match.option->argument != option.argument) {
            match.ambiguous = true;
        }
    }
    // Clears the first match that was kept for comparison, so a caller need only test the pointer
    // to know whether there is a usable row.
    if (match.ambiguous) match.option = nullptr;
    return match;
}

// --- The scanner -------------------------------------------------------------------------------

namespace {

// Takes every letter but 'h' for "version", so nextShort must turn away other letters first. The
// result is dereferenced unchecked because both names are exact rows of the table.
const LongOption& shortOptionRow(char letter) {
    const char* name = letter == 'h' ? "usage" : "version";
    return *findLongOption(name).option;
}

// A lone "-" is an ordinary word. "--" does count as an option word, which is why next tests for
// it separately.
bool isOptionWord(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

// The name of a long option word: after "--", before any "=".
std::string optionNameOf(const std::string& word) {
    // In "--tier=x" the "=" is at index 6, so the name is the 4 characters from index 2.
    std::size_t equals = word.find('=');
    return word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
}

// Not owned: a stream set here must outlive its use or be replaced before it goes.
std::ostream* parserDiagnostics = &std::cerr;

}  // namespace

void setOptionParserDiagnostics(std::ostream* stream) { parserDiagnostics = stream; }

std::ostream* optionParserDiagnostics() { return parserDiagnostics; }

namespace {
// Going back to standard error also drops a pointer to a caller's stream that may no longer exist.
const ProcessStateReset diagnosticsReset(ResetLayer::installer, "option parser diagnostics",
                                         [] { setOptionParserDiagnostics(&std::cerr); });
}

// The vector is held by reference and the stream by pointer, so both must outlive the scanner; a
// temporary vector must not be passed.
CommandLineScanner::CommandLineScanner(const std::vector<std::string>& arguments, bool permute,
                                       std::ostream* diagnostics)
    : arguments_(arguments), permute_(permute), diagnostics_(diagnostics) {}

void CommandLineScanner::diagnose(const std::string& text) {
    if (!diagnostics_) return;
    std::string program = arguments_.empty() ? std::string("zolvane") : arguments_[0];
    *diagnostics_ << program << ": " << text << "\n";
}

// The words passed over come first, then everything from `from` on. For "prog a --debug -- b" word
// 1 was skipped and the scan stops with `from` 4, which leaves the indexes 1 and 4.
void CommandLineScanner::finish(std::size_t from) {
    finished_ = true;
    remaining_ = skipped_;
    for (std::size_t i = from; i < arguments_.size(); ++i) remaining_.push_back(i);
}

// Returns true for a faulty option as well, with the code kBadOption, so that the caller decides
// whether to go on. Once it has returned false it keeps doing so.
bool CommandLineScanner::next(ScannedOption& option) {
    if (finished_) return false;
    // Must come before the search for the next option word: inside a cluster index_ still points
    // at the word being read.
    if (shortPosition_ > 0) return nextShort(option);
    while (index_ < arguments_.size() && !isOptionWord(arguments_[index_])) {
        if (!permute_) {
            finish(index_);
            return false;
        }
        // With permutation an ordinary word is only noted, so options that follow it are still
        // found.
        skipped_.push_back(index_++);
    }
    if (index_ >= arguments_.size()) {
        finish(index_);
        return false;
    }
    const std::string& word = arguments_[index_];
    // The "--" itself is dropped: it is neither an option nor among the words left over.
    if (word == "--") {
        finish(index_ + 1);
        return false;
    }
    // Reading the second character is in range because isOptionWord let through only words of two
    // or more.
    if (word[1] == '-') {
        scanLong(option);
        return true;
    }
    shortPosition_ = 1;
    return nextShort(option);
}

// Reads one letter per call. For "-hv" the first call takes 'h' and leaves the position at 2; the
// second takes 'v', reaches the end of the word, sets the position back to 0 and moves on to the
// next word.
bool CommandLineScanner::nextShort(ScannedOption& option) {
    const std::string& word = arguments_[index_];
    char letter = word[shortPosition_++];
    if (shortPosition_ >= word.size()) {
        shortPosition_ = 0;
        ++index_;
    }
    option = ScannedOption();
    // The fresh ScannedOption already carries kBadOption, so a wrong letter needs only the
    // message. The rest of the cluster is still read: "-xh" gives a bad option and then usage.
    if (letter != 'h' && letter != 'v') {
        diagnose(std::string("invalid option -- '") + letter + "'");
        return true;
    }
    const LongOption& row = shortOptionRow(letter);
    option.code = row.code;
    option.name = row.name;
    return true;
}

// The index moves past the word before any check, so a faulty option can't be scanned twice. The
// code is set last, so every early return leaves it at kBadOption.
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
    // Set before the argument checks, so that an abbreviated option is reported, and returned,
    // under its full name.
    option.name = row.name;
    if (equals != std::string::npos) {
        if (row.argument == ArgumentKind::none) {
            diagnose("option '--" + option.name + "' doesn't allow an argument");
            return;
        }
        // "--source=" is a given but empty argument: hasArgument is true and the text is empty.
        option.argument = word.substr(equals + 1);
        option.hasArgument = true;
    } else if (row.argument == ArgumentKind::required) {
        if (index_ >= arguments_.size()) {
            diagnose("option '--" + option.name + "' requires an argument");
            return;
        }
        // The next word is taken whatever it looks like: in "--source --debug" the value of source
        // is "--debug", and debug is not seen as an option.
        option.argument = arguments_[index_++];
        option.hasArgument = true;
    }
    // An optional argument counts only when joined by "=". After "--service-mode x" the option has
    // no argument and "x" is scanned as a word of its own.
    option.code = row.code;
}

// --- Saved arguments and the own command line --------------------------------------------------

namespace {

// A local static is built on first use, so it is ready even for a call made while other static
// objects are being set up.
std::vector<std::string>& savedArguments() {
    static std::vector<std::string> arguments;
    return arguments;
}

}  // namespace

// An argc of 0 or less saves an empty list instead of forming a bad range.
void saveCommandLine(int argc, char** argv) { savedArguments().assign(argv, argv + (argc > 0 ? argc : 0)); }

void saveCommandLine(const std::vector<std::string>& arguments) { savedArguments() = arguments; }

// Refers to the live list, not a copy: a later save or reset changes what the caller sees.
const std::vector<std::string>& savedCommandLine() { return savedArguments(); }

namespace {
const ProcessStateReset commandLineReset(ResetLayer::installer, "saved command line", [] { savedArguments().clear(); });
}

// The line ends with a blank, or is empty when nothing was saved.
std::string getOwnCommandLine() {
    std::string line;
    // A command line is there for every local user to read: its passwords reach the new run
    // through the hand-over of launchOwnProgram (secret_handover.h) only.
    for (const std::string& argument : maskPasswordArguments(savedArguments())) line += quoteArgument(argument) + " ";
    return line;
}

std::string getWebInterfaceCommandLine() {
    return getOwnCommandLine() + " --web-interface --with-ssl --disable-browser";
}

// --- Value parsers -----------------------------------------------------------------------------

int parsePositiveInt(const std::string& text, const error& failure) {
    // Index of the first digit, 1 after a sign. An empty text or a sign alone has no digit left
    // and fails on the next line.
    std::size_t digits = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    if (digits >= text.size()) throw failure;
    // Checked by hand because strtoll would skip leading blanks and stop quietly at trailing text
    // such as "80x".
    for (std::size_t i = digits; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') throw failure;
    // strtoll sets errno only on failure, so an old ERANGE would otherwise refuse a good number.
    // "3000000000" fits a long long but fails the INT_MAX test; "-5" passes the digit check and is
    // refused here for its sign.
    errno = 0;
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || value > INT_MAX || value <= 0) throw failure;
    return static_cast<int>(value);
}

int parseProxyPort(const std::string& setting, const std::string& text) {
    // Out of range, libcurl refuses the port or silently falls back to its own default.
    error failure(kErrorUser, kAgainNoAdvice, kStateStable, kSupportMaybe);
    // Completed before parsing, since both checks raise this same error: "0" and "abc" fail inside
    // parsePositiveInt, "70000" at the limit below.
    failure << "Incorrect value '" << text << "' for " << setting << ": a proxy port is a number from 1 to 65535.";
    int port = parsePositiveInt(text, failure);
    if (port > 65535) throw failure;
    return port;
}

// --- Password masking --------------------------------------------------------------------------

namespace {

// The name of an option word ("--name", "-name", "--name=value"): after the dashes, before "=".
std::string optionWordName(const std::string& word) {
    // Unlike optionNameOf it accepts any number of dashes. "--proxy-password=pw" starts at 2 with
    // "=" at 16, which gives the 14 characters of the name; a word of dashes alone gives an empty
    // name.
    const std::size_t start = word.find_first_not_of('-');
    if (start == std::string::npos) return {};
    const std::size_t equals = word.find('=');
    return word.substr(start, equals == std::string::npos ? std::string::npos : equals - start);
}

bool isOptionLike(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

// An option name that stands for a password: a secret name, or any abbreviation of a password
// option, ambiguous ones included (a mistyped option's value is a password all the same).
bool namesPassword(const std::string& name) {
    // Every name starts with the empty string, so without this test the word after "--" would be
    // masked as a password.
    if (name.empty()) return false;
    if (isSecretName(name)) return true;
    // Searches the table itself because findLongOption gives no row for an ambiguous name:
    // "proxy-p" could also mean "proxy-port", yet its value is hidden.
    for (const LongOption& option : longOptionTable())
        if (option.code == OptionCode::proxyPassword && std::string_view(option.name).starts_with(name)) return true;
    return false;
}

// `value` of the option named `name` as it may be shown.
std::string shownValue(const std::string& name, const std::string& value) {
    // The password test comes first, as it also covers names that have no row. The lookups after
    // it recognise abbreviations, so "set-o" is treated like "set-option"; names without a single
    // row fall through to the location masking.
    if (namesPassword(name)) return kMaskedValue;
    const LongOptionMatch match = findLongOption(name);
    if (match.option && match.option->code == OptionCode::setOption) return maskSettingLine(value);
    if (match.option && match.option->code == OptionCode::addSource)
        return maskAdditionalSourceSpec(value, SourcePasswordForm::variableName);
    return maskLocationPassword(value);
}

}  // namespace

std::vector<std::string> maskPasswordArguments(const std::vector<std::string>& arguments) {
    std::vector<std::string> shown;
    // Each pass adds exactly one word, so positions in the result match those in the arguments.
    // Word 0, the program path, is never taken for an option, nor word 1 for an option's value.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        // Whatever the parse makes of it, a word after an option word is shown as that option's
        // value: "--source --proxy-password pw" and "-- --proxy-password pw" still hide "pw".
        const bool afterOption =
            i > 1 && isOptionLike(arguments[i - 1]) && arguments[i - 1].find('=') == std::string::npos;
        const std::string optionBefore = afterOption ? optionWordName(arguments[i - 1]) : std::string();
        const std::size_t equals = word.find('=');
        // Must precede the "=" branch: in "--proxy-password -a=b" the whole of "-a=b" is the
        // password, and the other branch would show its "-a=" part.
        if (afterOption && namesPassword(optionBefore))
            shown.push_back(kMaskedValue);
        else if (i > 0 && isOptionLike(word) && equals != std::string::npos)
            shown.push_back(word.substr(0, equals + 1) + shownValue(optionWordName(word), word.substr(equals + 1)));
        else if (afterOption)
            shown.push_back(shownValue(optionBefore, word));
        else
            shown.push_back(maskLocationPassword(word));
    }
    return shown;
}

std::vector<std::string> maskPasswordArguments(int argc, char** argv) {
    return maskPasswordArguments(std::vector<std::string>(argv, argv + (argc > 0 ? argc : 0)));
}
