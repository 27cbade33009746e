// The self-upgrade cache in the installer home directory: which cached installer to run, whether
// it may run, what it says its version is, and the download that fills the cache.
#include <boost/regex.hpp>

#include <cstdio>
#include <sstream>

#include "installer/home/installer_home.h"
#include "installer/net/file_fetcher.h"
#include "installer/options/source_url.h"
#include "installer/self_upgrade/self_upgrade.h"
#include "system/acl_buffer.h"
#include "system/atomic_file.h"
#include "system/build_constants.h"
#include "system/error.h"
#include "system/file_name.h"
#include "system/file_ops.h"
#include "system/file_system_ops.h"
#include "system/log.h"
#include "system/md5.h"
#include "system/message_format.h"
#include "system/object_security.h"
#include "system/process_runner.h"
#include "system/stdio_file.h"
#include "system/string_functions.h"
#include "system/text.h"
#include "system/version.h"
#include "system/vexception.h"
#include "system/vsid.h"

namespace SelfUpgrade {

namespace {

constexpr const char* kCachedPrefix = "vondrelis_installer_";

// Upper-case digits fail here just as a wrong length does, since isTrustedCacheFile compares the
// text as it stands, without folding case.
bool isMd5Text(const std::string& text) {
    return text.size() == 32 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Administrators own the file and only they and LocalSystem may use it.
void protectCacheFile(const std::string& path) {
    VSID admins = VSID::admins();
    VSID system = VSID::system();
    AclBuffer dacl;
    dacl.initEmpty();
    const DWORD inherit = 0;
    AceBuffer entries[] = {AceBuffer::create(ACCESS_ALLOWED_ACE_TYPE, inherit, GENERIC_ALL, admins.get()),
                           AceBuffer::create(ACCESS_ALLOWED_ACE_TYPE, inherit, GENERIC_ALL, system.get())};
    dacl.addAces(entries, 2);
    setObjectOwner(wstr(path), SE_FILE_OBJECT, admins.get());
    setObjectDaclProtected(wstr(path), SE_FILE_OBJECT, dacl.get());
}

// Copies `source` to the cache file `target` through a new file beside it (a program by its
// name too), so that a reader sees the old or the whole new one, protected before it takes its
// name.
void placeInCache(const std::string& source, const std::string& target) {
    // The staged file sits in the target's own directory, so the final rename stays on one volume.
    // For "a.exe" it is "~a.exe", a name the pattern in cached_binary_name does not match, so a
    // leftover is never picked as a cached installer.
    const std::string staged = fileops::dirname(target) + "\\~" + fileops::basename(target);
    try {
        // A leftover of an interrupted run goes first, so that the copy starts as a new file.
        fileops::remove(staged);
        copyFile(wstr(source), wstr(staged), true);
        protectCacheFile(staged);
        fileops::rename(staged, target);
    } catch (const vexception& failure) {
        // Other exception types are turned into `error` here, because download_new_version adds
        // its context to that type alone.
        throw error(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe) << failure.narrowText();
    } catch (const std::exception& failure) {
        throw error(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe) << failure.what();
    }
}

// Where the download keeps its files before they are placed: below the home directory, whose
// access list admits only Administrators and LocalSystem.
std::string stagingDirectory() { return cache_directory() + "self-upgrade-downloads"; }

// The update source's directory of the installer, ended with its separator.
std::string binaryLocation(const SourceUrl& source, const std::string& directory) {
    const std::string base = source.getBaseDirectory();
    const char separator = source.isAbsolutePath() ? '\\' : '/';
    return ensureTrailingChar(base + directory, separator);
}

}  // namespace

// Creates the directory on each call, so callers may write into it at once; the result ends in a
// backslash and takes a file name directly.
std::string cache_directory() {
    const std::string directory = ensureTrailingChar(getInstallerHomeDir(), '\\');
    fileops::create_directory(directory);
    return directory;
}

// A required version decides the name without a look at the disk. Otherwise the highest version
// found in the cache wins, starting from the running build's own. The named file may therefore not
// exist, and callers have to check.
std::string cached_binary_name() {
    const RequiredInstaller& required = requiredInstaller();
    if (!required.version.empty()) return kCachedPrefix + required.version + ".exe";
    Version best(build::kVersion);
    static const boost::regex pattern("^vondrelis_installer_(\\d+\\.\\d+\\.\\d+)\\.exe$");
    VFileFinder finder;
    for (bool found = finder.first(wstr(cache_directory() + "*")); found; found = finder.next()) {
        if (finder.isDirectory()) continue;
        boost::smatch match;
        const std::string name = cstr(finder.fileName());
        // The whole name must match: "vondrelis_installer_3.2.1.exe" yields "3.2.1", while the
        // same name with ".md5sum" after it is passed over.
        if (!boost::regex_match(name, match, pattern)) continue;
        Version cached(match[1].str());
        if (cached > best) best = cached;
    }
    return kCachedPrefix + best.version() + ".exe";
}

// Takes the first line alone, without its line end. A file whose opening raises `error` and an
// empty one end in the same repository error; the form of the sum is left to isTrustedCacheFile.
std::string read_md5sum(const std::string& path) {
    std::string line;
    try {
        StdioFile file(path, "rb");
        char buffer[256];
        if (std::fgets(buffer, sizeof buffer, file.handle())) line = buffer;
    } catch (const error& failure) {
        LogLine(2) << failure.text();
    }
    // Without a line end find_first_of gives npos, and substr then keeps the whole line.
    line = line.substr(0, line.find_first_of("\r\n"));
    if (line.empty())
        throw error(kErrorRepository, kAgainNoAdvice, kStateStable, kSupportNeeded)
            << translate("err_self_upgrade_no_md5sum");
    return line;
}

// Runs the program itself to ask for its version, so call it only after isTrustedCacheFile has
// accepted the file. A failure of the listed kinds is not raised but becomes an empty string.
std::string probe_version(const std::string& path) {
    try {
        std::istringstream input;
        std::ostringstream output, errors;
        POpen program({path, "--print-version-of-this-binary"}, input, output, errors, "");
        const DWORD exitCode = program.communicate(false);
        const std::string text = output.str();
        // Thrown only to reach the handlers below, so that a bad exit code or no output ends like
        // a failed start.
        if (exitCode != 0 || text.empty()) throw error() << "exit code " << exitCode;
        const std::string line = text.substr(0, text.find('\n'));
        LogLine(3) << "DEBUG: SelfUpgrade: version is " << line;
        return trim(line);
    } catch (const error&) {
    } catch (const std::exception&) {
    } catch (const vexception&) {}
    LogLine(3) << "Warning: unable to get version from ZO executable " << path;
    return std::string();
}

// Checks the form of the sum, then who could change the files, then the bytes. The sum comes from
// the caller; the one stored beside the file is not read here.
bool isTrustedCacheFile(const std::string& path, const std::string& md5, std::string& why) {
    if (!isMd5Text(md5)) {
        why = "the checksum '" + md5 + "' is no MD5 sum";
        return false;
    }
    // A file that does not exist is skipped, so a cached installer without its checksum file can
    // still pass this step.
    for (const std::string& file : {path, path + ".md5sum"})
        if (fileops::exists(file) && !onlyAdministratorsChanged(file, why)) return false;
    const std::string actual = getFileMd5String(path);
    if (actual != md5) {
        why = "its MD5 sum '" + actual + "' is not " + md5;
        return false;
    }
    return true;
}

// Fills the cache but starts nothing from it beyond the version probe. do_restart finds the same
// file because both build its path from cached_binary_name.
void download_new_version(const SourceUrl& source) {
    LogLine(0) << "Getting new version of Quorl Installer...";
    // A copy, so a sum read from the source below does not enter the shared requirement;
    // expectedMd5 then falls back to the ".md5sum" file written here.
    RequiredInstaller required = requiredInstaller();
    try {
        FileFetcher fetcher(binaryLocation(source, required.binaryDirectory), stagingDirectory());
        if (required.md5.empty()) required.md5 = read_md5sum(fetcher.fetch(required.binaryName + ".md5sum", ""));
        const std::string target = cache_directory() + cached_binary_name();
        std::string why;
        // A cached file that already passes with the wanted sum is kept, which saves the download.
        if (!fileops::exists(target) || !isTrustedCacheFile(target, required.md5, why))
            placeInCache(fetcher.fetch(required.binaryName, required.md5), target);
        // The sum is written after the program. If the run stops between the two,
        // switch_to_cached_version finds no sum or an old one and does not run the file.
        writePrivateFileAtomically(target + ".md5sum", required.md5);
        // Checked again on the bytes of the cache file: they are what will run.
        if (!isTrustedCacheFile(target, required.md5, why))
            throw error(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe)
                << "The downloaded installer " << target << " may not be run: " << why << ".";
        if (!required.version.empty()) {
            const std::string probed = probe_version(target);
            if (Version(probed) < Version(required.version))
                throw error(kErrorRepository, kAgainNoAdvice, kStateStable, kSupportNeeded)
                    << (messageFormat("err_selfupg_avail_ver_too_low") % probed);
            LogLine(3) << "DEBUG: SelfUpgrade: just downloaded version is satisfy requires from product's config";
        }
    } catch (error& failure) {
        // The exception is caught by reference, so the bare `throw` passes on the same object with
        // the added context.
        failure.addContext(kErrorRepository, kAgainNoAdvice, kStateStable, kSupportNeeded)
            << (messageFormat("err_unable_to_satisfy_version") % required.version);
        throw;
    }
    LogLine(0) << "Getting done, Quorl Installer is ready to restart.";
}

}  // namespace SelfUpgrade
