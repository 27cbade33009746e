#include "platform/machine/machine.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "platform/machine/store_file.h"
#include "platform/machine/wide_text.h"
#include "platform/machine/windows_path.h"

namespace machine {

namespace {

constexpr const char* kConfigFile = "machine.conf";

// A Windows Server 2012 R2 machine, x64, running a 64-bit process.
const std::vector<std::pair<std::string, std::string>>& defaultSettings() {
    static const std::vector<std::pair<std::string, std::string>> defaults = {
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

std::string trimmed(const std::string& text) {
    auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

bool isKeyCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// "key = value" lines; blank lines and lines starting with '#' are skipped. Keys keep file order.
// A line that is none of these raises MachineError when `strict`, else it is skipped.
std::vector<std::pair<std::string, std::string>> readSettings(const std::filesystem::path& file, bool strict) {
    std::vector<std::pair<std::string, std::string>> settings;
    std::ifstream in(file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::string text = trimmed(line);
        if (text.empty() || text[0] == '#') continue;
        auto equals = text.find('=');
        std::string key = equals == std::string::npos ? "" : trimmed(text.substr(0, equals));
        if (key.empty() || !std::all_of(key.begin(), key.end(), isKeyCharacter)) {
            if (!strict) continue;
            throw MachineError(file.string() + ", line " + std::to_string(number) +
                               ": this line is no \"key = value\" setting");
        }
        settings.emplace_back(key, trimmed(text.substr(equals + 1)));
    }
    return settings;
}

void setSetting(std::vector<std::pair<std::string, std::string>>& settings, const std::string& key,
                const std::string& value) {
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
    unsigned int parts[3];
    if (RAND_bytes(reinterpret_cast<unsigned char*>(parts), sizeof parts) != 1)
        throw std::runtime_error("no random bytes for the machine's domain identifier");
    std::ostringstream sid;
    sid << "S-1-5-21-" << parts[0] << '-' << parts[1] << '-' << parts[2];
    return sid.str();
}

// The settings of one root: a process that changes its machine reads the new one's.
struct ConfigCache {
    std::mutex mutex;
    std::optional<std::filesystem::path> root;
    std::uint64_t rootGeneration = 0;  // of `root`: while it stays, so does the root
    std::optional<std::vector<std::pair<std::string, std::string>>> settings;
};

ConfigCache& configCache() {
    static ConfigCache cache;
    return cache;
}

// The host path of a host path ("/...") written in ASCII, the most frequent case of all, with the
// rules of the wide mapping (either separator, empty and "." components dropped, ".." taking
// the one before) applied to its bytes; nullopt for any other path.
std::optional<std::filesystem::path> asciiHostPath(const std::string& path) {
    if (path.empty() || path[0] != '/') return std::nullopt;
    for (char c : path)
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    std::string host;
    std::size_t at = 1;
    while (at <= path.size()) {
        std::size_t end = path.find_first_of("/\\", at);
        if (end == std::string::npos) end = path.size();
        const std::string_view part(path.data() + at, end - at);
        if (part == "..")
            host.erase(std::min(host.size(), host.rfind('/')));
        else if (!part.empty() && part != ".")
            host.append("/").append(part);
        at = end + 1;
    }
    return host.empty() ? std::filesystem::path("/") : std::filesystem::path(std::move(host));
}

}  // namespace

std::filesystem::path hostPath(const std::wstring& windowsPath) {
    if (windowsPath.empty()) return {};
    return platform::hostPathOf(platform::fullPath(windowsPath));
}

std::filesystem::path hostPath(const std::string& windowsPath) {
    if (auto host = asciiHostPath(windowsPath)) return *host;
    return hostPath(platform::fromUtf8(windowsPath));
}

std::string config(const std::string& key, const std::string& fallback) {
    auto& cache = configCache();
    std::lock_guard lock(cache.mutex);
    // Asked for a thousand times a run: the root is copied only when it may have changed.
    const std::uint64_t generation = rootGeneration();
    if (!cache.settings || cache.rootGeneration != generation) {
        auto root = currentRoot();
        if (!cache.settings || cache.root != root) {
            cache.root = root;
            cache.settings =
                root ? readSettings(*root / kConfigFile, false) : std::vector<std::pair<std::string, std::string>>{};
        }
        cache.rootGeneration = generation;
    }
    for (const auto& entry : *cache.settings)
        if (entry.first == key) return entry.second;
    return fallback;
}

void reloadConfig() {
    auto& cache = configCache();
    std::lock_guard lock(cache.mutex);
    cache.settings.reset();
}

void checkMachine(const std::filesystem::path& root) {
    std::error_code failure;
    if (!std::filesystem::is_regular_file(root / kConfigFile, failure))
        throw MachineError(root.string() + " is no Zolvane machine: it has no " + kConfigFile +
                           " (\"zolvane-machine init\" makes one)");
    readSettings(root / kConfigFile, true);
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
        opened.created =
            !std::filesystem::exists(opened.root, failure) || std::filesystem::is_empty(opened.root, failure);
        if (opened.created) init(opened.root, {});
    } catch (const MachineError&) {
        throw;
    } catch (const std::exception& failure) {
        throw MachineError(std::string("cannot make the default machine: ") + failure.what());
    }
    checkMachine(opened.root);
    setRoot(opened.root);
    reloadConfig();
    return opened;
}

void init(const std::filesystem::path& root, const std::map<std::string, std::string>& settings) {
    for (const char* folder :
         {"drives/c/Windows/TEMP", "drives/c/Windows/System32", "drives/c/Program Files/Common Files",
          "drives/c/Program Files (x86)/Common Files", "drives/c/ProgramData", "drives/c/Users", "registry", "security",
          "kernel", "services", "msi"})
        std::filesystem::create_directories(root / folder);

    auto file = root / kConfigFile;
    auto merged = defaultSettings();
    for (const auto& [key, value] : readSettings(file, true)) setSetting(merged, key, value);
    for (const auto& [key, value] : settings) setSetting(merged, key, value);
    for (auto& entry : merged)
        if (entry.first == "domain_sid" && entry.second.empty()) entry.second = newDomainSid();

    std::string content = "# The emulated Windows machine: key = value\n";
    for (const auto& [key, value] : merged) content += key + " = " + value + "\n";
    replaceStoreFile(file, content);
    reloadConfig();
}

}  // namespace machine
