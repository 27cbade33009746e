// `BackendProtocol`: the envelope of the XML answers the web command loop sends to the pages: the
// root `zolvane` with its `status`, the payload elements every answer may carry, and the queue of
// warnings that waits for an answer able to carry them. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "installer/components/param_manager.h"
#include "installer/options/options.h"
#include "system/tinybind.h"

class Build;
class BuildManager;
class ComponentManager;
class ComponentsChangeset;
class FileFetcher;
struct ExamineResult;
class Release;
class TiXmlDocument;
class TiXmlElement;

// One product of a "product_selection" request.
struct ProductChoice {
    std::string productId;
    std::string releaseId;
    std::string installationType;  // "" when none was chosen
    bool customize = false;
};

// One product of a "component_selection" request: the component ids to install and to remove.
struct ComponentChoice {
    std::string productId;
    std::vector<std::string> install;
    std::vector<std::string> remove;
    bool operator==(const ComponentChoice&) const = default;
};

// What a "set_preferences" request may change, filled beforehand with the current values.
struct WebUiPreferences {
    std::string source;
    std::string target;
    ProxySettings proxy;
    // The ports section: read, not used.
    std::string portsUse, portsTarball, portsCvsup, portsMasterSite, portsTarget;
};

// One recommendation of the compatibility check: the selected release and what works better.
struct BestWithInfo {
    struct Entry {
        std::string id, description, version, insteadOf;
    };
    std::string id, description, version;
    std::vector<Entry> entries;
};

class BackendProtocol {
public:
    // No answer document yet, no queued warning.
    BackendProtocol();
    ~BackendProtocol();

    BackendProtocol(const BackendProtocol&) = delete;
    BackendProtocol& operator=(const BackendProtocol&) = delete;

    // Replaces the answer by a new one: the declaration and the root `zolvane` with `status`
    // "ok". The queued warnings stay queued.
    void newAnswer();
    // The answer after appendWarnings. Raises the internal error when there is no answer.
    const TiXmlDocument& getAnswer();
    // The answer's root. Raises the internal error when there is no answer or no root.
    TiXmlElement& getRoot();

    // Queues a warning for the first answer that can carry it. Raises the internal error when
    // there is no answer.
    void addWarning(const std::string& text);
    // Queues a warning for the first answer, with or without an answer under way: a step of the
    // first cycle, before any request, may queue one too.
    void queueWarning(const std::string& text);
    // Sets `status` "error", `error_message` and `error_class` on the root; elements stay.
    void sendError(const std::string& message, const std::string& errorClass);
    // Appends `page` with `id` = `pageId`.
    void sendPage(const std::string& pageId);
    // Sets `status` "bad_page" and appends `page` with `id` = `pageId`.
    void sendBadPage(const std::string& pageId);
    // Appends `data` with `encoding` "base64" holding encodeBase64 of `bytes`. Raises the
    // internal error for no bytes.
    void sendData(const std::vector<unsigned char>& bytes);
    // Appends `log` holding `text`.
    void sendLog(const std::string& text);

    // The `name` of the request's `locale` ("" when it has none). Raises the internal error
    // "Invalid 'set_locale' request: " and why when there is no `locale`.
    static std::string parseLocale(const tinybind::Element& request);

    // --- Releases, preferences and product selection ---

    // Appends `products`: per product its offered releases with their installation types (read
    // from each release's best build through `fetcher` once per build and source, then kept for
    // the protocol's life) and details URL (expanded by the run's macros `macros`);
    // `customer_feedback_required` when the administrator's feedback choice is unset.
    void sendReleases(BuildManager& catalogue, FileFetcher& fetcher, const MacroExpander& macros);
    // Sets "warning" and appends `bestwith_info`.
    void sendBestwithInfo(const std::vector<BestWithInfo>& recommendations);
    // Appends `preferences`: the source with its type and `locked`, the target and the proxy.
    void sendUpdatePreferences(const std::string& source, bool locked, const std::string& target,
                               const ProxySettings& proxy);
    // Reads the request's `preferences` into `preferences`. False when a section failed: the
    // answer is then "bad_values" with the request's sections and their `error` children.
    bool parseUpdatePreferences(WebUiPreferences& preferences, const tinybind::Element& element);
    // The products of the request's `products`; stores the feedback choice when it is given.
    static std::vector<ProductChoice> parseProductSelection(const tinybind::Element& request);

    // --- Components and settings ---

    // Appends `products` with the component tree; the components of `leaveOut`'s products are
    // not listed (their groups are).
    void sendComponents(ComponentManager* components, const std::vector<std::string>& leaveOut);
    // Sets "warning" and appends `dependencies_info`: what the resolution added and what conflicts.
    void sendComponentsDependenciesInfo(ComponentManager* components, const ComponentsChangeset& changeset);
    // Appends `reinstall_old_patch` with `needs_confirm`.
    void sendConfirmReinstallOldPatch(bool needsConfirm);
    // The products of the request's `products` with the components to install and to remove.
    static std::vector<ComponentChoice> parseComponentSelection(const tinybind::Element& request);
    // False when the request has no `reinstall_old_patch`; else `confirm` gets its answer.
    static bool parseReinstallOldPatch(const tinybind::Element& request, bool& confirm);
    // Appends `products` with the settings of the components to be installed; "bad_values" when
    // a last submitted value was rejected.
    void sendComponentParams(ParamManager* settings);
    // The values of the request: product id to setting id to value.
    static OptionValues parseComponentParams(const tinybind::Element& request);

    // --- Examination, progress, log, icons, self-upgrade ---

    // Sets "ok" and appends `examine` with `results`, the examinations that did not pass.
    void sendExamineWarnings(const std::vector<ExamineResult>& results);
    // The request's `ignore`; when false, the answer is the examination with status "warning".
    bool parseExamineIgnore(const tinybind::Element& request, const std::vector<ExamineResult>& results);
    // Appends `products` (per release: status and percentage) and `console` with `console`.
    void sendProgress(const std::string& console, bool finished, bool success, const BuildManager* catalogue);
    // The `size` of the request's `command`; the internal error when it is empty.
    static long parseLogSize(const tinybind::Element& request);
    // The `prod_id` and `enabled` of the request's `command`.
    static std::pair<std::string, bool> parseProductIconRequest(const tinybind::Element& request);
    void sendPrepareSelfUpgrade();
    void sendStartSelfUpgrade();
    // Sets "loading" and appends `console` with `console`: the catalogue is still being read,
    // and what its reading told so far (HTML).
    void sendCatalogueLoading(const std::string& console);

private:
    void setStatus(const char* status);
    // Moves the queued warnings into the answer as `warning` elements, setting `status`
    // "warning", when its status is "ok" or "warning" and warningsAllowed holds.
    void appendWarnings();
    // False when the root's first child element is a `page`, `data` or `log`.
    bool warningsAllowed() const;

    // The installation types (name, description) of a build's description, by source and path:
    // reading a description means fetching and parsing all of it.
    using InstallationTypes = std::vector<std::pair<std::string, std::string>>;
    const InstallationTypes& installationTypesOf(const Build& build, FileFetcher& fetcher);

    std::unique_ptr<TiXmlDocument> answer_;
    std::vector<std::string> warnings_;
    std::map<std::string, InstallationTypes> installationTypes_;
};

// `bytes` in base64 (RFC 4648 alphabet), CR LF after every 76 characters, "=" padding; empty
// for no bytes.
std::string encodeBase64(const std::vector<unsigned char>& bytes);

// The value of a yes-or-no attribute: true for "true" or "yes", false for "false" or "no";
// tinybind::err for any other value and for a missing attribute.
bool getBoolAttribute(const tinybind::Element& element, const std::string& name);
