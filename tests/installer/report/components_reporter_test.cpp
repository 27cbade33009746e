#include "installer/report/components_reporter.h"

#include <gtest/gtest.h>

#include "installer/components/component_manager.h"
#include "installer/components/param.h"
#include "installer/options/options.h"
#include "tests/installer/report/report_test_support.h"

namespace {

// A component of the test build with its own package, which carries `settings`.
std::string component(const std::string& id, const std::string& description, const std::string& settings = "") {
    return "<component name=\"" + id + "\" description=\"" + description + "\"><keypackages><keypackage name=\"" + id +
           "\"/></keypackages><package name=\"" + id +
           "\" file=\"\" version=\"1.0\" release=\"1\" arch=\"x64\"><settings>" + settings +
           "</settings></package></component>";
}

std::string componentWithSettings(const std::string& settings) { return component("box", "Box", settings); }

class ComponentsReporterTest : public ReportFixture {
protected:
    void SetUp() override {
        ReportFixture::SetUp();
        params_.setEngine(engine_);
        loader_ = std::make_unique<TreeLoader>(manager_, &params_, *config_);
    }

    // The sample build's components and settings, their states checked against what is
    // installed (package name to version).
    void loadSample(const std::map<std::string, std::string>& installed = {}) {
        release_ = makeRelease("panel", "quorl-17.5", "17.5");
        loader_->load(sampleBuild(release_));
        loader_->commit();
        for (const auto& [name, version] : installed) addPackage(name, version, Package::kTypeSystem);
        checkInstalled(manager_);
    }

    // A build description with `components`, loaded for release `releaseId` of "panel".
    ReleasePtr loadGenerated(const std::string& components, const std::string& releaseId = "panel-1") {
        ReleasePtr release = makeRelease("panel", releaseId);
        loader_->load(makeBuild(release, catalog_xml::buildDescription("", components), releaseId + "/build.inf3"));
        return release;
    }

    void commitGenerated() {
        loader_->commit();
        checkInstalled(manager_);
    }

    // The lines of the text listing with "--show-options".
    std::string withOptions() {
        Options::instance().showOptions = true;
        return text(reporter());
    }

    ComponentsReporter reporter() { return ComponentsReporter(repository_.get(), nullptr, &manager_, &params_, Options::instance().showOptions); }

    ParamPtr param(const std::string& id) {
        for (const ParamPtr& p : params_.getParams())
            if (p->getId() == id) return p;
        return nullptr;
    }

    ComponentManager manager_;
    ParamManager params_;
    std::unique_ptr<TreeLoader> loader_;
    ReleasePtr release_;
};

TEST_F(ComponentsReporterTest, TextListsTheWholeTreeWithModes) {
    loadSample({{"quorl-core", "17.5-1"}, {"quorl-web", "17.0-1"}});
    EXPECT_EQ(text(reporter()),
              "  core              [up2date] - Quorl control panel\n"
              "  dns-bind          [install] - BIND name server\n"
              "  dns-windows       [install] - Windows DNS server\n"
              "  web               [upgrade] - Web hosting\n"
              "  mail              [install] - Mail server\n"
              "  stats-light       [install] - Light site statistics\n"
              "  stats-full        [install] - Full site statistics\n"
              "  stats-cloud       [install] - Statistics by an outside service\n");
}

TEST_F(ComponentsReporterTest, LongIdIsFollowedDirectlyByItsMode) {
    loadGenerated(component("a-component-of-18c", "Long"));
    commitGenerated();
    EXPECT_EQ(text(reporter()), "  a-component-of-18c[install] - Long\n");
}

TEST_F(ComponentsReporterTest, OptionsShowChoicesAndCurrentOrDefaultValues) {
    loadSample();
    ASSERT_TRUE(param("admin_password")->setValue("s3cret-pw"));
    ASSERT_TRUE(param("http_port")->setValue("8443"));
    const std::string listing = withOptions();
    EXPECT_EQ(listing.substr(0, listing.find("  dns-bind")),
              "  core              [install] - Quorl control panel\n"
              "    Option: admin_login - \n"
              "      Default: admin\n"
              "    Option: admin_password - \n"
              "      Current: *********\n"
              "    Option: http_port - \n"
              "      Current: 8443\n"
              "    Option: use_ssl - \n"
              "      Default: yes\n"
              "    Option: data_dir - \n"
              "    Option: log_level - Logging of the panel\n"
              "      normal - Normal\n"
              "      verbose - Verbose\n"
              "      Default: normal\n");
    EXPECT_EQ(listing.find("s3cret"), std::string::npos);
}

TEST_F(ComponentsReporterTest, OptionsOfBranchesAndGroupsAreIndentedUnderTheirHeading) {
    loadGenerated(componentWithSettings(
        "<setting id=\"use_ssl\" type=\"boolean\" default-value=\"no\"><description>TLS</description>"
        "  <setting id=\"cert\" type=\"string\"/>"
        "  <group><description>Key</description><setting id=\"key\" type=\"string\" default-value=\"k\"/></group>"
        "</setting>"
        "<setting id=\"level\" type=\"enum\">"
        "  <choice id=\"verbose\"><name>Verbose</name><setting id=\"trace\" type=\"string\"/></choice>"
        "  <choice id=\"normal\"><name>Normal</name></choice>"
        "</setting>"));
    commitGenerated();
    EXPECT_EQ(withOptions(),
              "  box               [install] - Box\n"
              "    Option: use_ssl - TLS\n"
              "      Default: no\n"
              "    For variant 'yes' following sub-options available:\n"
              "      Option: cert - \n"
              "      === Key ===\n"
              "        Option: key - \n"
              "          Default: k\n"
              "    Option: level - \n"
              "      verbose - Verbose\n"
              "      normal - Normal\n"
              "    For variant 'verbose' following sub-options available:\n"
              "      Option: trace - \n");
}

TEST_F(ComponentsReporterTest, EverySecretSettingShowsOnlyAsterisks) {
    loadGenerated(
        componentWithSettings("<setting id=\"db_password\" type=\"string\" default-value=\"hunter2\"/>"
                              "<setting id=\"api_key\" type=\"string\" behaviour=\"secure\"/>"));
    commitGenerated();
    ASSERT_TRUE(param("api_key")->setValue("abc123"));
    EXPECT_EQ(withOptions(),
              "  box               [install] - Box\n"
              "    Option: db_password - \n"
              "      Default: *******\n"
              "    Option: api_key - \n"
              "      Current: ******\n");
}

TEST_F(ComponentsReporterTest, OtherComponentsSettingsAreNotShown) {
    loadGenerated(componentWithSettings("<setting id=\"mine\" type=\"string\" default-value=\"x\"/>") +
                  component("bare", "Bare"));
    commitGenerated();
    EXPECT_EQ(withOptions(),
              "  box               [install] - Box\n"
              "    Option: mine - \n"
              "      Default: x\n"
              "  bare              [install] - Bare\n");
}

TEST_F(ComponentsReporterTest, BooleanThatIsNeitherTrueNorFalseEndsTheListing) {
    loadGenerated(componentWithSettings("<setting id=\"flag\" type=\"boolean\" default-value=\"maybe\"/>"));
    commitGenerated();
    Options::instance().showOptions = true;
    std::ostringstream out;
    try {
        reporter().put(out);
        ADD_FAILURE() << "no error";
    } catch (const error& failure) {
        EXPECT_NE(failure.text().find("ComponentsReporter, line 79"), std::string::npos) << failure.text();
        EXPECT_EQ(failure.className(), "internal");
    }
    EXPECT_EQ(out.str(), "  box               [install] - Box\n    Option: flag - \n");
}

class ComponentsXmlTest : public ComponentsReporterTest {
protected:
    // The "release" elements of the answer.
    const TiXmlElement* releases(const BuildManager& catalogue) {
        answer_ =
            xml(ComponentsReporter(repository_.get(), const_cast<BuildManager*>(&catalogue), &manager_, &params_,
                                      Options::instance().showOptions));
        return payloadOf(parsed_, answer_);
    }

    std::string answer_;
    TiXmlDocument parsed_;
};

TEST_F(ComponentsXmlTest, ComponentsAreGroupedUnderTheSelectedReleases) {
    serveSample();
    auto catalogue = readCatalogue();
    ReleasePtr stable = catalogue->findRelease("quorl-17.5");
    loader_->load(sampleBuild(stable));
    loader_->commit();
    addPackage("quorl-core", "17.5-1", Package::kTypeSystem);
    checkInstalled(manager_);
    catalogue->selectRelease("panel", "quorl-17.5");
    MUInstalledDB::instance().setInstalled("panel", "17.5.0", Version("3"), "");

    const TiXmlElement* list = releases(*catalogue);
    ASSERT_EQ(childNames(list), "release");
    const TiXmlElement* release = list->FirstChildElement();
    EXPECT_EQ(attributeNames(release), "id version installed_patch");
    EXPECT_EQ(attributeOf(release, "installed_patch"), "3");
    EXPECT_EQ(childNames(release), "description components");
    EXPECT_EQ(childText(release, "description"), "Quorl 17.5");
    const TiXmlElement* components = release->FirstChildElement("components");
    EXPECT_EQ(childNames(components),
              "component component component component component component component component");
    const TiXmlElement* core = components->FirstChildElement();
    EXPECT_EQ(attributeNames(core), "id action serverbuildtime localbuildtime serverversion localversion kernelupdate");
    EXPECT_EQ(attributeOf(core, "action"), "up2date");
    EXPECT_EQ(attributeOf(core, "serverversion"), "17.5-1");
    EXPECT_EQ(attributeOf(core, "serverbuildtime"), "1765584000");
    EXPECT_EQ(childText(core, "description"), "Quorl control panel");
    const TiXmlElement* web = core->NextSiblingElement()->NextSiblingElement()->NextSiblingElement();
    EXPECT_EQ(attributeOf(web, "id"), "web");
    EXPECT_EQ(attributeNames(web->FirstChildElement("dependencies")->FirstChildElement()), "id type");
    EXPECT_EQ(attributeOf(web->FirstChildElement("dependencies")->FirstChildElement(), "type"), "required");
}

TEST_F(ComponentsXmlTest, ComponentShowsItsFormFlagsAndRelationsInOrder) {
    serveCatalogue({{"panel", catalog_xml::release("panel-1", "1.0") + catalog_xml::release("panel-2", "2.0")}});
    auto catalogue = readCatalogue();
    loader_->load(makeBuild(
        catalogue->findRelease("panel-1"),
        catalog_xml::buildDescription("",
                                      "<component_1 name=\"old\" description=\"Old &amp; new\" legacy=\"true\">"
                                      "<keypackages><keypackage name=\"old\"/></keypackages>"
                                      "<hardwired_with>h1</hardwired_with><requires>r1</requires>"
                                      "<conflicts>c1</conflicts><hardwired_with>h2</hardwired_with></component_1>"),
        "panel-1/build.inf3"));
    commitGenerated();
    manager_.getBaseComponent("")->markRequired();
    catalogue->selectRelease("panel", "panel-1");

    const TiXmlElement* component =
        releases(*catalogue)->FirstChildElement()->FirstChildElement("components")->FirstChildElement();
    ASSERT_NE(component, nullptr) << answer_;
    EXPECT_EQ(component->ValueStr(), "component_1");
    EXPECT_EQ(attributeNames(component),
              "legacy id action serverbuildtime localbuildtime serverversion localversion kernelupdate required");
    EXPECT_EQ(childText(component, "description"), "Old & new");
    std::string relations;
    for (const TiXmlElement* d = component->FirstChildElement("dependencies")->FirstChildElement(); d;
         d = d->NextSiblingElement())
        relations += attributeOf(d, "type") + ":" + attributeOf(d, "id") + " ";
    EXPECT_EQ(relations, "hardwired:h1 hardwired:h2 required:r1 conflict:c1 ");
}

TEST_F(ComponentsXmlTest, SelectedReleaseWithoutComponentsHasAnEmptyList) {
    serveCatalogue({{"panel", catalog_xml::release("panel-1", "1.0") + catalog_xml::release("panel-2", "2.0")}});
    auto catalogue = readCatalogue();
    loader_->load(makeBuild(catalogue->findRelease("panel-1"),
                            catalog_xml::buildDescription("", component("core", "Core")), "panel-1/build.inf3"));
    commitGenerated();
    catalogue->selectRelease("panel", "panel-2");
    const TiXmlElement* release = releases(*catalogue)->FirstChildElement();
    EXPECT_EQ(attributeOf(release, "id"), "panel-2");
    EXPECT_EQ(childNames(release), "description components");
    EXPECT_EQ(childNames(release->FirstChildElement("components")), "");
    // The text form shows the whole tree.
    EXPECT_EQ(text(reporter()), "  core              [install] - Core\n");
}

TEST_F(ComponentsXmlTest, ShowOptionsIsRefusedOnceAComponentOfASelectedReleaseIsMet) {
    serveCatalogue({{"panel", catalog_xml::release("panel-1", "1.0") + catalog_xml::release("panel-2", "2.0")}});
    auto catalogue = readCatalogue();
    loader_->load(makeBuild(catalogue->findRelease("panel-1"),
                            catalog_xml::buildDescription("", component("core", "Core")), "panel-1/build.inf3"));
    commitGenerated();
    Options::instance().showOptions = true;
    catalogue->selectRelease("panel", "panel-2");
    releases(*catalogue);  // no component of panel-2: the listing succeeds

    catalogue->selectRelease("panel", "panel-1");
    setXmlOutputMode(true);
    std::ostringstream out;
    try {
        ComponentsReporter(repository_.get(), catalogue.get(), &manager_, &params_, Options::instance().showOptions)
            .put(out);
        ADD_FAILURE() << "no error";
    } catch (const error& failure) {
        EXPECT_EQ(failure.text(), "ComponentsReporter: --show-options with --enable-xml-output is not implemented.\n");
        EXPECT_EQ(failure.getSupport(), kSupportNeeded);
    }
    EXPECT_EQ(out.str(), "");
}

}  // namespace
