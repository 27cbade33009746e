/*
 * Checks how selected releases become the working data of a run. Descriptions are served from a
 * directory, BuildManager reads the catalogue, and BuildLoader is then led over the chosen
 * releases and fills components, parameters, sources, patches and guards, with commit as the
 * closing step. Further tests cover the later life of that data: a lazy addon's sources follow the
 * components asked for, and a guard compares the description it read with the one now served when
 * a failure unwinds the run. Feedback switches, preferred package names and the new-build flag
 * belong to the process, so the fixture resets them.
 */
#include "installer/engine/build_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "packages/provider_choice.h"
#include "installer/catalog/release_patch_loader.h"
#include "installer/components/configurator.h"
#include "installer/components/param_manager.h"
#include "installer/error_report/feedback_settings.h"
#include "installer/options/options.h"
#include "installer/session/run_session.h"
#include "installer/sources/source_list.h"
#include "installer/sources/update_source.h"
#include "system/md5.h"
#include "tests/installer/components/components_test_support.h"
#include "tests/support/eventually.h"

// Weak, so the program links without a sanitizer runtime; the address is then null, and the heap
// test below checks it before calling.
extern "C" __attribute__((weak)) std::size_t __sanitizer_get_current_allocated_bytes();

namespace {

using namespace catalog_xml;

// Records the builds whose patch descriptions would be read.
class RecordingPatches : public ReleasePatchLoader {
public:
    // Keeping the shared pointers lets a test compare the very builds handed over; no patch
    // description is read.
    void loadReleasePatches(const std::shared_ptr<Build>& build) override { builds.push_back(build); }
    std::vector<std::shared_ptr<Build>> builds;
};

// Counts the reconfigurations of the sources.
class CountingConfigurator : public SystemSpecificConfigurator {
public:
    void reconfigureSources() override { ++reconfigured; }
    Package* preparePackagesList(const std::vector<std::string>&) override { return nullptr; }
    Package* lookupPackage(const std::string&) override { return nullptr; }
    int doInit() override { return 0; }
    int doFinish() override { return 0; }
    int reconfigured = 0;
};

// A component element with one package of its own name.
std::string component(const std::string& name, const std::string& body = "", const std::string& attributes = "") {
    // The body goes in behind the package, inside the component element; attributes land in its
    // opening tag. With the name "web" the package is pkg-web in pkg-web.msi, which is also the
    // component's key package.
    return "<component name=\"" + name + "\" description=\"Component " + name + "\" " + attributes +
           "><keypackages><keypackage name=\"pkg-" + name + "\"/></keypackages><package name=\"pkg-" + name +
           "\" file=\"pkg-" + name +
           ".msi\" version=\"1.0\" release=\"1\" arch=\"x64\" md5=\"\" size=\"0\" "
           "buildtime=\"1\"/>" +
           body + "</component>";
}

// The range 1.0 to 9.0 covers the releases of version 1.0 served by the tests, so the addon
// applies to them.
std::string addonCatalogue(const std::string& id, const std::string& product, const std::string& config) {
    return "<addon><release id=\"" + id + "\" name=\"Addon " + id +
           "\" version=\"1.0\"><compatibility_info><compatible product_id=\"" + product +
           "\" from_version=\"1.0\" to_version=\"9.0\"/></compatibility_info>" + build(config) + "</release></addon>";
}

class BuildLoaderTest : public ComponentsFixture {
protected:
    // The flag, the switches and the package names are process-wide and may carry values from an
    // earlier test.
    void SetUp() override {
        ComponentsFixture::SetUp();
        resetNewBuildAvailable();
        resetFeedbackSwitches();
        preferredPackageNames().clear();
        fetcher_ = std::make_unique<FileFetcher>(localFetcher());
        sources_ = std::make_unique<SourceList>(*repository_);
        params_.setEngine(engine_);
    }

    // The loader goes first, since it was given the other objects and acts in its destructor;
    // guards and sources follow while the fetcher is still alive, and the base fixture is taken
    // down last.
    void TearDown() override {
        loader_.reset();
        manager_.reset();
        guards_.clear();
        sources_.reset();
        preferredPackageNames().clear();
        resetFeedbackSwitches();
        ComponentsFixture::TearDown();
    }

    // Reads the served catalogue, checks the release states and selects `releaseIds`.
    void readCatalogue(const std::vector<std::string>& releaseIds) {
        manager_ = std::make_unique<BuildManager>(*fetcher_, "", catalogReadingOf(Options::instance()));
        manager_->checkInstallationState(*repository_);
        // Selecting comes after the state check; each id must exist in the catalogue, since the
        // found release is used without a test.
        for (const std::string& id : releaseIds) manager_->findRelease(id)->setSelected(true);
    }

    // Loads the selected releases and commits.
    void load(const std::vector<std::string>& releaseIds, bool commit = true) {
        readCatalogue(releaseIds);
        loader_ = std::make_unique<BuildLoader>(*repository_, components_, *fetcher_, *sources_, params_, patches_,
                                                guards_, manager_->reading());
        // The manager leads the loader over the releases; commit closes the load, and leaving it
        // out makes the loader warn when it is destroyed.
        manager_->accept(*loader_);
        if (commit) loader_->commit();
    }

    // The ids of the top-level nodes: components by id, groups by name in brackets.
    std::vector<std::string> topLevel() const {
        std::vector<std::string> ids;
        for (const ZoCompNodePtr& node : components_.nodes) {
            if (auto* own = dynamic_cast<ZoComponent*>(node.get()))
                ids.push_back(own->id);
            else if (auto* group = dynamic_cast<ZoGroup*>(node.get()))
                ids.push_back("[" + group->getName() + "]");
        }
        return ids;
    }

    // Searches inside groups too, because the manager passes their components to the visitor as
    // well, and returns the first match or null.
    ZoComponent* find(const std::string& id) {
        ZoComponent* found = nullptr;
        // A local class cannot use the method's variables, so the id and the place for the result
        // are handed in as members.
        struct Finder : ComponentManager::Visitor {
            std::string id;
            ZoComponent** found;
            // Overriding one overload would hide the others of the base class; the using
            // declaration below brings them back.
            void visit(ZoComponent& component) override {
                if (component.id == id && !*found) *found = &component;
            }
            using Visitor::visit;
        } finder;
        finder.id = id;
        finder.found = &found;
        components_.accept(finder);
        return found;
    }

    // The builds served by the source list's build-directory sources.
    std::vector<const Build*> activeBuilds() const {
        // Sources of another kind are skipped, so the size of the result counts the build
        // directories in use. The pointers are not owned.
        std::vector<const Build*> builds;
        for (const auto& source : sources_->getSources())
            if (auto* download = dynamic_cast<SourceDistQuorl*>(source.get()))
                builds.push_back(download->getBuild().get());
        return builds;
    }

    // Declared before guards_ and loader_, and therefore destroyed after them; a guard may fetch
    // the description again when it is destroyed.
    std::unique_ptr<FileFetcher> fetcher_;
    std::unique_ptr<SourceList> sources_;
    ComponentManager components_;
    ParamManager params_;
    RecordingPatches patches_;
    GuardList guards_;
    std::unique_ptr<BuildManager> manager_;
    std::unique_ptr<BuildLoader> loader_;
};

// Two products, each with one release, and optionally an addon for the first.
class TwoProductsTest : public BuildLoaderTest {
protected:
    // Each body ends up as the content of that product's build description. The addon applies to
    // quorl; addonKind is the tag of its catalogue entry, "addon" or "lazy_addon".
    void serveProducts(const std::string& firstBody, const std::string& secondBody, const std::string& addonBody = "",
                       const std::string& addonKind = "addon") {
        std::string entries = productEntry("quorl", "quorl.inf3") + productEntry("extra", "extra.inf3");
        if (!addonBody.empty()) entries += "<" + addonKind + " id=\"tools\" name=\"Tools\" reference=\"tools.inf3\"/>";
        serve("products.inf3", vendors(entries));
        serve("quorl.inf3", product("quorl", release("quorl-1", "1.0")));
        serve("extra.inf3", product("extra", release("extra-1", "1.0")));
        serve("quorl-1/build.inf3", buildDescription("", firstBody));
        serve("extra-1/build.inf3", buildDescription("", secondBody));
        if (addonBody.empty()) return;
        serve("tools.inf3", addonCatalogue("tools-1", "quorl", "tools/build.inf3"));
        serve("tools/build.inf3", buildDescription("", addonBody));
    }
};

TEST_F(BuildLoaderTest, TheSampleReleaseLoadsIntoTheRunsWorkingData) {
    std::filesystem::copy(kSampleSource, served_,
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    setFeedbackDefaultOn();  // the build's permission alone decides
    logged();
    load({"quorl-17.5"});

    // The addon Backup applies to Quorl 17.5 and is loaded with it.
    EXPECT_EQ(topLevel(), (std::vector<std::string>{"core", "backup", "[dns]", "[services]"}));
    ReleasePtr release = manager_->findRelease("quorl-17.5");
    BuildPtr build = loader_->getLoadedBuilds().front();
    EXPECT_EQ(build->getConfig(), "quorl/17.5/build-win2012r2-x64.inf3");
    EXPECT_EQ(build->getOsReleaseName(), "Windows Server 2012 R2");
    EXPECT_EQ(build->getParametersFile(), "C:\\VondrelisInstaller\\quorl-settings.txt");
    EXPECT_TRUE(build->getUninstallSupport());
    ASSERT_EQ(build->getExaminations().size(), 1u);
    // The prefix is the directory of the description's path, slash included:
    // "quorl/17.5/build-win2012r2-x64.inf3" gives "quorl/17.5/".
    EXPECT_EQ(build->getExaminations()[0].locationPrefix, "quorl/17.5/");
    ASSERT_EQ(find("core")->examinations.size(), 1u);
    EXPECT_EQ(find("core")->examinations[0].locationPrefix, "quorl/17.5/");

    // Installation types of a release to be installed: its own, then "Full" and "Custom".
    std::vector<std::string> types;
    for (const auto& type : components_.instTypes.getProduct("panel").types) types.push_back(type.name);
    EXPECT_EQ(types, (std::vector<std::string>{"Typical", "Minimal", "Full", "Custom"}));

    // Settings, packages, sources, patches, guards and the feedback permission.
    EXPECT_FALSE(params_.getParams().empty());
    ASSERT_EQ(find("core")->packages.size(), 1u);
    auto* core = dynamic_cast<WinPackage*>(find("core")->packages[0]);
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(core->getBuild(), build.get());
    EXPECT_EQ(repository_->findPackage(PooledString("quorl-core"), Version("17.5-1"), "x64"), core);
    EXPECT_EQ(find("backup")->packages[0]->getSource(), find("core")->packages[0]->getSource());
    EXPECT_EQ(activeBuilds().size(), 2u);  // the release's and the addon's package directories
    // The patch loader is asked about the release's build alone, whereas guards are made for the
    // addon's description as well.
    EXPECT_EQ(patches_.builds, std::vector<BuildPtr>{build});
    EXPECT_EQ(guards_.size(), 2u);
    EXPECT_EQ(guards_[0]->getName(), "quorl/17.5/build-win2012r2-x64.inf3");
    // Disk usage is counted in kilobytes, so 300 megabytes appear as 307200.
    EXPECT_EQ(components_.diskUsage.at("C:\\Program Files\\Quorl"), 300 * 1024);
    // The build's own bootstrapper actions, named after its release.
    ASSERT_EQ(build->getBootstrapperActions().size(), 7u);
    EXPECT_EQ(build->getBootstrapperActions()[0]->parentName, "quorl-17.5");
    EXPECT_TRUE(isFeedbackEnabled());

    const std::string log = logged();
    // The addon came along but is not counted as a release.
    EXPECT_NE(log.find("BuildLoader: 1 releases processed"), std::string::npos) << log;
    EXPECT_NE(log.find("Attach addon backup-1.0 to release Quorl 17.5"), std::string::npos) << log;
    EXPECT_EQ(log.find("Warning: BuildLoader finish with unsuccess."), std::string::npos);
}

TEST_F(TwoProductsTest, AComponentOfTwoReleasesComesFromTheFirstAndAnAddonOverwritesIt) {
    // Three records describe core. That of quorl-1 is taken, that of extra-1 is skipped, and the
    // addon's replaces the one taken. The attribute uninstall_support marks the addon's record so
    // that it can be told from the others. Two packages named pkg-core reach the repository, from
    // quorl-1 and from the addon.
    serveProducts(component("core") + component("web"), component("core") + component("mail"),
                  component("core", "", "uninstall_support=\"false\""));
    logged();
    load({"quorl-1", "extra-1"});
    EXPECT_EQ(topLevel(), (std::vector<std::string>{"core", "web", "mail"}));
    EXPECT_EQ(find("core")->getProductId(), "quorl");
    EXPECT_FALSE(find("core")->uninstallSupport);  // the addon's
    EXPECT_TRUE(find("core")->getBuild()->getConfig() == "tools/build.inf3");
    const std::string log = logged();
    EXPECT_NE(log.find("Skip component core - it is already come from <include> product"), std::string::npos) << log;
    EXPECT_NE(log.find("Overwrite component core with component from <include>"), std::string::npos) << log;
    EXPECT_NE(log.find("BuildLoader: 2 releases processed"), std::string::npos) << log;
    // Nothing of a skipped record reaches the repository.
    EXPECT_EQ(repository_->findByName(PooledString("pkg-core")).size(), 2u);
}

TEST_F(TwoProductsTest, LoadedDescriptionsHandTheirComponentRecordsOverWhole) {
    serveProducts(component("core") + component("web", "<requires>core</requires>"), component("mail"));
    load({"quorl-1", "extra-1"});
    ASSERT_EQ(loader_->getLoadedBuilds().size(), 2u);
    // The records went into the components: the descriptions keep none, nor room for them.
    for (const BuildPtr& build : loader_->getLoadedBuilds()) {
        EXPECT_TRUE(build->getBuildInfFile().components.empty()) << build->getConfig();
        // Capacity is checked because clear() alone would empty the vector and keep its memory.
        EXPECT_EQ(build->getBuildInfFile().components.capacity(), 0u) << build->getConfig();
    }
    ZoComponent* web = find("web");
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(web->description, "Component web");
    EXPECT_EQ(web->requiredComponents, std::vector<std::string>{"core"});
    ASSERT_EQ(web->keyPackageSets.size(), 1u);
    EXPECT_EQ(web->keyPackageSets[0].keyPackages, std::vector<std::string>{"pkg-web"});
    ASSERT_EQ(web->packages.size(), 1u);
    EXPECT_EQ(web->packages[0]->getName(), "pkg-web");
    ASSERT_NE(find("mail"), nullptr);
    EXPECT_EQ(find("mail")->getProductId(), "extra");
}

TEST_F(TwoProductsTest, GroupsTakeOnlyTheirProductsComponentsAndEmptyGroupsAreLeftOut) {
    // Of the three names in "services" only web fits: mail is a component of extra, and ghost does
    // not exist. "nothing" and "dns" name ghost alone, end up empty and are dropped.
    serveProducts(component("core") + component("web") +
                      "<component_groups>"
                      "<group name=\"services\" description=\"Services\"><component name=\"web\"/>"
                      "<component name=\"mail\"/><component name=\"ghost\"/></group>"
                      "<group name=\"nothing\" description=\"Nothing\"><component name=\"ghost\"/></group>"
                      "<group name=\"dns\" type=\"radio\"><component name=\"ghost\"/></group>"
                      "</component_groups>",
                  component("mail"));
    logged();
    load({"quorl-1", "extra-1"});
    // "mail" belongs to the other product: it stays free.
    EXPECT_EQ(topLevel(), (std::vector<std::string>{"core", "mail", "[services]"}));
    auto* services = dynamic_cast<ZoSubGroup*>(components_.nodes.back().get());
    ASSERT_NE(services, nullptr);
    ASSERT_EQ(services->children.size(), 1u);
    const std::string log = logged();
    // Plain and radio groups word this warning differently, hence two texts.
    EXPECT_NE(log.find("Components grouping warning: unable to find component with name mail for group 'services'"),
              std::string::npos);
    EXPECT_NE(log.find("components group warning: unable to find specified component ghost for group dns, ignore"),
              std::string::npos);
}

TEST_F(TwoProductsTest, SubGroupsAndRadioGroupsAreBuiltFromTheirRecords) {
    serveProducts(component("a") + component("b") + component("c") +
                      "<component_groups><group name=\"outer\" description=\"Outer\"><component name=\"a\"/>"
                      "<group name=\"inner\" description=\"Inner\"/></group>"
                      "<group name=\"pick\" type=\"radio\"><component name=\"b\"/><component name=\"c\" "
                      "default=\"true\"/><switch_rules><allow from=\"b\" to=\"c\"/></switch_rules></group>"
                      "</component_groups>",
                  component("x"));
    load({"quorl-1"});
    // Components taken into a group leave the top level. The other product is served but not
    // selected, so its "x" is absent.
    EXPECT_EQ(topLevel(), (std::vector<std::string>{"[outer]", "[pick]"}));
    auto* outer = dynamic_cast<ZoSubGroup*>(components_.nodes[0].get());
    ASSERT_EQ(outer->children.size(), 2u);  // the empty sub-group stays inside
    auto* pick = dynamic_cast<ZoRadioGroup*>(components_.nodes[1].get());
    EXPECT_EQ(pick->defaultComponent, "c");
    // The presence of switch_rules restricts switching, and each allow is one direction: b to c is
    // listed, c to b is not.
    EXPECT_TRUE(pick->restrictSwitches);
    EXPECT_EQ(pick->switchRules, (std::vector<std::pair<std::string, std::string>>{{"b", "c"}}));
    EXPECT_EQ(find("b")->getRadioGroup(), pick);
}

TEST_F(TwoProductsTest, AComponentsBootstrapperActionsAreReadForIt) {
    serveProducts(component("core", "<bootstrapper><action sequence=\"post\" exec-cmd=\"echo done\"/></bootstrapper>"),
                  component("x"));
    load({"quorl-1"});
    ASSERT_EQ(find("core")->bootstrapperActions.size(), 1u);
    // Here the parent is the component's id; for the actions of a build it is the release id.
    EXPECT_EQ(find("core")->bootstrapperActions[0]->parentName, "core");
    EXPECT_EQ(find("core")->bootstrapperActions[0]->sequence, "post");
}

TEST_F(TwoProductsTest, AnInstalledReleaseGetsNoInstallationTypes) {
    serveProducts(component("core"), component("mail"));
    // Serves the product again, now with a product code. The code is registered before load,
    // because the installation state is read there; quorl-1 is then no new install, and extra
    // remains the one product with installation types.
    serve("quorl.inf3", product("quorl", release("quorl-1", "1.0"), "{11111111-1111-1111-1111-111111111111}"));
    registerProduct("{11111111-1111-1111-1111-111111111111}", "1.0");
    load({"quorl-1", "extra-1"});
    ASSERT_NE(manager_->findRelease("quorl-1")->getUpdateMode(), Release::kModeInstall);
    EXPECT_EQ(components_.instTypes.getProducts().size(), 1u);
    EXPECT_EQ(components_.instTypes.getProducts().front().id, "extra");
}

const std::string kTemplateComponents =
    component("base") + component("web") + component("mail", "<eztemplate name=\"own-mail\"/>");

TEST_F(TwoProductsTest, WithoutATemplateSuffixNoComponentHasTemplateNames) {
    serveProducts(kTemplateComponents, component("x"));
    load({"quorl-1"});
    EXPECT_TRUE(find("base")->templates.empty());
    // Even mail's own name is ignored as long as the description has no ez-template-suffix.
    EXPECT_TRUE(find("mail")->templates.empty());
}

TEST_F(TwoProductsTest, WithATemplateSuffixTemplateNamesAreListedOrMadeFromThePrefix) {
    serveProducts(kTemplateComponents, component("x"));
    // Served over the description written just before, now with the suffix "w" and the prefix "qp"
    // as attributes.
    serve("quorl-1/build.inf3",
          buildDescription("ez-template-suffix=\"w\" ez-template-prefix=\"qp\"", kTemplateComponents));
    logged();
    load({"quorl-1"});
    // The component base gets the bare prefix, web gets prefix, hyphen and name, and a name listed
    // in the description, as for mail, wins over a generated one.
    EXPECT_EQ(find("base")->templates, std::vector<std::string>{"qp"});
    EXPECT_EQ(find("web")->templates, std::vector<std::string>{"qp-web"});
    EXPECT_EQ(find("mail")->templates, std::vector<std::string>{"own-mail"});
    EXPECT_NE(logged().find("EZ template name for component web was generated: qp-web"), std::string::npos);
    EXPECT_EQ(sources_->getPortsConfig().getOsTemplateName(), "w");
}

TEST_F(TwoProductsTest, ALazyAddonsSourcesFollowTheSelection) {
    serveProducts(component("core"), component("x"), component("tools"), "lazy_addon");
    load({"quorl-1"});
    CountingConfigurator configurator;
    const std::size_t releaseSources = activeBuilds().size();
    {
        // The block ends the processor's life before the checks, so work left to its destructor is
        // done by then.
        LazyAddonProcessor processor(*repository_, *fetcher_, *sources_, &configurator);
        components_.accept(processor);
    }
    EXPECT_EQ(activeBuilds().size(), releaseSources);  // nothing asked for: its sources stay off
    EXPECT_EQ(configurator.reconfigured, 0);
    EXPECT_EQ(find("tools")->lazyAddon.lock(), find("tools")->getBuild());

    // Asking for the addon's component switches its source on and reconfigures once; taking the
    // request back below removes the source and reconfigures a second time.
    find("tools")->setRequest(REQ_INSTALL);
    logged();
    {
        LazyAddonProcessor processor(*repository_, *fetcher_, *sources_, &configurator);
        components_.accept(processor);
    }
    EXPECT_EQ(activeBuilds().size(), releaseSources + 1);
    EXPECT_EQ(configurator.reconfigured, 1);
    EXPECT_NE(logged().find("Info: dynamic components selection was changed, reconfiguring sources."),
              std::string::npos);

    find("tools")->setRequest(REQ_LEAVE);
    {
        LazyAddonProcessor processor(*repository_, *fetcher_, *sources_, &configurator);
        components_.accept(processor);
    }
    EXPECT_EQ(activeBuilds().size(), releaseSources);
    EXPECT_EQ(configurator.reconfigured, 2);
}

TEST_F(TwoProductsTest, TheDescriptionCheckRunsOnlyWhenAFailurePropagates) {
    serveProducts(component("core"), component("x"));
    logged();
    {
        // The description changes while the guard lives, but the block is left normally, so the
        // guard reports nothing.
        GuardList guards;
        guards.push_back(std::make_shared<ProductInf3FileGuard>(*fetcher_, "quorl-1/build.inf3"));
        serve("quorl-1/build.inf3", buildDescription("", component("core") + component("web")));
    }
    EXPECT_FALSE(isNewBuildAvailable());  // no failure: nothing is checked

    try {
        // The list is local to the try block, so its guards are destroyed while the exception
        // unwinds, which is the moment they compare.
        GuardList guards;
        // Read anew, after the replacement above, so fetched and served description agree.
        guards.push_back(std::make_shared<ProductInf3FileGuard>(*fetcher_, "quorl-1/build.inf3"));
        throw std::runtime_error("the run failed");
    } catch (const std::runtime_error&) {}
    EXPECT_FALSE(isNewBuildAvailable());  // the same description

    try {
        GuardList guards;
        guards.push_back(std::make_shared<ProductInf3FileGuard>(*fetcher_, "quorl-1/build.inf3"));
        // The description is replaced after the guard has read it, and now a failure follows: both
        // conditions for the flag are met.
        serve("quorl-1/build.inf3", buildDescription("", component("core")));
        throw std::runtime_error("the run failed");
    } catch (const std::runtime_error&) {}
    EXPECT_TRUE(isNewBuildAvailable());
    EXPECT_NE(logged().find("Warning: A new product build is available at the server."), std::string::npos);
}

TEST_F(BuildLoaderTest, TheGuardsDigestThreadDigestsTheDescriptionAsItWasFetched) {
    // Empty and short (digested when asked for), and long enough to be digested on a thread beside
    // the caller.
    std::string longText;
    for (int line = 0; longText.size() < 3 * 1024 * 1024; ++line) longText += "<line n=\"" + std::to_string(line) + "\"/>\n";
    for (const std::string& text : {std::string(), std::string("<build/>"), longText}) {
        serve("quorl-1/build.inf3", text);
        ProductInf3FileGuard guard(*fetcher_, "quorl-1/build.inf3");
        // Changed on the source at once: the guard tells of the file it read.
        serve("quorl-1/build.inf3", text + "changed");
        // The expected digest is of the old text: if the guard read the source again, "changed"
        // would be part of it.
        EXPECT_EQ(guard.getMd5(), md5Hex(text)) << text.size();
        EXPECT_EQ(guard.getMd5(), md5Hex(text)) << "asked again";
    }
}

// A large description is read twice meanwhile (by the parse and for the digest): the guard's copy
// goes as soon as it is digested, not when the digest is first asked for.
TEST_F(BuildLoaderTest, TheGuardLetsTheDescriptionsTextGoOnceDigested) {
    if (!__sanitizer_get_current_allocated_bytes) GTEST_SKIP() << "no sanitizer counts the heap";
    constexpr std::size_t kTextSize = 4 * 1024 * 1024;
    std::string text;
    for (int line = 0; text.size() < kTextSize; ++line) text += "<line n=\"" + std::to_string(line) + "\"/>\n";
    serve("quorl-1/build.inf3", text);
    const std::string expected = md5Hex(text);
    text = std::string();
    // Taken after the test has served the text and digested it itself, so the difference shows
    // what the guard holds.
    const std::size_t before = __sanitizer_get_current_allocated_bytes();
    ProductInf3FileGuard guard(*fetcher_, "quorl-1/build.inf3");
    // Polled, because the digest is made on a thread of its own. The limit is a quarter of the
    // text, one megabyte, which a kept copy of four megabytes would exceed. getMd5 is not called
    // until afterwards, since it must not be what frees the copy.
    EXPECT_TRUE(testsupport::eventually([&] { return __sanitizer_get_current_allocated_bytes() < before + kTextSize / 4; }))
        << __sanitizer_get_current_allocated_bytes() - before << " bytes still held";
    EXPECT_EQ(guard.getMd5(), expected);
}

TEST_F(BuildLoaderTest, AGuardOfADescriptionThatCannotBeReadFailsAtOnce) {
    serve("quorl-1/build.inf3", "<build/>");
    std::filesystem::permissions(served_ / "quorl-1" / "build.inf3", std::filesystem::perms::none);
    // Some accounts, such as root, read a file in spite of its permissions, and the failure cannot
    // be provoked then.
    if (std::ifstream(served_ / "quorl-1" / "build.inf3")) GTEST_SKIP() << "this user reads every file";
    // Creating the guard is enough to fail; getMd5 is not called.
    const std::string text = errorText([&] { ProductInf3FileGuard guard(*fetcher_, "quorl-1/build.inf3"); });
    EXPECT_NE(text.find("Failed to calculate the MD5 checksum for the file "), std::string::npos) << text;
    EXPECT_NE(text.find("build.inf3."), std::string::npos) << text;
}

TEST_F(TwoProductsTest, AfterALoadFailureTheGuardComparesWhatItsDigestThreadMade) {
    serveProducts(component("core"), component("x"));
    readCatalogue({"quorl-1"});
    // The first round leaves the broken description in place and expects no flag; the second
    // replaces it and expects the flag, which is reset at the start of each round.
    for (bool replaced : {false, true}) {
        resetNewBuildAvailable();
        // A description the parser refuses, replaced on the source (or not) while the run fails.
        serve("quorl-1/build.inf3", buildDescription("", "<unclosed>"));
        try {
            // Declared before the loader, so it is destroyed after it, while ErrLoadRelease is on
            // its way to the outer catch.
            GuardList guards;
            BuildLoader loader(*repository_, components_, *fetcher_, *sources_, params_, patches_, guards,
                               manager_->reading());
            try {
                manager_->accept(loader);
            } catch (const BuildLoader::ErrLoadRelease&) {
                // The guard is already in the list although parsing failed, so even a broken
                // description is watched.
                EXPECT_EQ(guards.size(), 1u);
                if (replaced) serve("quorl-1/build.inf3", buildDescription("", component("core")));
                // Rethrown after the replacement: the guards have to be destroyed by an exception
                // still in flight.
                throw;
            }
            // Does not return as FAIL would, so the second round still runs.
            ADD_FAILURE() << "no error";
        } catch (const BuildLoader::ErrLoadRelease&) {}
        EXPECT_EQ(isNewBuildAvailable(), replaced);
    }
}

TEST_F(TwoProductsTest, AFailingVisitNamesItsRelease) {
    serveProducts(component("core"), component("x"));
    // The build is declared for another system version, so none fits this machine.
    serve("quorl.inf3", product("quorl", release("quorl-1", "1.0", "1.0", "", build("quorl-1/build.inf3", "5.2"))));
    readCatalogue({"quorl-1"});
    BuildLoader loader(*repository_, components_, *fetcher_, *sources_, params_, patches_, guards_, manager_->reading());
    try {
        manager_->accept(loader);
        FAIL() << "no error";
    } catch (const BuildLoader::ErrLoadRelease& failure) {
        // The release travels with the error, so the caller can tell which one failed.
        EXPECT_EQ(failure.getRelease(), manager_->findRelease("quorl-1"));
        EXPECT_EQ(failure.text(), "The release version you selected is not available for your operating system.\n");
        EXPECT_EQ(failure.getClass(), kErrorUser);
    }
}

TEST_F(TwoProductsTest, AnIncludeElementIsNotSupported) {
    // The included description is fetched first, from beside the including one.
    serveProducts(component("core") + "<include config=\"more.inf3\"/>", component("x"));
    // It must exist, or the failed fetch would be reported in place of the message about includes.
    serve("quorl-1/more.inf3", buildDescription());
    EXPECT_EQ(errorText([&] { load({"quorl-1"}); }),
              "  included components inside .build.inf3 temporary not supported\n");
}

TEST_F(TwoProductsTest, UnselectedReleasesAreNotLoadedAndAnUncommittedLoaderSaysSo) {
    serveProducts(component("core"), component("x"));
    logged();
    // Nothing is selected and nothing committed; the warning comes when the loader is destroyed,
    // hence the reset before the log is read.
    load({}, false);
    EXPECT_TRUE(loader_->getLoadedReleases().empty());
    loader_.reset();
    EXPECT_NE(logged().find("Warning: BuildLoader finish with unsuccess."), std::string::npos);
    load({});
    EXPECT_NE(logged().find("Warning: no any release selected!"), std::string::npos);
}

TEST_F(TwoProductsTest, SourceListDataOfTheDescriptionsAreKept) {
    serveProducts(component("core") +
                      "<removable_packages><package name=\"old-tool\"/></removable_packages>"
                      "<preferred_packages><package name=\"fast-runtime\"/></preferred_packages>"
                      "<force_remove_packages><package name=\"broken\"/></force_remove_packages>"
                      "<diskspace><directory_use path=\"C:\\Quorl\" value=\"10M\"/></diskspace>",
                  component("x") +
                      "<diskspace><directory_use path=\"C:\\Quorl\" value=\"5M\"/></diskspace>"
                      "<force_remove_packages><package name=\"broken\"/></force_remove_packages>");
    load({"quorl-1", "extra-1"});
    // Both products use the same directory and their needs add up: 10M and 5M give 15360
    // kilobytes.
    EXPECT_EQ(components_.diskUsage.at("C:\\Quorl"), 15 * 1024);
    EXPECT_EQ(preferredPackageNames().count("fast-runtime"), 1u);
    // Listed by both descriptions, kept once.
    EXPECT_EQ(sources_->getPortsConfig().firstList(), std::list<std::string>{"broken"});
    // A removable package becomes a package of its own in the repository, named with the prefix
    // dummy_obsoleter_.
    ASSERT_EQ(repository_->findByName(PooledString("dummy_obsoleter_old-tool")).size(), 1u);
}

TEST_F(TwoProductsTest, LumenforgesOwnComponentIsLeftOutWhenTheProductIsSelected) {
    serveProducts(
        "<product id=\"quorl\"><release id=\"quorl-1\" name=\"Q\" version=\"1.0\" "
        "upgrade_allowed_from=\"1.0\"/></product>" +
            component("core") + component("lumenforge"),
        component("x"));
    readCatalogue({"quorl-1"});
    BuildLoader loader(*repository_, components_, *fetcher_, *sources_, params_, patches_, guards_, manager_->reading());
    // Has to be set before the manager leads the loader over the releases, when components are
    // taken in.
    loader.setLumenforgeSelected(true);
    manager_->accept(loader);
    loader.commit();
    EXPECT_EQ(topLevel(), std::vector<std::string>{"core"});
}

}  // namespace
