// The sample update source of the project, as the build writes it, read on the test machine
// (Windows Server 2012 R2, 64-bit) from its directory and from the loopback HTTP server.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "installer/catalog/build_manager.h"
#include "installer/catalog/releases_compatibility_checker.h"
#include "installer/catalog/source_path.h"
#include "installer/net/file_fetcher.h"
#include "packages/macro_expansion.h"
#include "packages/package.h"
#include "system/build_constants.h"
#include "system/dll_version.h"
#include "system/md5.h"
#include "system/text.h"
#include "system/tinybind.h"
#include "system/version.h"
#include "tests/installer/catalog/catalog_test_support.h"
#include "tests/support/sample_source.h"

namespace {

// A rule's kind, with its target for the rules that read one of several things.
std::string ruleWithItsTarget(const TiXmlElement& rule) {
    const std::string kind = rule.Value();
    const char* target = rule.Attribute("target");
    // Attribute returns null when the attribute is absent, so that is tested before a name is
    // built from it. A read-service-info rule with the target Version becomes "read-service-info
    // Version", while a rule of another kind keeps its bare name even if it has a target.
    if (!target || (kind != "read-service-info" && kind != "read-msi-info")) return kind;
    return kind + " " + target;
}

// What the settings of a build description use: the types, the attributes and texts (with those
// given per language), the settings nested under a boolean, a choice, a local address and in a
// group, and what holds groups.
struct SettingConstructs {
    // These sets only grow, so one object can be walked over several components and then holds the
    // union. `switches` keeps a flag with its value, as in "exists=true", and `groupsIn` keeps the
    // kind of parent in which a group was met.
    std::set<std::string> types, attributes, behaviours, switches, texts, groupsIn;
    std::set<std::string> nestedUnderBoolean, nestedUnderChoice, nestedUnderLocalIp, inGroup;

    // Walks the settings and groups under `parent` (`where`: what it is); `nested` receives the
    // ids of its settings.
    void collect(const TiXmlElement& parent, std::set<std::string>* nested = nullptr,
                 const std::string& where = "settings") {
        for (const TiXmlElement* child = parent.FirstChildElement(); child; child = child->NextSiblingElement()) {
            const std::string tag = child->Value();
            if (tag == "group") {
                groupsIn.insert(where);
                // Settings in a group are filed under inGroup alone, even when the group itself
                // lies under a boolean or a choice: the caller's set is not passed on.
                collect(*child, &inGroup, "group");
            }
            // Elements such as texts and choices are skipped at this level, and a group, already
            // walked above, leaves here too.
            if (tag != "setting") continue;
            // Every setting must have a type, because a std::string cannot be made from the null
            // of a missing attribute. The same holds for the id wherever `nested` is given.
            const std::string type = child->Attribute("type");
            types.insert(type);
            if (nested) nested->insert(child->Attribute("id"));
            // The id and the type are left out, as they belong to every setting and would say
            // nothing about which optional attributes are in use.
            for (const TiXmlAttribute* attribute = child->FirstAttribute(); attribute; attribute = attribute->Next())
                if (std::string(attribute->Name()) != "id" && std::string(attribute->Name()) != "type")
                    attributes.insert(attribute->Name());
            if (const char* behaviour = child->Attribute("behaviour")) behaviours.insert(behaviour);
            // Keeping the value with the flag lets the test demand both "all-allowed=true" and
            // "all-allowed=false", which the attribute name alone could not tell apart.
            for (const char* flag : {"all-allowed", "exists"})
                if (const char* value = child->Attribute(flag)) switches.insert(std::string(flag) + "=" + value);
            collectTexts(*child, "");
            // The walk goes down through the setting itself for these two types, and through its
            // choices below for whatever type has them. Each descent names its own set, so a
            // setting is filed by its nearest holder.
            if (type == "boolean") collect(*child, &nestedUnderBoolean, "boolean");
            if (type == "local-ip") collect(*child, &nestedUnderLocalIp, "local-ip");
            for (const TiXmlElement* choice = child->FirstChildElement("choice"); choice;
                 choice = choice->NextSiblingElement("choice")) {
                collectTexts(*choice, "choice ");
                collect(*choice, &nestedUnderChoice, "choice");
            }
        }
    }

    // A text with a lang attribute is counted apart from the plain one. The name of a choice that
    // has the attribute is stored as "choice localized name", and the plain name of a setting as
    // "name".
    void collectTexts(const TiXmlElement& owner, const std::string& prefix) {
        for (const char* text : {"name", "description", "error-message"})
            for (const TiXmlElement* element = owner.FirstChildElement(text); element;
                 element = element->NextSiblingElement(text))
                texts.insert(prefix + (element->Attribute("lang") ? "localized " : "") + text);
    }
};

// Adds the sample to the catalogue fixture and splits reading into two steps: readChecked gives
// the catalogue with its states known, and readBestBuilds then reads the build descriptions that
// the catalogue points to.
class SampleUpdateSourceTest : public CatalogFixture {
protected:
    void SetUp() override {
        CatalogFixture::SetUp();
        // The base SetUp has to come first, as served_ belongs to the fixture. The recursive
        // option is needed because the sample keeps its products and releases in subdirectories.
        std::filesystem::copy(kSampleSource, served_, std::filesystem::copy_options::recursive);
    }

    std::unique_ptr<BuildManager> readChecked(FileFetcher& fetcher) {
        auto catalogue = std::make_unique<BuildManager>(fetcher, "");
        // The state check is done before the catalogue is handed out, since questions such as
        // isActual and getUpdateMode are errors until then.
        catalogue->checkInstallationState(repository_);
        return catalogue;
    }

    // Fetches and reads the description of the best build of every release, as the build
    // loader does; returns them by release id.
    std::map<std::string, BuildInfFilePtr> readBestBuilds(FileFetcher& fetcher, const BuildManager& catalogue) {
        std::map<std::string, BuildInfFilePtr> descriptions;
        for (const ReleasePtr& release : catalogue.getReleases()) {
            BuildPtr best = release->SelectBestBuild(Opsys());
            // A release with no build for this machine gets no entry, so looking it up with at()
            // throws. quorl-18.0 is such a release: its description is absent from the paths
            // requested in the HTTP test.
            if (!best) continue;
            descriptions[release->getId()] =
                std::make_shared<BuildInfFile>(fetcher.fetch(best->getConfig(), ""), best->getConfig());
        }
        return descriptions;
    }

    Repository repository_;
};

TEST_F(SampleUpdateSourceTest, CatalogueOffersThreeProductsAndAnAddon) {
    FileFetcher fetcher = localFetcher();
    auto catalogue = readChecked(fetcher);
    // quorl-18.0 is still listed although it is not actual. The check only records the state, and
    // taking such releases out is a separate call, removeNotActualReleases.
    EXPECT_EQ(idsOf(catalogue->getReleases()),
              (std::vector<std::string>{"quorl-17.5", "quorl-17.6", "quorl-18.0", "lumenforge-2.1", "migrator-1.0"}));
    ASSERT_EQ(catalogue->getAddons().size(), 1u);
    EXPECT_TRUE(catalogue->getAddons()[0]->applicableTo(*catalogue->findRelease("quorl-17.5")));
    EXPECT_EQ(catalogue->getProduct("lumenforge")->incompatibleProductIds, std::vector<std::string>{"panel"});

    EXPECT_TRUE(catalogue->findRelease("quorl-17.5")->isActual());
    EXPECT_EQ(catalogue->findRelease("quorl-17.5")->getUpdateMode(), Release::kModeInstall);
    EXPECT_FALSE(catalogue->findRelease("quorl-18.0")->isActual());
    // The newest release is named whatever its state: 18.0 is returned although this machine
    // cannot take it.
    EXPECT_EQ(catalogue->getNewestReleaseId("panel"), "quorl-18.0");
    // No macros are supplied, so the [LOCALE] placeholder stays in the address as written.
    EXPECT_EQ(catalogue->findRelease("quorl-17.5")->getDetailsUrl(noMacros()),
              "https://quorl.example/release-notes/17.5?lang=[LOCALE]");
}

TEST_F(SampleUpdateSourceTest, OnlyOneBuildFitsTheMachineAndTheOthersFailOnTheirVersion) {
    FileFetcher fetcher = localFetcher();
    auto catalogue = readChecked(fetcher);
    ReleasePtr release = catalogue->findRelease("quorl-17.5");
    const Opsys system;
    std::vector<std::string> compatible;
    for (const BuildPtr& build : release->getBuilds()) {
        if (build->isCompatible(system)) {
            compatible.push_back(build->getConfig());
            continue;
        }
        // Only the version is exchanged for the build's own; name, vendor and architecture stay
        // those of the machine. If the build fits then, the version was the one thing that kept it
        // out.
        Opsys withTheirVersion(system.name(), system.vendor(), build->getOsVersion(), system.arch(), "");
        EXPECT_TRUE(build->isCompatible(withTheirVersion)) << build->getConfig();
    }
    EXPECT_EQ(compatible, std::vector<std::string>{"quorl/17.5/build-win2012r2-x64.inf3"});
    // The single compatible build is also the one selected, and hasSuitableBuild confirms that it
    // is not deprecated.
    EXPECT_EQ(release->SelectBestBuild(system)->getConfig(), "quorl/17.5/build-win2012r2-x64.inf3");
    EXPECT_TRUE(release->hasSuitableBuild(system));
}

TEST_F(SampleUpdateSourceTest, OverHttpOnlyTheBestBuildsDescriptionsAreFetched) {
    FileFetcher fetcher = httpFetcher();
    auto catalogue = readChecked(fetcher);
    readBestBuilds(fetcher, *catalogue);
    // A set ignores repeats and order, so the test fixes which files are asked for but not how
    // often.
    std::set<std::string> paths;
    for (const auto& request : http().requests()) paths.insert(request.path);
    // The paths include no description of a build for another system and no package file: reading
    // the catalogue and the best builds downloads nothing else.
    EXPECT_EQ(paths,
              (std::set<std::string>{"/products.inf3", "/quorl/product.inf3", "/lumenforge/product.inf3",
                                     "/migrator/product.inf3", "/addons/backup.inf3",
                                     "/quorl/17.5/build-win2012r2-x64.inf3", "/quorl/17.6/build-win2012r2-x64.inf3",
                                     "/lumenforge/2.1/build.inf3", "/migrator/1.0/build.inf3"}));
}

TEST_F(SampleUpdateSourceTest, BuildDescriptionHasEveryKindOfPart) {
    FileFetcher fetcher = localFetcher();
    auto catalogue = readChecked(fetcher);
    // The map is a temporary that is gone after this statement. The copied shared pointer keeps
    // the description alive for the rest of the test.
    BuildInfFilePtr build = readBestBuilds(fetcher, *catalogue).at("quorl-17.5");
    std::vector<std::string> names;
    for (const auto& component : build->components) names.push_back(component->name);
    // A vector is compared, so the order of the components in the description matters as well as
    // their names.
    EXPECT_EQ(names, (std::vector<std::string>{"core", "web", "mail", "dns-bind", "dns-windows", "stats-light",
                                               "stats-full", "stats-cloud"}));
    ASSERT_EQ(build->componentGroups.size(), 2u);
    EXPECT_TRUE(build->componentGroups[0].radio);
    EXPECT_EQ(build->componentGroups[0].defaultComponent, "dns-bind");
    EXPECT_EQ(build->installationTypes.size(), 2u);
    EXPECT_TRUE(build->os.bootstrapperElement);
    EXPECT_EQ(build->os.examinations.size(), 1u);
    EXPECT_EQ(build->product.parametersFile, "C:\\VondrelisInstaller\\quorl-settings.txt");
    const auto& core = *build->components[0];
    ASSERT_TRUE(core.settingsElement);
    // Only the settings directly under the component are looked at. Those nested in groups,
    // booleans or choices are left to the test of all constructs below.
    std::set<std::string> types;
    for (const TiXmlElement* setting = core.settingsElement->FirstChildElement("setting"); setting;
         setting = setting->NextSiblingElement("setting"))
        types.insert(setting->Attribute("type"));
    EXPECT_EQ(types, (std::set<std::string>{"string", "password", "integer", "boolean", "path", "enum"}));
    std::set<std::string> actions;
    for (const auto& component : build->components)
        for (const auto& package : component->packages)
            for (const TiXmlElement* sequence = package->getInfoElement().FirstChildElement("actions"); sequence;
                 sequence = sequence->NextSiblingElement("actions"))
                for (const TiXmlElement* action = sequence->FirstChildElement(); action;
                     action = action->NextSiblingElement())
                    actions.insert(action->Value());
    // These kinds have to be present, but others may be there too. The exact list over all
    // releases is checked in the test of sequences and actions.
    for (const char* kind : {"install-msi-package", "install-exe-package", "execute", "service-control",
                             "write-registry-string", "write-registry-dword", "remove-msi-package"})
        EXPECT_EQ(actions.count(kind), 1u) << kind;
}

// What the faces must be walked over is in the sample itself: a radio group inside a plain
// group, settings of every type with their texts and attributes, settings nested under a
// boolean, under a choice and in a group, a component kept from implicit removal, a check that
// fails, a build that cannot uninstall, and installation types of two products.
TEST_F(SampleUpdateSourceTest, TheSampleHoldsTheConstructsTheFacesAreWalkedOver) {
    FileFetcher fetcher = localFetcher();
    auto catalogue = readChecked(fetcher);
    // The map is kept in a variable because `quorl` and the pointers taken from it refer to
    // descriptions that it owns.
    const auto builds = readBestBuilds(fetcher, *catalogue);
    const BuildInfFile& quorl = *builds.at("quorl-17.5");
    ASSERT_EQ(quorl.componentGroups.size(), 2u);
    // The first group is the radio group of the DNS components, so the plain group with a radio
    // group inside it is the second.
    const auto& services = quorl.componentGroups[1];
    EXPECT_FALSE(services.radio);
    ASSERT_EQ(services.subGroups.size(), 1u);
    EXPECT_TRUE(services.subGroups[0].radio);
    EXPECT_EQ(services.subGroups[0].members, (std::vector<std::string>{"stats-light", "stats-full", "stats-cloud"}));

    // An index by name over components that the description still owns. A name missing from the
    // sample makes at() throw, which fails the test.
    std::map<std::string, const BuildInfFile::component_t*> components;
    for (const auto& component : quorl.components) components[component->name] = component.get();
    const BuildInfFile::component_t& full = *components.at("stats-full");
    EXPECT_TRUE(full.denyImplicitRemoval);
    ASSERT_TRUE(full.settingsElement);
    // One collector goes over the settings of every component, so the sets below describe the
    // whole build and not a single component.
    SettingConstructs constructs;
    for (const auto& component : quorl.components)
        if (component->settingsElement) constructs.collect(*component->settingsElement);
    EXPECT_EQ(constructs.types,
              (std::set<std::string>{"integer", "boolean", "string", "password", "float", "email", "domain-name",
                                     "host-name", "static-text", "hidden", "enum", "local-ip", "path", "url"}));
    // The comparisons from here on are exact: a setting added to the sample under a boolean, a
    // choice or a group has to be added to the matching list as well.
    EXPECT_EQ(constructs.nestedUnderBoolean,
              (std::set<std::string>{"https_port", "publish_password", "publish_address"}));
    EXPECT_EQ(constructs.nestedUnderChoice, (std::set<std::string>{"csv_separator"}));
    EXPECT_EQ(constructs.nestedUnderLocalIp, (std::set<std::string>{"stats_http_port"}));
    EXPECT_EQ(constructs.inGroup,
              (std::set<std::string>{"certificate_dir", "csv_header", "report_url", "report_email", "report_domain",
                                     "mail_relay", "sampled_share", "publish_reports", "mail_relay_port"}));
    // Groups are met at the top level, under a boolean, in a choice and inside another group. None
    // lies under a local address, so "local-ip" is absent.
    EXPECT_EQ(constructs.groupsIn, (std::set<std::string>{"settings", "boolean", "choice", "group"}));
    EXPECT_EQ(constructs.attributes,
              (std::set<std::string>{"min", "max", "min-length", "max-length", "regex", "all-allowed", "exists",
                                     "behaviour", "lock", "default-value", "validate-with-login"}));
    EXPECT_EQ(constructs.behaviours, (std::set<std::string>{"secure", "detectable"}));
    EXPECT_EQ(constructs.switches,
              (std::set<std::string>{"all-allowed=true", "all-allowed=false", "exists=true", "exists=false"}));
    EXPECT_EQ(constructs.texts,
              (std::set<std::string>{"name", "description", "error-message", "localized name", "localized description",
                                     "localized error-message", "choice name", "choice localized name"}));
    ASSERT_EQ(components.at("stats-cloud")->examinations.size(), 1u);
    EXPECT_EQ(components.at("stats-cloud")->examinations[0].scope, "pre_install");

    EXPECT_EQ(quorl.installationTypes.size(), 2u);

    // The rules that read the machine, in the packages' detections and the settings' detected
    // defaults: every kind, and every target of the service's and the Windows Installer's.
    std::set<std::string> rules;
    // A stack of elements still to be searched takes the place of recursion. The order of the
    // visits does not matter, since the rules end up in a set.
    std::vector<const TiXmlElement*> pending;
    for (const auto& component : quorl.components) {
        for (const auto& package : component->packages) pending.push_back(&package->getInfoElement());
        // A component without settings holds a null pointer here, which must not get onto the
        // stack because each entry is dereferenced.
        if (component->settingsElement) pending.push_back(component->settingsElement.get());
    }
    while (!pending.empty()) {
        const TiXmlElement* element = pending.back();
        pending.pop_back();
        for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
            const std::string tag = child->Value();
            // The children of these two elements are the rules themselves. They are recorded and
            // not pushed, so nothing inside a rule is searched further; any other element is
            // pushed and searched in turn.
            if (tag == "detection" || tag == "read-setting-value")
                for (const TiXmlElement* rule = child->FirstChildElement(); rule; rule = rule->NextSiblingElement())
                    rules.insert(ruleWithItsTarget(*rule));
            else
                pending.push_back(child);
        }
    }
    EXPECT_EQ(rules,
              (std::set<std::string>{
                  "read-registry-string", "read-registry-dword", "read-registry-version",
                  "read-service-info DisplayName", "read-service-info BinaryPath", "read-service-info Version",
                  "read-msi-info VersionString", "read-msi-info ProductCode", "read-msi-info Feature",
                  "read-msi-info-and-registry-string", "read-file-info", "read-exec-xml-output", "random-password"}));

    // The bootstrapper's actions: every sequence the installer runs, every stage, the removal's
    // own, one for 32-bit Windows alone, and a component's.
    std::set<std::string> sequences;
    for (const TiXmlElement* action = quorl.os.bootstrapperElement->FirstChildElement("action"); action;
         action = action->NextSiblingElement("action")) {
        const char* stage = action->Attribute("stage");
        const char* operation = action->Attribute("operation");
        const char* arch = action->Attribute("arch");
        // A missing stage is written as "execute" and a missing operation as "install", while an
        // architecture is added only when given. An action with the sequence "post" and the arch
        // "x86" and nothing more becomes "post/execute/install/x86". The sequence has no default
        // and must be present.
        sequences.insert(std::string(action->Attribute("sequence")) + "/" + (stage ? stage : "execute") + "/" +
                         (operation ? operation : "install") + (arch ? std::string("/") + arch : ""));
    }
    EXPECT_EQ(sequences, (std::set<std::string>{"prep/execute/install", "pkgs/rollback/install", "post/execute/install",
                                                "post/execute/install/x86", "post/commit/install",
                                                "post/execute/remove", "post-patch/execute/install"}));
    ASSERT_TRUE(full.bootstrapperElement);
    EXPECT_TRUE(full.bootstrapperElement->FirstChildElement("action"));
}

// Every sequence the installer picks a package's actions by, and every kind of action, is in the
// sample's packages, so that each face runs it.
TEST_F(SampleUpdateSourceTest, ThePackagesHoldEverySequenceAndKindOfAction) {
    FileFetcher fetcher = localFetcher();
    auto catalogue = readChecked(fetcher);
    // Both sets gather over all the releases, so a sequence or an action may come from any one
    // product and need not be in each build.
    std::set<std::string> sequences, actions;
    for (const auto& [releaseId, build] : readBestBuilds(fetcher, *catalogue))
        for (const auto& component : build->components)
            for (const auto& package : component->packages)
                for (const TiXmlElement* sequence = package->getInfoElement().FirstChildElement("actions"); sequence;
                     sequence = sequence->NextSiblingElement("actions")) {
                    sequences.insert(sequence->Attribute("sequence"));
                    for (const TiXmlElement* action = sequence->FirstChildElement(); action;
                         action = action->NextSiblingElement())
                        actions.insert(action->Value());
                }
    // Equality, not mere presence, is asked for, so a kind of action new to the sample fails here
    // until it is listed.
    EXPECT_EQ(sequences, (std::set<std::string>{"install", "update", "upgrade", "nothing", "remove"}));
    EXPECT_EQ(actions, (std::set<std::string>{"execute", "install-exe-package", "install-msi-file",
                                              "install-msi-package", "remove-msi-package", "service-control", "sleep",
                                              "write-registry-dword", "write-registry-string"}));
}

// Each product shows icons of its own in the web interface, enabled and disabled: pictures of
// 32 x 32 beside its description, in the PNG the page server sends them as, from either source.
TEST_F(SampleUpdateSourceTest, EachProductHasIconsOfItsOwnForBothStates) {
    std::set<std::string> pictures;
    // The fetcher is taken by value because the elements of a braced list are const, while
    // readChecked needs one it can take by a non-const reference.
    for (FileFetcher fetcher : {localFetcher(), httpFetcher()}) {
        auto catalogue = readChecked(fetcher);
        for (const char* id : {"panel", "lumenforge"}) {
            const ProductPtr product = catalogue->getProduct(id);
            for (const std::string& icon : {product->activeIcon, product->disabledIcon}) {
                ASSERT_FALSE(icon.empty()) << id;
                // The icon's name is relative to the directory of the product's description, so
                // the two are joined before the fetcher is asked.
                const std::vector<unsigned char> bytes =
                    fetcher.readDocument(source_path::join(product->descriptionDirectory, icon));
                const std::string picture(bytes.begin(), bytes.end());
                // The first eight bytes are the PNG signature. A failure stops the test here,
                // before the next line reads from offset 16, which would throw on a shorter file.
                ASSERT_EQ(picture.substr(0, 8), "\x89PNG\r\n\x1a\n") << id << " " << icon;
                // In a PNG the width and the height follow at offset 16, four bytes each with the
                // highest first, so 0x20 in the last byte is 32. The length 8 is given because the
                // zero bytes would otherwise end the text at once.
                EXPECT_EQ(picture.substr(16, 8), std::string("\0\0\0\x20\0\0\0\x20", 8)) << id << " " << icon;
                pictures.insert(picture);
            }
        }
    }
    // Two products with two states give four different pictures. Eight are read, four from each
    // source, so a file that came over HTTP with other bytes than from the directory would raise
    // the count, and an icon used twice would lower it.
    EXPECT_EQ(pictures.size(), 4u);
}

// What Quorl's build lacks, Lumenforge's holds: a written "Full" type, a radio group whose
// default is a legacy member listed first, a component requiring that group by its name, two
// components in conflict, and a check that warns (exit code 1) beside one filed for after.
TEST_F(SampleUpdateSourceTest, LumenforgeHoldsTheConstructsQuorlLacks) {
    FileFetcher fetcher = localFetcher();
    auto catalogue = readChecked(fetcher);
    const BuildInfFilePtr build = readBestBuilds(fetcher, *catalogue).at("lumenforge-2.1");
    const BuildInfFile& lumenforge = *build;
    EXPECT_FALSE(lumenforge.os.uninstallSupport);
    std::vector<std::string> types;
    for (const auto& type : lumenforge.installationTypes) types.push_back(type.name);
    // The order is part of the check, as the next line takes "Full" by its position.
    EXPECT_EQ(types, (std::vector<std::string>{"Standard", "Complete", "Full"}));
    EXPECT_EQ(lumenforge.installationTypes[2].components,
              (std::vector<std::string>{"builder", "themes", "blog", "comments"}));

    ASSERT_EQ(lumenforge.componentGroups.size(), 1u);
    const auto& editor = lumenforge.componentGroups[0];
    EXPECT_TRUE(editor.radio);
    EXPECT_EQ(editor.members, (std::vector<std::string>{"editor-classic", "editor-visual", "editor-code"}));
    EXPECT_EQ(editor.defaultComponent, "editor-classic");

    std::map<std::string, const BuildInfFile::component_t*> components;
    std::set<std::string> legacy;
    // One pass fills both the index by name and the set of legacy components; the set shows that
    // the default editor is the only legacy one.
    for (const auto& component : lumenforge.components) {
        components[component->name] = component.get();
        if (component->legacy) legacy.insert(component->name);
    }
    EXPECT_EQ(legacy, std::set<std::string>{"editor-classic"});
    EXPECT_EQ(components.at("blog")->requiredComponents, (std::vector<std::string>{"builder", "editor"}));
    // The conflict is looked for on comments-hosted, which names the component it cannot stand
    // beside.
    EXPECT_EQ(components.at("comments-hosted")->conflicts, std::vector<std::string>{"comments"});
    const auto& checks = components.at("blog")->examinations;
    // The count is asserted before the two checks are read by position: the one before
    // installation comes first, the one after it second.
    ASSERT_EQ(checks.size(), 2u);
    EXPECT_EQ(checks[0].scope, "pre_install");
    EXPECT_EQ(checks[1].scope, "post_install");
}

TEST_F(SampleUpdateSourceTest, PackageSumsAndSizesMatchTheBuiltPackages) {
    FileFetcher fetcher = httpFetcher();
    auto catalogue = readChecked(fetcher);
    int checked = 0;
    for (const auto& [releaseId, build] : readBestBuilds(fetcher, *catalogue)) {
        // Each build works on its own copy of the fetcher, so the subdirectory set for its
        // packages does not reach the fetcher the catalogue and the descriptions are read with.
        FileFetcher packages = fetcher;
        const std::string config = catalogue->findRelease(releaseId)->SelectBestBuild(Opsys())->getConfig();
        // Packages lie relative to the directory of the build description. For
        // "quorl/17.5/build-win2012r2-x64.inf3" the part before the last slash is "quorl/17.5",
        // and the build's own directory is added to it.
        packages.setSubdirsOffset(config.substr(0, config.rfind('/')) + "/" + build->buildDir);
        for (const auto& component : build->components)
            for (const auto& package : component->packages) {
                const char* file = package->getInfoElement().Attribute("file");
                // A package may name no file or an empty one. There is nothing to download for it,
                // and it is not counted.
                if (!file || !*file) continue;
                // The expected sum goes along with the file name, so a wrong sum can show only
                // through fetch; the size is compared here.
                std::string local = packages.fetch(file, package->getMd5().toString());
                EXPECT_EQ(static_cast<std::int64_t>(std::filesystem::file_size(host(local))), package->getSize());
                ++checked;
            }
    }
    // The count guards against a test that passes because every package was skipped: six packages
    // of the best builds have a file.
    EXPECT_EQ(checked, 6);
}

// The programs the Windows Installer packages carry are PE images whose version resource
// generate.py wrote from their text: the version the sample's rules read.
TEST_F(SampleUpdateSourceTest, TheProgramsThePackagesCarryHoldTheVersionsOfTheirText) {
    const std::pair<const char*, uint64_t> programs[] = {
        {"quorl/17.5/dist/quorl-panel.exe", (17ull << 48) | (5ull << 32) | 7},
        {"quorl/17.5/dist/quorl-web.exe", (17ull << 48) | (5ull << 32) | 12},
    };
    for (const auto& [program, version] : programs)
        EXPECT_EQ(getDllVersion(wstr((kSampleSource / program).string())), version) << program;
}

// The migration assistant is hidden for installation: a fresh machine is not offered it, the
// other products are; its description requires, under the element's older name, an installer
// that this one satisfies, so reading it goes on with self-upgrade allowed.
TEST_F(SampleUpdateSourceTest, TheMigrationAssistantIsHiddenAndRequiresAnInstallerThisOneSatisfies) {
    std::vector<std::string> elements;
    std::string version;
    CatalogReading reading;
    // The callback fills the two variables above while the catalogue is being constructed, so they
    // are declared first and captured by reference.
    reading.recordRequirement = [&](const tinybind::Element& element) {
        elements.push_back(element.name());
        version = element.attribute("version");
    };
    FileFetcher fetcher = localFetcher();
    // The catalogue is made directly and not through readChecked, because the callback has to be
    // given to the constructor. Its state check is therefore still to be done further down.
    BuildManager catalogue(fetcher, "", reading);
    EXPECT_EQ(elements, std::vector<std::string>{"required_installer"});
    // An empty version would mean that the callback never ran or found no attribute, and the
    // comparison below would have nothing to compare.
    ASSERT_FALSE(version.empty());
    EXPECT_LE(Version(version), Version(build::kVersion));
    // The expected value is true for "migrator" alone, so the same line also shows that the other
    // two products are not hidden.
    for (const char* id : {"panel", "lumenforge", "migrator"})
        EXPECT_EQ(catalogue.getProduct(id)->isHiddenForInstallation(), std::string(id) == "migrator") << id;

    // Its build's bootstrapper holds a package of the build, its runtime.
    const auto builds = readBestBuilds(fetcher, catalogue);
    // `bootstrapped` refers into a description owned by `builds`, so the map has to stay in scope
    // while it is used.
    const auto& bootstrapped = builds.at("migrator-1.0")->os.bootstrapperPackages;
    ASSERT_EQ(bootstrapped.size(), 1u);
    EXPECT_EQ(bootstrapped[0]->getName(), "quorl-migrator-runtime");
    EXPECT_EQ(bootstrapped[0]->getType(), Package::kTypeBuild);

    // The order counts: the states must be known before releases that are not actual can be
    // removed. Of the five releases, the first removal takes quorl-18.0 and the second takes
    // migrator-1.0, which leaves three.
    catalogue.checkInstallationState(repository_);
    catalogue.removeNotActualReleases();
    catalogue.removeHiddenForCleanInstall();
    EXPECT_EQ(idsOf(catalogue.getReleases()), (std::vector<std::string>{"quorl-17.5", "quorl-17.6", "lumenforge-2.1"}));
}

TEST_F(SampleUpdateSourceTest, LumenforgeAndQuorlCannotBeChosenTogether) {
    FileFetcher fetcher = localFetcher();
    auto catalogue = readChecked(fetcher);
    // Cropping to "stable" drops quorl-17.6 and quorl-18.0 and keeps one release of each product.
    catalogue->cropReleasesByTags({"stable"}, {});
    EXPECT_EQ(idsOf(catalogue->getReleases()),
              (std::vector<std::string>{"quorl-17.5", "lumenforge-2.1", "migrator-1.0"}));
    catalogue->selectRelease("panel", "quorl-17.5");
    catalogue->selectRelease("lumenforge", "lumenforge-2.1");
    ReleasesCompatibilityChecker checker(*catalogue);
    // The checker goes over the catalogue through accept and collects its messages, so both
    // releases have to be selected before this call and the errors read after it.
    catalogue->accept(checker);
    // Lumenforge names the product "panel" as incompatible, and the message shows the products'
    // names in place of their ids. The pair is reported once.
    EXPECT_EQ(checker.getErrors(), "The products 'Lumenforge' and 'Quorl' cannot be installed on the same server.");
}

}  // namespace
