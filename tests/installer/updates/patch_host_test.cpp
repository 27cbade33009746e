// The component tree and the builds' bootstrapper actions as the micro-updates see them.
#include "installer/updates/patch_host.h"

#include <gtest/gtest.h>

#include <tinyxml.h>

#include <filesystem>
#include <string>

#include "packages/macro_expansion.h"
#include "installer/components/component_manager.h"
#include "installer/components/param_manager.h"
#include "tests/installer/components/components_test_support.h"
#include "tests/support/files.h"

namespace {

class PatchHostTest : public ComponentsFixture {
protected:
    BuildPtr quorlBuild(const std::string& bootstrapper) {
        BuildPtr build = makeBuild(makeRelease("quorl"), catalog_xml::buildDescription(), "quorl/build.inf3");
        document_.Parse(("<bootstrapper>" + bootstrapper + "</bootstrapper>").c_str());
        build->readBootstrapperActions(tinybind::Element(document_.RootElement()), "quorl-1");
        return build;
    }

    std::string journalLine(const std::string& sequence, const std::string& text) {
        return "<action sequence=\"" + sequence + "\" exec-cmd=\"echo " + text + " &gt;&gt; '" +
               (root_ / "journal").string() + "'\"/>";
    }

    TiXmlDocument document_;
};

TEST_F(PatchHostTest, TheBaseComponentIsSeenThroughItsOwnState) {
    BuildPtr build = quorlBuild("");
    ComponentManager manager;
    ZoComponentPtr web = componentInMode(build, "web", kComponentModeUpgrade);
    ZoComponentPtr base = componentInMode(build, "base", kComponentModeUp2date);
    manager.nodes = {web, base};
    ComponentPatchHost host(manager, noMacros());

    PatchComponent& seen = host.getBaseComponent("quorl");
    EXPECT_EQ(&seen, &host.getBaseComponent(""));  // one view per component
    EXPECT_EQ(seen.getId(), "base");
    EXPECT_EQ(seen.getBuild(), build);
    EXPECT_EQ(seen.getLocalVersion(), base->getLocalVersion());
    EXPECT_FALSE(seen.isMarkedForInstall());
    seen.setMicroUpdateAvailable();
    EXPECT_TRUE(base->isMicroUpdateAvailable());
    EXPECT_FALSE(web->isMicroUpdateAvailable());
}

TEST_F(PatchHostTest, OnlyPostPatchActionsRunWithTheSubstitutionsAndTheRunsSettingsApplied) {
    BuildPtr build = quorlBuild(journalLine("post-patch", "patched to @VERSION@ by [who]") +
                                journalLine("post", "post") + journalLine("post-patch", "again @VERSION@"));
    ComponentManager manager;
    ParamManager settings;
    TiXmlDocument described;
    described.Parse("<settings><setting id=\"who\" type=\"string\" default-value=\"operator\"/></settings>");
    settings.loadSettings(nullptr, tinybind::Element(described.RootElement()));
    ComponentPatchHost host(manager, settings);
    EXPECT_EQ(&host.macros(), &settings) << "the patches expand through the run's settings too";
    host.runPostPatchActions(*build, {{"@VERSION@", "17.5.3"}});
    EXPECT_EQ(testsupport::readFile(root_ / "journal"), "patched to 17.5.3 by operator\nagain 17.5.3\n");
    // The build's own actions are unchanged.
    host.runPostPatchActions(*build, {});
    EXPECT_EQ(testsupport::readFile(root_ / "journal"),
              "patched to 17.5.3 by operator\nagain 17.5.3\npatched to @VERSION@ by operator\nagain @VERSION@\n");
}

}  // namespace
