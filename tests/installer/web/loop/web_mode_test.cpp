// The web mode's command loop with its steps and jobs, driven as the pages drive it: request texts
// through the transport, the loop on a thread of its own with short waits, the sample update
// source read from its directory onto an emulated machine.
#include "installer/web/loop/web_mode.h"

#include <gtest/gtest.h>

#include <tinyxml.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "installer/engine/auto_configurator.h"
#include "installer/home/installer_home.h"
#include "installer/net/download_proxy.h"
#include "installer/net/downloader.h"
#include "installer/run/progress.h"
#include "messages/messages.h"
#include "platform/api/windows.h"
#include "system/environment.h"
#include "system/log.h"
#include "system/process_runner.h"
#include "system/registry.h"
#include "system/text.h"
#include "system/translate.h"
#include "tests/installer/installer_fixture.h"
#include "tests/support/files.h"
#include "tests/support/sample_source.h"
#include "tests/support/test_servers.h"
#include "tests/support/trusted_roots.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

std::string requestFor(const std::string& command, const std::string& rest = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<request><command value=\"" + command +
           "\"/>" + rest + "</request>";
}

std::string productSelection(const std::string& products) {
    return requestFor("product_selection", "<products>" + products + "</products>");
}

std::string quorl(const std::string& release, const std::string& type, bool customize = false) {
    return "<product id=\"panel\" release_id=\"" + release + "\" installation_type=\"" + type + "\" customize=\"" +
           (customize ? "true" : "false") + "\"/>";
}

std::string componentSelection(const std::string& components) {
    return requestFor("component_selection",
                      "<products><product id=\"panel\"><components>" + components + "</components></product></products>");
}

std::string settingValues(const std::string& password) {
    return requestFor("set_component_params", "<products><product id=\"panel\"><settings>"
                                              "<setting id=\"admin_password\" value=\"" +
                                                  password + "\"/></settings></product></products>");
}

struct Answer {
    Answer(const Answer&) = delete;  // `root` points into `document`
    Answer& operator=(const Answer&) = delete;
    explicit Answer(const std::string& text) : text(text) {
        document.Parse(text.c_str());
        root = document.RootElement();
    }
    std::string status() const { return attribute(root, "status"); }
    static std::string attribute(const TiXmlElement* element, const char* name) {
        return element && element->Attribute(name) ? element->Attribute(name) : "";
    }
    const TiXmlElement* first(const char* tag) const { return root ? root->FirstChildElement(tag) : nullptr; }
    std::string page() const { return attribute(first("page"), "id"); }
    std::string text;
    TiXmlDocument document;
    const TiXmlElement* root = nullptr;
};

// Every element with tag `tag` below `element`, in document order.
void collect(const TiXmlElement* element, const char* tag, std::vector<const TiXmlElement*>& found) {
    for (const TiXmlElement* child = element ? element->FirstChildElement() : nullptr; child;
         child = child->NextSiblingElement()) {
        if (child->ValueStr() == tag) found.push_back(child);
        collect(child, tag, found);
    }
}

std::vector<const TiXmlElement*> all(const Answer& answer, const char* tag) {
    std::vector<const TiXmlElement*> found;
    collect(answer.root, tag, found);
    return found;
}

const TiXmlElement* withAttribute(const Answer& answer, const char* tag, const char* name, const std::string& value) {
    for (const TiXmlElement* element : all(answer, tag))
        if (Answer::attribute(element, name) == value) return element;
    return nullptr;
}

// The components an answer's dependency information names, as "id:type".
std::vector<std::string> dependencyInfo(const Answer& answer) {
    std::vector<std::string> named;
    for (const TiXmlElement* info : all(answer, "dependencies_info"))
        for (const TiXmlElement* component = info->FirstChildElement("component"); component;
             component = component->NextSiblingElement("component"))
            named.push_back(Answer::attribute(component, "id") + ":" + Answer::attribute(component, "type"));
    return named;
}

class WebModeTest : public InstallerRunFixture {
protected:
    void SetUp() override {
        InstallerRunFixture::SetUp();
        setEnv("ZOLVANE_BIN_DIR", ZOLVANE_BIN_DIR);  // the sample's EXE installer finds the machine tool by it
    }

    void TearDown() override {
        stop();
        InstallerRunFixture::TearDown();
    }

    static Options optionsOn(const fs::path& source, std::vector<std::string> words = {}) {
        words.insert(words.begin(), {"vondrelis_installer", "--source", source.string() + "/"});
        return Options(words);
    }

    // Runs the loop on `options`; `prepare` sees its state before the first cycle.
    void start(const Options& options, const TransportTiming& timing = TransportTiming{250, 20ms},
               const std::function<void(WebModeState&)>& prepare = {}) {
        loop_ = std::make_unique<WebCommandLoop>(options, timing);
        addWebModeSteps(*loop_);
        if (prepare) prepare(loop_->state());
        page_ = std::make_unique<WebUiTransport>();
        thread_ = std::thread([this] {
            try {
                loop_->run();
            } catch (...) {
                ended_ = std::current_exception();
            }
            loopEnded_.store(true);
        });
    }
    void start() { start(optionsOn(kSampleSource)); }

    Answer send(const std::string& request) { return Answer(page_->request(request)); }

    // Writes the text `value` under HKLM's 64-bit `key`, as an installed package leaves it.
    static void setRegistryText(const std::wstring& key, const std::wstring& name, const std::wstring& value) {
        HKEY opened = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY,
                                  nullptr, &opened, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(opened, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
        RegCloseKey(opened);
    }

    // Ends the loop with "exit"; a loop that refuses it (a self-upgrade answers every command)
    // is stopped as by a signal.
    void stop() {
        if (!thread_.joinable()) return;
        if (!loopEnded_.load() && Answer(page_->request(requestFor("exit"))).status() != "ok") requestTermination(15);
        thread_.join();
    }

    // Chooses quorl `release` with `type`; the caution of a release not installed is answered
    // first. The status of the answer that follows.
    std::string chooseQuorl(const std::string& release, const std::string& type, bool customize = false) {
        const Answer first = send(productSelection(quorl(release, type, customize)));
        if (first.status() != "warning" || !first.first("products")) return first.status();
        return send(productSelection(quorl(release, type, customize))).status();
    }

    // Chooses quorl 17.5 customised with the full statistics in place of the light ones; the
    // status of the components' answer.
    std::string chooseFullStatistics() {
        const std::string chosen = chooseQuorl("quorl-17.5", "Typical", true);
        if (chosen != "ok") return chosen;
        return send(componentSelection("<component id=\"core\" state=\"install\"/>"
                                       "<component id=\"web\" state=\"install\"/>"
                                       "<component id=\"stats-light\" state=\"leave\"/>"
                                       "<component id=\"stats-full\" state=\"install\"/>"))
            .status();
    }

    // Asks for the migration assistant's component `id` in `state`; the answer.
    Answer chooseMigratorComponent(const std::string& id, const std::string& state) {
        return send(
            requestFor("component_selection", "<products><product id=\"migrator\"><components><component id=\"" + id +
                                                  "\" state=\"" + state + "\"/></components></product></products>"));
    }

    // Polls "get_progress_delta" until the answer carries the final state; the console lines.
    std::string followInstallation(std::string& finalStatus) {
        std::string console;
        for (int poll = 0; poll < 3000; ++poll) {
            const Answer progress = send(requestFor("get_progress_delta"));
            const TiXmlElement* text = progress.first("console");
            const std::string lines = text && text->GetText() ? text->GetText() : "";
            console += lines;
            const TiXmlElement* state = progress.root ? progress.root->FirstChildElement("products") : nullptr;
            const TiXmlElement* product = state ? state->FirstChildElement("product") : nullptr;
            const std::string status =
                Answer::attribute(product ? product->FirstChildElement("progress") : nullptr, "status");
            if ((status == "completed" || status == "failed") && lines.size() <= 2) {
                finalStatus = status;
                return console;
            }
            std::this_thread::sleep_for(20ms);
        }
        ADD_FAILURE() << "the installation did not end";
        return console;
    }

    // Asks for the release list until the catalogue's reading has ended.
    void waitForTheCatalogue() {
        for (int poll = 0; poll < 3000 && send(requestFor("get_releases_list")).status() == "loading"; ++poll)
            std::this_thread::sleep_for(20ms);
    }

    // From a fresh start to the running installation of quorl 17.5 "Typical".
    void startTypicalInstallation() {
        ASSERT_EQ(chooseQuorl("quorl-17.5", "Typical"), "ok");
        ASSERT_EQ(send(requestFor("get_current_page")).page(), "params");
        const Answer started = send(settingValues("pass word 1"));
        ASSERT_EQ(started.status(), "ok") << started.text;
        ASSERT_EQ(send(requestFor("get_current_page")).page(), "installation");
    }

    std::unique_ptr<WebCommandLoop> loop_;
    std::unique_ptr<WebUiTransport> page_;
    std::thread thread_;
    std::exception_ptr ended_;  // read after the join
    std::atomic<bool> loopEnded_{false};
};

TEST_F(WebModeTest, ReleaseListOffersEachReleaseWithItsTypesThenFullAndCustom) {
    start();
    const Answer answer = send(requestFor("get_releases_list"));
    ASSERT_EQ(answer.status(), "ok") << answer.text;
    const TiXmlElement* products = answer.first("products");
    ASSERT_TRUE(products);
    EXPECT_EQ(Answer::attribute(products, "customer_feedback_required"), "true") << "a fresh machine";
    std::vector<std::string> names;
    for (const TiXmlElement* product : all(answer, "product")) names.push_back(Answer::attribute(product, "name"));
    EXPECT_EQ(names, (std::vector<std::string>{"Quorl", "Lumenforge"}));
    const std::vector<const TiXmlElement*> releases = all(answer, "release");
    ASSERT_FALSE(releases.empty());
    for (const TiXmlElement* release : releases) {
        std::vector<std::pair<std::string, std::string>> types;
        for (const TiXmlElement* type = release->FirstChildElement("installation_types")->FirstChildElement("type"); type;
             type = type->NextSiblingElement("type"))
            types.emplace_back(Answer::attribute(type, "name"), Answer::attribute(type, "description"));
        ASSERT_GE(types.size(), 2u) << Answer::attribute(release, "id");
        // Lumenforge writes a "Full" of its own, which keeps the built-in one out.
        const std::string full = Answer::attribute(release, "id") == "lumenforge-2.1"
                                     ? "The site builder with its themes, a blog and comments"
                                     : "Install all components.";
        EXPECT_EQ(types[types.size() - 2], std::make_pair(std::string("Full"), full));
        EXPECT_EQ(std::count_if(types.begin(), types.end(), [](const auto& type) { return type.first == "Full"; }), 1)
            << Answer::attribute(release, "id");
        EXPECT_EQ(types.back(),
                  std::make_pair(std::string("Custom"),
                                 std::string("Custom components selection. Recommended only for experienced users.")));
    }
    const TiXmlElement* release = withAttribute(answer, "release", "id", "quorl-17.5");
    ASSERT_TRUE(release);
    EXPECT_TRUE(withAttribute(answer, "type", "name", "Typical")) << "the build's own types come first";
}

TEST_F(WebModeTest, PreferencesReportTheSourceAndRefuseALocalSourceWithoutItsPath) {
    start();
    const Answer preferences = send(requestFor("get_preferences"));
    const TiXmlElement* source = preferences.first("preferences")->FirstChildElement("source");
    EXPECT_EQ(Answer::attribute(source, "type"), "local");
    EXPECT_EQ(Answer::attribute(source, "locked"), "true") << "given by the options";
    EXPECT_EQ(Answer::attribute(preferences.first("preferences")->FirstChildElement("proxy"), "use"), "false");

    const Answer refused =
        send(requestFor("set_preferences", "<preferences><source type=\"local\"><target path=\"C:\\t\"/></source>"
                                           "</preferences>"));
    EXPECT_EQ(refused.status(), "bad_values") << refused.text;
    const std::vector<const TiXmlElement*> errors = all(refused, "error");
    ASSERT_EQ(errors.size(), 1u) << refused.text;
    EXPECT_EQ(std::string(errors[0]->GetText()).rfind("XML error: ", 0), 0u) << errors[0]->GetText();

    // A new source: the catalogue is read again from it, the releases page is current.
    const fs::path other = testsupport::copySampleWithEdits(kSampleSource, root_ / "other-source", {});
    const Answer accepted = send(requestFor(
        "set_preferences", "<preferences><source type=\"local\"><source path=\"" + other.string() +
                               "/\"/><target path=\"C:\\VondrelisInstaller\"/></source></preferences>"));
    EXPECT_EQ(accepted.status(), "ok") << accepted.text;
    EXPECT_EQ(send(requestFor("get_current_page")).page(), "releases");
    EXPECT_EQ(Answer::attribute(send(requestFor("get_preferences")).first("preferences")->FirstChildElement("source"),
                                "locked"),
              "") << "no longer the options' source";
    EXPECT_TRUE(withAttribute(send(requestFor("get_releases_list")), "release", "id", "quorl-17.5"));
}

TEST_F(WebModeTest, IncompatibleProductsAnswerTheWarningAndLeaveNothingSelected) {
    start();
    const Answer answer =
        send(productSelection(quorl("quorl-17.5", "Typical") +
                              "<product id=\"lumenforge\" release_id=\"lumenforge-2.1\" installation_type=\"Full\"/>"));
    EXPECT_EQ(answer.status(), "warning") << answer.text;
    const std::vector<const TiXmlElement*> warnings = all(answer, "warning");
    ASSERT_FALSE(warnings.empty()) << answer.text;
    const std::string incompatible = translate("err_incompatible_products");
    const std::string lead = incompatible.substr(0, incompatible.find('%'));
    EXPECT_NE(std::string(warnings[0]->GetText()).find(lead), std::string::npos) << warnings[0]->GetText();
    const Answer list = send(requestFor("get_releases_list"));
    for (const TiXmlElement* release : all(list, "release"))
        EXPECT_EQ(Answer::attribute(release, "selected"), "") << Answer::attribute(release, "id");
}

TEST_F(WebModeTest, TypeWithoutCustomizeSkipsTheComponentPageAndCustomShowsIt) {
    start();
    EXPECT_EQ(chooseQuorl("quorl-17.5", "Typical"), "ok");
    EXPECT_EQ(send(requestFor("get_current_page")).page(), "params") << "examined and passed at once";
    EXPECT_EQ(send(requestFor("clear")).status(), "ok");
    EXPECT_EQ(send(requestFor("get_current_page")).page(), "releases");
    EXPECT_EQ(chooseQuorl("quorl-17.5", "Custom"), "ok");
    EXPECT_EQ(send(requestFor("get_current_page")).page(), "components");
    const Answer components = send(requestFor("get_components_list"));
    EXPECT_TRUE(withAttribute(components, "component", "id", "core")) << components.text;
    EXPECT_TRUE(withAttribute(components, "alternative_components", "name", "dns")) << components.text;
    // The page shows the selected count of a group beside its heading: the heading is the bare description.
    const TiXmlElement* services = withAttribute(components, "group", "name", "services");
    ASSERT_TRUE(services) << components.text;
    EXPECT_EQ(Answer::attribute(services, "description"), "Hosting services");
}

TEST_F(WebModeTest, BadSettingValueIsMarkedAndAGoodOneStartsTheInstallation) {
    start();
    ASSERT_EQ(chooseQuorl("quorl-17.5", "Typical"), "ok");
    const Answer refused = send(settingValues("seven77"));
    EXPECT_EQ(refused.status(), "bad_values") << refused.text;
    const TiXmlElement* setting = withAttribute(refused, "setting", "id", "admin_password");
    ASSERT_TRUE(setting) << refused.text;
    EXPECT_EQ(Answer::attribute(setting, "value"), "seven77");
    EXPECT_TRUE(setting->FirstChildElement("error"));
    EXPECT_EQ(send(requestFor("get_current_page")).page(), "params");

    EXPECT_EQ(send(requestFor("get_progress")).page(), "params") << "no job yet: bad_page names the page";
    EXPECT_EQ(send(settingValues("pass word 1")).status(), "ok");
    EXPECT_EQ(send(requestFor("get_current_page")).page(), "installation");
    std::string status;
    const std::string console = followInstallation(status);
    EXPECT_EQ(status, "completed");
    EXPECT_NE(console.find("Installation started in background"), std::string::npos) << console;
}

TEST_F(WebModeTest, InstallationEndsInTheReleaseListWithTheInstalledRelease) {
    start();
    startTypicalInstallation();
    std::string status;
    const std::string console = followInstallation(status);
    EXPECT_EQ(status, "completed") << console;
    // The progress answer saw the end: the first release list cleans up and lists the new state.
    const Answer list = send(requestFor("get_releases_list"));
    const TiXmlElement* product = withAttribute(list, "product", "id", "panel");
    ASSERT_TRUE(product) << list.text;
    EXPECT_EQ(Answer::attribute(product, "current_version"), "17.5.0") << list.text;
    EXPECT_EQ(send(requestFor("get_current_page")).page(), "releases");
}

TEST_F(WebModeTest, ReleaseListBeforeTheEndWasSeenShowsTheProgressPageOnce) {
    start();
    startTypicalInstallation();
    while (!loop_->state().job->finished()) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(send(requestFor("get_releases_list")).page(), "installation");
    const Answer list = send(requestFor("get_releases_list"));
    EXPECT_EQ(list.status(), "ok") << list.text;
    EXPECT_EQ(Answer::attribute(withAttribute(list, "product", "id", "panel"), "current_version"), "17.5.0");
}

TEST_F(WebModeTest, CommandsThatChangeTheRunAreRefusedWhileTheJobExists) {
    start();
    startTypicalInstallation();
    const struct {
        std::string request;
        std::string status;
        std::string message;
    } cases[] = {
        {requestFor("set_locale", "<locale name=\"de_DE\"/>"), "error", "background installation task in progress\n"},
        {requestFor("set_preferences", "<preferences/>"), "error", "background installation task in progress\n"},
        {productSelection(quorl("quorl-17.6", "Typical")), "error", "background installation task in progress\n"},
        {componentSelection("<component id=\"web\" state=\"install\"/>"), "error",
         "background installation task in progress\n"},
        {settingValues("pass word 2"), "error", "background installation task in progress\n"},
        {requestFor("clear"), "bad_page", ""},
        {requestFor("get_components_for_update"), "bad_page", ""},
    };
    for (const auto& c : cases) {
        const Answer answer = send(c.request);
        EXPECT_EQ(answer.status(), c.status) << c.request << "\n" << answer.text;
        if (c.status == "bad_page") {
            EXPECT_EQ(answer.page(), "installation") << c.request;
        }
        if (!c.message.empty()) {
            EXPECT_EQ(Answer::attribute(answer.root, "error_message"), c.message) << c.request;
        }
    }
    std::string status;
    followInstallation(status);
    EXPECT_EQ(status, "completed");
}

TEST_F(WebModeTest, FailedInstallationEndsFailedWithTheErrorInTheLog) {
    testsupport::writeFile(host(getInstallerHomeDir() + "\\fail-web"), "");
    ASSERT_TRUE(openLogFile(getInstallerHomeDir() + "\\zolvane.log", true));
    start();
    startTypicalInstallation();
    std::string status;
    followInstallation(status);
    EXPECT_EQ(status, "failed");
    const Answer tail = send("<?xml version=\"1.0\"?>\n<request><command value=\"get_log\" size=\"1000000\"/></request>");
    const TiXmlElement* text = tail.first("log");
    ASSERT_TRUE(text && text->GetText()) << tail.text;
    EXPECT_NE(std::string(text->GetText()).find("Error: "), std::string::npos);
    EXPECT_NE(testsupport::readFile(host(getInstallerHomeDir() + "\\zo_action_time.xml")).find("fail"), std::string::npos);
}

TEST_F(WebModeTest, PasswordOfTheSourceAddressNeverReachesTheWebModesDebugLines) {
    // The log file: the mode's reading of the catalogue captures the lines shown on the pages.
    const std::string logFile = getInstallerHomeDir() + "\\zolvane.log";
    ASSERT_TRUE(openLogFile(logFile, true));
    setLogThreshold(LogOutput::file, 3);
    setDownloadRetryPause(10ms);
    // Nothing listens there: the catalogue cannot be read, the address is what counts.
    start(Options(std::vector<std::string>{"vondrelis_installer", "--source",
                                           "http://operator:source-secret-1@127.0.0.1:9/"}));
    const Answer preferences = send(requestFor("get_preferences"));
    const TiXmlElement* mirror = preferences.first("preferences")->FirstChildElement("source")->FirstChildElement("mirror");
    EXPECT_NE(Answer::attribute(mirror, "src").find("source-secret-1"), std::string::npos) << "the page shows it";
    waitForTheCatalogue();
    send(requestFor("set_preferences", "<preferences><source type=\"mirror\"><mirror src=\"http://u:source-secret-2@127.0.0.1:9/\"/>"
                                       "<target path=\"C:\\t\"/></source></preferences>"));
    waitForTheCatalogue();
    const std::string log = testsupport::readFile(host(logFile));
    EXPECT_NE(log.find("DEBUG: web_ui: create FileFetcher, source="), std::string::npos);
    EXPECT_NE(log.find("answer sent: "), std::string::npos);
    for (const char* secret : {"source-secret-1", "source-secret-2"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in:\n" << log;
}

// Whether component `id` of the component list is installed ("true" or "false"; "" when absent).
std::string installedState(const Answer& components, const std::string& id) {
    return Answer::attribute(withAttribute(components, "component", "id", id), "installed");
}

TEST_F(WebModeTest, UpgradeThenRemovalOfComponentsThroughTheComponentPages) {
    start();
    startTypicalInstallation();
    std::string status;
    followInstallation(status);
    ASSERT_EQ(status, "completed");
    ASSERT_EQ(Answer::attribute(withAttribute(send(requestFor("get_releases_list")), "product", "id", "panel"),
                                "current_version"),
              "17.5.0");

    // The upgrade: the installed components are marked for it when the builds load.
    const Answer upgrade = send(productSelection(quorl("quorl-17.6", "")));
    ASSERT_NE(upgrade.status(), "error") << upgrade.text;
    if (upgrade.first("products")) send(productSelection(quorl("quorl-17.6", "")));
    const std::string page = send(requestFor("get_current_page")).page();
    if (page == "params") send(settingValues("pass word 1"));
    ASSERT_EQ(send(requestFor("get_current_page")).page(), "installation") << page;
    followInstallation(status);
    ASSERT_EQ(status, "completed");
    const Answer upgraded = send(requestFor("get_releases_list"));
    EXPECT_EQ(Answer::attribute(withAttribute(upgraded, "product", "id", "panel"), "current_version"), "17.6.0")
        << upgraded.text;

    // The removal, from the components of the installed releases.
    const Answer before = send(requestFor("get_components_for_update"));
    for (const char* id : {"core", "web", "mail", "dns-bind"}) EXPECT_EQ(installedState(before, id), "true") << id;
    EXPECT_EQ(send(requestFor("get_current_page")).page(), "components");
    // The panel's removal offers what needs it first; the administrator chooses otherwise here.
    const Answer offered = send(componentSelection("<component id=\"core\" state=\"remove\"/>"));
    EXPECT_EQ(offered.status(), "warning") << offered.text;
    std::vector<std::string> dependants = dependencyInfo(offered);
    std::sort(dependants.begin(), dependants.end());
    EXPECT_EQ(dependants, (std::vector<std::string>{"mail:remove", "web:remove"})) << offered.text;
    const Answer removal = send(componentSelection("<component id=\"web\" state=\"remove\"/>"
                                                   "<component id=\"mail\" state=\"remove\"/>"
                                                   "<component id=\"dns-bind\" state=\"remove\"/>"));
    ASSERT_EQ(removal.status(), "ok") << removal.text;
    if (send(requestFor("get_current_page")).page() == "params") send(settingValues("pass word 1"));
    ASSERT_EQ(send(requestFor("get_current_page")).page(), "installation");
    followInstallation(status);
    ASSERT_EQ(status, "completed");
    send(requestFor("get_releases_list"));
    const Answer after = send(requestFor("get_components_for_update"));
    EXPECT_EQ(installedState(after, "core"), "true") << after.text;
    for (const char* id : {"web", "mail", "dns-bind"}) EXPECT_EQ(installedState(after, id), "false") << id;
}

// The sample's migration assistant is hidden for a fresh installation: the list leaves it out (above),
// and a selection naming it anyway is refused with the product named, selecting nothing.
TEST_F(WebModeTest, AHiddenProductNamedOnAFreshMachineIsRefused) {
    start();
    const Answer refused =
        send(productSelection("<product id=\"migrator\" release_id=\"migrator-1.0\" installation_type=\"Full\"/>"));
    EXPECT_EQ(refused.status(), "error") << refused.text;
    EXPECT_NE(Answer::attribute(refused.root, "error_message").find("no product with ID 'migrator'"), std::string::npos)
        << refused.text;
    EXPECT_EQ(send(requestFor("get_current_page")).page(), "releases");
    const Answer list = send(requestFor("get_releases_list"));
    EXPECT_FALSE(withAttribute(list, "product", "id", "migrator")) << list.text;
    for (const TiXmlElement* release : all(list, "release"))
        EXPECT_EQ(Answer::attribute(release, "selected"), "") << Answer::attribute(release, "id");
    EXPECT_EQ(chooseQuorl("quorl-17.5", "Typical"), "ok");
}

// Once a script named it and installed it, the hidden product is offered, installed and selected,
// and its components can be changed.
TEST_F(WebModeTest, AnInstalledHiddenProductIsOfferedAndItsComponentsChanged) {
    ASSERT_EQ(runProgramAndWait({ZOLVANE_BIN_DIR "/vondrelis_installer", "--source", kSampleSource.string() + "/",
                                 "--select-product-id", "migrator", "--select-release-latest", "--install-everything",
                                 "--enable-xml-output"}),
              0u);
    start();
    const Answer list = send(requestFor("get_releases_list"));
    const TiXmlElement* release = withAttribute(list, "release", "id", "migrator-1.0");
    ASSERT_TRUE(release) << list.text;
    EXPECT_EQ(Answer::attribute(release, "selected"), "true") << list.text;
    EXPECT_EQ(Answer::attribute(withAttribute(list, "product", "id", "migrator"), "current_version"), "1.0.0")
        << list.text;

    const Answer before = send(requestFor("get_components_for_update"));
    for (const char* id : {"assistant", "mail-import"}) EXPECT_EQ(installedState(before, id), "true") << id;
    const Answer removal = chooseMigratorComponent("mail-import", "remove");
    ASSERT_EQ(removal.status(), "ok") << removal.text;
    ASSERT_EQ(send(requestFor("get_current_page")).page(), "installation");
    std::string status;
    followInstallation(status);
    ASSERT_EQ(status, "completed");
    send(requestFor("get_releases_list"));
    const Answer after = send(requestFor("get_components_for_update"));
    EXPECT_EQ(installedState(after, "assistant"), "true") << after.text;
    EXPECT_EQ(installedState(after, "mail-import"), "false") << after.text;
}

// The assistant's mail import whose rules are gone is offered for installation again; chosen,
// it installs the rules and its importer, a port at the version installed, runs "update".
TEST_F(WebModeTest, AMailImportMissingItsRulesIsChosenAgainAndItsImporterUpdated) {
    ASSERT_EQ(runProgramAndWait({ZOLVANE_BIN_DIR "/vondrelis_installer", "--source", kSampleSource.string() + "/",
                                 "--select-product-id", "migrator", "--select-release-latest", "--install-everything",
                                 "--enable-xml-output"}),
              0u);
    const std::wstring notes = L"SOFTWARE\\Vondrelis\\Migrator\\MailImport";
    ASSERT_EQ(runProgramAndWait({ZOLVANE_BIN_DIR "/zolvane-machine", "reg", "set", "--64",
                                 "HKLM\\SOFTWARE\\Vondrelis\\Migrator\\MailImport", "Rules", "REG_SZ", ""}),
              0u);
    start();
    send(requestFor("get_releases_list"));
    send(requestFor("get_components_for_update"));
    const Answer chosen = chooseMigratorComponent("mail-import", "install");
    ASSERT_EQ(chosen.status(), "ok") << chosen.text;
    ASSERT_EQ(send(requestFor("get_current_page")).page(), "installation");
    std::string status;
    followInstallation(status);
    ASSERT_EQ(status, "completed");
    for (const auto& [name, expected] : {std::pair{L"Sequence", L"update"}, std::pair{L"Rules", L"1.0-1"}}) {
        std::wstring value;
        EXPECT_EQ(registry::getValueAsText(HKEY_LOCAL_MACHINE, notes, name, value, RegistryView::bits64), 0);
        EXPECT_EQ(value, expected);
    }
}

// The type chose one name server; the page posting the other one chosen goes on to the settings.
TEST_F(WebModeTest, TheOtherMemberOfARadioGroupReplacesTheOneTheTypeChose) {
    start();
    ASSERT_EQ(chooseQuorl("quorl-17.5", "Typical", true), "ok");
    ASSERT_EQ(send(requestFor("get_current_page")).page(), "components");
    const Answer chosen = send(componentSelection("<component id=\"core\" state=\"install\"/>"
                                                  "<component id=\"web\" state=\"install\"/>"
                                                  "<component id=\"mail\" state=\"install\"/>"
                                                  "<component id=\"dns-bind\" state=\"leave\"/>"
                                                  "<component id=\"dns-windows\" state=\"install\"/>"));
    EXPECT_EQ(chosen.status(), "ok") << chosen.text;
    EXPECT_EQ(send(requestFor("get_current_page")).page(), "params");
}

// What this process has open: the target of each descriptor, sorted.
std::vector<std::string> openDescriptors() {
    std::vector<std::string> targets;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code gone;  // the directory's own descriptor is closed by now
        const fs::path target = fs::read_symlink(entry.path(), gone);
        if (!gone) targets.push_back(target.string());
    }
    std::sort(targets.begin(), targets.end());
    return targets;
}

// A web mode lives through many installations: each closes what it opened (the package files
// among them), so the descriptors after forty cycles are those after the first. A cycle takes the
// web hosting package away and installs it again, its pause cut short.
TEST_F(WebModeTest, InstallationCyclesLeaveNoDescriptorOpen) {
    start(optionsOn(
        testsupport::copySampleWithEdits(kSampleSource, root_ / "quick-source", {{"<sleep duration=\"500\"/>", ""}})));
    startTypicalInstallation();
    std::string status;
    followInstallation(status);
    ASSERT_EQ(status, "completed");
    const auto change = [&](const std::string& state) {
        send(requestFor("get_releases_list"));
        send(requestFor("get_components_for_update"));
        const Answer chosen = send(componentSelection("<component id=\"web\" state=\"" + state + "\"/>"));
        ASSERT_EQ(chosen.status(), "ok") << chosen.text;
        if (send(requestFor("get_current_page")).page() == "params") send(settingValues("pass word 1"));
        ASSERT_EQ(send(requestFor("get_current_page")).page(), "installation");
        followInstallation(status);
        ASSERT_EQ(status, "completed");
    };
    const auto cycle = [&] {
        change("remove");
        change("install");
    };
    cycle();
    send(requestFor("get_releases_list"));
    const std::vector<std::string> afterOne = openDescriptors();
    for (int more = 1; more < 40; ++more) ASSERT_NO_FATAL_FAILURE(cycle());
    send(requestFor("get_releases_list"));
    const std::vector<std::string> afterMore = openDescriptors();
    std::vector<std::string> added;
    std::set_difference(afterMore.begin(), afterMore.end(), afterOne.begin(), afterOne.end(), std::back_inserter(added));
    EXPECT_EQ(afterMore.size(), afterOne.size()) << "opened since the first cycle:\n" << testing::PrintToString(added);
}

// A SIGTERM or hang-up is the administrator's stop of the whole mode, also when a step it cut
// short (the catalogue's download, the job) took the stop first.
TEST_F(WebModeTest, AStopBySignalEndsTheModeAlsoWhenAStepTookIt) {
    start();
    EXPECT_EQ(send(requestFor("ping")).status(), "ok");
    requestTermination(15);
    EXPECT_THROW(checkTermination(), error);  // as the step that met it first
    thread_.join();
    ASSERT_TRUE(ended_);
    try {
        std::rethrow_exception(ended_);
    } catch (const error& stopped) {
        EXPECT_NE(stopped.text().find(translate("user_canceled")), std::string::npos) << stopped.text();
    } catch (...) {
        ADD_FAILURE() << "the mode ended otherwise than by the stop";
    }
}

TEST_F(WebModeTest, PageOverrideIsCurrentOnceAndClearGoesBackToTheReleases) {
    Options options = optionsOn(kSampleSource);
    options.webUiDefaultPage = "update_components";
    start(options);
    EXPECT_EQ(send(requestFor("get_current_page")).page(), "update_components");
    EXPECT_EQ(send(requestFor("clear")).status(), "ok");
    EXPECT_EQ(send(requestFor("get_current_page")).page(), "releases");
}

TEST_F(WebModeTest, FailingExaminationIsReportedAndItsOverrideGoesOn) {
    const fs::path source = testsupport::copySampleWithEdits(kSampleSource, root_ / "examined-source", {});
    testsupport::writeFile(source / "quorl/17.5/checks/system.cmd", "@echo the system check failed\r\nexit 1\r\n");
    start(optionsOn(source));
    ASSERT_EQ(chooseQuorl("quorl-17.5", "Typical"), "ok");
    EXPECT_EQ(send(requestFor("get_current_page")).page(), "examine");
    const Answer results = send(requestFor("get_pre_examine"));
    EXPECT_TRUE(withAttribute(results, "warning", "name", "system")) << results.text;
    const std::string examine = "<examine ignore=\"false\"/>";
    EXPECT_EQ(send(requestFor("set_pre_examine", examine)).status(), "warning");
    EXPECT_EQ(send(requestFor("get_current_page")).page(), "examine");
    EXPECT_EQ(send(requestFor("set_pre_examine", "<examine ignore=\"true\"/>")).status(), "ok");
    EXPECT_EQ(send(requestFor("get_current_page")).page(), "params");
}

// Other work set for the waits, which the examination must replace: it counts its pieces and
// never ends.
std::atomic<int> otherWaitingWork{0};
bool pieceOfOtherWaitingWork() {
    ++otherWaitingWork;
    return true;
}

// The checks of a change that installs leave the process waiting: the package reader is loaded
// meanwhile, as in the other faces, in place of any other work set for waits.
TEST_F(WebModeTest, ExaminationWaitsForItsChecksWithThePackageReaderPreload) {
    // A check that fails keeps the pages on the examination, to show that the checks ran.
    const fs::path source = testsupport::copySampleWithEdits(kSampleSource, root_ / "examined-source", {});
    testsupport::writeFile(source / "quorl/17.5/checks/system.cmd", "@echo the system check failed\r\nexit 1\r\n");
    start(optionsOn(source));
    ASSERT_EQ(chooseQuorl("quorl-17.5", "Typical", true), "ok");
    ASSERT_EQ(send(requestFor("get_current_page")).page(), "components");
    setWorkWhileWaiting(&pieceOfOtherWaitingWork);
    otherWaitingWork = 0;
    const Answer chosen = send(componentSelection("<component id=\"core\" state=\"install\"/>"
                                                  "<component id=\"web\" state=\"install\"/>"
                                                  "<component id=\"mail\" state=\"install\"/>"));
    ASSERT_EQ(chosen.status(), "ok") << chosen.text;
    ASSERT_EQ(send(requestFor("get_current_page")).page(), "examine");
    const Answer results = send(requestFor("get_pre_examine"));
    ASSERT_TRUE(withAttribute(results, "warning", "name", "system")) << results.text;
    EXPECT_EQ(otherWaitingWork.load(), 0);
}

TEST_F(WebModeTest, SelectionThatDragsInAComponentIsShownOnceThenApplied) {
    // Here web hosting needs the mail server.
    start(optionsOn(testsupport::copySampleWithEdits(
        kSampleSource, root_ / "dragging-source",
        {{"<keypackage name=\"quorl-web\"/></keypackages>\n    <requires>core</requires>",
          "<keypackage name=\"quorl-web\"/></keypackages>\n    <requires>core</requires>\n    "
          "<requires>mail</requires>"}})));
    ASSERT_EQ(chooseQuorl("quorl-17.5", "Custom"), "ok");
    const std::string selection = componentSelection("<component id=\"core\" state=\"install\"/>"
                                                     "<component id=\"web\" state=\"install\"/>");
    const Answer shown = send(selection);
    EXPECT_EQ(shown.status(), "warning") << shown.text;
    EXPECT_TRUE(shown.first("products")) << "the tree comes first: " << shown.text;
    const TiXmlElement* dragged = withAttribute(shown, "component", "type", "install");
    ASSERT_TRUE(dragged) << shown.text;
    EXPECT_EQ(Answer::attribute(dragged, "id"), "mail");
    EXPECT_EQ(send(requestFor("get_current_page")).page(), "components");
    const Answer applied = send(selection);
    EXPECT_EQ(applied.status(), "ok") << "the same selection again confirms it: " << applied.text;
    EXPECT_EQ(send(requestFor("get_current_page")).page(), "params");
}

TEST_F(WebModeTest, RemovalForcedByPackageDependenciesIsShownUntilItIsChosen) {
    // Here the mail server's setup takes the web hosting's package away, and web hosting is
    // installed already.
    const fs::path source = testsupport::copySampleWithEdits(
        kSampleSource, root_ / "removing-source",
        {{"<keypackages><keypackage name=\"quorl-mail\"/></keypackages>",
          "<keypackages><keypackage name=\"quorl-mail\"/></keypackages>"
          "<rmpackages><rmpackage name=\"quorl-web\"/></rmpackages>"}});
    setRegistryText(L"SOFTWARE\\Vondrelis\\Quorl\\Packages", L"quorl-web", L"17.5-1");
    start(optionsOn(source));
    ASSERT_EQ(chooseQuorl("quorl-17.5", "Custom"), "ok");
    const std::string selection = componentSelection("<component id=\"core\" state=\"install\"/>"
                                                     "<component id=\"mail\" state=\"install\"/>");
    for (int time = 1; time <= 2; ++time) {
        const Answer shown = send(selection);
        EXPECT_EQ(shown.status(), "warning") << time << ": " << shown.text;
        EXPECT_EQ(dependencyInfo(shown), std::vector<std::string>{"web:remove"}) << time << ": " << shown.text;
        EXPECT_EQ(send(requestFor("get_current_page")).page(), "components") << time;
    }
    const Answer chosen = send(componentSelection("<component id=\"core\" state=\"install\"/>"
                                                  "<component id=\"mail\" state=\"install\"/>"
                                                  "<component id=\"web\" state=\"remove\"/>"));
    EXPECT_EQ(chosen.status(), "ok") << chosen.text;
    EXPECT_EQ(send(requestFor("get_current_page")).page(), "params");
}

// The values of the panel's settings as the settings page posts them, by id.
std::string settingValuesOf(const std::vector<std::pair<std::string, std::string>>& values) {
    std::string settings;
    for (const auto& [id, value] : values) settings += "<setting id=\"" + id + "\" value=\"" + value + "\"/>";
    return requestFor("set_component_params",
                      "<products><product id=\"panel\"><settings>" + settings + "</settings></product></products>");
}

TEST_F(WebModeTest, BooleanWithANestedSettingIsAnsweredWithItInsideAndItsValueApplied) {
    start(optionsOn(testsupport::copySampleWithEdits(
        kSampleSource, root_ / "nested-source",
        {{"<name>Serve the panel over HTTPS</name>",
          "<name>Serve the panel over HTTPS</name><setting id=\"https_port\" type=\"integer\" min=\"1\" "
          "max=\"65535\" default-value=\"8443\"><name>HTTPS port</name></setting>"}})));
    ASSERT_EQ(chooseQuorl("quorl-17.5", "Typical"), "ok");
    const Answer settings = send(requestFor("get_components_settings"));
    ASSERT_EQ(settings.status(), "ok") << settings.text;
    const TiXmlElement* ssl = withAttribute(settings, "setting", "id", "use_ssl");
    ASSERT_TRUE(ssl) << settings.text;
    const TiXmlElement* nested = ssl->FirstChildElement("settings");
    ASSERT_TRUE(nested) << settings.text;
    const TiXmlElement* port = nested->FirstChildElement("setting");
    ASSERT_TRUE(port) << settings.text;
    EXPECT_EQ(Answer::attribute(port, "id"), "https_port");
    EXPECT_EQ(Answer::attribute(port, "value"), "8443");
    EXPECT_TRUE(withAttribute(settings, "setting", "id", "log_level")) << "the settings after it follow";

    const Answer refused = send(settingValuesOf({{"admin_password", "pass word 1"}, {"use_ssl", "true"},
                                                 {"https_port", "70000"}}));
    EXPECT_EQ(refused.status(), "bad_values") << refused.text;
    EXPECT_EQ(send(settingValuesOf({{"admin_password", "pass word 1"}, {"use_ssl", "true"}, {"https_port", "8444"}}))
                  .status(),
              "ok");
    EXPECT_EQ(send(requestFor("get_current_page")).page(), "installation");
    std::string status;
    followInstallation(status);
    EXPECT_EQ(status, "completed");
}

// The settings page shows a box's or a choice's nested settings when the box is ticked or the
// choice made, and answers them only then. Answered otherwise, with another value refused, the
// page comes back: the nested settings must come with it, or ticking the box shows nothing.
TEST_F(WebModeTest, ARefusedAnswerStillCarriesTheSettingsNestedUnderEveryBranch) {
    start();
    ASSERT_EQ(chooseFullStatistics(), "ok");
    // Each nested setting the answer carries, as "id in the setting holding it" (directly or
    // through groups and choices); a setting nested under an address is answered by none.
    const auto nestedIds = [](const Answer& answer) {
        std::vector<std::string> ids;
        for (const char* nested : {"https_port", "certificate_dir", "csv_separator", "csv_header", "publish_password",
                                   "publish_address", "mail_relay_port", "stats_http_port"}) {
            const TiXmlElement* setting = withAttribute(answer, "setting", "id", nested);
            if (!setting) continue;
            const TiXmlNode* holder = setting->Parent();
            while (holder && !(holder->ToElement() && holder->ValueStr() == "setting")) holder = holder->Parent();
            ids.push_back(std::string(nested) + " in " + (holder ? Answer::attribute(holder->ToElement(), "id") : "-"));
        }
        return ids;
    };
    const std::vector<std::string> nested{
        "https_port in enable_https",  "certificate_dir in enable_https",     "csv_separator in report_format",
        "csv_header in report_format", "publish_password in publish_reports", "publish_address in publish_reports",
        "mail_relay_port in -"};
    const Answer first = send(requestFor("get_components_settings"));
    ASSERT_EQ(nestedIds(first), nested) << first.text;

    const Answer refused = send(settingValuesOf({{"admin_password", "pass word 1"},
                                                 {"data_dir", "C:\\Sites"},
                                                 {"enable_https", "false"},
                                                 {"report_format", "html"},
                                                 {"retention_days", "a month"}}));
    ASSERT_EQ(refused.status(), "bad_values") << refused.text;
    EXPECT_EQ(nestedIds(refused), nested) << refused.text;
    const TiXmlElement* port = withAttribute(refused, "setting", "id", "https_port");
    ASSERT_TRUE(port);
    EXPECT_EQ(Answer::attribute(port, "value"), "8443");
    EXPECT_EQ(Answer::attribute(withAttribute(refused, "setting", "id", "enable_https"), "value"), "false");

    // Ticked now, the box's port is taken with the other answers.
    EXPECT_EQ(send(settingValuesOf({{"admin_password", "pass word 1"},
                                    {"data_dir", "C:\\Sites"},
                                    {"enable_https", "true"},
                                    {"https_port", "9443"},
                                    {"report_format", "html"},
                                    {"retention_days", "30"}}))
                  .status(),
              "ok");
    EXPECT_EQ(send(requestFor("get_current_page")).page(), "installation");
}

// The statistics account's password must satisfy the server's password policy: the settings
// answer names the policy's reason for a refusal, a password the policy takes starts the
// installation, and neither reaches the log.
TEST_F(WebModeTest, ThePasswordPolicyRefusesASimplePasswordAndTakesAComplexOne) {
    const std::string logFile = getInstallerHomeDir() + "\\zolvane.log";
    ASSERT_TRUE(openLogFile(logFile, true));
    setLogThreshold(LogOutput::file, 3);
    start();
    ASSERT_EQ(chooseFullStatistics(), "ok");
    // A new random password stands in until one is given, and the policy takes it.
    const Answer offered = send(requestFor("get_components_settings"));
    const TiXmlElement* offeredPassword = withAttribute(offered, "setting", "id", "stats_password");
    ASSERT_TRUE(offeredPassword) << offered.text;
    EXPECT_EQ(Answer::attribute(offeredPassword, "value").size(), 16u);

    std::vector<std::pair<std::string, std::string>> answers = {
        {"admin_password", "pass word 1"}, {"data_dir", "C:\\Sites"}, {"stats_password", "statsonly"}};
    const Answer refused = send(settingValuesOf(answers));
    ASSERT_EQ(refused.status(), "bad_values") << refused.text;
    const TiXmlElement* password = withAttribute(refused, "setting", "id", "stats_password");
    ASSERT_TRUE(password) << refused.text;
    const TiXmlElement* reason = password->FirstChildElement("error");
    ASSERT_TRUE(reason && reason->GetText()) << refused.text;
    EXPECT_STREQ(reason->GetText(),
                 "- The specified password does not meet the password policy requirements because it is not "
                 "complex enough.");
    EXPECT_FALSE(withAttribute(refused, "setting", "id", "admin_password")->FirstChildElement("error"));

    answers.back().second = "Stats-Pa55word";
    EXPECT_EQ(send(settingValuesOf(answers)).status(), "ok");
    std::string status;
    followInstallation(status);
    EXPECT_EQ(status, "completed");
    const std::string log = testsupport::readFile(host(logFile));
    EXPECT_NE(log.find("not complex enough"), std::string::npos);
    for (const char* given : {"statsonly", "Stats-Pa55word"}) EXPECT_EQ(log.find(given), std::string::npos) << given;
}

// The full statistics added later to an installed panel read, before they come, what the
// panel and the web server installed: the panel's program's version, the web server's program
// as its service names it and that program's version, its product and its access log feature,
// and the log format its own command prints. They note each in the registry.
TEST_F(WebModeTest, TheFullStatisticsAddedLaterReadTheInstalledWebServer) {
    start();
    startTypicalInstallation();
    std::string status;
    followInstallation(status);
    ASSERT_EQ(status, "completed");

    send(requestFor("get_releases_list"));
    send(requestFor("get_components_for_update"));
    const Answer chosen =
        send(componentSelection("<component id=\"stats-light\" state=\"leave\"/>"
                                "<component id=\"stats-full\" state=\"install\"/>"));
    ASSERT_EQ(chosen.status(), "ok") << chosen.text;
    ASSERT_EQ(send(requestFor("get_current_page")).page(), "params");
    const Answer answered = send(settingValuesOf({{"admin_password", "pass word 1"}}));
    ASSERT_EQ(answered.status(), "ok") << answered.text;
    followInstallation(status);
    ASSERT_EQ(status, "completed");

    for (const auto& [name, expected] : testsupport::kStatisticsFactsOfInstalledQuorl) {
        std::wstring value;
        EXPECT_EQ(registry::getValueAsText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vondrelis\\Quorl\\Stats", wstr(name), value,
                                           RegistryView::bits64),
                  ERROR_SUCCESS)
            << name;
        EXPECT_EQ(cstr(value), expected) << name;
    }
}

TEST_F(WebModeTest, RefusedIntegerSettingCarriesItsReason) {
    start();
    ASSERT_EQ(chooseQuorl("quorl-17.5", "Typical"), "ok");
    for (const char* port : {"70000", "abc", "0"}) {
        const Answer refused = send(settingValuesOf({{"admin_password", "pass word 1"}, {"http_port", port}}));
        EXPECT_EQ(refused.status(), "bad_values") << port << ": " << refused.text;
        const TiXmlElement* setting = withAttribute(refused, "setting", "id", "http_port");
        ASSERT_TRUE(setting) << refused.text;
        const TiXmlElement* error = setting->FirstChildElement("error");
        ASSERT_TRUE(error && error->GetText()) << port << ": " << refused.text;
        EXPECT_NE(std::string(error->GetText()).find(port), std::string::npos) << error->GetText();
        EXPECT_FALSE(withAttribute(refused, "setting", "id", "admin_password")->FirstChildElement("error"));
    }
}

// The marks of every component of a component list, as "id:install" or "id:remove" or "id:".
std::vector<std::string> marks(const Answer& components) {
    std::vector<std::string> found;
    for (const TiXmlElement* component : all(components, "component")) {
        const char* mark = Answer::attribute(component, "markedForInstall") == "true"  ? "install"
                           : Answer::attribute(component, "markedForRemove") == "true" ? "remove"
                                                                                       : "";
        found.push_back(Answer::attribute(component, "id") + ":" + mark);
    }
    return found;
}

TEST_F(WebModeTest, RefusedSelectionIsAnsweredOnceAndTheOtherPagesGoOn) {
    // Web hosting needs a package the source does not have: the resolver refuses it.
    start(optionsOn(testsupport::copySampleWithEdits(kSampleSource, root_ / "unresolvable-source",
                                                     {{"<requires>quorl-core</requires>",
                                                       "<requires>quorl-nowhere</requires>"}})));
    ASSERT_EQ(chooseQuorl("quorl-17.5", "Custom"), "ok");
    const std::vector<std::string> marksBefore = marks(send(requestFor("get_components_list")));
    const Answer refused = send(componentSelection("<component id=\"core\" state=\"install\"/>"
                                                   "<component id=\"web\" state=\"install\"/>"));
    ASSERT_EQ(refused.status(), "error") << refused.text;
    EXPECT_EQ(send(requestFor("get_current_page")).page(), "components");
    const Answer list = send(requestFor("get_releases_list"));
    EXPECT_EQ(list.status(), "ok") << list.text;
    EXPECT_TRUE(withAttribute(list, "release", "id", "quorl-17.5")) << list.text;
    EXPECT_EQ(send(requestFor("get_preferences")).status(), "ok");
    const Answer components = send(requestFor("get_components_list"));
    ASSERT_EQ(components.status(), "ok") << components.text;
    EXPECT_EQ(marks(components), marksBefore) << "the refused choice is gone";
    const Answer accepted = send(componentSelection("<component id=\"core\" state=\"install\"/>"));
    EXPECT_EQ(accepted.status(), "ok") << accepted.text;
    EXPECT_EQ(send(requestFor("get_current_page")).page(), "params");
}

TEST_F(WebModeTest, SelectionOfNothingIsRefusedOnceAndTheOtherPagesGoOn) {
    start();
    ASSERT_EQ(chooseQuorl("quorl-17.5", "Custom"), "ok");
    const Answer refused = send(componentSelection(""));
    ASSERT_EQ(refused.status(), "error") << refused.text;
    EXPECT_EQ(Answer::attribute(refused.root, "error_message"), translate("components_allready_installed") + "\n");
    EXPECT_EQ(send(requestFor("get_releases_list")).status(), "ok");
    EXPECT_EQ(send(requestFor("get_components_list")).status(), "ok");
    EXPECT_EQ(send(productSelection(quorl("quorl-17.5", "Typical"))).status(), "ok");
    EXPECT_EQ(send(requestFor("get_current_page")).page(), "params");
}

TEST_F(WebModeTest, ErrorRecordedWhileLoadingIsTheAnswerOfTheReleaseList) {
    start(optionsOn(testsupport::copySampleWithEdits(kSampleSource, root_ / "broken-source",
                                                     {{"<setting id=\"admin_login\"", "<setting id=\"admin login\""}})));
    ASSERT_EQ(chooseQuorl("quorl-17.5", "Typical"), "error");
    const Answer list = send(requestFor("get_releases_list"));
    EXPECT_EQ(list.status(), "error") << "no list that claims there is nothing: " << list.text;
    EXPECT_NE(Answer::attribute(list.root, "error_message").find("admin login"), std::string::npos) << list.text;
}

// A port the system gave and took back: nothing listens there.
unsigned short closedLoopbackPort() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::address_v4::loopback(), 0});
    return acceptor.local_endpoint().port();
}

// A source that refuses every connection is retried as every download is, but on the reading's
// own thread: the pages are answered meanwhile, the release list with what is retried and for
// how long, and a stop ends the reading at its next pause and the mode with it.
TEST_F(WebModeTest, PagesAreAnsweredWhileAnUnreachableSourceIsRetried) {
    setDownloadRetryCount(30);
    const std::string source = "http://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/";
    start(Options(std::vector<std::string>{"vondrelis_installer", "--source", source}));
    // Generous: the reading alone would hold the answer back for half a minute.
    auto list = std::async(std::launch::async, [this] { return page_->request(requestFor("get_releases_list")); });
    ASSERT_EQ(list.wait_for(20s), std::future_status::ready) << "the release list waited for the retries";
    const Answer loading(list.get());
    EXPECT_EQ(loading.status(), "loading") << loading.text;
    const TiXmlElement* console = loading.first("console");
    const std::string told = console && console->GetText() ? console->GetText() : "";
    EXPECT_NE(told.find("Reading the catalogue of " + source), std::string::npos) << told;
    EXPECT_NE(told.find("Trying " + source + "products.inf3 again 30 more time(s), 1 s apart: at most 30 s"),
              std::string::npos)
        << told;
    EXPECT_EQ(send(requestFor("get_current_page")).page(), "releases");
    EXPECT_EQ(send(requestFor("get_preferences")).status(), "ok");
    const Answer refused = send(productSelection(quorl("quorl-17.5", "Typical")));
    EXPECT_EQ(refused.status(), "bad_page") << refused.text;
    EXPECT_EQ(refused.page(), "releases");

    requestTermination(15);
    thread_.join();
    ASSERT_TRUE(ended_);
    EXPECT_THROW(std::rethrow_exception(ended_), error);
}

// The proxy element of the preferences answer.
const TiXmlElement* proxyOf(const Answer& preferences) {
    const TiXmlElement* element = preferences.first("preferences");
    return element ? element->FirstChildElement("proxy") : nullptr;
}

TEST_F(WebModeTest, ProxyShowsWhatIsInForceAndCanBeSwitchedOff) {
    start();
    const std::string source = Answer::attribute(
        send(requestFor("get_preferences")).first("preferences")->FirstChildElement("source")->FirstChildElement("source"),
        "path");
    const auto save = [&](const std::string& proxy) {
        return send(requestFor("set_preferences", "<preferences><source type=\"local\"><source path=\"" + source +
                                                      "\"/><target path=\"C:\\VondrelisInstaller\"/></source>" +
                                                      proxy + "</preferences>"));
    };
    const struct {
        const char* what;
        std::string proxy;
        const char* use;
        const char* authUse;  // nullptr: no authentication shown
    } cases[] = {
        {"with authentication", "<proxy use=\"true\" host=\"127.0.0.1\" port=\"3128\"><auth use=\"true\" user=\"pu\" "
                                "password=\"pp\"/></proxy>", "true", "true"},
        {"authentication cleared", "<proxy use=\"true\" host=\"127.0.0.1\" port=\"3128\"><auth use=\"false\" "
                                   "user=\"pu\" password=\"pp\"/></proxy>", "true", nullptr},
        {"switched off", "<proxy use=\"false\" host=\"127.0.0.1\" port=\"3128\"><auth use=\"false\" user=\"\" "
                         "password=\"\"/></proxy>", "false", nullptr},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(save(c.proxy).status(), "ok") << c.what;
        const Answer shown = send(requestFor("get_preferences"));
        const TiXmlElement* proxy = proxyOf(shown);
        ASSERT_TRUE(proxy) << shown.text;
        EXPECT_EQ(Answer::attribute(proxy, "use"), c.use) << c.what << ": " << shown.text;
        const TiXmlElement* auth = proxy->FirstChildElement("auth");
        EXPECT_EQ(auth != nullptr, c.authUse != nullptr) << c.what << ": " << shown.text;
        if (auth && c.authUse) {
            EXPECT_EQ(Answer::attribute(auth, "use"), c.authUse) << c.what << ": " << shown.text;
        }
    }
    EXPECT_EQ(currentDownloadProxy(), ProxySettings()) << "no proxy in force";
}

// A configurator with a warning for this machine.
class WarningConfigurator : public auto_configurator::DummyConfigurator {
public:
    std::string makeWarning() override { return "Mind the disk space"; }
};

int warningsSaying(const Answer& answer, const std::string& text) {
    int count = 0;
    for (const TiXmlElement* warning : all(answer, "warning"))
        count += warning->GetText() && warning->GetText() == text;
    return count;
}

TEST_F(WebModeTest, ConfiguratorWarningGoesWithTheAnswerAfterTheBuildsLoadedOnce) {
    start(optionsOn(kSampleSource), TransportTiming{250, 20ms}, [](WebModeState& state) {
        state.configuratorFactory = [] { return std::make_unique<WarningConfigurator>(); };
    });
    EXPECT_EQ(warningsSaying(send(requestFor("get_releases_list")), "Mind the disk space"), 0) << "nothing loaded yet";
    // The caution of a release not installed, then the builds load: the answer carries both.
    const Answer first = send(productSelection(quorl("quorl-17.5", "Custom")));
    EXPECT_EQ(first.status(), "warning") << first.text;
    EXPECT_EQ(warningsSaying(first, "Mind the disk space"), 1) << first.text;
    EXPECT_EQ(warningsSaying(send(requestFor("ping")), "Mind the disk space"), 0);
    // Loaded again, the same warning is not queued again.
    EXPECT_EQ(send(requestFor("clear")).status(), "ok");
    const Answer again = send(productSelection(quorl("quorl-17.5", "Custom")));
    EXPECT_EQ(warningsSaying(again, "Mind the disk space"), 0) << again.text;
    EXPECT_EQ(warningsSaying(send(productSelection(quorl("quorl-17.5", "Custom"))), "Mind the disk space"), 0);
    EXPECT_EQ(send(requestFor("get_current_page")).page(), "components");
}

TEST_F(WebModeTest, FailedDownloadOfTheRequiredInstallerAnswersEveryCommandButSetLocale) {
    const fs::path source = root_ / "newer-source";
    testsupport::writeFile(source / "products.inf3",
                           "<vendors><required_zolvane version=\"3.17.30\" binary_name=\"vondrelis_installer_3.17.30.exe\"/>"
                           "<vendor><products/></vendor></vendors>");
    start(optionsOn(source));
    std::string text = page_->request(requestFor("get_releases_list", ""));
    for (int poll = 0; poll < 500 && Answer(text).status() == "prepare_self_upgrade"; ++poll) {
        std::this_thread::sleep_for(20ms);
        text = page_->request(requestFor("ping"));
    }
    const Answer answer(text);
    EXPECT_EQ(answer.status(), "error") << answer.text;
    const std::string failed = translate("err_self_upgrade_failed");
    EXPECT_EQ(Answer::attribute(answer.root, "error_message").rfind(failed, 0), 0u) << answer.text;
    EXPECT_EQ(failed, "Unable to obtain the latest version of Quorl Installer: ");
    const Answer page = send(requestFor("get_current_page"));
    EXPECT_EQ(page.status(), "error");
    EXPECT_EQ(page.page(), "") << "no command runs but the interception";
    EXPECT_EQ(send(requestFor("set_locale", "<locale name=\"de_DE\"/>")).status(), "ok");
    EXPECT_EQ(Messages::getLocale().rfind("en_US", 0), 0u) << "the locale is not changed meanwhile";
}

// The loop on the sample served by a loopback server: over HTTP, over HTTPS from a server whose
// authority the machine trusts, and over HTTP through a proxy that the preferences name.
class ServedSourceTest : public WebModeTest, public ::testing::WithParamInterface<const char*> {
protected:
    std::string proxyPreferences(const std::string& source, int port) {
        const Answer current = send(requestFor("get_preferences"));
        const std::string target =
            Answer::attribute(current.first("preferences")->FirstChildElement("source")->FirstChildElement("target"),
                              "path");
        return requestFor("set_preferences", "<preferences><source type=\"mirror\"><mirror src=\"" + source +
                                                 "\"/><target path=\"" + target +
                                                 "\"/></source><proxy use=\"true\" host=\"127.0.0.1\" port=\"" +
                                                 std::to_string(port) +
                                                 "\"><auth use=\"true\" user=\"proxyuser\" password=\"proxy-pw\"/>"
                                                 "</proxy></preferences>");
    }
};

TEST_P(ServedSourceTest, ReleasesAndTheInstallationComeFromTheServer) {
    const std::string way = GetParam();
    testservers::clearProxyEnvironment();
    std::optional<testservers::TlsFiles> tls;
    if (way == "https") {
        tls = testservers::makeCertificates(root_ / "tls");
        testsupport::trustInMachineRoot(tls->caCertificate);
    }
    testservers::HttpTestServer server(kSampleSource, root_ / "server", tls ? &*tls : nullptr);
    std::optional<testservers::ProxyTestServer> proxy;
    start(Options(std::vector<std::string>{"vondrelis_installer", "--source", server.url()}));
    if (way == "proxy") {
        proxy.emplace(root_ / "proxy", "proxyuser", "proxy-pw", "web-proxy");
        const Answer changed = send(proxyPreferences(server.url(), proxy->port()));
        ASSERT_EQ(changed.status(), "ok") << changed.text;
    }

    // The installation types of a build are read once.
    const std::string description = "/quorl/17.5/build-win2012r2-x64.inf3";
    ASSERT_TRUE(withAttribute(send(requestFor("get_releases_list")), "release", "id", "quorl-17.5"));
    const int reads = server.requestCount(description);
    EXPECT_EQ(reads, 1);
    ASSERT_TRUE(withAttribute(send(requestFor("get_releases_list")), "release", "id", "quorl-17.5"));
    EXPECT_EQ(server.requestCount(description), reads);

    startTypicalInstallation();
    std::string status;
    const std::string console = followInstallation(status);
    EXPECT_EQ(status, "completed") << console;
    EXPECT_EQ(Answer::attribute(withAttribute(send(requestFor("get_releases_list")), "product", "id", "panel"),
                                "current_version"),
              "17.5.0");
    EXPECT_GT(server.requestCount("/quorl/17.5/dist/quorl-core.msi"), 0);
    if (proxy) {
        int viaProxy = 0;
        for (const testservers::Request& request : server.requests())
            viaProxy += request.headers.count("via") && request.headers.at("via").find("web-proxy") != std::string::npos;
        EXPECT_GT(viaProxy, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, ServedSourceTest, ::testing::Values("http", "https", "proxy"),
                         [](const ::testing::TestParamInfo<const char*>& way) { return std::string(way.param); });

// The sample with a slow web package (its pause lasts `pauseMs`), whose first action shows a
// name holding markup.
class SlowInstallationTest : public WebModeTest {
protected:
    fs::path slowSource(int pauseMs) {
        return testsupport::copySampleWithEdits(
            kSampleSource, root_ / "slow-source",
            {{"<sleep duration=\"500\"/>", "<sleep duration=\"" + std::to_string(pauseMs) + "\"/>"},
             {"<execute program=\"cmd.exe\" command-line=\"/c test ! -e fail-web\"/>",
              "<execute program=\"cmd.exe\" displayname=\"&lt;b&gt;x&lt;/b&gt;&amp;\" "
              "command-line=\"/c test ! -e fail-web\"/>"}});
    }
    void startSlow(int pauseMs, std::chrono::milliseconds slice = 20ms) {
        start(optionsOn(slowSource(pauseMs)), TransportTiming{250, slice});
        startTypicalInstallation();
    }
    // Polls the progress until the job's console shows `shown`.
    void waitForConsole(const std::string& shown) {
        std::string console;
        for (int poll = 0; poll < 1000 && console.find(shown) == std::string::npos; ++poll) {
            const Answer progress = send(requestFor("get_progress_delta"));
            const TiXmlElement* text = progress.first("console");
            if (text && text->GetText()) console += text->GetText();
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_NE(console.find(shown), std::string::npos) << console;
    }
    // Polls the progress until the web package's actions have started: its pause follows.
    void waitForTheWebPackage() { waitForConsole("x&lt;\\/b&gt;"); }
};

TEST_F(SlowInstallationTest, ExitWhileTheJobRunsIsRefusedAndTheModeGoesOn) {
    startSlow(3000);
    const Answer answer = send(requestFor("exit"));
    EXPECT_EQ(answer.status(), "error");
    EXPECT_EQ(Answer::attribute(answer.root, "error_message"), "Unable to exit now. Background job is active");
    EXPECT_EQ(Answer::attribute(answer.root, "error_class"), "user");
    std::string status;
    followInstallation(status);
    EXPECT_EQ(status, "completed");
}

TEST_F(SlowInstallationTest, MarkupInALogLineReachesTheConsoleEscaped) {
    startSlow(500);
    std::string status;
    const std::string delta = followInstallation(status);
    EXPECT_NE(delta.find("&lt;b&gt;x&lt;\\/b&gt;&amp;"), std::string::npos) << delta;
    EXPECT_EQ(delta.find("<b>"), std::string::npos);
    const Answer progress = send(requestFor("get_progress"));
    const TiXmlElement* console = progress.first("console");
    ASSERT_TRUE(console && console->GetText()) << progress.text;
    const std::string html = console->GetText();
    EXPECT_NE(html.find("&lt;b&gt;x&lt;/b&gt;&amp;<br />"), std::string::npos) << html;
    EXPECT_EQ(html.find("<b>"), std::string::npos);
}

// The export holds the administrator's password in clear: it lives as long as the job that needs
// it, however long the pages take to come back.
TEST_F(SlowInstallationTest, TheSettingsExportGoesWhenTheJobEndsNotWhenThePagesMoveOn) {
    startSlow(1500);
    waitForTheWebPackage();
    const fs::path settings = host("C:\\VondrelisInstaller\\quorl-settings.txt");
    EXPECT_NE(testsupport::readFile(settings).find("admin_password="), std::string::npos);
    while (!loop_->state().job->finished()) std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(fs::exists(settings));
    std::string status;
    followInstallation(status);
    EXPECT_EQ(status, "completed");
}

TEST_F(SlowInstallationTest, CancelTakenWithinTheWaitAnswersOk) {
    // The cancel waits 20 slices of a second, as the program does: the job's stop after the
    // 1.5 s pause fits even on a loaded machine under a sanitizer.
    startSlow(1500, 1000ms);
    waitForTheWebPackage();
    const Answer answer = send(requestFor("cancel"));
    EXPECT_EQ(answer.status(), "ok") << answer.text;
    std::string status;
    const std::string console = followInstallation(status);
    EXPECT_EQ(status, "failed");
    EXPECT_NE(console.find(translate("user_canceled")), std::string::npos) << console;
}

TEST_F(SlowInstallationTest, CancelNotTakenInTimeLeavesTheModeServingAndTheJobStopsLater) {
    startSlow(2000);  // the cancel waits 20 slices: 0.4 s
    waitForTheWebPackage();
    const Answer answer = send(requestFor("cancel"));
    EXPECT_EQ(answer.status(), "error") << answer.text;
    EXPECT_EQ(Answer::attribute(answer.root, "error_message"), translate("not_canceled_yet"));
    EXPECT_EQ(Answer::attribute(answer.root, "error_class"), "user");
    // The loop's own wait leaves the pending cancel to the job.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(loopEnded_.load()) << "the mode ended with the cancel";
    EXPECT_EQ(send(requestFor("ping")).status(), "ok");
    std::string status;
    const std::string console = followInstallation(status);
    EXPECT_EQ(status, "failed");
    EXPECT_NE(console.find(translate("user_canceled")), std::string::npos) << console;
}

TEST_F(SlowInstallationTest, CancelAfterTheJobEndedChangesNothing) {
    startSlow(100);
    std::string status;
    followInstallation(status);
    ASSERT_EQ(status, "completed");
    EXPECT_EQ(send(requestFor("cancel")).status(), "ok") << "nothing to stop";
    // The clean-up reads the catalogue again: no stop request is left to interrupt it.
    const Answer list = send(requestFor("get_releases_list"));
    EXPECT_EQ(list.status(), "ok") << list.text;
    EXPECT_EQ(Answer::attribute(withAttribute(list, "product", "id", "panel"), "current_version"), "17.5.0")
        << list.text;
}

TEST_F(SlowInstallationTest, CancelOfAJobThatRunsToItsEndIsNotAnsweredOk) {
    // The panel alone, whose one package pauses at its end: nothing after it stops on a cancel.
    start(optionsOn(testsupport::copySampleWithEdits(
              kSampleSource, root_ / "last-pause-source",
              {{"<service-control name=\"QuorlPanel\" action=\"start\"/>",
                "<service-control name=\"QuorlPanel\" action=\"start\"/><sleep duration=\"1000\" "
                "displayname=\"Pausing the panel\"/>"}})),
          TransportTiming{250, 200ms});
    ASSERT_EQ(chooseQuorl("quorl-17.5", "Minimal"), "ok");
    ASSERT_EQ(send(settingValues("pass word 1")).status(), "ok");
    ASSERT_NO_FATAL_FAILURE(waitForConsole("Pausing the panel"));
    const Answer answer = send(requestFor("cancel"));
    std::string status;
    followInstallation(status);
    if (status == "completed") {
        EXPECT_EQ(answer.status(), "error") << "the job ran to its end: " << answer.text;
        EXPECT_EQ(Answer::attribute(answer.root, "error_message"), translate("not_canceled_yet"));
    } else {
        EXPECT_EQ(answer.status(), "ok") << answer.text;
    }
    EXPECT_EQ(send(requestFor("get_releases_list")).status(), "ok") << "no stop request is left behind";
}

TEST_F(SlowInstallationTest, ProgressOfTheReleaseMovesWhileTheJobWorks) {
    startSlow(1500);
    waitForTheWebPackage();
    // The panel's own package is installed by now; the web hosting's pauses.
    const Answer progress = send(requestFor("get_progress_delta"));
    const TiXmlElement* product = withAttribute(progress, "product", "id", "panel");
    ASSERT_TRUE(product) << progress.text;
    const TiXmlElement* state = product->FirstChildElement("progress");
    EXPECT_EQ(Answer::attribute(state, "status"), "in_progress") << progress.text;
    const int percent = std::stoi(Answer::attribute(state, "percentage"));
    EXPECT_GT(percent, 0) << progress.text;
    EXPECT_LT(percent, 100) << progress.text;
    std::string status;
    followInstallation(status);
    EXPECT_EQ(status, "completed");
}

TEST_F(SlowInstallationTest, WaitingPeriodWithoutRequestsEndsTheModeOnlyWithoutAnActiveJob) {
    start(optionsOn(slowSource(1500)), TransportTiming{5, 20ms});
    startTypicalInstallation();
    // Many waiting periods pass while the job runs; the mode waits on.
    std::this_thread::sleep_for(600ms);
    EXPECT_FALSE(loopEnded_.load());
    while (!loop_->state().job->finished()) std::this_thread::sleep_for(20ms);
    thread_.join();
    ASSERT_TRUE(ended_);
    EXPECT_THROW(std::rethrow_exception(ended_), WebUiTransport::timeout);
}

}  // namespace
