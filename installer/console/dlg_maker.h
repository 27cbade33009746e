// `DlgMaker`: the factory of the wizard's pages and side questions. The wizard never makes a
// page itself; `TextDlgMaker` makes the console's, on the terminal it was given.
#pragma once

#include <memory>
#include <string>

#include "packages/package.h"
#include "installer/options/options.h"

class BuildManager;
class Dialog;
class DlgHello;
class DlgSource;
class DlgProxy;
class DlgReleases;
class DlgPrompt;
class DlgInstTypes;
class DlgComponents;
class DlgOptions;
class DlgPackages;
class ComponentManager;
class ParamManager;
class Repository;

class DlgMaker {
public:
    virtual ~DlgMaker() = default;

    virtual std::unique_ptr<DlgHello> createHello() = 0;
    // The source page on the location `sourceText` and the directory `target`.
    virtual std::unique_ptr<DlgSource> createSource(const std::string& sourceText, const std::string& target) = 0;
    // The proxy page on a copy of `proxy`.
    virtual std::unique_ptr<DlgProxy> createProxy(const ProxySettings& proxy) = 0;
    // The release page on `catalogue`, which must outlive it; selects what is installed.
    // `tierFiltering`: the run filters releases by tier (Options::filtersByTier).
    virtual std::unique_ptr<DlgReleases> createReleases(BuildManager& catalogue, bool tierFiltering) = 0;
    // The installation-type page of the products `components` holds types for.
    virtual std::unique_ptr<DlgInstTypes> createInstTypes(ComponentManager& components) = 0;
    // The components page on `components` for the selected releases of `catalogue`.
    virtual std::unique_ptr<DlgComponents> createComponents(ComponentManager& components, BuildManager& catalogue) = 0;
    // The settings page on `settings`.
    virtual std::unique_ptr<DlgOptions> createOptions(ParamManager& settings) = 0;
    // The packages page on the resolved `packages`.
    virtual std::unique_ptr<DlgPackages> createPackages(const PackageList& packages, Repository& repository) = 0;
    // Each argument must outlive the page made on it.
    virtual std::unique_ptr<Dialog> createYesNo(const std::string& question) = 0;
    virtual std::unique_ptr<Dialog> createStrongYesNo(const std::string& question) = 0;
    virtual std::unique_ptr<Dialog> createMessage(const std::string& message) = 0;
    virtual std::unique_ptr<DlgPrompt> createPrompt(const std::string& prompt, const std::string& defaultValue) = 0;
};

// Makes `maker`'s message page with `text`, runs it once and drops it.
void showMessagePage(DlgMaker& maker, const std::string& text);
