/*
 * Builds the list of installable releases and addons from a catalogue and answers lookups and
 * selections on it. The constructor fetches a catalogue and hands it to readCatalogue, which
 * branches on the root element: a vendor list or a product leads through parseProduct,
 * parseReleases, parseRelease and parseBuild, an addon through parseAddon, and a single build
 * through loadBuildFile. Results collect in releases_ and addons_, which the traversal, lookup and
 * selection methods then scan in catalogue order. Parsing shares currentFile_, the description
 * named in errors, which must be set before releases or builds are parsed. Installed states are
 * settled only by checkInstallationState, which the constructor does not call.
 */
#include "installer/catalog/build_manager.h"

#include <tinyxml.h>

#include <boost/format.hpp>

#include <cstring>
#include <iterator>
#include <string_view>

#include "installer/catalog/required_installer.h"
#include "installer/catalog/source_path.h"
#include "installer/catalog/xml_children.h"
#include "installer/net/file_fetcher.h"
#include "installer/run/progress.h"
#include "system/error.h"
#include "system/file_ops.h"
#include "system/log.h"
#include "system/opsys.h"
#include "system/text.h"
#include "system/text_parsing.h"
#include "system/tinybind.h"
#include "system/translate.h"

namespace {

// Only shown in selectRelease's errors when the caller gave no product id; it does not narrow the
// selection to this product.
const char* const kDefaultProductId = "panel";

// Every catalogue error shares the same retry advice and state, so callers choose just the support
// hint and stream the message into the result.
error catalogueError(int support) { return error(kErrorRepository, kAgainNoAdvice, kStateStable, support); }

// The text behind `key` must hold exactly one placeholder, for the file: boost::format throws when
// the count of arguments differs.
error descriptionError(const std::string& key, const std::string& file) {
    return catalogueError(kSupportNeeded) << boost::format(translate(key)) % file;
}

// Adds the place to a binding failure when it has one: a parse_err at row 3, column 7 gives
// "message (row:3 col:7)", any other failure its message alone.
std::string bindingText(const tinybind::err& failure) {
    if (auto* parse = dynamic_cast<const tinybind::parse_err*>(&failure))
        return failure.message + " (row:" + std::to_string(parse->row) + " col:" + std::to_string(parse->column) + ")";
    return failure.message;
}

// The attributes of a release: the four it requires, in the order the constructor takes them,
// then the others read.
constexpr std::string_view kReleaseFields[] = {
    "id",   "name",      "version",         "upgrade_allowed_from",  "details_url",
    "tags", "hide_tags", "whp_api_version", "dispatcher_api_version"};
// Indexes into kReleaseFields, and so into the values read by it. The first is 4 because four
// required attributes stand before it; reordering the table without this enum would silently swap
// fields.
enum : std::size_t {
    kReleaseDetailsUrl = 4,
    kReleaseTags,
    kReleaseHideTags,
    kReleaseWhpApiVersion,
    kReleaseDispatcherApiVersion
};

// The attributes of a build: the five that name its system, in the order Opsys takes them, then
// the others read.
constexpr std::string_view kBuildFields[] = {"os_name",     "os_vendor", "os_version", "os_arch",
                                             "environment", "config",    "deprecated", "patches"};
// The system's attributes fill indexes 0 to 4, so kBuildConfig is 5, kBuildDeprecated 6 and
// kBuildPatches 7. sharedSystem reads just the first five.
constexpr std::size_t kBuildSystemFields = 5;
enum : std::size_t { kBuildConfig = kBuildSystemFields, kBuildDeprecated, kBuildPatches };

// How many of the systems last met a catalogue's reader compares before it looks one up.
constexpr std::size_t kRecentSystems = 8;

// Whether `system` has the texts of a build's system (null for absent, taken as ""); the texts
// that tell a catalogue's systems apart are compared first.
bool hasTexts(const Opsys& system, const char* const* texts) {
    // strcmp must not be given null, so an absent attribute is compared as an empty text, the same
    // way sharedSystem stores it.
    const auto same = [&](const std::string& field, std::size_t i) {
        return std::strcmp(field.c_str(), texts[i] ? texts[i] : "") == 0;
    };
    return same(system.version(), 2) && same(system.arch(), 3) && same(system.environment(), 4) &&
           same(system.name(), 0) && same(system.vendor(), 1);
}

// The directory part of a reference: before its last "\" or "/", empty without one.
std::string baseDirOf(const std::string& reference) { return fileops::dirname(reference); }

// The name a one-build catalogue shows for a product id.
std::string productDisplayName(const std::string& id) {
    if (id == "quorl") return "Quorl";
    if (id == "lumenforge") return "Lumenforge";
    if (id == "vkr") return "VKR";
    return id;
}

// One control word of a hide_tags attribute with the bits it adds to the policy.
struct HideWord {
    const char* word;
    std::uint32_t bits;
};

// Some words are unions of others: "interactive" is cli 1 | web 2 = 3, "all" is 1 | 2 | 4 | 8 =
// 15, and "inanycase" is 0x100 | 0x200 | 0x400 = 0x700. A new bit has to be added to the unions it
// belongs to as well.
const HideWord kHideWords[] = {
    {"none", 0},         {"cli", 1},  {"web", 2},          {"interactive", 3},     {"query", 4},
    {"other", 8},        {"all", 15}, {"filtered", 0x100}, {"nonfiltered", 0x200}, {"autoassigned", 0x400},
    {"inanycase", 0x700}};

}  // namespace

// --- Construction ---

BuildManager::BuildManager(FileFetcher& fetcher, const std::string& sourceFileName, CatalogReading reading)
    : reading_(std::move(reading)) {
    LogLine(3) << "BuildManager::BuildManager: source_filename=" << sourceFileName;
    // A name given by the caller is the sole candidate; the two default names are tried in order
    // only without one.
    std::vector<std::string> candidates;
    if (!sourceFileName.empty())
        candidates = {sourceFileName};
    else
        candidates = {"products.inf3", "versions.inf3"};
    // Gathers the reason for each candidate that could not be fetched, so that the final error
    // explains them all.
    std::string collected;
    for (const std::string& name : candidates) {
        std::string localPath;
        try {
            localPath = fetcher.fetch(name, "");
        } catch (const error& failure) {
            // A stop request is the user's answer, not a missing catalogue.
            if (isTerminated()) throw;
            collected += "Can't process " + name + ": " + failure.text() + "\n";
            continue;
        }
        // Stands outside the try block on purpose of control flow: only a failed fetch moves on to
        // the next candidate. A catalogue that was fetched but cannot be read raises its error at
        // once, and versions.inf3 is not tried in its place.
        readCatalogue(fetcher, localPath, name);
        return;
    }
    throw catalogueError(kSupportMaybe) << translate("err_read_prodsinfo") << ": " << collected;
}

// Queues the references of the catalogue first and fetches their descriptions afterwards. Binding
// failures that get this far become catalogue errors naming the catalogue's path; errors of type
// `error` pass through unchanged.
void BuildManager::readCatalogue(FileFetcher& fetcher, const std::string& localPath, const std::string& /*name*/) {
    std::vector<ProductRef> products;
    std::vector<ProductRef> addons;
    try {
        tinybind::Document document(localPath);
        tinybind::Element root = document.root();
        const std::string form = root.name();
        if (form == "vendors") {
            SelfUpgrade::check_required_ZO_version(root, reading_);
            parseVendors(root, products, addons);
        } else if (form == "product") {
            SelfUpgrade::check_required_ZO_version(root, reading_);
            // The catalogue is itself the product's description, so it is queued under its own
            // base name and goes through the fetcher and parseProduct like a listed one. That name
            // has no directory part, so its builds are joined to an empty base directory.
            products.emplace_back(root.attribute("id"), root.attribute("name"), fileops::basename(localPath),
                                  toBool(root.attribute("hidden_to_install")));
        } else if (form == "build" || form == "build_1") {
            // Adds its release directly and queues nothing, so both loops below have nothing to do
            // for a one-build catalogue.
            loadBuildFile(localPath);
        } else {
            throw catalogueError(kSupportNeeded) << "Unsupported config file";
        }
        // A product that cannot be fetched or parsed ends the reading. For an addon only the fetch
        // can do so in the same way, since parseAddon logs the parsing errors it catches.
        for (const ProductRef& entry : products) parseProduct(entry, fetcher.fetch(entry.reference, ""));
        for (const ProductRef& entry : addons) parseAddon(entry, fetcher.fetch(entry.reference, ""));
    } catch (const tinybind::err& failure) {
        throw catalogueError(kSupportMaybe) << "Can't parse " << localPath << ": " << bindingText(failure);
    }
}

// Sorts the entries of each vendor's `products` list into two queues, keeping document order
// within each. Nothing is fetched here, so a reference that fails its check stops the reading
// before any description is requested.
void BuildManager::parseVendors(const tinybind::Element& root, std::vector<ProductRef>& products,
                                std::vector<ProductRef>& addons) {
    xml_children::forEach(root, "vendor", [&](const tinybind::Element& vendor) {
        tinybind::Element list = vendor.child("products");
        // The empty name visits children of every name, which lets products and both kinds of
        // addon be handled in one pass; other elements are skipped below.
        xml_children::forEach(list, "", [&](const tinybind::Element& item) {
            const std::string kind = item.name();
            if (kind != "product" && kind != "addon" && kind != "lazy_addon") return;
            // Only a product can be hidden from installation: for an addon the attribute is
            // ignored and the flag stays false.
            ProductRef entry(item.attribute("id"), item.attribute("name"), item.attribute("reference"),
                             kind == "product" && toBool(item.attribute("hidden_to_install")));
            // The position costs a second parse of the catalogue: it is worked out only for the error.
            if (!source_path::staysInside(entry.reference))
                source_path::check(entry.reference, "the description of '" + entry.id + "'",
                                   source_path::position(item));
            if (kind == "product") {
                parseIncompatibleWith(item, entry);
                products.push_back(entry);
            } else {
                // The element name alone tells a lazy addon from a plain one; parseAddon hands the
                // flag to every Addon made from this entry.
                entry.lazy = kind == "lazy_addon";
                addons.push_back(entry);
            }
        });
    });
}

// The prod_id attribute is mandatory here, unlike the attributes of the list entry itself, which
// are read without being required.
void BuildManager::parseIncompatibleWith(const tinybind::Element& element, ProductRef& entry) {
    xml_children::forEach(element, "incompatible_with", [&](const tinybind::Element& other) {
        entry.incompatibleProductIds.push_back(other.requiredAttribute("prod_id"));
    });
}

// --- Product descriptions ---

void BuildManager::parseProduct(const ProductRef& entry, const std::string& localPath) {
    // Set before anything can fail below, because parseReleases, parseRelease and parseBuild name
    // this file in their errors.
    currentFile_ = localPath;
    LogLine(3) << "Try to read and parse " << localPath;
    // Held by pointer because it is opened inside the try block but must live to the end of the
    // method: the elements read below are nodes of its tree.
    std::unique_ptr<tinybind::Document> document;
    try {
        document = std::make_unique<tinybind::Document>(localPath);
    } catch (const tinybind::err& failure) {
        throw catalogueError(kSupportNeeded)
            << boost::format(translate("err_inf3_parse")) % localPath % bindingText(failure);
    }
    tinybind::Element root;
    try {
        // Caught apart from the parse failure above, so that a well-formed file without a usable
        // root gets its own message.
        root = document->root();
    } catch (const tinybind::err&) {
        throw descriptionError("err_inf3_root", localPath);
    }
    if (root.name() != "product") throw descriptionError("err_inf3_nonprod", localPath);
    if (root.attribute("id").empty()) throw descriptionError("err_inf3_noid", localPath);
    SelfUpgrade::check_required_ZO_version(root, reading_);

    // The id and name come from the catalogue entry. The description's own id has only been tested
    // for being present, and is not compared with the entry's.
    auto product = std::make_shared<Product>(entry.id, entry.name, entry.hiddenForInstallation);
    // Each `keypackages` element adds one separate list of key packages, even an empty one, while
    // upgrade and product codes from all of them are pooled. Two elements with two packages each
    // give two lists of two, not one list of four.
    xml_children::forEach(root, "keypackages", [&](const tinybind::Element& keys) {
        std::vector<std::string> names;
        xml_children::forEach(keys, "keypackage",
                              [&](const tinybind::Element& key) { names.push_back(tinybind::getElementText(key)); });
        product->keyPackages.push_back(names);
        xml_children::forEach(keys, "upgrade_code", [&](const tinybind::Element& code) {
            product->upgradeCodes.push_back(tinybind::getElementText(code));
        });
        xml_children::forEach(keys, "product_code", [&](const tinybind::Element& code) {
            product->productCodes.push_back(tinybind::getElementText(code));
        });
    });
    product->incompatibleProductIds = entry.incompatibleProductIds;
    // Pairs each optional link element with the product field that takes its "src"; another link
    // needs just one more row here.
    const std::pair<const char*, std::string*> links[] = {
        {"active_icon", &product->activeIcon},
        {"disabled_icon", &product->disabledIcon},
        {"product_site", &product->productSite},
        {"kb_article_upgrade_from_not_supported_versions", &product->upgradeFromUnsupportedArticle}};
    for (const auto& [name, field] : links) {
        tinybind::Element link = xml_children::optional(root, name);
        // An absent element leaves the field as Product made it, while an element without the
        // attribute overwrites it with what `attribute` gives.
        if (!link.empty()) *field = link.attribute("src");
    }
    // Config and patch paths in the releases are relative to the description's place in the
    // source, so the base is taken from the reference and not from the local copy's path.
    product->descriptionDirectory = baseDirOf(entry.reference);
    parseReleases(root, product, product->descriptionDirectory);
}

// Reads `release` and `release_1` children alike, in document order.
void BuildManager::parseReleases(const tinybind::Element& root, const ProductPtr& product, const std::string& baseDir) {
    int count = 0;
    xml_children::forEach(root, "", [&](const tinybind::Element& element) {
        const std::string name = element.name();
        if (name != "release" && name != "release_1") return;
        parseRelease(element, product, baseDir);
        // Counts the elements met, not the releases kept: a description whose releases all lack
        // builds passes the check below although parseRelease adds none of them.
        ++count;
    });
    if (count == 0) throw descriptionError("err_inf3_norel", currentFile_);
}

// Adds the release to releases_ only at the very end, so one that fails halfway or has no builds
// never shows up in the lookups.
void BuildManager::parseRelease(const tinybind::Element& element, const ProductPtr& product,
                                const std::string& baseDir) {
    const char* values[std::size(kReleaseFields)];
    // Fills `values` in the order of kReleaseFields, with null for an absent attribute, so absent
    // and empty can be told apart below.
    tinybind::attributeValues(*element.get(), kReleaseFields, values, std::size(kReleaseFields));
    // Runs parallel to the first four names of kReleaseFields: the message at index i reports the
    // attribute at index i. An empty value passes, since just null is refused.
    const char* const requiredKeys[] = {"err_inf3_relid", "err_inf3_relname", "err_inf3_relver", "err_inf3_upgalw"};
    for (std::size_t i = 0; i < std::size(requiredKeys); ++i)
        if (!values[i])
            throw catalogueError(kSupportNeeded)
                << boost::format(translate(requiredKeys[i])) % currentFile_ % source_path::position(element);

    // Building a std::string from null is undefined, so an absent optional attribute is turned
    // into an empty text first.
    const auto text = [&](std::size_t field) { return std::string(values[field] ? values[field] : ""); };
    auto release = std::make_shared<Release>(product, values[0], values[1], values[2], values[3]);
    release->setDetailsUrl(text(kReleaseDetailsUrl));
    release->tags().parse(text(kReleaseTags));
    // Skipped for an absent attribute, which keeps the release's initial policy. An attribute that
    // is present but empty does set a policy, namely 0.
    if (values[kReleaseHideTags]) release->setHidePolicy(parseHideTagsPolicy(values[kReleaseHideTags]));
    release->setWhpApiVersion(text(kReleaseWhpApiVersion));
    release->setDispatcherApiVersion(text(kReleaseDispatcherApiVersion));
    tinybind::Element caution = xml_children::optional(element, "caution");
    if (!caution.empty()) {
        // Only the first child counts, and only as text: a caution that begins with a comment or a
        // nested element is left unset.
        const TiXmlNode* first = caution.get()->FirstChild();
        if (first && first->ToText()) release->setCaution(first->Value());
    }
    // Leaves before the release is stored, so a release without builds is logged and dropped, and
    // its compatibility_info is not read.
    if (xml_children::optional(element, "build").empty()) {
        LogLine(1) << "In release " << release->getId() << " no builds";
        return;
    }
    xml_children::forEach(element, "build", [&](const tinybind::Element& build) {
        release->addBuild(parseBuild(release, build, baseDir));
    });

    // Optional for a release, whereas parseAddon refuses an addon release without it.
    tinybind::Element compatibility = xml_children::optional(element, "compatibility_info");
    if (compatibility.empty()) {
        LogLine(3) << "parseBestWith: no compatibility info in " << release->getName();
    } else {
        xml_children::forEach(compatibility, "best_with", [&](const tinybind::Element& bestWith) {
            std::string productId = bestWith.attribute("product_id");
            // An empty product id or version raises an error that ends the reading of the
            // catalogue; it is not skipped like an unknown hide_tags word.
            if (productId.empty()) throw error() << "Empty prod_id in best_with";
            xml_children::forEach(bestWith, "version", [&](const tinybind::Element& version) {
                std::string text = tinybind::getElementText(version);
                if (text.empty()) throw error() << "Empty version in prod_id=" << productId << " in best_with";
                LogLine(3) << "parseBestWith: product " << release->getName() << " best with " << productId << " "
                           << text;
                release->bestWith.emplace(productId, text);
            });
        });
    }
    releases_.push_back(release);
}

// Combines the bits of the words in `text`; an unknown word is logged and adds nothing. "cli,web"
// gives 1 | 2 = 3.
std::uint32_t BuildManager::parseHideTagsPolicy(const std::string& text) const {
    std::uint32_t policy = 0;
    std::size_t start = 0;
    for (;;) {
        // Either a comma or a space ends a word, so ", " yields an empty word between them. In
        // "cli, web" the words are "cli", "" and "web": the empty one is logged as unrecognized
        // and the result is still 3.
        std::size_t end = text.find_first_of(", ", start);
        std::string word = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const HideWord* known = nullptr;
        for (const HideWord& entry : kHideWords)
            if (word == entry.word) known = &entry;
        if (known) {
            policy |= known->bits;
            LogLine(3) << "Added control word '" << word << "' to display tag hide policy";
        } else {
            LogLine(2) << "Unrecognized control word '" << word << "' in display tag hide policy (hide_tags attribute)";
        }
        if (end == std::string::npos) return policy;
        // With a separator at the very end, `start` equals the text's length, which substr allows:
        // the last round sees an empty word and returns.
        start = end + 1;
    }
}

// Serves releases and addons alike; an addon passes a null `release`. The file named in errors is
// currentFile_, so the caller must have set it to the description that holds `element`.
BuildPtr BuildManager::parseBuild(const ReleasePtr& release, const tinybind::Element& element,
                                  const std::string& baseDir) {
    // A callable rather than a value, so that the position is not worked out up front for the
    // thousands of builds that have no error.
    const auto where = [&] { return source_path::position(currentFile_, element); };
    // One walk over the attributes finds them all: a catalogue holds thousands of builds.
    const char* values[std::size(kBuildFields)];
    tinybind::attributeValues(*element.get(), kBuildFields, values, std::size(kBuildFields));
    const char* const config = values[kBuildConfig];
    // The environment, values[4], is left out because it may be absent; sharedSystem then takes it
    // as empty.
    const std::pair<const char*, const char*> required[] = {{values[0], "err_inf3_osname"},
                                                            {values[1], "err_inf3_vndr"},
                                                            {values[2], "err_inf3_osver"},
                                                            {values[3], "err_inf3_osarch"},
                                                            {config, "err_inf3_bcfg"}};
    for (const auto& [text, key] : required)
        if (!text) throw catalogueError(kSupportNeeded) << boost::format(translate(key)) % currentFile_ % where();
    // Has to follow the loop above, which rules out null, and to precede the join below, so that
    // the reference is checked as written in the description.
    source_path::check(config, "the build description", where);
    const char* const deprecated = values[kBuildDeprecated];
    auto build = std::make_shared<Build>(release, sharedSystem(values), "", source_path::join(baseDir, config),
                                         deprecated ? deprecated : "");
    build->setBaseDir(baseDir);
    // Patches are optional, but a reference that is given passes the same check as the config and
    // is joined to the same directory.
    if (const char* const patches = values[kBuildPatches]) {
        source_path::check(patches, "the patch description", where);
        build->addPatchFile(source_path::join(baseDir, patches));
    }
    return build;
}

// Returns an equal system already made for this catalogue, or makes one. The few recent systems
// are compared directly, which avoids building a key; the map is searched only when none of them
// matches.
Opsys BuildManager::sharedSystem(const char* const* texts) {
    for (const Opsys& recent : recentSystems_)
        if (hasTexts(recent, texts)) return recent;
    const char* shown[kBuildSystemFields];
    // The key is a member that is cleared and refilled, so its memory can be reused from one
    // lookup to the next.
    systemKey_.clear();
    for (std::size_t i = 0; i < kBuildSystemFields; ++i) {
        shown[i] = texts[i] ? texts[i] : "";
        // NUL cannot stand in an attribute's text: it keeps the fields apart.
        systemKey_.append(shown[i]).push_back('\0');
    }
    auto known = systems_.find(systemKey_);
    // Made only on the first meeting of these five texts. The key treats absent and empty as
    // equal, just as hasTexts does.
    if (known == systems_.end())
        known = systems_.emplace(systemKey_, Opsys(shown[0], shown[1], shown[2], shown[3], shown[4])).first;
    // Fills eight places, then overwrites them in turn: the first system added after that replaces
    // place 0, the next place 1, and after place 7 it starts again at 0. A replaced system is
    // still found through the map.
    if (recentSystems_.size() < kRecentSystems)
        recentSystems_.push_back(known->second);
    else
        recentSystems_[nextRecentSystem_++ % kRecentSystems] = known->second;
    return known->second;
}

// --- Addon descriptions ---

void BuildManager::parseAddon(const ProductRef& entry, const std::string& localPath) {
    // Turns each `release` of the description into an Addon of its own. Parsing errors are logged
    // and swallowed here, so a broken addon description does not stop the catalogue, while a
    // broken product description does.
    LogLine(3) << "DEBUG: BuildManager::parseAddon: " << localPath;
    currentFile_ = localPath;
    try {
        tinybind::Document document(localPath);
        tinybind::Element root = document.root("addon");
        xml_children::forEach(root, "release", [&](const tinybind::Element& element) {
            auto addon = std::make_shared<Addon>(element.attribute("id"), element.attribute("name"),
                                                 element.attribute("version"), entry.lazy);
            tinybind::Element compatibility = xml_children::optional(element, "compatibility_info");
            if (compatibility.empty()) throw catalogueError(kSupportNeeded) << "Absent compatibility_info in addon";
            xml_children::forEach(compatibility, "compatible", [&](const tinybind::Element& range) {
                addon->addCompatible(range.attribute("product_id"), range.attribute("from_version"),
                                     range.attribute("to_version"));
            });
            // Tested after the ranges are read, because a compatibility_info element may be
            // present and still hold no `compatible` child.
            if (addon->getCompatibility().empty())
                throw catalogueError(kSupportNeeded)
                    << "Absent compatibility info in addon " << element.attribute("id");
            // Stored before its builds are read, so an addon without builds is kept, unlike a
            // release. When a later build fails to parse, the addon also stays, with the builds
            // added up to then.
            addons_.push_back(addon);
            if (xml_children::optional(element, "build").empty()) {
                LogLine(1) << "In Addon " << *addon << " no builds";
                return;
            }
            xml_children::forEach(element, "build", [&](const tinybind::Element& build) {
                // The base directory comes from the catalogue's reference, as for products, and
                // the null release marks a build that belongs to an addon.
                addon->addBuild(parseBuild(nullptr, build, baseDirOf(entry.reference)));
                LogLine(3) << "Addon add " << *addon->getBuilds().end()[-1];
            });
        });
    } catch (const error& failure) {
        LogLine(2) << "Error in parse " << localPath << ": " << failure.text();
    } catch (const tinybind::err& failure) {
        LogLine(2) << "Error in parse " << localPath << ": " << bindingText(failure);
    }
}

// --- One-build catalogue ---

void BuildManager::loadBuildFile(const std::string& localPath) {
    // The build description serves as the whole catalogue: one product with one release with one
    // build. The base name is passed on as the build's config reference, with no directory joined
    // to it.
    const std::string name = fileops::basename(localPath);
    BuildInfFile description(localPath, name);
    auto product = std::make_shared<Product>(description.product.id, productDisplayName(description.product.id), false);
    // The product part of the description supplies what parseProduct otherwise gathers from
    // `keypackages` elements; links and incompatible products are not set here.
    product->keyPackages = description.product.keyPackages;
    product->upgradeCodes = description.product.upgradeCodes;
    product->productCodes = description.product.productCodes;
    auto release =
        std::make_shared<Release>(product, description.product.releaseId, description.product.releaseName,
                                  description.product.releaseVersion, description.product.upgradeAllowedFrom);
    const BuildInfFile::os_t& os = description.os;
    // Takes the separate system texts, including a release name that parseBuild has no attribute
    // for and passes as empty. The system cache is not used, as there is just one build.
    release->addBuild(std::make_shared<Build>(release, os.name, os.vendor, os.version, os.arch, os.releaseName,
                                              os.environment, name, os.deprecated));
    releases_.push_back(release);
}

// --- Traversal and lookups ---

void BuildManager::accept(Visitor& visitor) {
    // Visits a release, then its builds, then leaves it, so a visitor can keep per-release state
    // between the two calls. Addons follow after all releases, each in a single visit without its
    // builds being walked here.
    for (const ReleasePtr& release : releases_) {
        visitor.visit(release);
        for (const BuildPtr& build : release->getBuilds()) visitor.visit(*build);
        visitor.leave(release);
    }
    for (const AddonPtr& addon : addons_) visitor.visit(*addon);
}

void BuildManager::checkInstallationState(const Repository& repository) {
    // What may wait or lock first (the installed versions read from the machine's stores, the
    // system detected); then the states, whose lines (two for each of a catalogue's thousands of
    // releases) reach the log in one write.
    for (const ReleasePtr& release : releases_) release->readInstalledVersion(repository);
    // Detected once and shared by all releases, so each state is settled against the same system.
    const Opsys system;
    // Declared after the slow steps and destroyed at the end of the method, so lines are held
    // together only while the states are settled.
    LogLinesTogether together;
    for (const ReleasePtr& release : releases_) release->settleState(system);
}

// Searches through the releases, so a product whose releases were all dropped for lack of builds,
// or removed since, gives null.
ProductPtr BuildManager::getProduct(const std::string& productId) const {
    for (const ReleasePtr& release : releases_)
        if (release->getProduct()->getId() == productId) return release->getProduct();
    return nullptr;
}

// The first release with this id wins whatever its product; null when there is none.
ReleasePtr BuildManager::findRelease(const std::string& releaseId) const {
    for (const ReleasePtr& release : releases_)
        if (release->getId() == releaseId) return release;
    return nullptr;
}

std::string BuildManager::getInstalledReleaseId(const std::string& productId) const {
    for (const ReleasePtr& release : releases_)
        if (release->getProduct()->getId() == productId && release->isInstalled()) return release->getId();
    return "";
}

// Gives the catalogue's version of the release marked installed, empty without one.
// getInstalledVersion gives the version recorded as installed instead.
std::string BuildManager::getInstalledReleaseVersion(const std::string& productId) const {
    std::string id = getInstalledReleaseId(productId);
    if (id.empty()) return "";
    ReleasePtr release = findRelease(id);
    return release ? release->getVersion().version() : "";
}

// Takes the first actual release with a recorded version. It asks isActual rather than
// isInstalled, so it can have an answer where getInstalledReleaseId returns an empty text.
std::string BuildManager::getInstalledVersion(const std::string& productId) const {
    for (const ReleasePtr& release : releases_)
        if (release->getProduct()->getId() == productId && release->isActual() &&
            !release->getInstalledVersion().empty())
            return release->getInstalledVersion();
    return "";
}

std::vector<std::string> BuildManager::getInstalledReleaseIds() const {
    std::vector<std::string> ids;
    for (const ReleasePtr& release : releases_)
        if (release->isInstalled()) ids.push_back(release->getId());
    return ids;
}

std::string BuildManager::getNewestReleaseId(const std::string& productId) const {
    // The starting point for a strict comparison: a version not greater than "0" is never chosen,
    // and of two equal versions the one earlier in the catalogue stays.
    Version best("0");
    std::string newest;
    for (const ReleasePtr& release : releases_) {
        if (release->getProduct()->getId() != productId || !(release->getVersion() > best)) continue;
        best = release->getVersion();
        newest = release->getId();
    }
    return newest;
}

std::vector<std::string> BuildManager::getSelectedReleases() const {
    std::vector<std::string> ids;
    for (const ReleasePtr& release : releases_)
        if (release->isSelected()) ids.push_back(release->getId());
    return ids;
}

bool BuildManager::isProductSelected(const std::string& productId) const {
    for (const ReleasePtr& release : releases_)
        if (release->getProduct()->getId() == productId && release->isSelected()) return true;
    return false;
}

// --- Selection ---

void BuildManager::selectRelease(const std::string& productId, const std::string& releaseId) {
    // Selects one release and deselects the others of its product. The two flags tell an unknown
    // product from a known product without that release, so each gets its own message.
    bool productFound = false;
    bool releaseFound = false;
    for (const ReleasePtr& release : releases_) {
        // An empty product id lets every release through, so selections are then changed across
        // all products.
        if (!productId.empty() && release->getProduct()->getId() != productId) continue;
        productFound = true;
        bool chosen = release->getId() == releaseId;
        // Written for every release that matches, which also clears earlier choices. When the
        // release id is not found, the error comes after these have already been cleared.
        release->setSelected(chosen);
        releaseFound = releaseFound || chosen;
    }
    const std::string shown = productId.empty() ? (boost::format("<default=%s>") % kDefaultProductId).str() : productId;
    if (!productFound)
        throw error(kErrorUser, kAgainNoAdvice, kStateStable, kSupportMaybe)
            << boost::format(translate("err_no_product_id")) % shown << "\n"
            << translate("err_no_prod_rel_id_advice");
    if (!releaseFound)
        throw error(kErrorUser, kAgainNoAdvice, kStateStable, kSupportMaybe)
            << boost::format(translate("err_no_release_id")) % releaseId % shown << "\n"
            << translate("err_no_prod_rel_id_advice");
}

// An unknown product id changes nothing and raises no error, unlike in selectRelease.
void BuildManager::unselectProductReleases(const std::string& productId) {
    for (const ReleasePtr& release : releases_)
        if (release->getProduct()->getId() == productId) release->setSelected(false);
}

void BuildManager::clearSelection() {
    for (const ReleasePtr& release : releases_) release->setSelected(false);
}

void BuildManager::removeRelease(const std::weak_ptr<Release>& release) {
    ReleasePtr target(release);  // raises std::bad_weak_ptr for a release that is gone
    // Compares pointers, not ids, so exactly the given release goes. A release no longer in the
    // list is passed over silently, and the return right after the erase matters because erasing
    // invalidates the iterator.
    for (auto it = releases_.begin(); it != releases_.end(); ++it)
        if (*it == target) {
            releases_.erase(it);
            return;
        }
}
