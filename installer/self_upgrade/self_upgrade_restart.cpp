// Moving a run into a cached installer: the restart with the run's state on the command line, and
// the switch at start-up.
#include <cstdlib>
#include <iostream>

#include "installer/catalog/build_manager.h"
#include "installer/home/installer_lock.h"
#include "installer/options/command_line_options.h"
#include "installer/options/options.h"
#include "installer/options/secret_handover.h"
#include "installer/options/source_url.h"
#include "installer/self_upgrade/self_upgrade.h"
#include "system/build_constants.h"
#include "system/error.h"
#include "system/file_ops.h"
#include "system/forced_removal.h"
#include "system/log.h"
#include "system/process_runner.h"
#include "system/program_path.h"
#include "system/string_functions.h"
#include "system/text.h"
#include "system/version.h"
#include "system/vexception.h"

namespace SelfUpgrade {

namespace {

// The product assumed when a release selection names none.
constexpr const char* kMainProductId = "panel";
// Where support knows the state "a selected release without a product id" by.
constexpr InternalErrorPlace kReleaseWithoutProduct{"SelfUpgrade", 287};

// The new process takes the locks when it needs them; none may wait for this one, which only waits.
void releaseInstallerLocks() {
    if (Lock::heldCount() > 0)
        LogLine(3) << "DEBUG: Zolvane already locked. Will be unlocked before launch new instance";
    // The count is read once for each lock number before its inner loop, so the loop ends after
    // that many unlocks whatever the count does meanwhile.
    for (int semnum : {kRunLock, kSpareLock, kProgressLock})
        for (int held = Lock::heldCount(); held > 0; --held) Lock::sem_unlock(semnum);
}

// The checksum the cached `executable` must have: the update source's, else the one kept beside it.
std::string expectedMd5(const std::string& executable) {
    // The source's sum counts only together with a required version. In the other cases the
    // ".md5sum" file decides, and read_md5sum raises `error` if it gives nothing.
    const RequiredInstaller& required = requiredInstaller();
    if (!required.version.empty() && !required.md5.empty()) return required.md5;
    return read_md5sum(executable + ".md5sum");
}

// Runs `executable` with `arguments` (the first replaced by it) and returns its exit code.
// Raises `error` when it may not or cannot be run.
DWORD runCached(const std::string& executable, std::vector<std::string> arguments, const std::string& webSessionId) {
    // front() needs an element, so an empty list first gets a blank one to be replaced by the
    // program path.
    if (arguments.empty()) arguments.emplace_back();
    arguments.front() = executable;
    std::string shown = "DEBUG: try to do execv with following args:";
    // The log gets the masked form, while the real values go on to handOverSecrets below.
    for (const std::string& argument : maskPasswordArguments(arguments)) shown += " '" + argument + "'";
    LogLine(3) << shown;
    std::string why;
    // Checked here right before the start, for both callers: do_restart does no check of its own,
    // and switch_to_cached_version has run the file for its version since its own check.
    if (!isTrustedCacheFile(executable, expectedMd5(executable), why))
        throw error(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe)
            << "the installer " << executable << " may not be run: " << why;
    // The passwords of the run's state reach the new run beside its command line, which every
    // local user can read.
    const SecretHandover handover = handOverSecrets(arguments);
    std::vector<std::pair<std::string, std::string>> variables;
    if (!handover.variableValue.empty()) variables.emplace_back(kHandedOverArgumentsVariable, handover.variableValue);
    if (!webSessionId.empty()) variables.emplace_back("ZO_WEB_UI_SESSION_ID", webSessionId);
    // Comes after the steps that can refuse the run, so a refused installer leaves this process
    // with its locks still held.
    releaseInstallerLocks();
    return runProgramAndWait(handover.arguments, variables);
}

void removeCached(const std::string& executable) { removeFile(wstr(executable), true); }

// Writes the selected releases as options, naming a product only when it differs from the one
// before. Releases a and b of "panel" followed by c of "mail" give "--select-release-id a
// --select-release-id b --select-product-id mail --select-release-id c".
class SelectedReleases : public BuildManager::Visitor {
public:
    explicit SelectedReleases(std::vector<std::string>& arguments) : arguments_(arguments) {}
    void visit(Build&) override {}
    void visit(Addon&) override {}
    void visit(const ReleasePtr& release) override {
        if (!release->isSelected()) return;
        const std::string productId = release->getProduct() ? release->getProduct()->getId() : std::string();
        // The main product is left out only while no other has been written. Once "mail" is
        // remembered, a later "panel" release has to name its product again.
        if (!(remembered_.empty() && productId == kMainProductId) && productId != remembered_) {
            if (productId.empty()) throw internalError(kReleaseWithoutProduct);
            remembered_ = productId;
            arguments_.insert(arguments_.end(), {"--select-product-id", productId});
        }
        arguments_.insert(arguments_.end(), {"--select-release-id", release->getId()});
    }

private:
    // Refers to the caller's list, which must outlive the visitor.
    std::vector<std::string>& arguments_;
    // The product id last written, empty until the first one is.
    std::string remembered_;
};

}  // namespace

// Does not return once the new run has ended: this process waits for it and takes over its exit
// code. An `error` or vexception is printed on standard output and gives exit code 1.
void do_restart(std::vector<std::string> arguments, const std::string& webSessionId) {
    LogLine(0) << "Doing restart of Quorl Installer...";
    try {
        const std::string executable = cache_directory() + cached_binary_name();
        // std::exit does not unwind the stack, so the destructors of the callers' local objects do
        // not run.
        std::exit(static_cast<int>(runCached(executable, std::move(arguments), webSessionId)));
    } catch (const error& failure) {
        std::cout << "Can't re-run Zolvane: " << trim(failure.text()) << std::endl;
    } catch (const vexception& failure) {
        std::cout << "Can't re-run Zolvane: " << failure.narrowText() << std::endl;
    }
    std::exit(1);
}

// Builds the command line on which the new run picks up this one: the saved arguments first, then
// the current source, target, proxy, selected releases and interaction mode. The list may hold the
// proxy password in plain text; runCached masks it for the log and hands it over separately. The
// saved line must start with an entry that runCached may overwrite with the program path.
std::vector<std::string> get_arguments_with_state(const std::string& mode, const SourceUrl& source,
                                                  const std::string& target, const ProxySettings& proxy,
                                                  BuildManager* catalogue) {
    LogLine(3) << "DEBUG: SelfUpgrade::get_arguments_with_state entry.";
    std::vector<std::string> arguments = savedCommandLine();
    arguments.insert(arguments.end(), {"--source", source.text(), "--target", target});
    // Without a host neither port nor user is passed on, and the password goes only with a user.
    if (!proxy.host.empty()) {
        arguments.insert(arguments.end(), {"--proxy-host", proxy.host, "--proxy-port", std::to_string(proxy.port)});
        if (!proxy.user.empty())
            arguments.insert(arguments.end(), {"--proxy-user", proxy.user, "--proxy-password", proxy.password});
    }
    // A null catalogue is allowed and means that no release selection is added.
    if (catalogue) {
        SelectedReleases selected(arguments);
        catalogue->accept(selected);
    }
    arguments.insert(arguments.end(), {"--disable-browser", "--set-user-interaction-mode", mode});
    return arguments;
}

// Returns whenever this installer is to carry on, and leaves through std::exit only when a
// strictly newer cached one has run in its place. The checks go from cheap to costly, and the
// cached program is started for its version only after its sum and access have passed.
void switch_to_cached_version() {
    LogLine(3) << "DEBUG: SelfUpgrade: current version ZO is " << build::kVersion;
    std::string candidate;
    try {
        const std::string directory = cache_directory();
        if (!fileops::is_directory(directory)) {
            LogLine(3) << "DEBUG: SelfUpgrade: unable to get status of cache directory.";
            return;
        }
        candidate = directory + cached_binary_name();
        // Stops a cached installer from starting itself over and over. Both paths are lowered
        // because Windows file names ignore case.
        if (toLower(candidate) == toLower(getProgramPath())) {
            LogLine(3) << "DEBUG: SelfUpgrade: already runing from cache.";
            return;
        }
    } catch (const error& failure) {
        LogLine(3) << "DEBUG: SelfUpgrade: unable to get status of cache directory. " << failure.text();
        return;
    } catch (const vexception& failure) {
        LogLine(3) << "DEBUG: SelfUpgrade: unable to get status of cache directory. " << failure.narrowText();
        return;
    }
    LogLine(3) << "DEBUG: SelfUpgrade: search cached ZO binary in " << candidate;
    if (!fileops::exists(candidate)) {
        LogLine(3) << "DEBUG: SelfUpgrade: not exists, return ";
        return;
    }
    LogLine(3) << "DEBUG: SelfUpgrade: exists, checking md5sum for it";
    // A program without its checksum file is not run, but it is not removed either.
    if (!fileops::exists(candidate + ".md5sum")) {
        LogLine(3) << "DEBUG: SelfUpgrade: md5sum file is not exists, return ";
        return;
    }
    try {
        // Stays empty when the sum cannot be read, and an empty text fails the form check in
        // isTrustedCacheFile.
        std::string expected;
        try {
            expected = read_md5sum(candidate + ".md5sum");
        } catch (const error&) {
            // An empty checksum file vouches for nothing: the file is treated as not matching.
        }
        std::string why;
        if (!isTrustedCacheFile(candidate, expected, why)) {
            LogLine(2) << "SelfUpgrade: md5 missmatch, do not execute this file.";
            LogLine(1) << "The cached installer " << candidate << " is not run and is removed: " << why;
            // Program and sum go together, so the next start does not meet the same rejected pair
            // again.
            removeCached(candidate);
            fileops::remove(candidate + ".md5sum");
            return;
        }
        const std::string probed = probe_version(candidate);
        LogLine(3) << "DEBUG: SelfUpgrade: version ZO in cache is " << probed;
        // With no version to compare, the file stays in the cache and this installer goes on.
        if (probed.empty()) return;
        // Equal is not enough: with build 3.2.0 a cached 3.2.1 is run, while a cached 3.2.0 or
        // 3.1.9 is removed below.
        if (Version(probed) > Version(build::kVersion)) {
            LogLine(3) << "DEBUG: SelfUpgrade: in cache is more recent, switch to it";
            LogLine(0) << "Doing restart of Quorl Installer...";
            // No state is added yet, so the new run gets the command line as this one received it.
            std::exit(static_cast<int>(runCached(candidate, savedCommandLine(), "")));
        }
        LogLine(3) << "DEBUG: SelfUpgrade: not execute from cache, clean it.";
        removeCached(candidate);
    } catch (const error& failure) {
        // A failure here is only logged; the run continues with the installer already running.
        LogLine(1) << "Warning: unable to execute version from ZO self-upgrade cache: " << failure.text();
    } catch (const vexception& failure) {
        LogLine(1) << "Warning: unable to execute version from ZO self-upgrade cache: " << failure.narrowText();
    } catch (const std::exception& failure) {
        LogLine(1) << "Warning: unable to execute version from ZO self-upgrade cache: " << failure.what();
    }
}

}  // namespace SelfUpgrade
