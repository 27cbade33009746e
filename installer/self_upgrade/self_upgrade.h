// The installer's self-upgrade. The update source may require a newer installer (the catalogue
// check raises SelfUpgrade::NeedSelfUpgrade, see installer/catalog/required_installer.h); the work
// mode then downloads it into the self-upgrade cache (the installer home directory), checked by
// its MD5 sum and its own version answer, and restarts the run in it. At every start a newer,
// intact cached installer takes over the run.
//
// A cached installer runs as administrator: it is run only when its MD5 from the update source
// matches the bytes of the cache file and only Administrators and LocalSystem can change it or
// its ".md5sum".
#pragma once

#include <string>
#include <vector>

#include "installer/catalog/required_installer.h"

class BuildManager;
class SourceUrl;
struct ProxySettings;

namespace SelfUpgrade {

// What the update source asked for, from its last required-installer element.
struct RequiredInstaller {
    std::string version;          // empty: nothing is required
    std::string binaryDirectory;  // below the update source
    std::string binaryName;       // a plain file name
    std::string md5;              // empty: fetched from binaryName + ".md5sum"
};

// The requirement recorded so far in this process (none in a fresh one).
const RequiredInstaller& requiredInstaller();
// The recorder of the required-installer elements the catalogue readers find (installed by the
// program's wiring, installer/app/wiring.h). Keeps `required`'s version, binary directory
// ("Vondrelis_Installer" when empty), binary name (default_binary_name() when empty) and md5.
// Raises `error` (kErrorRepository, kAgainNoAdvice, kStateStable, kSupportNeeded) for a binary
// directory that leaves the update source or a binary name that is not a plain file name;
// nothing is kept then.
void recordRequirement(const tinybind::Element& required);

// "vondrelis_installer_" + vendor + "_" + version + "_" + architecture + ".exe" of this system.
std::string default_binary_name();

// The installer home directory with a trailing backslash, created when missing.
std::string cache_directory();
// The executable to run from the cache (a file name): the required version's when one is
// recorded, else the newest "vondrelis_installer_X.Y.Z.exe" above this program's version, else
// this program's own name.
std::string cached_binary_name();
// The first line of a ".md5sum" file. Raises `error` "err_self_upgrade_no_md5sum" when it is
// empty or the file cannot be read.
std::string read_md5sum(const std::string& path);
// The version the executable at `path` prints for "--print-version-of-this-binary", run directly
// with that one argument; "" when it cannot be run, fails or prints nothing.
std::string probe_version(const std::string& path);
// Whether the cached executable `path` may be run: it and its ".md5sum" can be changed only by
// Administrators and LocalSystem (owners included), and the MD5 of its bytes equals `md5`, which
// must be 32 lower-case hexadecimal digits. Says why not in `why`.
bool isTrustedCacheFile(const std::string& path, const std::string& md5, std::string& why);

// Downloads the required installer from `source` (the run's main source) into the cache, checks
// its MD5 sum and its version. Raises `error` with "err_unable_to_satisfy_version" on top.
void download_new_version(const SourceUrl& source);

// Runs the cached executable (cache_directory() + cached_binary_name()) with `arguments` (the
// first, the program path as started, is replaced), waits for it and ends this process with its
// exit code; exit code 1 with "Can't re-run Zolvane: " on standard output when it cannot start.
// All three installer locks are released first. `webSessionId`, when not empty, reaches the new
// process alone as "ZO_WEB_UI_SESSION_ID". Never returns.
[[noreturn]] void do_restart(std::vector<std::string> arguments, const std::string& webSessionId = "");

// The program's own arguments followed by the state of an interactive run: "--source",
// "--target", the proxy options (with a host), "--select-product-id" and "--select-release-id"
// per selected release of `catalogue` (may be null), "--disable-browser" and
// "--set-user-interaction-mode" `mode` ("textUI" or "webUI").
std::vector<std::string> get_arguments_with_state(const std::string& mode, const SourceUrl& source,
                                                  const std::string& target, const ProxySettings& proxy,
                                                  BuildManager* catalogue);

// At start-up: restarts into a newer cached executable that is intact and trusted, removes a
// cached executable that is not newer or not trusted. Failures are logged and the run goes on.
void switch_to_cached_version();

}  // namespace SelfUpgrade
