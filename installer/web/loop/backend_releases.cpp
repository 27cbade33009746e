// The release list, the compatibility recommendations, the preferences and the product selection
// of the web protocol.
#include <tinyxml.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "installer/catalog/build_inf_file.h"
#include "installer/catalog/build_manager.h"
#include "installer/catalog/product.h"
#include "installer/catalog/release.h"
#include "installer/engine/build_loader.h"
#include "installer/error_report/feedback_settings.h"
#include "installer/net/file_fetcher.h"
#include "installer/web/loop/backend_protocol.h"
#include "installer/web/web_error_places.h"
#include "system/error.h"
#include "system/log.h"
#include "system/opsys.h"
#include "system/text_parsing.h"

namespace {

error releasesError(int line) { return internalError(internal_errors::kBackendProtocolSource, line); }

// The result has no owner until it is linked: LinkEndChild passes it to the parent element, which
// deletes it with the tree.
TiXmlElement* newElement(const char* name) { return new TiXmlElement(name); }

void appendType(TiXmlElement& types, const std::string& name, const std::string& description) {
    TiXmlElement* type = newElement("type");
    type->SetAttribute("name", name);
    type->SetAttribute("description", description);
    types.LinkEndChild(type);
}

// The build's own installation types, "Full" unless it names one, "Custom".
void appendInstallationTypes(TiXmlElement& releaseElement, const std::vector<std::pair<std::string, std::string>>& own) {
    auto types = std::make_unique<TiXmlElement>("installation_types");
    bool hasFull = false;
    for (const auto& [name, description] : own) {
        appendType(*types, name, description);
        // The comparison is exact, so a type named "full" does not stop "Full" from being added.
        hasFull = hasFull || name == "Full";
    }
    // A build that names just "Typical" yields Typical, Full, Custom; one that names "Full" yields
    // Full, Custom, with the build's own description of "Full" kept.
    if (!hasFull) appendType(*types, "Full", "Install all components.");
    appendType(*types, "Custom", "Custom components selection. Recommended only for experienced users.");
    releaseElement.LinkEndChild(types.release());
}

// One build with uninstall support is enough, whether or not it is the build that sendReleases
// picks for this system.
bool anyBuildUninstalls(const Release& release) {
    for (const BuildPtr& build : release.getBuilds())
        if (build->getUninstallSupport()) return true;
    return false;
}

// Optional attributes are left out instead of being written as empty or "false", so their absence
// carries the meaning "no". The installation types are not added here: sendReleases does that
// afterwards and drops the whole element when they can't be read.
std::unique_ptr<TiXmlElement> releaseElement(const Release& release, bool tierFiltering, const MacroExpander& macros) {
    auto element = std::make_unique<TiXmlElement>("release");
    element->SetAttribute("id", release.getId());
    element->SetAttribute("version", release.getVersion().toString());
    element->SetAttribute("name", release.getName());
    if (release.isShownFor(Release::kHideWeb, tierFiltering)) element->SetAttribute("display_tag", release.getDisplayTag());
    if (release.isSelected()) element->SetAttribute("selected", "true");
    element->SetAttribute("action", release.getUpdateModeName());
    if (release.isInstalled()) {
        element->SetAttribute("num_of_not_installed_components",
                              std::to_string(release.getNotInstalledComponents().size()));
        if (anyBuildUninstalls(release)) element->SetAttribute("uninstall_support", "true");
    }
    const std::string details = release.getDetailsUrl(macros);
    if (!details.empty()) element->SetAttribute("details_url", details);
    return element;
}

// Leaves the product without its `releases` child, which sendReleases links last, after the
// optional `product_site`.
std::unique_ptr<TiXmlElement> productElement(const BuildManager& catalogue, const Product& product) {
    auto element = std::make_unique<TiXmlElement>("product");
    element->SetAttribute("name", product.getName());
    element->SetAttribute("id", product.getId());
    const std::string installed = catalogue.getInstalledVersion(product.getId());
    if (!installed.empty()) element->SetAttribute("current_version", installed);
    if (catalogue.isProductSelected(product.getId())) element->SetAttribute("selected", "true");
    if (!product.productSite.empty()) {
        TiXmlElement* site = newElement("product_site");
        site->SetAttribute("src", product.productSite);
        element->LinkEndChild(site);
    }
    return element;
}

// Tells a path from a mirror address by its first characters: "D:\dists" and "/srv/dists" are
// local, while "D:/dists" is not, since the drive form needs the backslash. The length checks come
// first so that no index runs past the end.
bool isLocalPath(const std::string& source) {
    return (source.size() > 2 && source[1] == ':' && source[2] == '\\') || (!source.empty() && source[0] == '/');
}

// Writes an `error` with the collected text into the section element when it goes.
class XmlErrorSink {
public:
    XmlErrorSink(TiXmlElement* section, int& failures) : section_(section), failures_(failures) {}
    // Writing in the destructor covers both ways out of a section, the normal return and the
    // caught exception. It raises the counter at most once per section, however often set was
    // called.
    ~XmlErrorSink() {
        if (text_.empty()) return;
        TiXmlElement* failure = newElement("error");
        failure->LinkEndChild(new TiXmlText(text_));
        section_->LinkEndChild(failure);
        ++failures_;
    }
    XmlErrorSink(const XmlErrorSink&) = delete;
    XmlErrorSink& operator=(const XmlErrorSink&) = delete;
    // The last text wins: a section reports one error, not a list.
    void set(const std::string& text) { text_ = text; }

private:
    // Not owned. It points into the request's own tree, so the `error` child becomes part of the
    // request, which parseUpdatePreferences then copies into the answer.
    TiXmlElement* section_;
    int& failures_;
    std::string text_;
};

void readTarget(const tinybind::Element& source, WebUiPreferences& preferences) {
    preferences.target = source.child("target").attribute("path");
}

// A missing or unknown type leaves the source as it was. The type itself is not stored: "mirror"
// and "local" both fill the same string, and sendUpdatePreferences works the type out again from
// its form.
void readSource(const tinybind::Element& source, WebUiPreferences& preferences, XmlErrorSink& sink) {
    const std::string type = source.attribute("type");
    if (type.empty())
        sink.set("Attribute 'type' is empty");
    else if (type == "quorl")
        preferences.source = kDefaultUpdateSource;
    else if (type == "mirror")
        preferences.source = source.child("mirror").attribute("src");
    else if (type == "local")
        preferences.source = source.child("source").attribute("path");
    else
        sink.set("Invalid source type: " + type);
    // Read even after a rejected type, so the target may change although the section fails. If
    // this throws, readSection replaces the type's message with the XML error.
    readTarget(source, preferences);
}

// What the form shows is what is in force: a cleared box takes the proxy, or its
// authentication, away.
void readProxy(const tinybind::Element& proxy, WebUiPreferences& preferences) {
    // The reset comes before the checks, so old credentials don't survive when `auth` is absent or
    // switched off. The empty host left by the early return is what sendUpdatePreferences shows as
    // `use` "false".
    preferences.proxy = ProxySettings();
    if (proxy.attribute("use") != "true") return;
    preferences.proxy.host = proxy.attribute("host");
    preferences.proxy.port = static_cast<std::int32_t>(toInt(proxy.attribute("port")));
    const tinybind::Element auth = proxy.findChild("auth");
    if (!auth.empty() && auth.attribute("use") == "true") {
        preferences.proxy.user = auth.attribute("user");
        preferences.proxy.password = auth.attribute("password");
    }
}

// The tarball and cvsup values keep what the caller filled in unless their `use` is "custom" or
// "true" respectively; the other three are overwritten.
void readPorts(const tinybind::Element& ports, WebUiPreferences& preferences) {
    preferences.portsUse = ports.attribute("use");
    if (preferences.portsUse == "custom") preferences.portsTarball = ports.child("tarball").attribute("src");
    const tinybind::Element cvsup = ports.child("cvsup");
    if (cvsup.attribute("use") == "true") preferences.portsCvsup = cvsup.attribute("from");
    const tinybind::Element site = ports.child("master_site_override");
    // GetText returns null for an element without text, and a std::string must not be assigned
    // from null.
    preferences.portsMasterSite = site.get()->GetText() ? site.get()->GetText() : "";
    preferences.portsTarget = ports.child("target").attribute("path");
}

// Reads one section; a missing required part becomes its "XML error: " line.
template <typename Reader>
void readSection(const tinybind::Element& preferences, const char* name, int& failures, Reader read) {
    // An absent section is no failure: its values stay as the caller filled them, so a request may
    // carry just the sections it changes.
    const tinybind::Element section = preferences.findChild(name);
    if (section.empty()) return;
    // Has to stand outside the `try`, so that it still exists when the handler stores its text and
    // writes the `error` only afterwards. Values read before the exception stay in the
    // preferences.
    XmlErrorSink sink(section.get(), failures);
    try {
        read(section, sink);
    } catch (const tinybind::err& failure) {
        sink.set("XML error: " + failure.message);
    }
}

}  // namespace

// The match is exact: "True" and "1" raise the error too. Callers for which the attribute is
// optional must test for it first, as parseProductSelection does.
bool getBoolAttribute(const tinybind::Element& element, const std::string& name) {
    const std::string value = element.requiredAttribute(name);
    if (value == "true" || value == "yes") return true;
    if (value == "false" || value == "no") return false;
    throw tinybind::err(2, "Invalid boolean value '" + value + "' of attribute '" + name + "'");
}

// Overwrites the earlier status, so the last call counts. The value also steers the warning queue:
// "bad_values" holds it back, "warning" does not.
void BackendProtocol::setStatus(const char* status) { getRoot().SetAttribute("status", status); }

const BackendProtocol::InstallationTypes& BackendProtocol::installationTypesOf(const Build& build,
                                                                               FileFetcher& fetcher) {
    // A build's description keeps its path on a source: a changed build comes as a new release.
    const std::string key = fetcher.getMainSource() + '\n' + fetcher.getSubdirsOffset() + '\n' + build.getConfig();
    // The key joins source, offset and path with line breaks, so changing the source doesn't bring
    // up types read from another one.
    if (const auto known = installationTypes_.find(key); known != installationTypes_.end()) return known->second;
    // Declared before the description, so it is destroyed after it and covers the whole reading of
    // the local path.
    ProductInf3FileGuard guard(fetcher, build.getConfig());
    const BuildInfFile description(guard.getLocalPath(), build.getConfig());
    InstallationTypes types;
    for (const BuildInfFile::installation_type_t& type : description.installationTypes)
        types.emplace_back(type.name, type.description);
    // Stored only after a complete reading: an exception above leaves no entry, and the next
    // request tries again. The returned reference stays valid through later insertions, because
    // std::map doesn't move its elements.
    return installationTypes_.emplace(key, std::move(types)).first->second;
}

// Builds the whole list apart from the answer and links it at the end, so an exception that
// escapes leaves the root untouched. It relies on the catalogue listing a product's releases next
// to each other: the owners A, A, B give two `product` elements, but A, B, A would give three.
void BackendProtocol::sendReleases(BuildManager& catalogue, FileFetcher& fetcher, const MacroExpander& macros) {
    auto products = std::make_unique<TiXmlElement>("products");
    std::unique_ptr<TiXmlElement> product;
    std::unique_ptr<TiXmlElement> releases;
    // Runs at each change of product and once more after the loop for the last one. The null check
    // covers the first change and an empty catalogue; release() leaves both pointers null for the
    // next product.
    auto closeProduct = [&] {
        if (!product) return;
        product->LinkEndChild(releases.release());
        products->LinkEndChild(product.release());
    };
    const bool tierFiltering = false;
    std::string previousProduct;
    bool first = true;
    for (const ReleasePtr& release : catalogue.getReleases()) {
        const ProductPtr& owner = release->getProduct();
        if (first || owner->getId() != previousProduct) {
            closeProduct();
            product = productElement(catalogue, *owner);
            releases = std::make_unique<TiXmlElement>("releases");
            previousProduct = owner->getId();
            first = false;
        }
        // Checked after the product was opened, so a product with no suitable release still
        // appears, with an empty `releases`. It also spares fetching a description for such a
        // release.
        if (!release->hasSuitableBuild(Opsys())) continue;
        std::unique_ptr<TiXmlElement> element = releaseElement(*release, tierFiltering, macros);
        // A failure costs just this release: it is logged, its element is freed by the unique_ptr,
        // and the loop goes on. The error thrown for a null build takes the same way.
        try {
            const BuildPtr build = release->SelectBestBuild(Opsys());
            if (!build) throw releasesError(__LINE__);
            appendInstallationTypes(*element, installationTypesOf(*build, fetcher));
        } catch (const error& failure) {
            LogLine(0) << "Can't get installation types for " << release->getId() << "\n: " << failure.text();
            continue;
        }
        releases->LinkEndChild(element.release());
    }
    closeProduct();
    if (isFeedbackUnset()) products->SetAttribute("customer_feedback_required", "true");
    getRoot().LinkEndChild(products.release());
}

void BackendProtocol::sendBestwithInfo(const std::vector<BestWithInfo>& recommendations) {
    // Set even for an empty list. Queued warnings can still join this answer, provided that its
    // first child isn't a `page`, `data` or `log`.
    setStatus("warning");
    auto info = std::make_unique<TiXmlElement>("bestwith_info");
    for (const BestWithInfo& group : recommendations) {
        TiXmlElement* product = newElement("product");
        product->SetAttribute("id", group.id);
        product->SetAttribute("description", group.description);
        product->SetAttribute("version", group.version);
        for (const BestWithInfo::Entry& entry : group.entries) {
            TiXmlElement* bestwith = newElement("bestwith");
            bestwith->SetAttribute("id", entry.id);
            bestwith->SetAttribute("description", entry.description);
            bestwith->SetAttribute("version", entry.version);
            bestwith->SetAttribute("instead_of", entry.insteadOf);
            product->LinkEndChild(bestwith);
        }
        info->LinkEndChild(product);
    }
    getRoot().LinkEndChild(info.release());
}

void BackendProtocol::sendUpdatePreferences(const std::string& source, bool locked, const std::string& target,
                                            const ProxySettings& proxy) {
    auto preferences = std::make_unique<TiXmlElement>("preferences");
    TiXmlElement* sourceElement = newElement("source");
    // The default source is tested first and gets no child with its address, as readSource
    // restores it from the type alone. Otherwise "/srv/dists" becomes "local" with a `source`
    // child, and what isn't a local path becomes "mirror".
    const std::string type = source == kDefaultUpdateSource ? "quorl" : isLocalPath(source) ? "local" : "mirror";
    sourceElement->SetAttribute("type", type);
    if (locked) sourceElement->SetAttribute("locked", "true");
    if (type == "mirror") {
        TiXmlElement* mirror = newElement("mirror");
        mirror->SetAttribute("src", source);
        sourceElement->LinkEndChild(mirror);
    } else if (type == "local") {
        TiXmlElement* path = newElement("source");
        path->SetAttribute("path", source);
        sourceElement->LinkEndChild(path);
    }
    TiXmlElement* targetElement = newElement("target");
    targetElement->SetAttribute("path", target);
    // The target sits inside `source`, where readTarget looks for it when the page sends the form
    // back.
    sourceElement->LinkEndChild(targetElement);
    preferences->LinkEndChild(sourceElement);

    TiXmlElement* proxyElement = newElement("proxy");
    if (proxy.host.empty()) {
        proxyElement->SetAttribute("use", "false");
    } else {
        proxyElement->SetAttribute("use", "true");
        proxyElement->SetAttribute("host", proxy.host);
        proxyElement->SetAttribute("port", std::to_string(proxy.port));
        // Without a user there is no `auth` at all, so a password stored alone isn't sent.
        if (!proxy.user.empty()) {
            TiXmlElement* auth = newElement("auth");
            auth->SetAttribute("use", "true");
            auth->SetAttribute("user", proxy.user);
            // The page shows the stored password to let it be kept; the log masks it.
            auth->SetAttribute("password", proxy.password);
            proxyElement->LinkEndChild(auth);
        }
    }
    preferences->LinkEndChild(proxyElement);
    getRoot().LinkEndChild(preferences.release());
}

// The sections are read independently, so one answer can report errors from several of them. On
// false the preferences may already be partly changed. An answer must exist by then, since the
// failure branch works on its root.
bool BackendProtocol::parseUpdatePreferences(WebUiPreferences& preferences, const tinybind::Element& element) {
    int failures = 0;
    readSection(element, "source", failures,
                [&](const tinybind::Element& section, XmlErrorSink& sink) { readSource(section, preferences, sink); });
    readSection(element, "proxy", failures,
                [&](const tinybind::Element& section, XmlErrorSink&) { readProxy(section, preferences); });
    readSection(element, "ports", failures,
                [&](const tinybind::Element& section, XmlErrorSink&) { readPorts(section, preferences); });
    if (failures == 0) return true;
    setStatus("bad_values");
    // InsertEndChild adds a copy, so the request keeps its own tree. The copy has to come after
    // the readSection calls, whose sinks write their `error` children as they end.
    getRoot().InsertEndChild(*element.get());
    return false;
}

// The feedback choice is stored before the products are read, so it stays stored even when a bad
// `customize` raises an error later. An absent or empty attribute leaves the earlier choice alone.
std::vector<ProductChoice> BackendProtocol::parseProductSelection(const tinybind::Element& request) {
    const tinybind::Element products = request.child("products");
    if (!products.attribute("customer_feedback_enabled").empty())
        setSendFeedback(getBoolAttribute(products, "customer_feedback_enabled"));
    std::vector<ProductChoice> choices;
    for (auto it = products.children("product"); it != products.childrenEnd(); ++it) {
        const tinybind::Element product = *it;
        // The values follow the field order of ProductChoice; reordering its fields would silently
        // swap the strings here.
        ProductChoice choice{product.attribute("id"), product.attribute("release_id"),
                             product.attribute("installation_type"), false};
        // The test keeps a missing `customize` at false, where getBoolAttribute would raise an
        // error; "yes" gives true and "maybe" still raises.
        if (!product.attribute("customize").empty()) choice.customize = getBoolAttribute(product, "customize");
        choices.push_back(choice);
    }
    return choices;
}
