// The service database files and the state of one service over time.
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <sstream>
#include <utility>

#include "platform/machine/machine.h"
#include "platform/machine/store_file.h"
#include "platform/machine/store_watch.h"
#include "platform/machine/wide_text.h"
#include "platform/services/service_manager.h"

#include <signal.h>

#include <cerrno>

namespace services {

namespace fs = std::filesystem;

// ---- the state of one service ---------------------------------------------------------------------

namespace {

bool isPending(DWORD state) {
    return state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING || state == SERVICE_CONTINUE_PENDING ||
           state == SERVICE_PAUSE_PENDING;
}

constexpr ULONGLONG kNever = std::numeric_limits<ULONGLONG>::max();

}  // namespace

bool ServiceRecord::isGroupEntry(const std::wstring& entry) {
    return !entry.empty() && entry[0] == SC_GROUP_IDENTIFIERW;
}

SERVICE_STATUS_PROCESS ServiceRecord::statusAt(ULONGLONG now) const {
    ServiceRecord settled = *this;
    settled.settle(now);

    SERVICE_STATUS_PROCESS status{};
    status.dwServiceType = serviceType;
    status.dwCurrentState = settled.state;
    if (settled.state == SERVICE_RUNNING || settled.state == SERVICE_PAUSED)
        status.dwControlsAccepted = SERVICE_ACCEPT_STOP | (acceptsPause ? SERVICE_ACCEPT_PAUSE_CONTINUE : 0);
    status.dwWin32ExitCode = settled.state == SERVICE_STOPPED ? settled.exitCode : 0;
    if (isPending(settled.state)) {
        status.dwWaitHint = waitHintMs;
        // A stuck change never makes progress; one that ends moves on once a second.
        status.dwCheckPoint =
            settled.transitionEnd == kNever ? 1 : static_cast<DWORD>(1 + (now - settled.transitionStart) / 1000);
    }
    status.dwProcessId = settled.state == SERVICE_STOPPED ? 0 : static_cast<DWORD>(settled.processId);
    return status;
}

void ServiceRecord::settle(ULONGLONG now) {
    if (isPending(state) && now >= transitionEnd) {
        state = settledState;
        if (state == SERVICE_STOPPED) {
            exitCode = NO_ERROR;
            processId = 0;
        }
    }
    const bool programExpected = state != SERVICE_STOPPED && state != SERVICE_STOP_PENDING;
    if (programExpected && processId != 0 && !serviceProgramRuns(processId)) {
        state = settledState = SERVICE_STOPPED;
        exitCode = ERROR_PROCESS_ABORTED;
        processId = 0;
    }
}

bool ServiceRecord::activeAt(ULONGLONG now) const { return statusAt(now).dwCurrentState != SERVICE_STOPPED; }

bool ServiceRecord::deletionAbandonedAt(ULONGLONG now) const {
    if (!markedForDelete || deletedBy <= 0 || activeAt(now)) return false;
    return ::kill(static_cast<pid_t>(deletedBy), 0) != 0 && errno == ESRCH;
}

std::wstring serviceKey(const std::wstring& name) { return platform::upperCased(name); }

// ---- the text form ----------------------------------------------------------------------------------

namespace {

DWORD parseNumber(const std::string& key, const std::string& text) {
    try {
        size_t used = 0;
        const unsigned long long value = std::stoull(text, &used);
        if (used == text.size() && value <= std::numeric_limits<DWORD>::max()) return static_cast<DWORD>(value);
    } catch (const std::logic_error&) {
        // not a number at all: the same error as one out of range, below
    }
    throw ServiceStoreError("bad number for " + key + ": '" + text + "'");
}

ULONGLONG parseTick(const std::string& key, const std::string& text) {
    try {
        size_t used = 0;
        const unsigned long long value = std::stoull(text, &used);
        if (used == text.size()) return value;
    } catch (const std::logic_error&) {
        // not a number at all: the same error as one out of range, below
    }
    throw ServiceStoreError("bad tick count for " + key + ": '" + text + "'");
}

bool parseFlag(const std::string& key, const std::string& text) {
    if (text == "0" || text == "1") return text == "1";
    throw ServiceStoreError("bad flag for " + key + ": '" + text + "'");
}

// The fields of a record by their names in the file, each with its writer and reader.
struct Field {
    const char* key;
    std::function<std::string(const ServiceRecord&)> write;
    std::function<void(ServiceRecord&, const std::string&)> read;
};

Field textField(const char* key, std::wstring ServiceRecord::*member) {
    return {key, [member](const ServiceRecord& r) { return machine::escapeStoreText(r.*member); },
            [member](ServiceRecord& r, const std::string& v) { r.*member = machine::unescapeStoreText(v); }};
}

Field numberField(const char* key, DWORD ServiceRecord::*member) {
    return {key, [member](const ServiceRecord& r) { return std::to_string(r.*member); },
            [member, key](ServiceRecord& r, const std::string& v) { r.*member = parseNumber(key, v); }};
}

Field tickField(const char* key, ULONGLONG ServiceRecord::*member) {
    return {key, [member](const ServiceRecord& r) { return std::to_string(r.*member); },
            [member, key](ServiceRecord& r, const std::string& v) { r.*member = parseTick(key, v); }};
}

Field flagField(const char* key, bool ServiceRecord::*member) {
    return {key, [member](const ServiceRecord& r) { return std::string(r.*member ? "1" : "0"); },
            [member, key](ServiceRecord& r, const std::string& v) { r.*member = parseFlag(key, v); }};
}

const std::vector<Field>& fields() {
    static const std::vector<Field> all = {
        textField("name", &ServiceRecord::name),
        textField("display_name", &ServiceRecord::displayName),
        textField("binary_path", &ServiceRecord::binaryPath),
        textField("group", &ServiceRecord::loadOrderGroup),
        textField("account", &ServiceRecord::account),
        numberField("type", &ServiceRecord::serviceType),
        numberField("start_type", &ServiceRecord::startType),
        numberField("error_control", &ServiceRecord::errorControl),
        numberField("start_delay_ms", &ServiceRecord::startDelayMs),
        numberField("stop_delay_ms", &ServiceRecord::stopDelayMs),
        flagField("stuck_stop", &ServiceRecord::stuckStop),
        numberField("wait_hint_ms", &ServiceRecord::waitHintMs),
        flagField("accepts_pause", &ServiceRecord::acceptsPause),
        flagField("run_program", &ServiceRecord::runProgram),
        numberField("state", &ServiceRecord::state),
        numberField("settled_state", &ServiceRecord::settledState),
        tickField("transition_start", &ServiceRecord::transitionStart),
        tickField("transition_end", &ServiceRecord::transitionEnd),
        numberField("exit_code", &ServiceRecord::exitCode),
        {"process_id", [](const ServiceRecord& r) { return std::to_string(r.processId); },
         [](ServiceRecord& r, const std::string& v) { r.processId = static_cast<long>(parseNumber("process_id", v)); }},
        flagField("marked_for_delete", &ServiceRecord::markedForDelete),
        {"deleted_by", [](const ServiceRecord& r) { return std::to_string(r.deletedBy); },
         [](ServiceRecord& r, const std::string& v) { r.deletedBy = static_cast<long>(parseNumber("deleted_by", v)); }},
    };
    return all;
}

constexpr const char* kDependencyKey = "dependency";

}  // namespace

std::string formatRecord(const ServiceRecord& record) {
    std::string out;
    for (const Field& field : fields()) {
        out += std::string(field.key) + " = " + field.write(record) + "\n";
        if (std::strcmp(field.key, "group") == 0)
            for (const std::wstring& dependency : record.dependencies)
                out += std::string(kDependencyKey) + " = " + machine::escapeStoreText(dependency) + "\n";
    }
    return out;
}

ServiceRecord parseRecord(const std::string& text) {
    ServiceRecord record;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t equals = line.find(" = ");
        if (equals == std::string::npos) throw ServiceStoreError("line without ' = ': '" + line + "'");
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 3);
        if (key == kDependencyKey) {
            record.dependencies.push_back(machine::unescapeStoreText(value));
            continue;
        }
        bool known = false;
        for (const Field& field : fields()) {
            if (key != field.key) continue;
            field.read(record, value);
            known = true;
        }
        if (!known) throw ServiceStoreError("unknown setting '" + key + "'");
    }
    if (record.name.empty()) throw ServiceStoreError("service file without a name");
    return record;
}

// ---- files and the lock ---------------------------------------------------------------------------------

namespace {

// The database's directory, made by the first lock taken on a machine without it.
fs::path servicesDirectory() { return machine::root() / "services"; }

constexpr const char* kRecordSuffix = ".svc";

fs::path recordFile(const std::wstring& key) { return servicesDirectory() / (platform::toUtf8(key) + kRecordSuffix); }

// Runs a file operation of the database; its failures are raised as ServiceStoreError.
template <class Operation>
decltype(auto) databaseIo(Operation&& operation) {
    return machine::translatingFailures(std::forward<Operation>(operation), [](const std::system_error& failure) {
        return ServiceStoreError(failure.what());
    });
}

// One lock for the whole database: starting a service touches its dependencies too.
class DatabaseLock {
public:
    explicit DatabaseLock(bool exclusive)
        : lock_(databaseIo([&] { return machine::lockMakingDirectory(servicesDirectory() / ".lock", exclusive); })) {}

private:
    machine::StoreFileLock lock_;
};

std::string readFile(const fs::path& path) {
    std::string text;
    const bool found = databaseIo([&] { return machine::readStoreFile(path, text); });
    if (!found) throw ServiceStoreError("cannot read " + path.string());
    return text;
}

// The database with the text each record was read from, by key.
struct LoadedDatabase {
    ServiceMap services;
    std::map<std::wstring, std::string> texts;
};

LoadedDatabase loadDatabase() {
    LoadedDatabase loaded;
    std::error_code failure;
    for (fs::directory_iterator entry(servicesDirectory(), failure), end; !failure && entry != end;
         entry.increment(failure)) {
        if (entry->path().extension() != kRecordSuffix) continue;
        const std::string text = readFile(entry->path());
        ServiceRecord record;
        try {
            record = parseRecord(text);
        } catch (const ServiceStoreError& bad) {
            throw ServiceStoreError(entry->path().string() + ": " + bad.what());
        }
        const std::wstring key = serviceKey(record.name);
        loaded.texts[key] = text;
        loaded.services[key] = std::move(record);
    }
    if (failure) throw ServiceStoreError("cannot list the services: " + failure.message());
    return loaded;
}

void writeFile(const fs::path& path, const std::string& text) {
    databaseIo([&] { machine::replaceStoreFile(path, text); });
}

void saveDatabase(const LoadedDatabase& before, const ServiceMap& after) {
    for (const auto& [key, record] : after) {
        if (serviceKey(record.name) != key) throw ServiceStoreError("service stored under a key not its own");
        const std::string text = formatRecord(record);
        auto old = before.texts.find(key);
        if (old == before.texts.end() || old->second != text) writeFile(recordFile(key), text);
    }
    for (const auto& [key, text] : before.texts) {
        if (after.count(key)) continue;
        std::error_code failure;
        fs::remove(recordFile(key), failure);
        if (failure) throw ServiceStoreError("cannot remove the service file of " + platform::toUtf8(key));
    }
}

// The database as this process read it last, kept while the kernel notes no change to the files
// of its directory: most calls of the service manager change nothing, and reading the database
// again costs a listing of the directory and a read of every record. Guarded by `cacheMutex`
// (the file lock alone does not order threads).
struct CachedDatabase {
    std::optional<LoadedDatabase> loaded;
    machine::StoreWatch watch;
};

std::mutex cacheMutex;
CachedDatabase cache;

// The database read last when no file of it changed since; null otherwise, the notes taken.
// Call under `cacheMutex`; the lock is not needed.
const LoadedDatabase* unchangedDatabase() {
    const bool quiet = cache.watch.quiet(machine::root() / "services", "");
    return cache.loaded && quiet ? &*cache.loaded : nullptr;
}

// The current database. Call under `cacheMutex` and the lock.
const LoadedDatabase& currentDatabase() {
    if (const LoadedDatabase* unchanged = unchangedDatabase()) return *unchanged;
    cache.loaded.reset();
    cache.loaded = loadDatabase();
    cache.watch.settle("");  // the notes were taken before reading: what was read holds until the next
    return *cache.loaded;
}

}  // namespace

void readServices(const std::function<void(const ServiceMap&)>& read) {
    std::lock_guard guard(cacheMutex);
    if (const LoadedDatabase* unchanged = unchangedDatabase()) {
        read(unchanged->services);
        return;
    }
    DatabaseLock lock(false);
    read(currentDatabase().services);
}

void updateServices(const std::function<bool(ServiceMap&)>& update) {
    std::lock_guard guard(cacheMutex);
    DatabaseLock lock(true);
    const LoadedDatabase& loaded = currentDatabase();
    ServiceMap services = loaded.services;
    if (!update(services)) return;
    // Read again next time, after the notes of this change (or of a half-written one).
    const LoadedDatabase before = *std::exchange(cache.loaded, std::nullopt);
    saveDatabase(before, services);
}

}  // namespace services
