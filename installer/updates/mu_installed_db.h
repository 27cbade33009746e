// `MUInstalledDB`: which patch was last applied to each installed product release, and when the
// release and the patch were recorded. It lives in "microupdates.xml" in the installer home
// directory; every save mirrors a one-line summary into the registry value "InstalledPatches" of
// the control panel's configuration key, where the installed product and the error-report sender
// read it. One database per process, created and loaded on first use.
#pragma once

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <list>
#include <string>

#include "system/version.h"

class MUInstalledDB {
public:
    struct PatchEntry {
        Version version;
        std::string timestamp;  // the patch's own timestamp text, unchanged
        boost::posix_time::ptime installedAt;
    };

    // One product release, identified by the exact texts of its id and version.
    struct ProductEntry {
        std::string id;
        std::string version;
        boost::posix_time::ptime installedAt;  // when the release was first recorded
        std::list<PatchEntry> patches;         // in the order they were recorded
    };

    using ProductList = std::list<ProductEntry>;

    // The process-wide database. The first call creates it and loads the file when there is one;
    // that creation runs once even when threads race. When it fails (the XML binding's
    // tinybind::err, or an `error` with a line saying the database could not be read) nothing is
    // kept and the next call tries again.
    static MUInstalledDB& instance();
    // Forgets the database, so the next `instance` reads the file again. Call it only while no
    // other thread uses the database. Part of resetProcessState (system/process_state.h); a test
    // calls it alone to read the file as a later run would.
    static void reset();

    // Records the patch `version` of the release, with its `timestamp`, as installed now, then
    // keeps only the last patch of every product entry; marks the database dirty.
    void setInstalled(const std::string& id, const std::string& version, const Version& patchVersion,
                      const std::string& timestamp);
    // Makes sure the release has an entry; a new one is stamped now and marks the database dirty.
    void addProduct(const std::string& id, const std::string& version);
    // The entry of the release, appended (stamped `installedAt`, or now for negative infinity)
    // when there is none. Leaves the dirty flag alone.
    ProductEntry& prod(const std::string& id, const std::string& version,
                       boost::posix_time::ptime installedAt = boost::posix_time::neg_infin);
    // The entry of the release, or products().end().
    ProductList::const_iterator find(const std::string& id, const std::string& version) const;

    // True when the entry of the release holds a patch of the same or a higher version.
    bool isInstalled(const std::string& id, const std::string& version, const Version& patchVersion) const;
    // True when the entry of the release holds a patch of exactly this version.
    bool isInstalledExactly(const std::string& id, const std::string& version, const Version& patchVersion) const;
    // The last recorded patch of the release; null when none. Valid until the next change.
    const PatchEntry* getLastInstalledPatch(const std::string& id, const std::string& version) const;
    // When the release was recorded; not-a-date-time when it has no entry.
    boost::posix_time::ptime getLastInstalledTime(const std::string& id, const std::string& version) const;

    // Saves to dbPath() when dirty, then clears the flag; a failed save raises and leaves it set.
    void flush();
    // Writes the registry summary, then the file at `path` (through a new file in its directory,
    // renamed over it). Only the newest release of each product is written. Nothing at all is
    // written when there is no entry; a directory path that is a file is logged and skipped.
    // Raises `error` (kErrorSystem, kAgainLater, kStateUnsure, kSupportMaybe) when the file
    // cannot be written, and "err_mkdir" when its directory cannot be made.
    void save_db_to_file(const std::string& path);
    // Adds the entries of the file at `path`. Raises tinybind::err for a missing or malformed
    // file or a root not named "patches", `error` for a patch without a readable version.
    void load(const std::string& path);
    // Every product entry whose list holds several patches keeps only its last one.
    void keepLastPatches();

    // The installer home directory + "\microupdates.xml".
    static std::string dbPath();
    // Sets "InstalledPatches" to `summary`; failures of the registry are not reported.
    static void saveToRegistry(const std::string& summary);

    const ProductList& products() const { return products_; }
    bool isDirty() const { return dirty_; }

private:
    MUInstalledDB() = default;

    ProductList products_;
    bool dirty_ = false;
};
