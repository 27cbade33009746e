/*
 * Keeps the record of which patches were installed for which product release, in memory and in an
 * XML file in the installer home. The one database is created and loaded on first use; queries and
 * changes then work on the product list in memory, each release identified by its id and version
 * text together. Changes set a dirty flag, and nothing reaches the disk until flush is called.
 * Saving writes the newest release of each product and puts a one-line summary in the registry
 * first. Creation is guarded against concurrent callers, but the queries and changes take no lock.
 */
#include "installer/updates/mu_installed_db.h"

#include <tinyxml.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <map>
#include <mutex>

#include "installer/home/installer_home.h"
#include "system/atomic_file.h"
#include "system/error.h"
#include "system/file_ops.h"
#include "system/log.h"
#include "system/process_state.h"
#include "system/registry.h"
#include "system/text.h"
#include "system/tinybind.h"
#include "system/vexception.h"

namespace pt = boost::posix_time;

namespace {

const wchar_t kSummaryKey[] = L"SOFTWARE\\Quorl\\KRV Config\\Config";
const wchar_t kSummaryValue[] = L"InstalledPatches";

// The database and the flag of its one creation. A failed creation leaves the flag unset, so the
// next call tries again; the reset replaces both.
struct Holder {
    // A once_flag can't be rearmed, which is why a reset needs a whole new Holder and not just an
    // empty database pointer.
    std::once_flag created;
    std::unique_ptr<MUInstalledDB> database;
};

// Returns the pointer itself by reference, so that reset can put another Holder in its place.
Holder*& holder() {
    static Holder* current = new Holder;  // reached from destructors that run at process end
    return current;
}

// Local time in whole seconds; the saved text carries no time zone.
pt::ptime now() { return pt::second_clock::local_time(); }

// An absent, empty or unreadable time reads as not-a-date-time.
pt::ptime timeAttribute(const tinybind::Element& element, const char* name) {
    const std::string text = element.attribute(name);
    if (text.empty()) return pt::not_a_date_time;
    try {
        return pt::from_iso_string(text);
    } catch (const std::exception&) {
        return pt::not_a_date_time;
    }
}

// Product id to the version text of its newest release entry (the first of equal versions).
std::map<std::string, std::string> newestReleases(const MUInstalledDB::ProductList& products) {
    // Versions are compared as Version, not as text. With entries 1.0 and 2.0 of one id, the map
    // ends up holding 2.0, whichever comes first in the list.
    std::map<std::string, std::string> newest;
    for (const auto& product : products) {
        auto found = newest.find(product.id);
        if (found == newest.end())
            newest.emplace(product.id, product.version);
        else if (Version(product.version) > Version(found->second))
            found->second = product.version;
    }
    return newest;
}

}  // namespace

MUInstalledDB& MUInstalledDB::instance() {
    Holder& current = *holder();
    std::call_once(current.created, [&current] {
        std::unique_ptr<MUInstalledDB> database(new MUInstalledDB);
        const std::string path = dbPath();
        if (fileops::exists(path)) {
            try {
                // Loading fills a local object that is handed to the Holder only when complete, so
                // a failed read never leaves a half-filled database for later callers. With no
                // file, the database starts empty.
                database->load(path);
            } catch (error& failure) {
                // Caught by non-const reference: the bare throw passes on this same object with
                // the path added.
                failure.pushMessage();
                failure << "Unable to read the database of installed patches " << path << ":";
                throw;
            }
        }
        current.database = std::move(database);
    });
    return *current.database;
}

// Destroys the current database, so references and pointers obtained through instance() are
// invalid afterwards, and no other thread may be using it meanwhile.
void MUInstalledDB::reset() {
    delete holder();
    holder() = new Holder;
}

namespace {
const ProcessStateReset databaseReset(ResetLayer::installer, "installed patches database", &MUInstalledDB::reset);
}

std::string MUInstalledDB::dbPath() { return getInstallerHomeDir() + "\\microupdates.xml"; }

// Finds or creates the entry of a release. The time counts only for a new entry: negative infinity
// means none was given and becomes the current time, while not-a-date-time from an unreadable
// attribute is kept, so an unknown time doesn't turn into a recent one.
MUInstalledDB::ProductEntry& MUInstalledDB::prod(const std::string& id, const std::string& version,
                                                 pt::ptime installedAt) {
    for (auto& product : products_)
        if (product.id == id && product.version == version) return product;
    LogLine(3) << "MUInstalledDB::prod new entry";
    ProductEntry entry{id, version, installedAt.is_neg_infinity() ? now() : installedAt, {}};
    products_.push_back(std::move(entry));
    return products_.back();
}

MUInstalledDB::ProductList::const_iterator MUInstalledDB::find(const std::string& id,
                                                               const std::string& version) const {
    for (auto product = products_.begin(); product != products_.end(); ++product)
        if (product->id == id && product->version == version) return product;
    return products_.end();
}

void MUInstalledDB::setInstalled(const std::string& id, const std::string& version, const Version& patchVersion,
                                 const std::string& timestamp) {
    LogLine(3) << "MUInstalledDB::setInstalled: append " << id << "-" << version << "~patch"
               << patchVersion.toFullString();
    ProductEntry& product = prod(id, version);
    product.patches.push_back(PatchEntry{patchVersion, timestamp, now()});
    // Trimming comes after the append, so the patch just added is the one that stays.
    keepLastPatches();
    dirty_ = true;
}

void MUInstalledDB::addProduct(const std::string& id, const std::string& version) {
    if (find(id, version) != products_.end()) return;
    prod(id, version);
    dirty_ = true;
}

bool MUInstalledDB::isInstalled(const std::string& id, const std::string& version, const Version& patchVersion) const {
    auto product = find(id, version);
    if (product == products_.end()) return false;
    // A later patch covers the earlier ones: with patch 5 recorded, asking for 3 or 5 gives true
    // and asking for 6 gives false.
    for (const auto& installed : product->patches)
        if (installed.version >= patchVersion) return true;
    return false;
}

bool MUInstalledDB::isInstalledExactly(const std::string& id, const std::string& version,
                                       const Version& patchVersion) const {
    auto product = find(id, version);
    if (product == products_.end()) return false;
    for (const auto& installed : product->patches)
        if (installed.version == patchVersion) return true;
    return false;
}

// The pointer leads into the database. The next setInstalled for the same release removes that
// entry, so copy what is needed before then.
const MUInstalledDB::PatchEntry* MUInstalledDB::getLastInstalledPatch(const std::string& id,
                                                                      const std::string& version) const {
    auto product = find(id, version);
    if (product == products_.end() || product->patches.empty()) return nullptr;
    return &product->patches.back();
}

// Gives the time stored when the release's entry was made; recording a patch later doesn't change
// it.
pt::ptime MUInstalledDB::getLastInstalledTime(const std::string& id, const std::string& version) const {
    auto product = find(id, version);
    return product == products_.end() ? pt::ptime(pt::not_a_date_time) : product->installedAt;
}

// Drops from the front, so what survives is the patch recorded last, not the one with the highest
// version.
void MUInstalledDB::keepLastPatches() {
    for (auto& product : products_)
        while (product.patches.size() > 1) product.patches.pop_front();
}

void MUInstalledDB::flush() {
    LogLine(3) << "MUInstalledDB::flush entry";
    if (!dirty_) return;
    // If saving throws, the dirty flag stays set and the next flush tries again.
    save_db_to_file(dbPath());
    dirty_ = false;
}

void MUInstalledDB::load(const std::string& path) {
    tinybind::Document document(path);
    tinybind::Element root = document.root("patches");
    for (auto product = root.children("product"); product != root.childrenEnd(); ++product) {
        // A release listed twice in the file ends up as one entry holding the patches of both.
        // Loading leaves the dirty flag alone, since memory then holds nothing new to save.
        ProductEntry& entry =
            prod((*product).attribute("id"), (*product).attribute("version"), timeAttribute(*product, "installed-at"));
        for (auto patch = (*product).children("patch"); patch != (*product).childrenEnd(); ++patch)
            entry.patches.push_back(PatchEntry{Version((*patch).attribute("version")), (*patch).attribute("timestamp"),
                                               timeAttribute(*patch, "installed-at")});
    }
}

void MUInstalledDB::saveToRegistry(const std::string& summary) {
    registry::write(HKEY_LOCAL_MACHINE, kSummaryKey, kSummaryValue, wstr(summary));
}

void MUInstalledDB::save_db_to_file(const std::string& path) {
    LogLine(3) << "MUInstalledDB::save_db_to_file entry";
    if (products_.empty()) return;
    const std::string directory = fileops::dirname(path);
    if (fileops::exists(directory) && !fileops::is_directory(directory)) {
        LogLine(0) << "ERROR: path " << directory << " exists, but it is not directory";
        return;
    }
    fileops::create_directory(directory);

    const auto newest = newestReleases(products_);
    TiXmlDocument document;
    document.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", "yes"));
    auto* root = new TiXmlElement("patches");
    document.LinkEndChild(root);
    std::string summary;
    for (const auto& product : products_) {
        // Older releases are left out of the file and the summary but stay in memory, so queries
        // about them change after the next load. The lookup can't fail, as the map was built from
        // this same list.
        if (newest.at(product.id) != product.version) continue;
        auto* productElement = new TiXmlElement("product");
        productElement->SetAttribute("id", product.id);
        productElement->SetAttribute("version", product.version);
        productElement->SetAttribute("installed-at", pt::to_iso_string(product.installedAt));
        for (const auto& patch : product.patches) {
            auto* patchElement = new TiXmlElement("patch");
            patchElement->SetAttribute("version", patch.version.toString());
            patchElement->SetAttribute("timestamp", patch.timestamp);
            patchElement->SetAttribute("installed-at", pt::to_iso_string(patch.installedAt));
            productElement->LinkEndChild(patchElement);
            // Entries are separated by one space. A product without patches is written to the XML
            // but adds nothing here.
            summary +=
                (summary.empty() ? "" : " ") + product.id + "-" + product.version + "-" + patch.version.toString();
        }
        root->LinkEndChild(productElement);
    }

    // The registry goes first, as the product reads it; a failure there costs only the summary.
    try {
        saveToRegistry(summary);
    } catch (const std::exception& failure) {
        LogLine(2) << "Unable to save installed patches summary: " << failure.what();
    } catch (const vexception& failure) {
        LogLine(2) << "Unable to save installed patches summary: " << failure.narrowText();
    }

    TiXmlPrinter printer;
    document.Accept(&printer);
    try {
        writePrivateFileAtomically(path, printer.Str());
    } catch (const error& failure) {
        throw error(kErrorSystem, kAgainLater, kStateUnsure, kSupportMaybe)
            << "Can't store installed patches DB to XML file " << path << ": " << failure.messages().back();
    }
}
