// The reader of the patch configuration files a build lists:
//   <patches>
//     <product id="panel" version="12.0.18">
//       <patch version="3" type="" forced="no" security="no" timestamp="...">
//         <package>
//           <file name="bin/x.dll" md5="..." target="[GLOBAL.Path.ProgramFiles]\X\x.dll" create_new="no">
//             <permissions inherit="true"><user name="..." owner="true" read="true"/>...</permissions>
//           </file>
//           <shell cmd="..."/>
//         </package>
//       </patch>
//     </product>
//   </patches>
// File names are relative to the configuration's directory on the update source.
#include <tinyxml.h>

#include "installer/catalog/build.h"
#include "installer/catalog/release.h"
#include "installer/catalog/source_path.h"
#include "installer/catalog/xml_children.h"
#include "installer/updates/micro_update_manager.h"
#include "installer/updates/mu_entity_file.h"
#include "system/error.h"
#include "system/file_ops.h"
#include "system/log.h"
#include "system/string_functions.h"
#include "system/text_parsing.h"
#include "system/tinybind.h"

namespace {

// Where support knows the state "a patch with content but no package" by.
constexpr InternalErrorPlace kPatchWithoutPackage{"installer\\MicroUpdateManager", 194};

error configurationError() { return error(kErrorRepository, kAgainNoAdvice, kStateStable, kSupportNeeded); }

// " (line R column C)", counted from 1.
std::string elementPosition(const tinybind::Element& element) {
    return " (line " + std::to_string(element.row()) + " column " + std::to_string(element.column()) + ")";
}

// The configuration's directory ended with "/"; empty for a configuration at the source's root.
std::string baseOf(const std::string& path) {
    // An empty directory must stay empty: with a slash added, base + name would give "/bin/x.dll"
    // instead of "bin/x.dll".
    std::string directory = fileops::url_dirname(path);
    return directory.empty() ? std::string() : ensureTrailingChar(directory, '/');
}

bool isPlainHttp(const std::string& location) { return toLower(location).rfind("http://", 0) == 0; }

}  // namespace

void MicroUpdateManager::loadReleasePatches(const std::shared_ptr<Build>& build) {
    // The order of the list matters: when two files hold the same patch version for the same
    // product entry, the one read first is kept.
    for (const std::string& path : build->getPatchFiles()) parseUrl(build, path);
}

// Fetches one configuration and files its patches under their product entries. An `error` ends
// only this file: it is logged, and loadReleasePatches goes on with the next path. Patches filed
// before the error stay, so if the third patch of a file cannot be parsed, the first two are kept
// and the rest of the file is not read.
void MicroUpdateManager::parseUrl(const std::shared_ptr<Build>& build, const std::string& path) {
    LogLine(3) << "MicroUpdateManager::parseUrl: " << path;
    try {
        const std::string local = fetcher_.fetch(path, "");
        // Over HTTPS the peer was verified; plain HTTP vouches for nothing, yet the configuration
        // is all the source gives.
        if (isPlainHttp(fetcher_.getMainSource()))
            LogLine(1) << "Warning: the patch configuration " << path
                       << " was fetched over plain HTTP, which does not prove where it came from.";
        tinybind::Document document(local);
        tinybind::Element root = document.root("patches");
        for (auto product = root.children("product"); product != root.childrenEnd(); ++product) {
            std::string id, version;
            if (!isCompatibleProduct(*product, *build, id, version)) {
                LogLine(2) << "Skipping the patch from " << path << " for " << id << " version " << version
                           << " because it is incompatible with " << *build;
                continue;
            }
            for (auto element = (*product).children("patch"); element != (*product).childrenEnd(); ++element) {
                const tinybind::Element patchElement = *element;
                auto patch = std::make_shared<MUPatch>(
                    id, version, patchElement.attribute("version"), patchElement.attribute("timestamp"),
                    toBool(patchElement.attribute("security")), toBool(patchElement.attribute("forced")),
                    patchElement.attribute("type"));
                // The items are parsed before the patch is filed, so a patch that fails halfway
                // does not reach the product entry.
                parseItems(*patch, patchElement, baseOf(path));
                getProductEntry(id, version).patches.insert(patch);  // an equal version filed earlier stays
            }
        }
    } catch (const error& failure) {
        LogLine(0) << "Unable to process patch config: " << path << ": " << failure.text();
    }
}

bool MicroUpdateManager::isCompatibleProduct(const tinybind::Element& product, const Build& build, std::string& id,
                                             std::string& version) const {
    // Both are set before the comparison, since parseUrl names them in its log line when the
    // answer is false and files the patches under them when it is true.
    id = product.attribute("id");
    version = product.attribute("version");
    ReleasePtr release = build.getRelease();
    if (!release) throw ZO_INTERNAL_ERROR() << "a build without its release";
    // The id has to match letter for letter, while the version text is parsed and compared as a
    // Version.
    return id == release->getProduct()->getId() && Version(version) == release->getVersion();
}

// Adds the children of `package` to the patch in document order, which is the order in which
// MUPatch later prepares and applies them.
void MicroUpdateManager::parseItems(MUPatch& patch, const tinybind::Element& element, const std::string& base) {
    // A patch with no content is accepted and filed without items; applying it records it as
    // installed with all three counts at 0. A comment inside the element is a child node for
    // TinyXML, so `package` is then required.
    if (element.get()->NoChildren()) return;
    const tinybind::Element package = xml_children::optional(element, "package");
    if (package.empty()) throw internalError(kPatchWithoutPackage);
    for (auto child = package.children(); child != package.childrenEnd(); ++child) {
        const tinybind::Element item = *child;
        try {
            const std::string kind = item.name();
            if (kind == "file")
                parse_file_entity(patch, item, base);
            else if (kind == "shell")
                patch.addItem(std::make_shared<MUEntityCmd>(item.attribute("cmd")));
            else
                throw configurationError() << "Unsupported item type: " << kind << " " << elementPosition(item);
        } catch (error& failure) {
            // An `error` raised within this try, including the one for an unsupported type, gets
            // the position of the item as context before it moves on to parseUrl.
            failure.addContext(kErrorRepository, kAgainNoAdvice, kStateStable, kSupportNeeded)
                << "Failed to parse the patch file at " << elementPosition(item);
            throw;
        } catch (...) {
            // parseUrl handles only `error`, so an exception of another type is turned into one
            // here; its own text is not carried over.
            throw configurationError() << "Failed to parse the patch file at " << elementPosition(item);
        }
    }
}

void MicroUpdateManager::parse_file_entity(MUPatch& patch, const tinybind::Element& element, const std::string& base) {
    const std::string md5 = element.attribute("md5");
    if (md5.empty())
        throw configurationError() << "parse error: attribute 'md5' is empty at " << elementPosition(element);
    // An empty name or "." is refused below because base + name would then name no file.
    const std::string name = element.attribute("name");
    // The name becomes a path below the update source and the download directory.
    if (name.empty() || name == "." || !source_path::staysInside(name))
        throw configurationError() << "The file name '" << name << "' of a patch does not stay inside the update source"
                                   << elementPosition(element);
    // With the configuration at "patches/panel.xml" the base is "patches/", and the file
    // "bin/x.dll" is looked for at "patches/bin/x.dll".
    auto item = std::make_shared<MUEntityFile>(&fetcher_, base + name, element.attribute("target"), md5,
                                               toBool(element.attribute("create_new")));
    LogLine(3) << "DEBUG: parse_file_entity: " << name;
    const tinybind::Element permissions = xml_children::optional(element, "permissions");
    if (!permissions.empty()) item->setPermissions(permissions);
    patch.addItem(item);
}
