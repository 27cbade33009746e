// The web mode's steps from the update source to the loaded builds: the catalogue, the installed
// releases, the release list, the preferences, a product selection with its compatibility check,
// and the loading of the selected releases' builds.
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "packages/repository.h"
#include "installer/catalog/build_manager.h"
#include "installer/catalog/product.h"
#include "installer/catalog/release.h"
#include "installer/catalog/releases_compatibility_checker.h"
#include "installer/catalog/source_path.h"
#include "installer/engine/auto_configurator.h"
#include "installer/engine/build_loader.h"
#include "installer/error_report/error_report.h"
#include "installer/net/downloader.h"
#include "installer/net/file_fetcher.h"
#include "installer/run/progress.h"
#include "installer/session/choices.h"
#include "installer/web/loop/web_mode.h"
#include "system/error.h"
#include "system/escaping.h"
#include "system/log.h"
#include "system/secret_masking.h"

namespace {

void logError(const error& failure) { LogLine(0) << "Error: " << failure.text(); }

void recordError(WebModeState& state, const error& failure) { state.initError.set(state.pages, failure.text()); }

void answerError(BackendProtocol& protocol, const error& failure) {
    protocol.sendError(failure.text(), failure.className());
}

void sendCatalogueLoading(WebModeState& state, BackendProtocol& protocol) {
    // As HTML, as the progress console is: the answer's parser would fold the line breaks.
    protocol.sendCatalogueLoading(textToHtml("Reading the catalogue of " +
                                             maskUrlPasswords(state.currentSession().source().text()) + "\n" +
                                             state.catalogueLoad->capture.readFromStart()));
}

// --- The catalogue's reading ---

// How long the first command waits for the catalogue's reading before it is answered without it
// (unless the reading retries a download sooner): a source that answers is read by then.
constexpr std::chrono::seconds kCatalogueWait{5};
constexpr std::chrono::milliseconds kCatalogueLook{20};

// The reading's own thread: the catalogue, then the installed releases selected.
void readCatalogue(CatalogueLoad& load) {
    try {
        load.reading = load.session->readCatalogue();
        if (load.reading == RunSession::Reading::kRead) {
            load.session->offerReleases();
            LogLine(3) << "DEBUG: web_ui: select current releases";
            BuildManager& catalogue = load.session->catalogue();
            for (const ReleasePtr& release : catalogue.getReleases())
                if (release->isInstalled()) catalogue.selectRelease(release->getProduct()->getId(), release->getId());
        }
    } catch (const error& failure) {
        load.failure = failure;
    } catch (const std::exception& failure) {
        load.failure = error(kErrorInternal, kAgainNoAdvice, kStateStable, kSupportNeeded) << failure.what();
    } catch (...) {
        // Nothing may leave the thread: it would end the process in the middle of the mode.
        load.failure = error(kErrorInternal, kAgainNoAdvice, kStateStable, kSupportNeeded)
                       << "unknown exception while reading the catalogue";
    }
    load.finished.store(true);
}

void startCatalogueLoad(WebModeState& state) {
    auto load = std::make_unique<CatalogueLoad>();
    load->session = std::move(state.session);
    load->retryPausesAtStart = downloadRetryPausesBegun();
    CatalogueLoad* reading = load.get();
    load->thread = std::thread([reading] { readCatalogue(*reading); });
    state.catalogueLoad = std::move(load);
}

// The first time, waits for the catalogue's reading until it ends, begins to retry a download
// (it has then said what it retries and for how long), or kCatalogueWait has passed. Once the
// reading has ended, its session and outcome are the mode's. True while the reading goes on.
bool catalogueStillLoading(WebModeState& state) {
    if (!state.catalogueLoad) return false;
    CatalogueLoad& load = *state.catalogueLoad;
    if (!load.waitedFor) {
        load.waitedFor = true;
        const auto giveUp = std::chrono::steady_clock::now() + kCatalogueWait;
        while (!load.finished.load() && downloadRetryPausesBegun() == load.retryPausesAtStart &&
               std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(kCatalogueLook);
    }
    if (!load.finished.load()) return true;
    load.thread.join();
    state.session = std::move(load.session);
    const RunSession::Reading reading = load.reading;
    const std::optional<error> failure = load.failure;
    state.catalogueLoad.reset();
    if (failure) {
        logError(*failure);
        recordError(state, *failure);
    } else if (reading == RunSession::Reading::kNeedsNewerInstaller) {
        startSelfUpgradeJob(state);
    }
    return false;
}

// --- Steps ---

// The repository and the catalogue with the installed releases selected, made again after
// "clear", a new source, or the clean-up of a finished installation. The catalogue is read on a
// thread of its own (catalogueStillLoading).
bool initialise(WebModeState& state, BackendProtocol&) {
    if (catalogueStillLoading(state)) return true;
    if (!state.session->hasRepository()) {
        LogLine(3) << "DEBUG: web_ui: initialization: create repository.";
        state.session->setConfiguratorFactory(state.configuratorFactory);
    }
    if (state.session->hasFetcher()) return true;
    state.initError.reset();
    state.componentSelection.clear();
    state.paramValues.clear();
    state.presetProducts.clear();
    state.pages.reset();
    Progress::stage(0, 0);
    if (!state.pageOverride.empty()) {
        state.pages.setCurrent(state.pageOverride);
        state.pageOverride.clear();
    }
    state.examine.reset();
    LogLine(3) << "DEBUG: web_ui: create FileFetcher, source=" << maskUrlPasswords(state.session->source().text());
    startCatalogueLoad(state);
    catalogueStillLoading(state);
    return true;
}

std::vector<BestWithInfo> bestWithInfoOf(const ReleasesCompatibilityChecker& checker) {
    std::vector<BestWithInfo> info;
    for (const auto& group : checker.getBestWithGroups()) {
        BestWithInfo entry{group.productId, group.productName, group.version, {}};
        for (const auto& best : group.entries)
            entry.entries.push_back({best.productId, best.productName, best.recommendedVersion, best.selectedVersion});
        info.push_back(entry);
    }
    return info;
}

// A changed selection is checked for compatibility; false when its answer is the release list.
bool checkNewSelection(WebModeState& state, BackendProtocol& protocol) {
    RunSession& session = *state.session;
    BuildManager& catalogue = session.catalogue();
    ReleasesCompatibilityChecker checker(catalogue);
    catalogue.accept(checker);
    if (!checker.getBestWithGroups().empty()) {
        protocol.sendReleases(catalogue, session.fetcher(), session.macros());
        protocol.sendBestwithInfo(bestWithInfoOf(checker));
        state.requestedReleases.clear();
        return false;
    }
    if (checker.hasErrors()) {
        state.requestedReleases.clear();
        catalogue.clearSelection();
        protocol.sendReleases(catalogue, session.fetcher(), session.macros());
        protocol.addWarning(checker.getErrors());
        return false;
    }
    std::vector<std::string> cautions;
    for (const ReleasePtr& release : catalogue.getReleases())
        if (release->isSelected() && !release->getCaution().empty()) cautions.push_back(release->getCaution());
    if (cautions.empty()) return true;
    protocol.sendReleases(catalogue, session.fetcher(), session.macros());
    for (const std::string& caution : cautions) protocol.addWarning(caution);
    state.requestedReleases.clear();
    return false;
}

bool selectRequestedReleases(WebModeState& state, BackendProtocol& protocol) {
    if (state.initError.hasError() || !state.session || !state.session->hasCatalogue() ||
        state.requestedReleases.empty())
        return true;
    state.lastComponentSelection.clear();
    try {
        LogLine(3) << "DEBUG: web_ui: select requested releases";
        BuildManager& catalogue = state.session->catalogue();
        const std::vector<std::string> old = catalogue.getSelectedReleases();
        catalogue.clearSelection();
        for (const ProductChoice& choice : state.requestedReleases)
            catalogue.selectRelease(choice.productId, choice.releaseId);
        const std::vector<std::string> now = catalogue.getSelectedReleases();
        if (now == old) {
            LogLine(3) << "DEBUG: web_ui:  builds selection not changed";
            return true;
        }
        LogLine(3) << "DEBUG: web_ui: builds selection changed: new selection is " << quotedList(now)
                   << ", re-create objects";
        state.dropComponents();
        return checkNewSelection(state, protocol);
    } catch (const error& failure) {
        answerError(protocol, failure);
        state.requestedReleases.clear();
    }
    return true;
}

// The configurator's warning goes with the next answer, once.
void queueConfiguratorWarning(WebModeState& state, BackendProtocol& protocol) {
    if (state.configuratorWarningQueued) return;
    const std::string warning = configuratorWarning(state.session->configurator());
    if (warning.empty()) return;
    protocol.queueWarning(warning);
    state.configuratorWarningQueued = true;
}

void settleLoadedComponents(WebModeState& state, BackendProtocol& protocol) {
    RunSession& session = *state.session;
    session.settleComponentStates();
    queueConfiguratorWarning(state, protocol);
    session.selectUpgrades();
}

bool anySelected(const BuildManager& catalogue) {
    for (const ReleasePtr& release : catalogue.getReleases())
        if (release->isSelected()) return true;
    return false;
}

bool loadBuilds(WebModeState& state, BackendProtocol& protocol) {
    if (state.initError.hasError() || !state.session || !state.session->hasCatalogue() ||
        state.session->hasComponents() || !anySelected(state.session->catalogue()))
        return true;
    RunSession& session = *state.session;
    BuildManager& catalogue = session.catalogue();
    LogLine(3) << "DEBUG: web_ui: load builds from selected releases: " << quotedList(catalogue.getSelectedReleases());
    try {
        if (session.loadBuilds() == RunSession::Reading::kNeedsNewerInstaller) {
            startSelfUpgradeJob(state);
            return true;
        }
        settleLoadedComponents(state, protocol);
    } catch (const BuildLoader::ErrLoadRelease& failure) {
        const ReleasePtr release = failure.getRelease();
        if (session.source().text() != kDefaultUpdateSource && release && release->isInstalled()) {
            LogLine(2) << "Info: Recover on error during working without current release in repository.\n(Error was: "
                       << failure.text() << ")";
            catalogue.removeRelease(release);
        } else {
            logError(failure);
            recordError(state, failure);
            answerError(protocol, failure);
        }
    } catch (const error& failure) {
        logError(failure);
        if (!isTerminated() && !failure.hasTag(kTagNoReport)) {
            ReportLog(-1) << "ERROR: \n" << failure.report() << "\n";
            ReportError::send_report(failure.text());
        }
        recordError(state, failure);
        answerError(protocol, failure);
    }
    return true;
}

bool sendReleaseList(WebModeState& state, BackendProtocol& protocol) {
    if (!state.releasesListRequested) return true;
    state.releasesListRequested = false;
    if (state.initError.hasError()) {
        // The recorded error is the answer: a list held up by it would claim there is nothing.
        try {
            state.initError.throwIfSet();
        } catch (const error& failure) {
            answerError(protocol, failure);
        }
        return true;
    }
    if (state.catalogueLoad) {
        sendCatalogueLoading(state, protocol);
        return true;
    }
    LogLine(3) << "DEBUG: web_ui: cmd_get_releases, send release list.";
    try {
        if (!state.session || !state.session->hasCatalogue()) throw ZO_INTERNAL_ERROR();
        protocol.sendReleases(state.session->catalogue(), state.session->fetcher(), state.session->macros());
        for (const std::string& warning : state.session->catalogue().getWarnings()) protocol.addWarning(warning);
    } catch (const error& failure) {
        recordError(state, failure);
        answerError(protocol, failure);
    }
    return true;
}

// --- Commands ---

bool catalogueMissing(const WebModeState& state) {
    return !state.session || !state.session->hasFetcher() || !state.session->hasCatalogue();
}

void getReleasesList(WebCommandContext& context) {
    WebModeState& state = context.state;
    if (catalogueMissing(state)) state.initError.throwIfSet();
    if (state.job) {
        if (!state.job->finished()) throw WebBadPage();
        if (!state.job->finalStatusAsked()) {
            state.job->setFinalStatusAsked();
            throw WebBadPage();
        }
        LogLine(3) << "DEBUG: web_ui: clean-up bg_installation_job and all objects.";
        state.pages.reset();
        state.presetProducts.clear();
        state.dropEverything();
    }
    state.releasesListRequested = true;
}

void getPreferences(WebCommandContext& context) {
    const RunSession& session = context.state.currentSession();
    const std::string& source = session.source().text();
    const std::string& optionsSource = session.options().source.text();
    const bool locked = source == optionsSource && optionsSource != kDefaultUpdateSource;
    context.protocol.sendUpdatePreferences(source, locked, session.target(), session.proxy());
}

void setPreferences(WebCommandContext& context) {
    WebModeState& state = context.state;
    if (state.jobExists()) throw webRefusal(kJobInProgress);
    const tinybind::Element element = context.request.child("preferences");
    RunSession& session = *state.session;
    WebUiPreferences preferences{session.source().text(), session.target(), session.proxy(), {}, {}, {}, {}, {}};
    if (!context.protocol.parseUpdatePreferences(preferences, element)) return;
    // Each input the preferences change drops the catalogue read with the old one.
    bool changed = false;
    if (!preferences.source.empty() && session.setSource(SourceUrl(preferences.source))) {
        ReportError::set_source_url(session.source().text());
        changed = true;
    }
    if (!preferences.target.empty() && session.setTarget(preferences.target)) changed = true;
    if (session.setProxy(preferences.proxy)) changed = true;
    if (changed) state.dropComponents();
    state.pages.reset();
}

void productSelection(WebCommandContext& context) {
    WebModeState& state = context.state;
    if (state.jobExists()) throw webRefusal(kJobInProgress);
    state.initError.throwIfSet();
    state.requestedReleases = BackendProtocol::parseProductSelection(context.request);
    state.pages.reset();
}

// An icon address that names a network location ("://") is fetched as it stands; any other is a
// file of the update source beside the product description, read as the source's other files
// are: a source carries its icons wherever it is served from, and a bare file name never goes
// out as a host name.
std::vector<unsigned char> productIcon(const FileFetcher& fetcher, const Product& product, const std::string& address) {
    if (address.find("://") != std::string::npos) return downloadUrl(address);
    source_path::check(address, "the icon of '" + product.getId() + "'", "");
    return fetcher.readDocument(source_path::join(product.descriptionDirectory, address));
}

void getProductIcon(WebCommandContext& context) {
    WebModeState& state = context.state;
    if (!state.session || !state.session->hasCatalogue()) throw ZO_INTERNAL_ERROR();
    const auto [productId, enabled] = BackendProtocol::parseProductIconRequest(context.request);
    const ProductPtr product = state.session->catalogue().getProduct(productId);
    if (!product)
        throw error(kErrorInternal, kAgainNoAdvice, kStateStable, kSupportNone)
            << "Unknown product '" << escapeForLog(productId) << "'";
    const std::string& address = enabled ? product->activeIcon : product->disabledIcon;
    if (address.empty())
        throw error(kErrorInternal, kAgainNoAdvice, kStateStable, kSupportNone) << "A URL for a product icon is not defined.";
    context.protocol.sendData(productIcon(state.session->fetcher(), *product, address));
}

void clearAll(WebCommandContext& context) {
    WebModeState& state = context.state;
    if (state.jobExists()) throw WebBadPage();
    state.dropEverything();
    state.pages.reset();
    state.presetProducts.clear();
}

}  // namespace

// While the catalogue is read, the pages still get answers: the release list says the catalogue
// is being read and what its reading told so far; the page list, the current page and the
// preferences are answered as ever; every other command, which needs the catalogue or would
// change what the reading uses, sends the page back to the current page.
bool answerWhileCatalogueLoads(WebCommandContext& context, const std::string& name) {
    WebModeState& state = context.state;
    if (!catalogueStillLoading(state)) return false;
    if (name == "ping" || name == "get_current_page" || name == "get_preferences") return false;
    if (name == "get_releases_list")
        sendCatalogueLoading(state, context.protocol);
    else
        context.protocol.sendBadPage(state.pages.current());
    return true;
}

void addReleaseSteps(WebCommandLoop& loop) {
    loop.addCommand("get_releases_list", &getReleasesList);
    loop.addCommand("get_preferences", &getPreferences);
    loop.addCommand("set_preferences", &setPreferences);
    loop.addCommand("product_selection", &productSelection);
    loop.addCommand("get_product_icon", &getProductIcon);
    loop.addCommand("clear", &clearAll);
    loop.addWorkStep(&initialise);
    loop.addWorkStep(&selectRequestedReleases);
    loop.addWorkStep(&loadBuilds);
}

void addReleaseListStep(WebCommandLoop& loop) { loop.addWorkStep(&sendReleaseList); }
