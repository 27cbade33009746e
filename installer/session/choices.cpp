/*
 * Turns the administrator's choices into selected releases and requested components, and renders
 * lists of names for messages and logs. Release selections are taken one by one and resolved to a
 * release id, which the catalogue then selects. An installation type is looked up in its product
 * first and then turned into install requests, directly or through a marking visitor sent over the
 * component tree. Nothing is kept between calls: the results live in the catalogue and the
 * component manager passed in.
 */
#include "installer/session/choices.h"

#include <boost/format.hpp>

#include "installer/catalog/build_manager.h"
#include "installer/components/component_manager.h"
#include "installer/options/options.h"
#include "system/error.h"
#include "system/escaping.h"
#include "system/log.h"
#include "system/translate.h"

namespace {

// The places support knows these impossible states by.
constexpr InternalErrorPlace kSelectionWithoutCatalogue{"installer\\main", 262};
constexpr InternalErrorPlace kSelectionOfUnknownKind{"installer\\main", 281};

// Whether any release of `productId` found a version of it installed, offered or not.
bool anyVersionInstalled(const BuildManager& buildManager, const std::string& productId) {
    for (const ReleasePtr& release : buildManager.getReleases())
        if (release->getProduct()->getId() == productId && !release->getInstalledVersion().empty()) return true;
    return false;
}

void selectRelease(BuildManager& buildManager, const ReleaseSelection& selection) {
    switch (selection.kind) {
        case ReleaseSelection::kLatest:
            buildManager.selectRelease(selection.productId, buildManager.getNewestReleaseId(selection.productId));
            return;
        case ReleaseSelection::kCurrent: {
            // An empty id has two causes, told apart below. If some version is installed but the
            // catalogue offers no release for it, the second error is raised, which names the
            // product.
            const std::string installed = buildManager.getInstalledReleaseId(selection.productId);
            // Nothing installed is said as such: there is no "current version" to look for.
            if (installed.empty() && !anyVersionInstalled(buildManager, selection.productId))
                throw error(kErrorUser, kAgainNoAdvice, kStateStable, kSupportNone)
                    << translate("err_no_installed_product");
            if (installed.empty())
                throw error(kErrorUser, kAgainNoAdvice, kStateStable, kSupportMaybe)
                    << (boost::format(translate("err_rel_nocurrent")) % selection.productId).str();
            buildManager.selectRelease(selection.productId, installed);
            return;
        }
        case ReleaseSelection::kById: buildManager.selectRelease(selection.productId, selection.releaseId); return;
        default: throw internalError(kSelectionOfUnknownKind);
    }
}

void markNames(ComponentManager& components, const std::string& productId, const std::vector<std::string>& names,
               ComponentRequest request) {
    ComponentManager::MarkSpecifiedNamesComponents marker(components, productId, names, request);
    components.accept(marker);
}

}  // namespace

void selectReleasesFromOptions(BuildManager* buildManager, const Options& options) {
    // Checked before the loop, so a null catalogue is an error even when the options select
    // nothing.
    if (!buildManager) throw internalError(kSelectionWithoutCatalogue);
    // The first selection that fails ends the loop; those before it stay selected.
    for (const ReleaseSelection& selection : options.releaseSelections) selectRelease(*buildManager, selection);
}

void selectComponentsByInstallationType(ComponentManager& components, const std::string& typeName,
                                        const std::string& productId) {
    LogLine(2) << "Select components by installation type: product = " << productId
               << ", installation type = " << typeName;
    // Both lookups come before any request is changed, so a wrong product or type name leaves the
    // components as they were.
    const InstTypes::product_t& product = components.instTypes.getProduct(productId);
    const InstTypes::type_t& type = product.getType(typeName);
    switch (type.flag) {
        case InstTypes::kFull: setRequestForComponents(components.nodes, REQ_INSTALL, "", false); return;
        case InstTypes::kCustom: {
            // The custom type's own list is not used: the product's first type supplies the
            // starting set, so the product must have at least one type. If that set is empty, the
            // base component alone is requested.
            const std::vector<std::string>& names = product.types.front().components;
            if (names.empty())
                components.changeComponentState(*components.getBaseComponent(productId), REQ_INSTALL);
            else
                markNames(components, productId, names, REQ_INSTALL);
            return;
        }
        default: markNames(components, productId, type.components, REQ_INSTALL); return;
    }
}

// {"a", "b"} gives "a, b" and an empty list gives "". The separator depends on the text so far, so
// empty entries at the front leave no comma: {"", "b"} gives "b".
std::string joinList(const std::vector<std::string>& texts) {
    std::string joined;
    for (const std::string& text : texts) joined += (joined.empty() ? "" : ", ") + text;
    return joined;
}

std::string quotedList(const std::vector<std::string>& texts) {
    std::string quoted;
    for (const std::string& text : texts) quoted += " '" + escapeForLog(text) + "'";
    return quoted;
}

// The pointers are followed unchecked, so the list must hold no null entry.
std::string joinComponents(const std::vector<ZoComponent*>& components) {
    std::vector<std::string> texts;
    for (const ZoComponent* component : components)
        texts.push_back(component->getDescription() + " (" + component->id + ")");
    return joinList(texts);
}
