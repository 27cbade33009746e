#include "platform/machine/machine.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "platform/machine/machine_settings.h"
#include "platform/machine/wide_text.h"
#include "platform/machine/windows_path.h"

namespace machine {

namespace {

std::string trimmed(const std::string& text) {
    auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

bool isKeyCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The settings of one root: a process that changes its machine reads the new one's. The count of
// root changes tells that cheaply: the registry asks for settings at each of its calls.
struct ConfigCache {
    std::mutex mutex;
    std::uint64_t rootChanges = 0;
    std::optional<Settings> settings;
};

ConfigCache& configCache() {
    static ConfigCache cache;
    return cache;
}

std::atomic<std::uint64_t> configReloads{0};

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

Settings readSettings(const std::filesystem::path& file, bool strict) {
    Settings settings;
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
    const std::uint64_t changes = rootChanges();  // before the root: a change meanwhile reads again
    if (!cache.settings || cache.rootChanges != changes) {
        auto root = currentRoot();
        cache.settings = root ? readSettings(*root / kConfigFile, false) : Settings{};
        cache.rootChanges = changes;
    }
    for (const auto& entry : *cache.settings)
        if (entry.first == key) return entry.second;
    return fallback;
}

void reloadConfig() {
    auto& cache = configCache();
    std::lock_guard lock(cache.mutex);
    cache.settings.reset();
    configReloads.fetch_add(1, std::memory_order_acq_rel);
}

std::uint64_t configChanges() {
    // Both counts only grow: their sum changes with either.
    return rootChanges() + configReloads.load(std::memory_order_acquire);
}

void checkMachine(const std::filesystem::path& root) {
    std::error_code failure;
    if (!std::filesystem::is_regular_file(root / kConfigFile, failure))
        throw MachineError(root.string() + " is no Zolvane machine: it has no " + kConfigFile +
                           " (\"zolvane-machine init\" makes one)");
    readSettings(root / kConfigFile, true);
}

}  // namespace machine
