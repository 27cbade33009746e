#include "installer/report/time_report.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <regex>

#include "installer/components/component_manager.h"
#include "tests/installer/report/report_test_support.h"

namespace {

using namespace catalog_xml;

class TimeReportTest : public ReportFixture {
protected:
    // The statistics file on the host.
    std::filesystem::path statisticsFile() { return host(TimeReport::statisticsPath(getInstallerHomeDir())); }

    // The statistics file, parsed; it must be well-formed for a strict parser too.
    TiXmlDocument statistics() {
        const std::string content = readFile(statisticsFile());
        EXPECT_EQ(strictParseErrors(content), "") << content;
        TiXmlDocument document;
        document.Parse(content.c_str());
        EXPECT_FALSE(document.Error()) << document.ErrorDesc();
        return document;
    }

    // The "action" elements of `document`, oldest first.
    static std::vector<const TiXmlElement*> actionsOf(const TiXmlDocument& document) {
        std::vector<const TiXmlElement*> actions;
        const TiXmlElement* reports = document.FirstChildElement("reports");
        if (!reports) return actions;
        for (const TiXmlElement* a = reports->FirstChildElement("action"); a; a = a->NextSiblingElement("action"))
            actions.push_back(a);
        return actions;
    }

    // The one "action" of the statistics file.
    const TiXmlElement* onlyAction(TiXmlDocument& document) {
        document = statistics();
        const std::vector<const TiXmlElement*> actions = actionsOf(document);
        EXPECT_EQ(actions.size(), 1u);
        return actions.empty() ? nullptr : actions.front();
    }

    // The attributes of `element` as name="value" pairs, in order.
    static std::string attributes(const TiXmlElement* element) {
        std::string all;
        for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next())
            all += (all.empty() ? "" : " ") + std::string(a->Name()) + "=\"" + a->Value() + "\"";
        return all;
    }

    // Each "component" of `action` as its attributes, one per line.
    static std::string componentsOf(const TiXmlElement* action) {
        std::string all;
        const TiXmlElement* list = action->FirstChildElement("components");
        for (const TiXmlElement* c = list ? list->FirstChildElement() : nullptr; c; c = c->NextSiblingElement())
            all += c->ValueStr() + ": " + attributes(c) + "\n";
        return all;
    }

    // The catalogue of "panel" releases 17.0 (version 1.0) and 17.5 (2.0), a "hyk" release and a
    // release of a product the statistics do not record; `installed` panel versions registered.
    std::unique_ptr<BuildManager> catalogue(const std::string& installedPanel) {
        serveCatalogue({{"panel", release("17.0", "1.0") + release("17.5", "2.0")}, {"other", release("9.0", "1.0")}});
        if (!installedPanel.empty()) registerProduct(productCode("panel"), installedPanel);
        registerProduct(productCode("other"), "1.0");
        return readCatalogue();
    }

    // A component of the panel release `releaseId` in `mode` with `request`.
    ZoComponentPtr add(BuildManager& catalogue, const std::string& releaseId, const std::string& id, ComponentMode mode,
                       ComponentRequest request) {
        BuildPtr& build = builds_[releaseId];
        if (!build) build = makeBuild(catalogue.findRelease(releaseId), buildDescription(), releaseId + "/build.inf3");
        ZoComponentPtr component = componentInMode(build, id, mode);
        component->setRequest(request);
        manager_.nodes.push_back(component);
        return component;
    }

    ComponentManager manager_;
    std::map<std::string, BuildPtr> builds_;
};

TEST_F(TimeReportTest, FreshInstallationRecordsTheNewReleaseAndItsComponents) {
    auto releases = catalogue("");
    releases->selectRelease("panel", "17.5");
    add(*releases, "17.5", "core", kComponentModeInstall, REQ_INSTALL);
    add(*releases, "17.5", "mail", kComponentModeInstall, REQ_LEAVE);
    TimeReport().report(*releases, &manager_, true);

    TiXmlDocument document;
    const TiXmlElement* action = onlyAction(document);
    ASSERT_TRUE(action);
    EXPECT_TRUE(std::regex_match(attributes(action), std::regex("version=\"1\\.0\\.0\" timestamp=\"\\d{8}T\\d{6}\" "
                                                                "duration=\"\\d+\" status=\"success\"")))
        << attributes(action);
    EXPECT_EQ(childNames(action), "release components");
    EXPECT_EQ(attributes(action->FirstChildElement("release")), "version=\"\" new_version=\"17.5\" mode=\"install\"");
    EXPECT_EQ(componentsOf(action), "component: name=\"panel/core\" mode=\"I\"\n");
    const std::string content = readFile(statisticsFile());
    EXPECT_EQ(
        content.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n<reports>\n    <action ", 0), 0u)
        << content;
}

struct ReleaseCase {
    const char* name;
    const char* installed;  // the panel version found installed
    const char* selected;   // the panel release selected
    const char* release;    // the attributes of "release"
};

void PrintTo(const ReleaseCase& c, std::ostream* out) { *out << c.name; }

class TimeReportReleaseTest : public TimeReportTest, public testing::WithParamInterface<ReleaseCase> {};

TEST_P(TimeReportReleaseTest, ReleaseElementTellsWhereTheRunMovedFrom) {
    const ReleaseCase& c = GetParam();
    auto releases = catalogue(c.installed);
    releases->selectRelease("panel", c.selected);
    add(*releases, c.selected, "core", kComponentModeInstall, REQ_INSTALL);
    TimeReport().report(*releases, &manager_, true);
    TiXmlDocument document;
    const TiXmlElement* action = onlyAction(document);
    ASSERT_TRUE(action);
    EXPECT_EQ(attributes(action->FirstChildElement("release")), c.release);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, TimeReportReleaseTest,
    testing::Values(ReleaseCase{"upgrade", "1.0", "17.5", "version=\"17.0\" new_version=\"17.5\" mode=\"upgrade\""},
                    ReleaseCase{"up-to-date release", "1.0", "17.0", "version=\"17.0\" mode=\"update\""},
                    ReleaseCase{"fresh installation", "", "17.0",
                                "version=\"\" new_version=\"17.0\" mode=\"install\""}),
    [](const testing::TestParamInfo<ReleaseCase>& info) {
        std::string name;
        for (const char* c = info.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

TEST_F(TimeReportTest, ComponentsAreRecordedByWhatTheRunDoesToThem) {
    auto releases = catalogue("1.0");
    releases->selectRelease("panel", "17.0");
    add(*releases, "17.0", "fresh", kComponentModeInstall, REQ_INSTALL);
    add(*releases, "17.0", "newer", kComponentModeUpgrade, REQ_INSTALL);
    add(*releases, "17.0", "doomed", kComponentModeUp2date, REQ_REMOVE);
    add(*releases, "17.0", "current", kComponentModeUp2date, REQ_INSTALL);
    add(*releases, "17.0", "outdated", kComponentModeUpgrade, REQ_LEAVE);
    add(*releases, "17.0", "never-there", kComponentModeInstall, REQ_REMOVE);
    TimeReport().report(*releases, &manager_, false);

    TiXmlDocument document;
    const TiXmlElement* action = onlyAction(document);
    ASSERT_TRUE(action);
    EXPECT_EQ(attributeOf(action, "status"), "failed");
    EXPECT_EQ(componentsOf(action),
              "component: name=\"panel/fresh\" mode=\"I\"\n"
              "component: name=\"panel/newer\" mode=\"U\" from=\"1.0\" to=\"2.0\"\n"
              "component: name=\"panel/doomed\" mode=\"R\"\n");
}

TEST_F(TimeReportTest, RunWithoutComponentsIsRecordedAsMicroUpdate) {
    auto releases = catalogue("1.0");
    TimeReport().report(*releases, nullptr, true);
    TiXmlDocument document;
    const TiXmlElement* action = onlyAction(document);
    ASSERT_TRUE(action);
    EXPECT_EQ(attributes(action->FirstChildElement("release")), "version=\"17.0\" mode=\"mu_install\"");
    EXPECT_EQ(childNames(action->FirstChildElement("components")), "");
}

TEST_F(TimeReportTest, ReleaseCountThatFitsNoRecordWritesNothing) {
    struct Case {
        const char* name;
        bool withComponents;
        const char* logged;
    };
    const Case cases[] = {
        {"component run", true, "Unable to save time statistics to file - unexpected releases quantity"},
        {"micro-update run", false, "Unable to save time statistics to file - "},
    };
    auto releases = catalogue("");  // nothing installed, nothing selected: no release recorded
    add(*releases, "17.0", "core", kComponentModeInstall, REQ_INSTALL);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logged();
        TimeReport().report(*releases, c.withComponents ? &manager_ : nullptr, true);
        EXPECT_NE(logged().find(c.logged), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(statisticsFile()));
    }
}

TEST_F(TimeReportTest, ReleaseWithoutStateIsLoggedAsUnexpected) {
    serveCatalogue({{"panel", release("17.0", "1.0")}});
    FileFetcher fetcher = localFetcher();
    BuildManager releases(fetcher, "");  // states never checked
    releases.selectRelease("panel", "17.0");
    logged();
    TimeReport().report(releases, nullptr, true);
    EXPECT_NE(logged().find("Unable to save time statistics to log file: unexpected error"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(statisticsFile()));
}

TEST_F(TimeReportTest, EachRunIsAppendedAfterTheEarlierOnes) {
    auto releases = catalogue("1.0");
    for (bool success : {true, false, true}) TimeReport().report(*releases, nullptr, success);
    const TiXmlDocument document = statistics();
    std::string statuses;
    for (const TiXmlElement* action : actionsOf(document)) statuses += attributeOf(action, "status") + " ";
    EXPECT_EQ(statuses, "success failed success ");
}

// Readers such as a monitoring script that has the file open must see the old file or the new
// one whole, never one cut short while it is rewritten.
TEST_F(TimeReportTest, FileIsReplacedWholeNotRewrittenInPlace) {
    auto releases = catalogue("1.0");
    TimeReport().report(*releases, nullptr, true);
    const std::string before = readFile(statisticsFile());
    const std::filesystem::path reader = root_ / "reader-view.xml";
    std::filesystem::create_hard_link(statisticsFile(), reader);

    TimeReport().report(*releases, nullptr, true);
    EXPECT_EQ(readFile(reader), before);
    EXPECT_EQ(actionsOf(statistics()).size(), 2u);
}

TEST_F(TimeReportTest, MissingAndUnreadableFilesAreToldApart) {
    auto releases = catalogue("1.0");
    logged();
    TimeReport().report(*releases, nullptr, true);
    const std::string missing = logged();
    EXPECT_NE(missing.find("does not exist yet: a new one is started"), std::string::npos) << missing;
    EXPECT_EQ(actionsOf(statistics()).size(), 1u);

    // Something that exists but cannot be read as a file: left as it is, nothing written.
    std::filesystem::remove(statisticsFile());
    std::filesystem::create_directory(statisticsFile());
    TimeReport().report(*releases, nullptr, true);
    const std::string unreadable = logged();
    EXPECT_NE(unreadable.find("Unable to save time statistics: cannot read"), std::string::npos) << unreadable;
    EXPECT_EQ(unreadable.find("does not exist"), std::string::npos) << unreadable;
    EXPECT_TRUE(std::filesystem::is_directory(statisticsFile()));
}

TEST_F(TimeReportTest, FileThatIsNoStatisticsIsKeptAsideAndANewOneStarted) {
    struct Case {
        const char* name;
        const char* content;
    };
    const Case cases[] = {
        {"not well-formed", "<reports><action version=\"1.0.0\"></reports"},
        {"another root", "<?xml version=\"1.0\"?><history><action/></history>"},
        {"empty", ""},
    };
    auto releases = catalogue("1.0");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : std::filesystem::directory_iterator(statisticsFile().parent_path()))
            if (entry.path().filename().string().find("zo_action_time") == 0) std::filesystem::remove(entry.path());
        writeFile(statisticsFile(), c.content);
        logged();
        TimeReport().report(*releases, nullptr, true);

        EXPECT_EQ(actionsOf(statistics()).size(), 1u);
        std::vector<std::filesystem::path> aside;
        for (const auto& entry : std::filesystem::directory_iterator(statisticsFile().parent_path()))
            if (entry.path().filename().string().rfind("zo_action_time.xml.bad-", 0) == 0) aside.push_back(entry);
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(readFile(aside.front()), c.content);
        const std::string log = logged();
        EXPECT_NE(log.find("is not a statistics file"), std::string::npos) << log;
        EXPECT_NE(log.find(aside.front().filename().string()), std::string::npos) << log;
    }
}

TEST_F(TimeReportTest, FileStaysWellFormedWhateverTheNamesHold) {
    auto releases = catalogue("1.0");
    releases->selectRelease("panel", "17.0");
    add(*releases, "17.0", std::string("bad\x01\x1b[0m&#x1;<id>"), kComponentModeInstall, REQ_INSTALL);
    TimeReport().report(*releases, &manager_, true);
    TiXmlDocument document;
    const TiXmlElement* action = onlyAction(document);
    ASSERT_TRUE(action);
    EXPECT_EQ(componentsOf(action), "component: name=\"panel/bad  [0m&#x1;<id>\" mode=\"I\"\n");
}

}  // namespace
