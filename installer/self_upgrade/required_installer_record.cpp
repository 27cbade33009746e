// The required installer record: what the update source's last required-installer element asked
// for, kept for the download and the restart.
#include <algorithm>

#include "installer/catalog/source_path.h"
#include "installer/self_upgrade/self_upgrade.h"
#include "system/error.h"
#include "system/opsys.h"
#include "system/process_state.h"
#include "system/tinybind.h"

namespace SelfUpgrade {

namespace {

// Created at the first call, so it is ready even when another static object's initialisation needs
// it.
RequiredInstaller& record() {
    static RequiredInstaller required;
    return required;
}

const ProcessStateReset recordReset(ResetLayer::installer, "required installer",
                                    [] { record() = RequiredInstaller(); });

error refusal() { return error(kErrorRepository, kAgainNoAdvice, kStateStable, kSupportNeeded); }

// The name becomes a file of the installer home directory, run as administrator.
bool isPlainFileName(const std::string& name) {
    // Ruling out slashes and colons keeps out paths and drive prefixes; the last test refuses
    // names made only of dots and spaces, such as "...".
    return !name.empty() && name.find_first_of("\\/:") == std::string::npos && source_path::staysInside(name) &&
           name.find_first_not_of(". ") != std::string::npos;
}

}  // namespace

// The reference is to the live record: a later recordRequirement or process reset changes what its
// holder sees.
const RequiredInstaller& requiredInstaller() { return record(); }

void recordRequirement(const tinybind::Element& required) {
    // Filled apart from the record and assigned only after both checks, so a refusal leaves the
    // earlier requirement untouched.
    RequiredInstaller next;
    next.version = required.attribute("version");
    if (next.version.empty()) {
        // Only the version is emptied; the other fields keep their former values, so a reader must
        // test the version before using them.
        record().version.clear();
        return;
    }
    next.binaryDirectory = required.attribute("binary_directory");
    if (next.binaryDirectory.empty()) next.binaryDirectory = "Vondrelis_Installer";
    next.binaryName = required.attribute("binary_name");
    if (next.binaryName.empty()) next.binaryName = default_binary_name();
    next.md5 = required.attribute("md5");
    if (!source_path::staysInside(next.binaryDirectory))
        throw refusal() << "The installer directory '" << next.binaryDirectory
                        << "' of the update source does not stay inside it.";
    if (!isPlainFileName(next.binaryName))
        throw refusal() << "The installer name '" << next.binaryName << "' of the update source is not a file name.";
    record() = next;
}

std::string default_binary_name() {
    Opsys system;
    std::string arch = system.arch();
    // These 32-bit x86 variants share one installer name: i686 becomes i386.
    if (arch == "i486" || arch == "i586" || arch == "i686") arch = "i386";
    std::string version = system.version();
    if (system.name() == "Linux") {
        std::vector<std::string> parts;
        std::size_t start = 0;
        for (std::size_t dot = version.find('.'); dot != std::string::npos; dot = version.find('.', start)) {
            parts.push_back(version.substr(start, dot - start));
            start = dot + 1;
        }
        // The text after the last dot, or the whole version without one, so the list has at least
        // one part.
        parts.push_back(version.substr(start));
        // Debian-like 12.4.1 becomes 12.4 and Red Hat-like 8.9 becomes 8; other Linux systems keep
        // every part.
        if (system.isDebianLike() && parts.size() > 2)
            parts.resize(2);
        else if (system.isRedHatLike() && parts.size() > 1)
            parts.resize(1);
        version.clear();
        for (const auto& part : parts) version += (version.empty() ? "" : ".") + part;
    }
    return "vondrelis_installer_" + system.vendor() + "_" + version + "_" + arch + ".exe";
}

}  // namespace SelfUpgrade
