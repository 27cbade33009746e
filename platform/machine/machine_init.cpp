// Making a machine root: its layout and machine.conf, and the default machine a program makes
// on first use.
#include <openssl/rand.h>

#include <map>
#include <sstream>
#include <stdexcept>

#include "platform/machine/machine.h"
#include "platform/machine/machine_settings.h"
#include "platform/machine/store_file.h"

namespace machine {

namespace {

// A Windows Server 2012 R2 machine, x64, running a 64-bit process.
const Settings& defaultSettings() {
    static const Settings defaults = {
        {"os_version", "6.3"},
        {"os_build", "9600"},
        {"service_pack", "0"},
        {"product_type", "3"},
        {"native_architecture", "x64"},
        {"process_bitness", "64"},
        {"computer_name", "ZOLVANE-SRV"},
        {"domain_name", "WORKGROUP"},
        {"domain_sid", ""},  // made per machine by init
        {"ansi_code_page", "1252"},
        {"ip_addresses", "127.0.0.1"},
        {"password_min_length", "7"},
        {"password_complexity", "1"},
        {"password_max_age_days", "42"},
        {"password_min_age_days", "1"},
        {"password_history_length", "24"},
    };
    return defaults;
}

// A key already in the list gets its new value in place and keeps its position; an unknown key
// goes to the end. Keys compare exactly, case included.
void setSetting(Settings& settings, const std::string& key, const std::string& value) {
    for (auto& entry : settings) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    settings.emplace_back(key, value);
}

// The local account domain's identifier, unique per machine as Windows makes it at setup.
std::string newDomainSid() {
    // Three random numbers fill the last fields: 7, 8 and 9 would give S-1-5-21-7-8-9.
    unsigned int parts[3];
    if (RAND_bytes(reinterpret_cast<unsigned char*>(parts), sizeof parts) != 1)
        throw std::runtime_error("no random bytes for the machine's domain identifier");
    std::ostringstream sid;
    sid << "S-1-5-21-" << parts[0] << '-' << parts[1] << '-' << parts[2];
    return sid.str();
}

}  // namespace

void init(const std::filesystem::path& root, const std::map<std::string, std::string>& settings) {
    for (const char* folder :
         {"drives/c/Windows/TEMP", "drives/c/Windows/System32", "drives/c/Program Files/Common Files",
          "drives/c/Program Files (x86)/Common Files", "drives/c/ProgramData", "drives/c/Users", "registry", "security",
          "kernel", "services", "msi"})
        std::filesystem::create_directories(root / folder);

    auto file = root / kConfigFile;
    auto merged = defaultSettings();
    // Later layers win: with os_build 9600 by default, 9200 in the file and 7601 in `settings`,
    // 7601 is written. A missing file reads as no settings. A bad line throws here, before the
    // file is replaced, though the folders above exist by then.
    for (const auto& [key, value] : readSettings(file, true)) setSetting(merged, key, value);
    for (const auto& [key, value] : settings) setSetting(merged, key, value);
    // Done after both merges, so an identifier from the file or the caller survives a repeated
    // init and just an empty one is drawn anew.
    for (auto& entry : merged)
        if (entry.first == "domain_sid" && entry.second.empty()) entry.second = newDomainSid();

    std::string content = "# The emulated Windows machine: key = value\n";
    for (const auto& [key, value] : merged) content += key + " = " + value + "\n";
    replaceStoreFile(file, content);
    // `root` may already be the process's root, which the count of root changes would not show, so
    // the cached settings are dropped here.
    reloadConfig();
}

ProgramMachine openProgramMachine(const std::function<std::filesystem::path()>& fallback) {
    if (auto named = currentRoot()) {
        checkMachine(*named);
        return {*named, false, false};
    }
    ProgramMachine opened;
    opened.isDefault = true;
    try {
        opened.root = fallback();
        std::error_code failure;
        // A directory with other content is not filled in: without machine.conf it fails
        // checkMachine below.
        opened.created =
            !std::filesystem::exists(opened.root, failure) || std::filesystem::is_empty(opened.root, failure);
        if (opened.created) init(opened.root, {});
    } catch (const MachineError&) {
        // This handler must precede the one for std::exception, a base of MachineError, or the
        // error would be wrapped in a second text.
        throw;
    } catch (const std::exception& failure) {
        throw MachineError(std::string("cannot make the default machine: ") + failure.what());
    }
    checkMachine(opened.root);
    // Set after the check, so that a failure above leaves the process without a root.
    setRoot(opened.root);
    reloadConfig();
    return opened;
}

}  // namespace machine
