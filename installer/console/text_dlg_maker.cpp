/*
 * Builds the text version of each dialog the wizard asks for and returns it under its general
 * type, so the caller need not know that a terminal is behind it. Every dialog is given the same
 * `terminal_`, so their output and input follow one another on one screen. Nothing is kept here:
 * each call makes a new object that belongs to the caller.
 */
#include "installer/console/text_dlg_maker.h"

#include "installer/console/components_page.h"
#include "installer/console/installation_types_page.h"
#include "installer/console/packages_page.h"
#include "installer/console/proxy_page.h"
#include "installer/console/question_dialogs.h"
#include "installer/console/releases_page.h"
#include "installer/console/settings_page.h"
#include "installer/console/source_page.h"
#include "installer/console/welcome_page.h"

// The caller's pointer deletes the text dialog through its base type, so that base needs a virtual
// destructor; the same holds for the other create methods.
std::unique_ptr<DlgHello> TextDlgMaker::createHello() { return std::make_unique<TextDlgHello>(terminal_); }

std::unique_ptr<DlgSource> TextDlgMaker::createSource(const std::string& sourceText, const std::string& target) {
    return std::make_unique<TextDlgSource>(terminal_, sourceText, target);
}

std::unique_ptr<DlgProxy> TextDlgMaker::createProxy(const ProxySettings& proxy) {
    return std::make_unique<TextDlgProxy>(terminal_, proxy);
}

// The page is handed this maker along with the terminal, as are the components and packages pages.
std::unique_ptr<DlgReleases> TextDlgMaker::createReleases(BuildManager& catalogue, bool tierFiltering) {
    return std::make_unique<TextDlgReleases>(terminal_, *this, catalogue, tierFiltering);
}

std::unique_ptr<DlgInstTypes> TextDlgMaker::createInstTypes(ComponentManager& components) {
    return std::make_unique<TextDlgInstTypes>(terminal_, components);
}

std::unique_ptr<DlgComponents> TextDlgMaker::createComponents(ComponentManager& components, BuildManager& catalogue) {
    return std::make_unique<TextDlgComponents>(terminal_, *this, components, catalogue);
}

// The page keeps a reference to `settings`, not a copy, so the caller must keep that object alive
// until the page is destroyed.
std::unique_ptr<DlgOptions> TextDlgMaker::createOptions(ParamManager& settings) {
    return std::make_unique<TextDlgOptions>(terminal_, settings);
}

std::unique_ptr<DlgPackages> TextDlgMaker::createPackages(const PackageList& packages, Repository& repository) {
    return std::make_unique<TextDlgPackages>(terminal_, *this, packages, repository);
}

std::unique_ptr<Dialog> TextDlgMaker::createYesNo(const std::string& question) {
    return std::make_unique<TextDlgYesNo>(terminal_, question);
}

std::unique_ptr<Dialog> TextDlgMaker::createStrongYesNo(const std::string& question) {
    return std::make_unique<TextDlgStrongYesNo>(terminal_, question);
}

std::unique_ptr<Dialog> TextDlgMaker::createMessage(const std::string& message) {
    return std::make_unique<TextDlgMessage>(terminal_, message);
}

std::unique_ptr<DlgPrompt> TextDlgMaker::createPrompt(const std::string& prompt, const std::string& defaultValue) {
    return std::make_unique<TextDlgPrompt>(terminal_, prompt, defaultValue);
}

