// `TextDlgMaker`: the factory of the console's pages and side questions.
#pragma once

#include "installer/console/dlg_maker.h"

// The console pages, each on `terminal`, which must outlive the maker and its pages.
class Terminal;

// Pages are handed out as owning pointers to their abstract types, so a caller working through
// `DlgMaker` need not name a console class.
class TextDlgMaker : public DlgMaker {
public:
    explicit TextDlgMaker(Terminal& terminal) : terminal_(terminal) {}

    std::unique_ptr<DlgHello> createHello() override;
    std::unique_ptr<DlgSource> createSource(const std::string& sourceText, const std::string& target) override;
    std::unique_ptr<DlgProxy> createProxy(const ProxySettings& proxy) override;
    std::unique_ptr<DlgReleases> createReleases(BuildManager& catalogue, bool tierFiltering) override;
    std::unique_ptr<DlgInstTypes> createInstTypes(ComponentManager& components) override;
    std::unique_ptr<DlgComponents> createComponents(ComponentManager& components, BuildManager& catalogue) override;
    std::unique_ptr<DlgOptions> createOptions(ParamManager& settings) override;
    std::unique_ptr<DlgPackages> createPackages(const PackageList& packages, Repository& repository) override;
    // These three questions have no page type of their own and come back as plain `Dialog`; the
    // prompt below has one, `DlgPrompt`.
    std::unique_ptr<Dialog> createYesNo(const std::string& question) override;
    std::unique_ptr<Dialog> createStrongYesNo(const std::string& question) override;
    std::unique_ptr<Dialog> createMessage(const std::string& message) override;
    std::unique_ptr<DlgPrompt> createPrompt(const std::string& prompt, const std::string& defaultValue) override;

private:
    // Being a reference, this member also rules out assignment, so a maker stays with one terminal
    // for its whole life.
    Terminal& terminal_;
};

