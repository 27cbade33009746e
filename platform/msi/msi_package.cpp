// Reading a package's tables and cabinets with libmsi and libgcab.
#include "platform/msi/msi_package.h"

#include <dirent.h>
#include <dlfcn.h>
#include <libgcab.h>
#include <libmsi.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include "platform/machine/wide_text.h"

namespace machine::msi {

namespace fs = std::filesystem;

std::wstring PackageTables::property(const std::wstring& name) const {
    auto found = properties.find(name);
    return found == properties.end() ? std::wstring() : found->second;
}

namespace {

// ---- the libraries, loaded when the first package is read ---------------------------------------

// The package and cabinet readers and the GLib libraries under them are some forty shared
// libraries: most runs (a listing, a version query, every command the machine runs) read no
// package, so they are loaded on first use instead of at each start of every program.
#define ZOLVANE_MSI_CALLS(X)                                                                                    \
    X(libmsi_database_new)                                                                                      \
    X(libmsi_query_new) X(libmsi_query_execute) X(libmsi_query_fetch) X(libmsi_record_is_null)                  \
    X(libmsi_record_new) X(libmsi_record_set_string)                                                            \
    X(libmsi_record_get_string) X(libmsi_record_get_int) X(libmsi_record_get_stream) X(libmsi_summary_info_new) \
    X(libmsi_summary_info_get_string) X(gcab_cabinet_new) X(gcab_cabinet_load) X(gcab_cabinet_extract_simple)   \
    X(gcab_file_get_name) X(gcab_file_set_extract_name) X(g_object_unref) X(g_error_free) X(g_free)             \
    X(g_vfs_get_local) X(g_vfs_get_file_for_path) X(g_file_read)

struct ReaderCalls {
#define ZOLVANE_MSI_MEMBER(name) decltype(&::name) name = nullptr;
    ZOLVANE_MSI_CALLS(ZOLVANE_MSI_MEMBER)
#undef ZOLVANE_MSI_MEMBER
};

// The readers' libraries one at a time, each after those it depends on, so that loading the next
// one is a short step: the C++ library, the XML library with its Unicode ones, GLib's, the
// document library and the readers. A name this host's libraries do not have is passed over:
// the readers bring what they depend on when they load.
constexpr const char* kReaderLibraries[] = {"libstdc++.so.6",      "libxml2.so.2",    "libglib-2.0.so.0",
                                            "libgobject-2.0.so.0", "libgio-2.0.so.0", "libgsf-1.so.114",
                                            "libmsi.so.0",         "libgcab-1.0.so.0"};
std::mutex loadingAhead;
std::size_t librariesLoadedAhead = 0;  // guarded by `loadingAhead`

// The readers' calls; raises PackageError 1603 when a library or a call is missing (a later
// read tries again).
const ReaderCalls& reader() {
    static const ReaderCalls calls = [] {
        // The C++ library under the readers' Unicode library goes first, on its own: its
        // thousands of references to itself are then looked up among its few dependencies
        // instead of through the twenty libraries of the readers. Only a saving: the readers
        // load it anyway.
        if (!dlopen("libstdc++.so.6", RTLD_LAZY | RTLD_LOCAL)) dlerror();
        // The GLib libraries come with the readers, which depend on them. Their calls are bound
        // when first made: a run uses few of the thousands they import, and binding them all up
        // front costs more than reading a package.
        void* const libraries[] = {dlopen("libmsi.so.0", RTLD_LAZY | RTLD_LOCAL),
                                   dlopen("libgcab-1.0.so.0", RTLD_LAZY | RTLD_LOCAL)};
        for (void* library : libraries)
            if (!library) throw PackageError(1603, std::string("cannot load the package reader: ") + dlerror());
        const auto find = [&](const char* name) {
            for (void* library : libraries)
                if (void* call = dlsym(library, name)) return call;
            throw PackageError(1603, std::string("the package reader lacks ") + name);
        };
        ReaderCalls found;
#define ZOLVANE_MSI_FIND(name) found.name = reinterpret_cast<decltype(found.name)>(find(#name));
        ZOLVANE_MSI_CALLS(ZOLVANE_MSI_FIND)
#undef ZOLVANE_MSI_FIND
        return found;
    }();
    return calls;
}

#undef ZOLVANE_MSI_CALLS

}  // namespace

bool loadReaderAhead() {
    std::unique_lock lock(loadingAhead, std::try_to_lock);
    if (!lock) return true;  // another thread loads one; more may be left
    if (librariesLoadedAhead == std::size(kReaderLibraries)) return false;
    // Kept loaded, as the readers keep what they depend on: nothing is closed.
    if (!dlopen(kReaderLibraries[librariesLoadedAhead], RTLD_LAZY | RTLD_LOCAL)) dlerror();
    return ++librariesLoadedAhead < std::size(kReaderLibraries);
}

namespace {

// ---- GLib ownership ----------------------------------------------------------------------------

struct GObjectRelease {
    void operator()(gpointer object) const {
        if (object) reader().g_object_unref(object);
    }
};
template <class T>
using GOwned = std::unique_ptr<T, GObjectRelease>;

struct GErrorHolder {
    GError* error = nullptr;
    ~GErrorHolder() {
        if (error) reader().g_error_free(error);
    }
    std::string text() const { return error && error->message ? error->message : "unknown failure"; }
};

// A file of this host for GIO. Through the local file system itself: GIO's default one first
// registers every extension point it knows and looks for modules, which costs a package's
// install half a millisecond and serves nothing here.
GFile* localFile(const char* path) { return reader().g_vfs_get_file_for_path(reader().g_vfs_get_local(), path); }

// ---- databases ----------------------------------------------------------------------------------

// The descriptors of this process that name the file `file` (by device and inode).
std::set<int> descriptorsOf(const struct stat& file) {
    std::set<int> found;
    DIR* directory = ::opendir("/proc/self/fd");
    if (!directory) return found;
    const int own = ::dirfd(directory);
    while (const dirent* entry = ::readdir(directory)) {
        char* end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || number == own) continue;
        struct stat status {};
        if (::fstat(static_cast<int>(number), &status) == 0 && status.st_dev == file.st_dev &&
            status.st_ino == file.st_ino)
            found.insert(static_cast<int>(number));
    }
    ::closedir(directory);
    return found;
}

// A package database opened by libmsi. libmsi never lets go of the file it reads a database
// from: freeing the database leaves its descriptor open for the life of the process, one more for
// every package opened (a long-lived web mode ran out of them). The descriptors the open made are
// noted, and those still naming the package are closed once the database is freed.
class PackageDatabase {
public:
    // Null get() when libmsi cannot open the file; `error` says why.
    PackageDatabase(const fs::path& hostPath, GErrorHolder& error) {
        // One open at a time: a descriptor opened meanwhile by another thread is not libmsi's.
        static std::mutex opening;
        std::lock_guard lock(opening);
        const bool known = ::stat(hostPath.c_str(), &file_) == 0;
        const std::set<int> before = known ? descriptorsOf(file_) : std::set<int>();
        database_.reset(reader().libmsi_database_new(hostPath.c_str(), LIBMSI_DB_FLAGS_READONLY, nullptr, &error.error));
        if (!database_ || !known) return;
        for (const int descriptor : descriptorsOf(file_))
            if (!before.count(descriptor)) opened_.push_back(descriptor);
    }
    ~PackageDatabase() {
        database_.reset();
        // libmsi keeps the file's streams (and so its descriptor) after the database is freed.
        for (const int descriptor : opened_) {
            struct stat status {};
            if (::fstat(descriptor, &status) == 0 && status.st_dev == file_.st_dev && status.st_ino == file_.st_ino)
                ::close(descriptor);
        }
    }
    PackageDatabase(const PackageDatabase&) = delete;
    PackageDatabase& operator=(const PackageDatabase&) = delete;

    LibmsiDatabase* get() const { return database_.get(); }
    // Whether the database was read from `file` as it is now: the same file, not written since.
    bool readFrom(const struct stat& file) const {
        return file.st_dev == file_.st_dev && file.st_ino == file_.st_ino && file.st_size == file_.st_size &&
               file.st_mtim.tv_sec == file_.st_mtim.tv_sec && file.st_mtim.tv_nsec == file_.st_mtim.tv_nsec;
    }

private:
    GOwned<LibmsiDatabase> database_;
    struct stat file_ {};
    std::vector<int> opened_;
};

// libmsi never frees the streams of a database it opened, the database freed or not: some twenty
// kilobytes a package, again at every opening (a long-lived web mode grew by a hundred kilobytes
// an installation). A database opened is kept and handed out again for the same file as long as
// it is unchanged, to one user at a time: reading the same packages again costs nothing more. The
// few kept longest unused make room for new ones.
constexpr std::size_t kDatabasesKept = 16;

std::shared_ptr<PackageDatabase> openDatabase(const fs::path& hostPath, GErrorHolder& error) {
    static std::mutex guard;
    static std::list<std::shared_ptr<PackageDatabase>> kept;  // the latest used first
    struct stat file {};
    const bool known = ::stat(hostPath.c_str(), &file) == 0;
    if (known) {
        std::lock_guard lock(guard);
        for (auto entry = kept.begin(); entry != kept.end(); ++entry)
            if (entry->use_count() == 1 && (*entry)->readFrom(file)) {
                kept.splice(kept.begin(), kept, entry);
                return kept.front();
            }
    }
    auto database = std::make_shared<PackageDatabase>(hostPath, error);
    if (!database->get() || !known || !database->readFrom(file)) return database;
    std::lock_guard lock(guard);
    kept.push_front(database);
    for (auto entry = kept.end(); kept.size() > kDatabasesKept && entry != kept.begin();) {
        --entry;
        if (entry->use_count() == 1) entry = kept.erase(entry);
    }
    return database;
}

// ---- rows ---------------------------------------------------------------------------------------

// One fetched row: texts (null fields empty) and integers (null fields 0).
class Row {
public:
    explicit Row(LibmsiRecord* record) : record_(record) {}

    std::wstring text(unsigned field) const {
        if (reader().libmsi_record_is_null(record_.get(), field)) return {};
        gchar* value = reader().libmsi_record_get_string(record_.get(), field);
        std::wstring result = value ? platform::fromUtf8(value) : std::wstring();
        reader().g_free(value);
        return result;
    }
    bool isNull(unsigned field) const { return reader().libmsi_record_is_null(record_.get(), field); }
    int integer(unsigned field) const {
        if (reader().libmsi_record_is_null(record_.get(), field)) return 0;
        const int value = reader().libmsi_record_get_int(record_.get(), field);
        return value == static_cast<int>(LIBMSI_NULL_INT) ? 0 : value;
    }

private:
    GOwned<LibmsiRecord> record_;
};

class Database {
public:
    explicit Database(const fs::path& hostPath) {
        std::error_code failure;
        if (!fs::is_regular_file(hostPath, failure))
            throw PackageError(1619, "cannot open the package " + hostPath.string());
        std::ifstream probe(hostPath, std::ios::binary);
        if (!probe) throw PackageError(1619, "cannot open the package " + hostPath.string());
        GErrorHolder error;
        database_ = openDatabase(hostPath, error);
        if (!database_->get())
            throw PackageError(1620, hostPath.string() + " is no installation package: " + error.text());
    }

    bool hasTable(const char* table) {
        if (!tablesRead_) readTableNames();
        return tables_.count(table) > 0;
    }

    // Calls `each` for every row of `sql`; a table the package lacks gives no rows.
    template <class Each>
    void rows(const char* table, const std::string& sql, Each&& each) {
        if (!hasTable(table)) return;
        GErrorHolder error;
        GOwned<LibmsiQuery> query(reader().libmsi_query_new(database_->get(), sql.c_str(), &error.error));
        if (!query || !reader().libmsi_query_execute(query.get(), nullptr, &error.error))
            throw PackageError(1620, std::string("cannot read the table ") + table + ": " + error.text());
        while (LibmsiRecord* record = reader().libmsi_query_fetch(query.get(), nullptr)) each(Row(record));
    }

    std::wstring packageCode() {
        GErrorHolder error;
        GOwned<LibmsiSummaryInfo> summary(reader().libmsi_summary_info_new(database_->get(), 0, &error.error));
        if (!summary) throw PackageError(1620, "cannot read the summary information: " + error.text());
        const gchar* uuid = reader().libmsi_summary_info_get_string(summary.get(), LIBMSI_PROPERTY_UUID, nullptr);
        return uuid ? platform::fromUtf8(uuid) : std::wstring();
    }

    LibmsiDatabase* get() const { return database_->get(); }
    std::shared_ptr<PackageDatabase> release() { return std::move(database_); }

private:
    void readTableNames() {
        tablesRead_ = true;
        GErrorHolder error;
        GOwned<LibmsiQuery> query(
            reader().libmsi_query_new(database_->get(), "SELECT `Name` FROM `_Tables`", &error.error));
        if (!query || !reader().libmsi_query_execute(query.get(), nullptr, &error.error))
            throw PackageError(1620, "cannot list the package's tables: " + error.text());
        while (LibmsiRecord* record = reader().libmsi_query_fetch(query.get(), nullptr))
            tables_.insert(platform::toUtf8(Row(record).text(1)));
    }

    std::shared_ptr<PackageDatabase> database_;
    bool tablesRead_ = false;
    std::set<std::string> tables_;
};

void readTables(Database& db, PackageTables& tables) {
    db.rows("Property", "SELECT `Property`, `Value` FROM `Property`",
            [&](const Row& row) { tables.properties[row.text(1)] = row.text(2); });
    db.rows("Directory", "SELECT `Directory`, `Directory_Parent`, `DefaultDir` FROM `Directory`", [&](const Row& row) {
        tables.directories.push_back({row.text(1), row.text(2), row.text(3)});
    });
    db.rows("Component",
            "SELECT `Component`, `ComponentId`, `Directory_`, `Attributes`, `Condition`, `KeyPath` FROM `Component`",
            [&](const Row& row) {
                tables.components.push_back(
                    {row.text(1), row.text(2), row.text(3), row.text(5), row.text(6), row.integer(4)});
            });
    db.rows("File", "SELECT `File`, `Component_`, `FileName`, `FileSize`, `Attributes`, `Sequence` FROM `File`",
            [&](const Row& row) {
                tables.files.push_back(
                    {row.text(1), row.text(2), row.text(3), row.integer(4), row.integer(5), row.integer(6)});
            });
    db.rows("Feature", "SELECT `Feature`, `Feature_Parent`, `Title`, `Level`, `Attributes` FROM `Feature`",
            [&](const Row& row) {
                tables.features.push_back({row.text(1), row.text(2), row.text(3), row.integer(4), row.integer(5)});
            });
    db.rows("FeatureComponents", "SELECT `Feature_`, `Component_` FROM `FeatureComponents`", [&](const Row& row) {
        tables.featureComponents.push_back({row.text(1), row.text(2)});
    });
    db.rows("Condition", "SELECT `Feature_`, `Level`, `Condition` FROM `Condition`", [&](const Row& row) {
        tables.featureConditions.push_back({row.text(1), row.text(3), row.integer(2)});
    });
    db.rows("Registry", "SELECT `Registry`, `Root`, `Key`, `Name`, `Value`, `Component_` FROM `Registry`",
            [&](const Row& row) {
                RegistryRow entry{row.text(1), row.integer(2), row.text(3), row.text(4), row.text(5), row.text(6)};
                entry.hasName = !row.isNull(4);
                entry.hasValue = !row.isNull(5);
                tables.registry.push_back(std::move(entry));
            });
    db.rows("ServiceInstall",
            "SELECT `ServiceInstall`, `Name`, `DisplayName`, `ServiceType`, `StartType`, `ErrorControl`, "
            "`LoadOrderGroup`, `Dependencies`, `StartName`, `Arguments`, `Component_`, `Description` "
            "FROM `ServiceInstall`",
            [&](const Row& row) {
                ServiceInstallRow entry;
                entry.id = row.text(1);
                entry.name = row.text(2);
                entry.displayName = row.text(3);
                entry.serviceType = row.integer(4);
                entry.startType = row.integer(5);
                entry.errorControl = row.integer(6);
                entry.loadOrderGroup = row.text(7);
                entry.dependencies = row.text(8);
                entry.startName = row.text(9);
                entry.arguments = row.text(10);
                entry.component = row.text(11);
                entry.description = row.text(12);
                tables.serviceInstalls.push_back(std::move(entry));
            });
    db.rows("ServiceControl",
            "SELECT `ServiceControl`, `Name`, `Event`, `Arguments`, `Wait`, `Component_` FROM `ServiceControl`",
            [&](const Row& row) {
                tables.serviceControls.push_back(
                    {row.text(1), row.text(2), row.text(4), row.text(6), row.integer(3), row.integer(5) != 0});
            });
    db.rows("Upgrade",
            "SELECT `UpgradeCode`, `VersionMin`, `VersionMax`, `Language`, `Attributes`, `Remove`, `ActionProperty` "
            "FROM `Upgrade`",
            [&](const Row& row) {
                tables.upgrades.push_back(
                    {row.text(1), row.text(2), row.text(3), row.text(4), row.text(6), row.text(7), row.integer(5)});
            });
    db.rows("LaunchCondition", "SELECT `Condition`, `Description` FROM `LaunchCondition`", [&](const Row& row) {
        tables.launchConditions.push_back({row.text(1), row.text(2)});
    });
    db.rows("CustomAction", "SELECT `Action`, `Type`, `Source`, `Target` FROM `CustomAction`", [&](const Row& row) {
        tables.customActions.push_back({row.text(1), row.text(3), row.text(4), row.integer(2)});
    });
    db.rows("InstallExecuteSequence", "SELECT `Action`, `Condition`, `Sequence` FROM `InstallExecuteSequence`",
            [&](const Row& row) {
                tables.executeSequence.push_back({row.text(1), row.text(2), row.integer(3)});
            });
    db.rows("Media", "SELECT `DiskId`, `LastSequence`, `Cabinet` FROM `Media`", [&](const Row& row) {
        tables.media.push_back({row.integer(1), row.integer(2), row.text(3)});
    });
    db.rows("Binary", "SELECT `Name` FROM `Binary`",
            [&](const Row& row) { tables.binaryNames.push_back(row.text(1)); });
    db.rows("Error", "SELECT `Error`, `Message` FROM `Error`",
            [&](const Row& row) { tables.errors[row.integer(1)] = row.text(2); });

    std::stable_sort(tables.files.begin(), tables.files.end(),
                     [](const FileRow& a, const FileRow& b) { return a.sequence < b.sequence; });
    std::stable_sort(tables.executeSequence.begin(), tables.executeSequence.end(),
                     [](const SequenceRow& a, const SequenceRow& b) { return a.sequence < b.sequence; });
    std::stable_sort(tables.media.begin(), tables.media.end(),
                     [](const MediaRow& a, const MediaRow& b) { return a.lastSequence < b.lastSequence; });
}

// ---- cabinets ---------------------------------------------------------------------------------------

struct ExtractionState {
    const ExtractionTarget* target;
    std::exception_ptr failure;
};

// Called by libgcab for every file of the cabinet: names its destination, relative to "/", or
// skips it.
gboolean chooseDestination(GCabFile* file, gpointer data) {
    auto* state = static_cast<ExtractionState*>(data);
    try {
        std::optional<fs::path> destination = (*state->target)(platform::fromUtf8(reader().gcab_file_get_name(file)));
        if (!destination) return FALSE;
        fs::create_directories(destination->parent_path());
        reader().gcab_file_set_extract_name(file, destination->relative_path().c_str());
        return TRUE;
    } catch (...) {
        if (!state->failure) state->failure = std::current_exception();
        return FALSE;
    }
}

GOwned<GInputStream> embeddedCabinet(LibmsiDatabase* database, const std::string& streamName,
                                     GOwned<LibmsiRecord>& record) {
    GErrorHolder error;
    // The name comes from the package: a parameter, never part of the query's text.
    GOwned<LibmsiQuery> query(
        reader().libmsi_query_new(database, "SELECT `Data` FROM `_Streams` WHERE `Name` = ?", &error.error));
    GOwned<LibmsiRecord> parameters(reader().libmsi_record_new(1));
    reader().libmsi_record_set_string(parameters.get(), 1, streamName.c_str());
    if (!query || !reader().libmsi_query_execute(query.get(), parameters.get(), &error.error))
        throw PackageError(1620, "cannot read the package's streams: " + error.text());
    record.reset(reader().libmsi_query_fetch(query.get(), nullptr));
    if (!record) throw PackageError(1620, "the package has no cabinet " + streamName);
    GOwned<GInputStream> stream(reader().libmsi_record_get_stream(record.get(), 1));
    if (!stream) throw PackageError(1620, "cannot read the cabinet " + streamName);
    return stream;
}

}  // namespace

struct OpenedPackage {
    fs::path path;
    std::shared_ptr<PackageDatabase> database;
};

PackageTables readPackage(const fs::path& hostPath) {
    Database db(hostPath);
    PackageTables tables;
    if (!db.hasTable("Property")) throw PackageError(1620, hostPath.string() + " has no Property table");
    tables.packageCode = db.packageCode();
    readTables(db, tables);
    tables.opened = std::make_shared<OpenedPackage>(OpenedPackage{hostPath, db.release()});
    return tables;
}

void extractCabinet(const fs::path& packagePath, const MediaRow& media, const ExtractionTarget& target,
                    const std::shared_ptr<OpenedPackage>& opened) {
    std::shared_ptr<PackageDatabase> database;
    GOwned<LibmsiRecord> record;
    GOwned<GInputStream> stream;
    const std::string cabinet = platform::toUtf8(media.cabinet);
    if (!cabinet.empty() && cabinet[0] == '#') {
        LibmsiDatabase* package = opened && opened->path == packagePath ? opened->database->get() : nullptr;
        if (!package) {
            GErrorHolder error;
            database = openDatabase(packagePath, error);
            if (!database->get()) throw PackageError(1620, "cannot open the package again: " + error.text());
            package = database->get();
        }
        stream = embeddedCabinet(package, cabinet.substr(1), record);
    } else {
        const fs::path beside = packagePath.parent_path() / cabinet;
        GOwned<GFile> file(localFile(beside.c_str()));
        GErrorHolder error;
        stream.reset(reinterpret_cast<GInputStream*>(reader().g_file_read(file.get(), nullptr, &error.error)));
        if (!stream) throw PackageError(1620, "cannot open the cabinet " + beside.string() + ": " + error.text());
    }
    GErrorHolder error;
    GOwned<GCabCabinet> cab(reader().gcab_cabinet_new());
    if (!reader().gcab_cabinet_load(cab.get(), stream.get(), nullptr, &error.error))
        throw PackageError(1620, "damaged cabinet " + cabinet + ": " + error.text());
    ExtractionState state{&target, nullptr};
    GOwned<GFile> root(localFile("/"));
    const gboolean extracted =
        reader().gcab_cabinet_extract_simple(cab.get(), root.get(), chooseDestination, &state, nullptr, &error.error);
    if (state.failure) std::rethrow_exception(state.failure);
    if (!extracted) throw PackageError(1620, "cannot extract the cabinet " + cabinet + ": " + error.text());
}

}  // namespace machine::msi
