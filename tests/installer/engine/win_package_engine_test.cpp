// The installation engine behind the package model: the packages of the sample update source
// read their action lists and detection rules through it, and their "install" sequences run on
// the emulated machine with the real Windows Installer package, EXE installer, registry and
// service manager.
#include "installer/engine/win_package_engine.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "packages/package.h"
#include "installer/catalog/build_inf_file.h"
#include "platform/services/service_manager.h"
#include "system/environment.h"
#include "system/msi_products.h"
#include "system/registry.h"
#include "system/service_control.h"
#include "system/text.h"
#include "tests/installer/engine/engine_fixture.h"
#include "tests/support/sample_source.h"
#include "tests/support/test_macros.h"

namespace {

namespace fs = std::filesystem;

// The product is looked up by this code after the installation, where it must report 17.5.0, and
// after the removal, where it must report an empty version.
const char* const kCoreProductCode = "{5A1E0C2D-7B1F-4C43-9E61-17050000C0DE}";

// The settings the build's command lines name, as the settings manager would answer them.
std::string expandSettings(const std::string& text) {
    // The password holds a space and a quote on purpose: both need quoting on a command line, so
    // the masking in the log is tested on a value that does not end at the first blank.
    static const std::map<std::string, std::string> settings = {
        {"[admin_login]", "admin"},
        {"[admin_password]", "se cret\"pass"},
        {"[http_port]", "8880"},
        {"[data_dir]", "C:\\Hosted Sites"},
    };
    // A text that is exactly one reference returns its value at once. Other texts have each
    // reference replaced wherever it stands, so "port=[http_port]" becomes "port=8880".
    auto found = settings.find(text);
    if (found != settings.end()) return found->second;
    std::string result = text;
    // The search starts again from the beginning after each replacement. It ends because none of
    // the values contains a reference; a setting whose value held its own reference would keep
    // this loop running for ever.
    for (const auto& [reference, value] : settings)
        for (size_t at; (at = result.find(reference)) != std::string::npos;)
            result.replace(at, reference.size(), value);
    return result;
}

// The fixture loads one build description and hands out its packages and their action sequences by
// reference. The references stay valid until TearDown, which drops the sequences before the
// description whose packages and elements they were made from.
class WinPackageEngineTest : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        setEnv("ZOLVANE_BIN_DIR", ZOLVANE_BIN_DIR);  // the sample EXE installer finds the machine tool by it
        description_ = std::make_unique<BuildInfFile>((kSampleSource / "quorl/17.5/build-win2012r2-x64.inf3").string(),
                                                      "quorl/17.5/build-win2012r2-x64.inf3");
    }

    void TearDown() override {
        sequences_.clear();
        description_.reset();
        EngineFixture::TearDown();
    }

    // The first package of that name in component order is returned. An unknown name throws, so a
    // test stops with the name in its message instead of going on with a null package.
    Package& package(const std::string& name) {
        for (const auto& component : description_->components)
            for (const auto& package : component->packages)
                if (package->getName() == name) return *package;
        throw std::runtime_error("no package " + name);
    }

    // The package's sequence of that name, read through the engine as the package
    // sources read them.
    ActionsSequence& sequence(Package& package, const std::string& word) {
        // A package can hold several "actions" elements, one for each sequence word, so they are
        // turned into actions one by one until the wanted word turns up.
        for (TiXmlElement* element = package.getInfoElement().FirstChildElement("actions"); element;
             element = element->NextSiblingElement("actions")) {
            // The fixture keeps every action made on the way, including those of other words. When
            // the vector grows it moves the pointers and not the actions, so an "install" sequence
            // obtained earlier survives a later call for "remove".
            sequences_.push_back(engine_.createAction(tinybind::Element(element), package, macros_));
            // createAction may return null for an element it does not know. The cast passes null
            // through, and such an entry is skipped like one of another type.
            auto* made = dynamic_cast<ActionsSequence*>(sequences_.back().get());
            if (made && made->getSequence() == word) return *made;
        }
        throw std::runtime_error("no sequence " + word);
    }

    WinPackageEngine engine_;
    const TestMacros macros_{expandSettings};
    std::unique_ptr<BuildInfFile> description_;
    std::vector<std::unique_ptr<Action>> sequences_;
};

TEST_F(WinPackageEngineTest, TheCorePackageInstallsItsProductValuesAndService) {
    // The service is entered in the machine's database beforehand with nothing but its name. The
    // installation must leave it running and the removal must delete it.
    services::updateServices([](services::ServiceMap& database) {
        services::ServiceRecord record;
        record.name = L"QuorlPanel";
        database[services::serviceKey(record.name)] = record;
        return true;
    });
    Package& core = package("quorl-core");
    core.setFileName((kSampleSource / "quorl/17.5/dist/quorl-core.msi").string());  // as the download leaves it
    ActionsSequence& install = sequence(core, "install");
    EXPECT_EQ(install.Perform(), 0);

    EXPECT_EQ(vmsi::ProductVersionText(kCoreProductCode), "17.5.0");
    std::wstring port;
    // The expected port is the value that expandSettings holds for [http_port], so this checks the
    // whole way from the setting to the registry. Both values are read in the 64-bit view.
    EXPECT_EQ(registry::lookup(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vondrelis\\Quorl", L"HttpPort", port, REG_SZ,
                               RegistryView::bits64),
              ERROR_SUCCESS);
    EXPECT_EQ(port, L"8880");
    // The result of this lookup is not checked. The zero start value makes the comparison below
    // fail if nothing was read.
    DWORD installed = 0;
    registry::lookup(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vondrelis\\Quorl", L"Installed", installed, RegistryView::bits64);
    EXPECT_EQ(installed, 1u);
    EXPECT_TRUE(service::isActive(L"QuorlPanel"));

    const std::string log = logged();
    EXPECT_NE(log.find("Installing the control panel"), std::string::npos) << "the display name is shown";
    // The user name stays readable while the password is replaced by an asterisk from its first
    // character. The second search makes sure that no part after the quoting slipped through.
    EXPECT_NE(log.find("command-line='QUORL_ADMIN=admin QUORL_PASSWORD=*"), std::string::npos) << log;
    EXPECT_EQ(log.find("se cret"), std::string::npos) << log;

    ActionsSequence& remove = sequence(core, "remove");
    EXPECT_EQ(remove.Perform(), 0);
    EXPECT_EQ(vmsi::ProductVersionText(kCoreProductCode), "");
    EXPECT_FALSE(service::exist(L"QuorlPanel"));  // the package's uninstallation deletes it
}

TEST_F(WinPackageEngineTest, TheMailInstallerRunsAndItsDetectionRuleFindsIt) {
    Package& mail = package("quorl-mail");
    TiXmlElement* detection = mail.getInfoElement().FirstChildElement("detection");
    ASSERT_NE(detection, nullptr);
    // The rule is tried before the installation too. Without that, a rule that matches any machine
    // would pass the check further down.
    EXPECT_FALSE(engine_.detect(tinybind::Element(detection), macros_).found);

    mail.setFileName((kSampleSource / "quorl/17.5/dist/mail-setup.exe").string());
    EXPECT_EQ(sequence(mail, "install").Perform(), 0);
    const DetectionResult result = engine_.detect(tinybind::Element(detection), macros_);
    EXPECT_TRUE(result.found);
    EXPECT_EQ(result.value, "5.2");
}

TEST_F(WinPackageEngineTest, TheWebPackagesCommandAndPauseRunWithoutTheirPackageFile) {
    Package& web = package("quorl-web");
    web.setFileName((kSampleSource / "quorl/17.5/dist/quorl-web.msi").string());
    EXPECT_EQ(sequence(web, "install").Perform(), 0);
    const std::string log = logged();
    // The directory comes from [data_dir] and contains a space, so the quotes around it are what
    // keeps it one value on the command line.
    EXPECT_NE(log.find("command-line='WEBSITES_ROOT=\"C:\\Hosted Sites\"'"), std::string::npos) << log;
    EXPECT_NE(log.find("output='web hosting installed\n'"), std::string::npos) << log;
    EXPECT_NE(log.find("Package action: Sleep, package: quorl-web, exec time: 0.5 sec."), std::string::npos);
}

TEST_F(WinPackageEngineTest, AnActionsElementOfAnUnknownChildIsRefused) {
    TiXmlDocument document;
    // Inside a known "actions" element an unknown child is an error, since running the sequence
    // without it would leave out a step.
    document.Parse("<actions sequence='install'><defragment/></actions>");
    Package& core = package("quorl-core");
    EXPECT_THROW(engine_.createAction(tinybind::Element(document.RootElement()), core, macros_), error);
    // The document is emptied before the second parse, so that RootElement gives the new element
    // and not the "actions" element from before.
    document.Clear();
    document.Parse("<defragment/>");
    // An unknown element at the top is no error: the engine answers null and leaves the decision
    // to its caller, as sequence() above does by passing over it.
    EXPECT_EQ(engine_.createAction(tinybind::Element(document.RootElement()), core, macros_), nullptr);
}

}  // namespace
