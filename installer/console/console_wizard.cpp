#include "installer/console/console_wizard.h"

#include "installer/catalog/build_manager.h"
#include "installer/catalog/product.h"
#include "installer/console/dlg_maker.h"
#include "installer/console/proxy_page.h"
#include "installer/console/releases_page.h"
#include "installer/console/source_page.h"
#include "installer/console/welcome_page.h"
#include "installer/error_report/error_report.h"
#include "installer/net/download_proxy.h"
#include "installer/run/progress.h"
#include "installer/run/run_failure.h"
#include "installer/self_upgrade/self_upgrade.h"
#include "system/error.h"
#include "system/log.h"
#include "system/translate.h"

namespace {

constexpr int kSteps = 10;
constexpr std::int32_t kDefaultProxyPort = 3128;

// Shows the caution of each selected release on a message page.
class CautionCollector : public BuildManager::Visitor {
public:
    explicit CautionCollector(DlgMaker& maker) : maker_(maker) {}
    void visit(Build&) override {}
    void visit(Addon&) override {}
    void visit(const ReleasePtr& release) override {
        if (!release->isSelected()) return;
        const std::string caution = release->getCaution();
        if (!caution.empty()) showMessagePage(maker_, caution);
    }

private:
    DlgMaker& maker_;
};

}  // namespace

ConsoleWizard::ConsoleWizard(const Options& options, DlgMaker& maker)
    : options_(options), maker_(maker), session_(options), source_(options.source), target_(options.target) {
    appliedProxy_.port = kDefaultProxyPort;
}

ConsoleWizard::~ConsoleWizard() = default;

void ConsoleWizard::run() {
    start();
    for (;;) {
        try {
            runStep(current_);
        } catch (const error& failure) {
            recordRunFailure(failure);
            throw;
        }
        switch (last_) {
            case DLG_NEXT: ++current_; break;
            case DLG_PREVIOUS: --current_; break;
            case DLG_QUIT: return;
            default: break;
        }
    }
}

// A restarted run (the interaction mode given) comes back to the releases, or with releases
// chosen to their loading, showing no page before. Its failures are not the wizard's.
void ConsoleWizard::start() {
    Progress::stage(1, kSteps);
    Progress::step("check_system_packages", translate("check_system_packages"));
    ReportError::set_source_url(source_.text());
    if (!options_.interactionModeChosen) return;
    applied_ = kProxy;
    current_ = kReleases;
    last_ = DLG_NEXT;
    if (options_.releaseSelections.empty()) return;
    if (session_.readCatalogue(source_, target_) == RunSession::Reading::kNeedsNewerInstaller)
        restartInNewerInstaller(nullptr);
    session_.offerReleases();
    releasesPage_ = maker_.createReleases(session_.catalogue(), options_.filtersByTier());
    session_.selectReleasesFromOptions();
    selectedReleases_ = session_.catalogue().getSelectedReleases();
    applied_ = kReleases;
    current_ = kLoading;
}

void ConsoleWizard::runStep(int step) {
    switch (step) {
        case kWelcome: welcome(); return;
        case kSource: source(); return;
        case kProxy: proxy(); return;
        case kReleases: releases(); return;
        case kLoading: loadBuilds(); return;
        default:
            throw error(kErrorUser, kAgainNoAdvice, kStateStable, kSupportNone)
                << "The installation types page and the pages after it are not in this build of the installer.";
    }
}

void ConsoleWizard::changedAt(int step) { applied_ = std::min(applied_, step - 1); }

void ConsoleWizard::welcome() {
    if (!hello_) hello_ = maker_.createHello();
    last_ = hello_->run();
    if (last_ == DLG_NEXT) applied_ = std::max(applied_, static_cast<int>(kWelcome));
}

void ConsoleWizard::source() {
    if (!sourcePage_) sourcePage_ = maker_.createSource(source_.text(), target_);
    last_ = sourcePage_->run();
    if (last_ != DLG_NEXT) return;
    if (sourcePage_->source.text() != source_.text() || sourcePage_->target != target_) changedAt(kSource);
    if (applied_ >= kSource) return;
    source_.assign(sourcePage_->source.text());
    target_ = sourcePage_->target;
    ReportError::set_source_url(source_.text());
    LogLine(2) << "Sources page: source=" << source_.shown() << ", target_dir=" << target_;
    applied_ = kSource;
}

// A local medium needs no proxy: the page is passed over in the direction the user goes.
void ConsoleWizard::proxy() {
    if (source_.isAbsolutePath()) return;
    if (!proxyPage_) proxyPage_ = maker_.createProxy(options_.proxy);
    last_ = proxyPage_->run();
    if (last_ != DLG_NEXT) return;
    if (!(proxyPage_->proxy == appliedProxy_)) changedAt(kProxy);
    if (applied_ >= kProxy) return;
    appliedProxy_ = proxyPage_->proxy;
    applyProxyOptions(appliedProxy_);
    const ProxySettings used = currentDownloadProxy();
    LogLine(2) << "Proxy page: proxy host is '" << used.host << "', proxy port is " << used.port;
    applied_ = kProxy;
}

// False when the catalogue could not be read: the error was shown and the source page is next.
bool ConsoleWizard::readCatalogue() {
    try {
        if (session_.readCatalogue(source_, target_) == RunSession::Reading::kNeedsNewerInstaller)
            restartInNewerInstaller(nullptr);
        session_.offerReleases();
    } catch (const error& failure) {
        showMessagePage(maker_, failure.report());
        current_ = kSource;
        last_ = 0;
        return false;
    }
    releasesPage_ = maker_.createReleases(session_.catalogue(), options_.filtersByTier());
    return true;
}

void ConsoleWizard::releases() {
    if (applied_ < kReleases && !readCatalogue()) return;
    for (const std::string& warning : session_.catalogue().getWarnings()) showMessagePage(maker_, warning);
    last_ = releasesPage_->run();
    if (last_ != DLG_NEXT) return;
    const std::vector<std::string> selected = session_.catalogue().getSelectedReleases();
    if (selected != selectedReleases_) changedAt(kReleases);
    if (applied_ >= kReleases) return;
    selectedReleases_ = selected;
    std::string line = "Product page: selected releases:";
    for (const std::string& id : selected) line += " '" + id + "'";
    LogLine(2) << line;
    for (const ReleasePtr& release : session_.catalogue().getReleases())
        if (release->isSelected())
            ReportError::set_product_version(release->getProduct()->getId(), release->getVersion().toString());
    applied_ = kReleases;
}

// No page of its own: the last result stays, so the wizard passes on in its direction.
void ConsoleWizard::loadBuilds() {
    if (applied_ >= kLoading) return;
    if (session_.loadBuilds() == RunSession::Reading::kNeedsNewerInstaller)
        restartInNewerInstaller(&session_.catalogue());
    CautionCollector cautions(maker_);
    session_.catalogue().accept(cautions);
    session_.settleComponentStates();
    applied_ = kLoading;
}

// The newer installer takes the run over where it is: the releases, the source, the target,
// the proxy in use; its exit code is this run's.
void ConsoleWizard::restartInNewerInstaller(BuildManager* catalogue) {
    SelfUpgrade::download_new_version(source_);
    SelfUpgrade::do_restart(
        SelfUpgrade::get_arguments_with_state("textUI", source_, target_, currentDownloadProxy(), catalogue));
}
