/*
 * Answers three queries about what can be installed: the releases, the systems their builds are
 * for, and the installation types of products. Each put first settles the case it has no listing
 * for, through a plain Reporter or a raised user error, before it writes anything of its own. Text
 * goes straight to the stream, while XML is built as a tree of elements and handed to putXml,
 * which wraps it in the status document. For installed releases the XML joins two sources: the
 * database of installed patches and the micro-update manager, which may be null.
 */
#include "installer/report/release_reporters.h"

#include <tinyxml.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <iomanip>

#include "installer/catalog/build_manager.h"
#include "installer/components/component_manager.h"
#include "installer/options/options.h"
#include "installer/updates/micro_update_manager.h"
#include "installer/updates/mu_installed_db.h"
#include "system/error.h"
#include "system/file_ops.h"
#include "system/translate.h"

namespace pt = boost::posix_time;

namespace {

// Neither not-a-date-time nor an infinity.
bool isRealTime(const pt::ptime& time) { return !time.is_special(); }

// InsertEndChild stores a copy of its argument as it is at that moment. The text therefore has to
// go into the child before the child goes into the parent, and the local child may then go out of
// scope.
void addTextChild(TiXmlElement& parent, const char* name, const std::string& text) {
    TiXmlElement child(name);
    child.InsertEndChild(TiXmlText(text));
    parent.InsertEndChild(child);
}

// The last update of an installed release: when it was recorded, or when its last patch was
// applied if that is later.
pt::ptime lastUpdateTime(const std::string& productId, const std::string& version,
                         const MUInstalledDB::PatchEntry* patch) {
    pt::ptime time = MUInstalledDB::instance().getLastInstalledTime(productId, version);
    // The comparison is reached only when both times are real. A recorded time of 10:00 and a
    // patch at 12:00 give 12:00, a patch at 09:00 leaves 10:00, and a recorded time that is not
    // real gives way to the patch. If neither is real, the special value is returned and the
    // caller has to test for it.
    if (patch && isRealTime(patch->installedAt) && (!isRealTime(time) || time < patch->installedAt))
        time = patch->installedAt;
    return time;
}

// An empty set still gives an empty "patches" element. An installed release without that element
// was therefore listed without a micro-update manager, not found to have no patches.
TiXmlElement patchesElement(const PatchSet& patches) {
    TiXmlElement list("patches");
    for (const MUPatchPtr& patch : patches) {
        TiXmlElement element("patch");
        element.SetAttribute("version", patch->getVersion().toString());
        if (!patch->getTimestamp().empty()) element.SetAttribute("timestamp", patch->getTimestamp());
        if (!patch->getType().empty()) element.SetAttribute("type", patch->getType());
        // The two flags are written only when set, so a missing attribute means false.
        if (patch->isSecurity()) element.SetAttribute("security", "true");
        if (patch->isForced()) element.SetAttribute("forced", "true");
        list.InsertEndChild(element);
    }
    return list;
}

// The patch attributes and the "patches" child of an installed release.
void addPatchData(TiXmlElement& element, const Release& release, MicroUpdateManager* microUpdates) {
    const std::string& productId = release.getProduct()->getId();
    const std::string version = release.getVersion().toString();
    // Null when no patch is recorded: the attribute is then left out and lastUpdateTime uses the
    // release's own time alone.
    const MUInstalledDB::PatchEntry* installed = MUInstalledDB::instance().getLastInstalledPatch(productId, version);
    if (installed) element.SetAttribute("installed_patch", installed->version.toString());
    const pt::ptime updated = lastUpdateTime(productId, version, installed);
    if (isRealTime(updated)) element.SetAttribute("last_update", pt::to_simple_string(updated));
    // The attributes above come from the database and are printed even without a manager; the rest
    // needs one.
    if (!microUpdates) return;
    // The last patch is not compared with the installed one, so both attributes may show the same
    // version. When there is none, only the attribute is missing and the list below is still
    // added.
    if (MUPatchPtr available = microUpdates->getLastPatch(productId, version))
        element.SetAttribute("available_patch", available->getVersion().toString());
    element.InsertEndChild(patchesElement(microUpdates->getPatches(productId, version)));
}

// The action word of a release in the XML listing.
std::string actionOf(const Release& release) { return release.isActual() ? release.getUpdateModeText() : "none"; }

TiXmlElement releaseElement(const Release& release, const std::string& action, int mode,
                            MicroUpdateManager* microUpdates) {
    TiXmlElement element("release");
    element.SetAttribute("id", release.getId());
    element.SetAttribute("action", action);
    if (mode == ReleasesReporter::kUpdates) {
        // The flags are compared as whole values, not bit by bit: 1 is minor, 2 is major, and 0 or
        // 3 prints no grade.
        const int flags = release.getUpdateFlags();
        if (flags == 1) element.SetAttribute("update_grade", "minor");
        if (flags == 2) element.SetAttribute("update_grade", "major");
    }
    // Added before the text children, so "patches" precedes "description" in the output.
    if (release.isInstalled()) addPatchData(element, release, microUpdates);
    addTextChild(element, "description", release.getName());
    addTextChild(element, "version", release.getVersion().toString());
    if (!release.getWhpApiVersion().empty()) addTextChild(element, "whp_api_version", release.getWhpApiVersion());
    if (!release.getDispatcherApiVersion().empty())
        addTextChild(element, "dispatcher_api_version", release.getDispatcherApiVersion());
    return element;
}

// The tier filter does not drop releases here: each one gets its line, and the filter only takes
// part in deciding whether the display tag follows in a second pair of parentheses. The product
// selection and the mode have no effect on this form.
void putReleasesText(std::ostream& out, const BuildManager::ReleaseList& releases, bool tierFiltering) {
    out << "---  prod_id  release_id  (description) (branch) ---\n";
    for (const ReleasePtr& release : releases) {
        out << release->getProduct()->getId() << " " << release->getId() << " (" << release->getName() << ")";
        if (release->isShownFor(Release::kHideQuery, tierFiltering)) out << " (" << release->getDisplayTag() << ")";
        out << "\n";
    }
    out.flush();
}

}  // namespace

ReleasesReporter::ReleasesReporter(const Options& options, int mode, BuildManager* buildManager,
                                   MicroUpdateManager* microUpdates)
    : Reporter(STATUS_OK, ""), options_(options), mode_(mode), buildManager_(buildManager), microUpdates_(microUpdates) {}

std::ostream& ReleasesReporter::put(std::ostream& out) const {
    const BuildManager::ReleaseList& releases = buildManager_->getReleases();
    // Tested before the output mode because the plain Reporter chooses text or XML by itself. Only
    // a catalogue that is empty as a whole counts: when the product selection below leaves
    // nothing, the XML answer is an empty "releases" with status ok.
    if (releases.empty()) {
        if (mode_ == kUpdates) return Reporter(STATUS_OK, translate("releases_reporter_no_updates"), nullptr).put(out);
        return Reporter(STATUS_ERROR, translate("releases_reporter_list_empty"), nullptr).put(out);
    }
    if (!xmlOutputMode()) {
        putReleasesText(out, releases, options_.filtersByTier());
        return out;
    }
    TiXmlElement list("releases");
    for (const ReleasePtr& release : releases) {
        // The state queries behind actionOf may raise, so products that were not selected are
        // skipped before their state is asked for.
        if (!options_.isProdIDSelected(release->getProduct()->getId())) continue;
        const std::string action = actionOf(*release);
        // A release that is not actual has the action "none", not "up2date", and so stays in the
        // updates listing.
        if (mode_ == kUpdates && action == "up2date") continue;
        list.InsertEndChild(releaseElement(*release, action, mode_, microUpdates_));
    }
    return putXml(out, &list);
}

OSListReporter::OSListReporter(BuildManager* buildManager) : Reporter(STATUS_OK, ""), buildManager_(buildManager) {}

std::ostream& OSListReporter::put(std::ostream& out) const {
    if (xmlOutputMode())
        throw error(kErrorUser, kAgainNoAdvice, kStateStable, kSupportMaybe) << translate("err_src_xmlblist");
    for (const ReleasePtr& release : buildManager_->getReleases()) {
        if (!release->isSelected()) continue;
        for (const BuildPtr& build : release->getBuilds()) {
            // A width applies only to the next item written, so the label is joined into one
            // string first. "Debian12: " has 10 characters and gets 5 spaces in front; a label
            // longer than 15 is printed whole.
            out << std::right << std::setw(15) << (build->getOsVendor() + build->getOsVersion() + ": ")
                << fileops::basename(build->getConfig()) << "\n";
            out.flush();
        }
    }
    return out;
}

InstallationTypesReporter::InstallationTypesReporter(ComponentManager* componentManager)
    : Reporter(STATUS_OK, ""), componentManager_(componentManager) {}

std::ostream& InstallationTypesReporter::put(std::ostream& out) const {
    const std::list<InstTypes::product_t>& products = componentManager_->instTypes.getProducts();
    // Tested before the output mode, so a script gets an error rather than an empty "products"
    // list.
    if (products.empty())
        throw error(kErrorUser, kAgainNoAdvice, kStateStable, kSupportNone)
            << "Installation types may be showed only for no yet installed products.\n";
    if (!xmlOutputMode()) {
        for (const InstTypes::product_t& product : products) {
            out << "Installation types for " << product.name << ":\n";
            for (const InstTypes::type_t& type : product.types)
                out << "    " << type.name << " - " << type.description << "\n";
        }
        out.flush();
        return out;
    }
    TiXmlElement list("products");
    for (const InstTypes::product_t& product : products) {
        TiXmlElement element("product");
        element.SetAttribute("id", product.id);
        element.SetAttribute("name", product.name);
        TiXmlElement types("installation_types");
        for (const InstTypes::type_t& type : product.types) {
            TiXmlElement typeElement("type");
            typeElement.SetAttribute("name", type.name);
            typeElement.SetAttribute("description", type.description);
            types.InsertEndChild(typeElement);
        }
        // The copy is taken here, so the types have to be complete by now; one added to the local
        // element later would not reach the output.
        element.InsertEndChild(types);
        list.InsertEndChild(element);
    }
    return putXml(out, &list);
}
