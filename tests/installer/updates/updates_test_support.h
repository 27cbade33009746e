// Shared set-up of the micro-update tests: the download fixture (a fresh machine, a served
// directory and an HTTP server on first use), the English locale, the installer home directory,
// a fresh installed-patches database, the log of every level captured, and a fake of the run's
// component tree and bootstrapper.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "packages/repository.h"
#include "installer/catalog/build.h"
#include "installer/catalog/release.h"
#include "installer/home/installer_home.h"
#include "installer/home/installer_lock.h"
#include "installer/updates/micro_update_host.h"
#include "installer/updates/mu_installed_db.h"
#include "messages/messages.h"
#include "system/error.h"
#include "system/log.h"
#include "system/opsys.h"
#include "system/registry.h"
#include "system/text.h"
#include "tests/installer/net/download_test_support.h"
#include "tests/support/files.h"
#include "tests/support/test_macros.h"

// A base component of the fake component tree.
class FakeComponent : public PatchComponent {
public:
    std::string getId() const override { return id; }
    std::string getDescription() const override { return description; }
    std::shared_ptr<Build> getBuild() const override { return build; }
    std::string getLocalVersion() const override { return localVersion; }
    std::string getServerVersion() const override { return serverVersion; }
    bool isMarkedForInstall() const override { return markedForInstall; }
    void setMicroUpdateAvailable() override { ++marks; }

    std::string id = "base";
    std::string description = "Base";
    BuildPtr build;
    std::string localVersion;
    std::string serverVersion;
    bool markedForInstall = false;
    int marks = 0;
};

// The run's component tree by product id, its macros, and a record of the post-patch runs.
class FakeHost : public MicroUpdateHost {
public:
    PatchComponent& getBaseComponent(const std::string& productId) override {
        auto found = components.find(productId);
        if (found == components.end())
            throw error(kErrorInternal, kAgainNoAdvice, kStateStable, kSupportNeeded)
                << "no component of " << productId;
        return found->second;
    }
    void runPostPatchActions(const Build& build, const Substitutions& substitutions) override {
        postPatchRuns.push_back({&build, substitutions});
    }
    const MacroExpander& macros() const override { return macros_; }

    struct PostPatchRun {
        const Build* build;
        Substitutions substitutions;
    };
    std::map<std::string, FakeComponent> components;
    std::vector<PostPatchRun> postPatchRuns;
    TestMacros macros_;
};

class UpdatesFixture : public DownloadFixture {
protected:
    void SetUp() override {
        DownloadFixture::SetUp();
        Messages::setLocale("en_US");
        Repository::setMsiVersionQueries(&installedVersionOf, nullptr);
        installedVersions().clear();
        setLogThreshold(LogOutput::capture, 3);
        capture_ = std::make_unique<LogCapture>();
        home_ = getInstallerHomeDir();
    }

    void TearDown() override {
        capture_.reset();
        DownloadFixture::TearDown();
    }

    // A release of `productId` with one build for this machine, whose installation state is
    // checked against `installedVersion` ("" for not installed).
    static ReleasePtr release(const std::string& productId, const std::string& version,
                              const std::string& installedVersion) {
        auto product = std::make_shared<Product>(productId, productId + " name", false);
        product->productCodes.push_back("{" + productId + "}");
        installedVersions()["{" + productId + "}"] = installedVersion;
        auto made = std::make_shared<Release>(product, productId + "-" + version, "Release " + version, version, "0");
        made->addBuild(std::make_shared<Build>(made, "Windows-server", "Microsoft", "6.3", "x86_64", "", "",
                                               productId + "/build.inf3", ""));
        made->checkInstallationState(Repository());
        return made;
    }

    // Makes `productId`'s base component come from `loaded`'s build, up to date at its version.
    void loadComponent(const std::string& productId, const ReleasePtr& loaded) {
        FakeComponent& component = host_.components[productId];
        component.build = *loaded->getBuilds().begin();
        component.localVersion = component.serverVersion = loaded->getVersion().toString();
    }

    // The log text written since the last call.
    std::string logged() { return capture_->readNewLines(); }

    // The host path of a file in the installer home directory.
    std::filesystem::path homeFile(const std::string& name) const { return host(home_ + "\\" + name); }

    // The registry value "InstalledPatches"; "(absent)" when it is not there.
    static std::string installedPatchesValue() {
        std::wstring text;
        if (registry::lookup(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Quorl\\KRV Config\\Config", L"InstalledPatches", text,
                             REG_SZ) != ERROR_SUCCESS)
            return "(absent)";
        return cstr(text);
    }

    // The text of the `error` `action` raises; "no error" when none.
    template <typename Action>
    static std::string errorText(Action action) {
        try {
            action();
        } catch (const error& failure) {
            return failure.text();
        }
        return "no error";
    }

    static bool contains(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }

    FakeHost host_;
    std::string home_;
    std::unique_ptr<LogCapture> capture_;

private:
    static std::map<std::string, std::string>& installedVersions() {
        static std::map<std::string, std::string> versions;
        return versions;
    }
    static std::string installedVersionOf(const std::string& code) {
        auto found = installedVersions().find(code);
        return found == installedVersions().end() ? std::string() : found->second;
    }
};
