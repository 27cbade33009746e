// The program's command line: the long-option table, a scanner with the conventions of the C
// library's getopt_long (argument permutation, unambiguous abbreviations, "POSIXLY_CORRECT"),
// the saved arguments and the value parsers. It knows nothing of the options record:
// Options::parseCommandLine (options_command_line.cpp) applies what it scans.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

class error;

enum class ArgumentKind { none, required, optional };

// What a row of the option table stands for; synonyms share a code. The codes lie above the
// character range, so that they never meet a short option's letter; `bad` is the scanner's mark
// for an option it could not take.
enum class OptionCode : int {
    bad = '?',
    sourceType = 256,
    source,
    target,
    addSource,
    disableSysUpdates,
    mirrorOs,
    extCatalogUrl,
    proxyHost,
    proxyPort,
    proxyUser,
    proxyPassword,
    queryStatus,
    checkUpdates,
    showAllReleases,
    showOsList,
    showReleases,
    showInstallationTypes,
    showComponents,
    showOptions,
    showPackages,
    showAdditionalSourceTypes,
    showAdditionalSources,
    showHiddenComponents,
    selectProductId,
    selectReleaseId,
    selectReleaseLatest,
    selectReleaseCurrent,
    installationType,
    installComponent,
    installEverything,
    upgradeInstalledComponents,
    includeComponentsFromClass,
    removeComponent,
    removePackage,
    forceRemovePackagesTree,
    removeEverything,
    interactiveUninstall,
    setOption,
    tier,
    noTierFilter,
    overrideOsName,
    overrideOsVendor,
    overrideOsVersion,
    overrideOsArch,
    overrideEnvironment,
    installSystemOnly,
    allowKernelInstall,
    disableMajorUpdates,
    upgradeSystemPackages,
    skipComponentsCheck,
    reinstallPatch,
    skipPatch,
    downloadOnly,
    downloadRetryCount,
    skipCleanup,
    disableSelfUpgrade,
    noCvsup,
    supfileOrUrl,
    acceptedOnly,
    acceptedWithValue,
    webInterface,
    consoleInterface,
    setUserInteractionMode,
    serviceMode,
    sslCert,
    withSsl,
    withoutSsl,
    listenAddress,
    disableBrowser,
    noClear,
    enableXmlOutput,
    truncateLog,
    debug,
    notifyEmail,
    enableFeedback,
    disableFeedback,
    setFeedbackProduct,
    setFeedbackGroupId,
    version,
    printVersionOfThisBinary,
    usage
};

// One row of the option table. Synonyms share a code.
struct LongOption {
    const char* name;  // without the leading "--"
    ArgumentKind argument;
    OptionCode code;
};

// The 87 long options in table order. Never changes.
const std::vector<LongOption>& longOptionTable();

// The short options: "-h" has the code of "--usage", "-v" that of "--version".
inline constexpr const char* kShortOptions = "hv";

// The row a (possibly abbreviated) option name stands for: an exact name, else the only row it
// is a prefix of (rows of one code and argument kind count as one). Null when none matches;
// `ambiguous` when several different rows match.
struct LongOptionMatch {
    const LongOption* option = nullptr;
    bool ambiguous = false;
};
LongOptionMatch findLongOption(const std::string& name);

// One option found by the scanner. `code` is the row's code, or kBadOption for an unknown or
// ambiguous option, a missing argument or an argument given to an option that takes none.
struct ScannedOption {
    static constexpr OptionCode kBadOption = OptionCode::bad;
    OptionCode code = kBadOption;
    std::string name;  // the row's name ("usage" for -h, "version" for -v)
    std::string argument;
    bool hasArgument = false;
};

// Walks the arguments (from index 1) as getopt_long does. Re-entrant: all state is its own.
class CommandLineScanner {
public:
    // `permute` false stops at the first word that is no option (the "POSIXLY_CORRECT" order).
    // Diagnostics go to `diagnostics` (one line each) unless it is null.
    CommandLineScanner(const std::vector<std::string>& arguments, bool permute, std::ostream* diagnostics);

    // The next option into `option`; false at the end of the options.
    bool next(ScannedOption& option);

    // After the end: the indexes of the words left over, in the order getopt_long leaves them.
    const std::vector<std::size_t>& remainingIndexes() const { return remaining_; }

private:
    bool nextShort(ScannedOption& option);
    void scanLong(ScannedOption& option);
    void finish(std::size_t from);
    void diagnose(const std::string& text);

    const std::vector<std::string>& arguments_;
    bool permute_;
    std::ostream* diagnostics_;
    std::size_t index_ = 1;
    std::size_t shortPosition_ = 0;  // position inside a cluster of short options; 0 = none
    std::vector<std::size_t> skipped_;
    std::vector<std::size_t> remaining_;
    bool finished_ = false;
};

// Where the option parser writes its diagnostics; null silences them. Standard error at start.
void setOptionParserDiagnostics(std::ostream* stream);
std::ostream* optionParserDiagnostics();

// Keeps a copy of the program's arguments (the program path first) for the options, the
// service mode and the error report.
void saveCommandLine(int argc, char** argv);
void saveCommandLine(const std::vector<std::string>& arguments);
// The saved arguments; empty before saveCommandLine.
const std::vector<std::string>& savedCommandLine();

// Every saved argument as maskPasswordArguments shows it, quoted for the command interpreter and
// followed by one blank. The passwords travel through launchOwnProgram's hand-over instead.
std::string getOwnCommandLine();
// getOwnCommandLine() + " --web-interface --with-ssl --disable-browser".
std::string getWebInterfaceCommandLine();

// The whole of `text` as a signed 32-bit decimal number (optional sign, digits only); raises a
// copy of `failure` for anything else, an overflow, or a value of 0 or less.
int parsePositiveInt(const std::string& text, const error& failure);

// The whole of `text` as a port number from 1 to 65535; anything else raises the user error that
// names `setting` (the option or rc key that gave it) and the text.
int parseProxyPort(const std::string& setting, const std::string& text);

// The arguments as they may be shown, one shown word per word. A word after an option word (or
// joined to it by "=") is that option's value whatever the parse makes of it: "*" after a
// password option (any abbreviation of "--proxy-password", or a secret name), a masked setting
// line after "--set-option", a masked specification after "--add-source", else, like every other
// word, without a location password.
std::vector<std::string> maskPasswordArguments(const std::vector<std::string>& arguments);
std::vector<std::string> maskPasswordArguments(int argc, char** argv);
