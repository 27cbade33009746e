/*
 * Checks how component nodes are built from an XML description, how mode and request together
 * decide a component's mark and predictions, and how radio groups and sub-groups derive their
 * state from their members. The tree tests run a description through TreeLoader into a
 * ComponentManager and read the nodes back. The state and group tests skip the loader and put
 * components straight into a chosen mode on one shared build. Log checks rely on logged() handing
 * over only what was written since its last call, so several tests call it once just to discard
 * earlier output.
 */
#include "installer/components/zo_component.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/components/components_changeset.h"
#include "system/opsys.h"
#include "tests/installer/components/components_test_support.h"

namespace {

// Builds one component element with a single key package named after the component. The extra text
// lands inside the opening tag, so it must be whole attributes such as legacy="true", while body
// follows the key packages. Nothing is escaped, so the arguments must already be valid XML.
std::string component(const std::string& name, const std::string& extra = "", const std::string& body = "") {
    return "<component name=\"" + name + "\" description=\"" + name + " description\" " + extra +
           "><keypackages><keypackage name=\"" + name + "\"/></keypackages>" + body + "</component>";
}

// Free components, a radio group and a folder with a sub-folder.
const std::string kTreeDescription = catalog_xml::buildDescription(
    "",
    "<product id=\"quorl\"><release id=\"R1\" name=\"Release R1\" version=\"1.0\" upgrade_allowed_from=\"0.1\"/>"
    "</product>" +
        component("base") + component("web") + component("mail") + component("spam") + component("dns-bind") +
        component("dns-windows") + component("dns-old", "legacy=\"true\"") +
        "<component_groups>"
        "<group name=\"dns\" description=\"Name server\" type=\"radio\">"
        "<component name=\"dns-old\"/><component name=\"dns-bind\"/>"
        "<component name=\"dns-windows\" default=\"true\"/></group>"
        "<group name=\"services\" description=\"Hosting services\"><component name=\"web\"/>"
        "<group name=\"mailing\" description=\"Mail\"><component name=\"mail\"/><component name=\"spam\"/>"
        "</group></group>"
        "</component_groups>");

class ComponentTreeTest : public ComponentsFixture {
protected:
    // The manager parameter is unused because the loader was already constructed on the same
    // manager. The tests read manager.nodes only after commit() has run.
    void loadTree(ComponentManager& /*manager*/, TreeLoader& loader) {
        release_ = makeRelease("quorl");
        loader.load(makeBuild(release_, kTreeDescription));
        loader.commit();
    }

    // Held for the whole test because a build does not keep its release alive; once the release is
    // gone, product ids read as empty and full names lose their prefix.
    ReleasePtr release_;
};

// The shape of the tree, one line per node with its nesting.
void describe(const ZoCompNodeList& nodes, const std::string& indent, std::vector<std::string>& lines) {
    // Each node adds its own line. A radio group puts its members on that same line in group
    // order, and a sub-group recurses with two more spaces of indent. The casts tell the node
    // types apart, and a node of another type would add no line.
    for (const ZoCompNodePtr& node : nodes) {
        if (auto* component = dynamic_cast<ZoComponent*>(node.get())) {
            lines.push_back(indent + component->id);
        } else if (auto* radio = dynamic_cast<ZoRadioGroup*>(node.get())) {
            std::string members;
            for (ZoComponent* member : radio->getMembers()) members += " " + member->id;
            lines.push_back(indent + "radio " + radio->getName() + ":" + members);
        } else if (auto* sub = dynamic_cast<ZoSubGroup*>(node.get())) {
            lines.push_back(indent + "group " + sub->getName());
            describe(sub->children, indent + "  ", lines);
        }
    }
}

TEST_F(ComponentTreeTest, DescriptionBecomesFreeComponentsThenGroupsWithSubGroups) {
    ComponentManager manager;
    TreeLoader loader(manager, nullptr, *config_);
    loadTree(manager, loader);

    std::vector<std::string> lines;
    describe(manager.nodes, "", lines);
    // Only base belongs to no group, so it comes first. The radio members follow the order inside
    // the group element, which puts dns-old first although its component element comes last in the
    // description.
    EXPECT_EQ(lines, (std::vector<std::string>{"base", "radio dns: dns-old dns-bind dns-windows", "group services",
                                               "  web", "  group mailing", "    mail", "    spam"}));
    ZoComponentPtr bind = loader.component("dns-bind");
    ASSERT_TRUE(bind->getRadioGroup());
    EXPECT_EQ(bind->getRadioGroup()->getName(), "dns");
    // The default is kept as a component id, not as a pointer, and is independent of member order:
    // dns-windows is the last of the three.
    EXPECT_EQ(bind->getRadioGroup()->defaultComponent, "dns-windows");
    EXPECT_EQ(loader.component("web")->getRadioGroup(), nullptr);
}

TEST_F(ComponentTreeTest, FullNamesAndProductIdsComeFromTheBuildsRelease) {
    ComponentManager manager;
    TreeLoader loader(manager, nullptr, *config_);
    loadTree(manager, loader);
    EXPECT_EQ(loader.component("web")->getFullName(), "quorl/web");
    EXPECT_EQ(loader.component("web")->getProductId(), "quorl");
    // Node 1 is the dns radio group, after the free component base, so this shows that groups
    // answer with a product id as well.
    EXPECT_EQ(manager.nodes[1]->getProductId(), "quorl");

    // A build whose release is gone has no product: the id alone.
    std::unique_ptr<ZoComponent> orphan;
    {
        // The component is created while the release still exists and is questioned only after the
        // block has let go of it.
        ReleasePtr gone = makeRelease("other");
        auto build = std::make_shared<Build>(gone, "Windows-server", "Microsoft", "6.3", "x86_64", "", "", "", "");
        orphan = std::make_unique<ZoComponent>(build, "solo", "Solo", "", std::vector<Component::keypackages_t>{});
    }
    EXPECT_EQ(orphan->getProductId(), "");
    EXPECT_EQ(orphan->getFullName(), "solo");
}

TEST_F(ComponentTreeTest, ANullBuildIsRefused) {
    // The searched text includes the location given in the message, so changing that location in
    // the component code means changing it here too.
    EXPECT_NE(errorText([] { ZoComponent(nullptr, "c", "C", "", {}); }).find("installer\\ZoComponent, line 53"),
              std::string::npos);
}

// --- Modes, requests and marks ---

class ComponentStateTest : public ComponentsFixture {
protected:
    void SetUp() override {
        ComponentsFixture::SetUp();
        release_ = makeRelease("quorl");
        build_ = makeBuild(release_, catalog_xml::buildDescription());
    }

    // All components made here share build_, and therefore the product quorl, unless a test makes
    // another build for itself.
    ZoComponentPtr inMode(ComponentMode mode, const std::string& id = "c") { return componentInMode(build_, id, mode); }

    ReleasePtr release_;
    BuildPtr build_;
};

TEST_F(ComponentStateTest, MarksFollowRequestAndMode) {
    struct Case {
        ComponentMode mode;
        ComponentRequest request;
        char mark;
    };
    // An up-to-date component keeps '=' even when installation is requested, since there is
    // nothing newer to install, and an error shows '!' whatever the request. Only a removal
    // request changes the mark of an up-to-date component.
    const Case cases[] = {
        {kComponentModeInstall, REQ_LEAVE, ' '},   {kComponentModeInstall, REQ_INSTALL, '*'},
        {kComponentModeInstall, REQ_REMOVE, 'X'},  {kComponentModeUpgrade, REQ_LEAVE, ' '},
        {kComponentModeUpgrade, REQ_INSTALL, '*'}, {kComponentModeUp2date, REQ_LEAVE, '='},
        {kComponentModeUp2date, REQ_INSTALL, '='}, {kComponentModeUp2date, REQ_REMOVE, 'X'},
        {kComponentModeError, REQ_LEAVE, '!'},     {kComponentModeError, REQ_INSTALL, '!'},
    };
    int n = 0;
    for (const Case& c : cases) {
        ZoComponentPtr component = inMode(c.mode, "c" + std::to_string(n++));
        // The request is set directly because markForInstall refuses a component in error, which
        // would make the last row of the table impossible to reach.
        component->setRequest(c.request);
        EXPECT_EQ(component->getMark(), c.mark) << c.mode << " " << requestName(c.request);
    }
}

TEST_F(ComponentStateTest, PredicatesFollowRequestAndMode) {
    struct Case {
        ComponentMode mode;
        ComponentRequest request;
        bool markedForInstall, markedForRemove, willBeInstalled, willBeLatest, willStayOutdated, willBeAbsent;
    };
    // In each row willBeAbsent is the opposite of willBeInstalled, and an installed outcome is
    // either latest or outdated, not both. Upgrade with REQ_LEAVE, for example, stays installed
    // but outdated. A removal request on a component that is not installed does not count as
    // marked for removal, yet the component will be absent.
    const Case cases[] = {
        {kComponentModeInstall, REQ_LEAVE, false, false, false, false, false, true},
        {kComponentModeInstall, REQ_INSTALL, true, false, true, true, false, false},
        {kComponentModeInstall, REQ_REMOVE, false, false, false, false, false, true},
        {kComponentModeUpgrade, REQ_LEAVE, false, false, true, false, true, false},
        {kComponentModeUpgrade, REQ_INSTALL, true, false, true, true, false, false},
        {kComponentModeUpgrade, REQ_REMOVE, false, true, false, false, false, true},
        {kComponentModeUp2date, REQ_LEAVE, false, false, true, true, false, false},
        {kComponentModeUp2date, REQ_INSTALL, false, false, true, true, false, false},
        {kComponentModeUp2date, REQ_REMOVE, false, true, false, false, false, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        ZoComponentPtr component = inMode(c.mode, "c" + std::to_string(n++));
        component->setRequest(c.request);
        const std::string what = std::to_string(c.mode) + " " + requestName(c.request);
        EXPECT_EQ(component->isMarkedForInstall(), c.markedForInstall) << what;
        EXPECT_EQ(component->isMarkedForRemove(), c.markedForRemove) << what;
        EXPECT_EQ(component->willBeInstalled(), c.willBeInstalled) << what;
        EXPECT_EQ(component->willBeLatest(), c.willBeLatest) << what;
        EXPECT_EQ(component->willStayOutdated(), c.willStayOutdated) << what;
        EXPECT_EQ(component->willBeAbsent(), c.willBeAbsent) << what;
        // Without an entry, the empty changeset answers with the component's own state.
        EXPECT_EQ(ComponentsChangeset::getEmpty().willBeInstalled(*component), c.willBeInstalled) << what;
    }
}

TEST_F(ComponentStateTest, UndeterminedModeIsAnInternalError) {
    // Constructed directly instead of through inMode, so no mode has been determined. Mode and
    // local version then throw, while the request can be read and starts as REQ_LEAVE.
    ZoComponent component(build_, "c", "C", "", {});
    EXPECT_NE(errorText([&] { component.getMode(); }).find("installer\\ZoComponent, line 65"), std::string::npos);
    EXPECT_NE(errorText([&] { component.getLocalVersion(); }).find("installer\\ZoComponent.h, line 177"),
              std::string::npos);
    EXPECT_EQ(component.getRequest(), REQ_LEAVE);
}

TEST_F(ComponentStateTest, MarkingAComponentInErrorIsRefusedWithItsFullName) {
    ZoComponentPtr broken = inMode(kComponentModeError);
    // Both marking methods go through the same checks by member pointer: same text, same error
    // class, and a request that is unchanged after the refusal.
    for (auto mark : {&ZoComponent::markForInstall, &ZoComponent::markForRemove}) {
        try {
            ((*broken).*mark)();
            FAIL() << "marked";
        } catch (const error& failure) {
            EXPECT_EQ(failure.text(), "The component quorl/c is not available.\n");
            EXPECT_EQ(failure.getClass(), kErrorRepository);
        }
        EXPECT_EQ(broken->getRequest(), REQ_LEAVE);
    }
}

TEST_F(ComponentStateTest, RequiredComponentsCannotBeRemovedOrExcluded) {
    ZoComponentPtr installed = inMode(kComponentModeUpgrade, "installed");
    installed->markRequired();
    EXPECT_NO_THROW(installed->unmark());  // it stays installed
    // Marked again so that the removal check does not depend on what unmark() did to the required
    // flag.
    installed->markRequired();
    try {
        installed->markForRemove();
        FAIL() << "removed";
    } catch (const error& failure) {
        EXPECT_EQ(failure.text(), "Unable to remove the component quorl/installed:\nit is required component.\n");
        EXPECT_EQ(failure.getClass(), kErrorUser);
    }

    ZoComponentPtr fresh = inMode(kComponentModeInstall, "fresh");
    fresh->markRequired();
    // Unmarking a component that is not installed would leave it out altogether, so it is refused
    // here, unlike for the installed one above. The refusal keeps both the install request and the
    // required flag.
    EXPECT_EQ(errorText([&] { fresh->unmark(); }),
              "Unable to exclude the component quorl/fresh:\nit is required component.\n");
    EXPECT_EQ(fresh->getRequest(), REQ_INSTALL);
    EXPECT_TRUE(fresh->isRequired());
}

TEST_F(ComponentStateTest, MicroUpdateMakesAnUpToDateComponentReadAsUpgrade) {
    ZoComponentPtr component = inMode(kComponentModeUp2date);
    // From here the component reads as an upgrade although it was up to date: the mark drops from
    // '=' to a blank, and it counts as latest again only once it is marked for installation.
    component->setMicroUpdateAvailable();
    EXPECT_EQ(component->getMode(), kComponentModeUpgrade);
    EXPECT_EQ(component->getModeName(), "upgrade");
    EXPECT_TRUE(component->isInstalled());
    EXPECT_EQ(component->getMark(), ' ');
    EXPECT_FALSE(component->willBeLatest());
    component->markForInstall();
    EXPECT_TRUE(component->willBeLatest());
    EXPECT_NE(logged().find("DEBUG: ZoComponent::setMicroUpdateAvailable: c have microupdate\n"), std::string::npos);
}

TEST_F(ComponentStateTest, ModeNames) {
    EXPECT_EQ(inMode(kComponentModeInstall, "a")->getModeName(), "install");
    EXPECT_EQ(inMode(kComponentModeUpgrade, "b")->getModeName(), "upgrade");
    EXPECT_EQ(inMode(kComponentModeUp2date, "c")->getModeName(), "up2date");
    EXPECT_EQ(inMode(kComponentModeError, "d")->getModeName(), "error");
    // A value outside the known requests gets a fallback name instead of an error.
    EXPECT_STREQ(requestName(7), "REQ_UNKNOWN");
}

TEST_F(ComponentStateTest, DirectSelectionIsLogged) {
    ZoComponentPtr component = inMode(kComponentModeInstall);
    logged();
    component->markDirectlySelected();
    EXPECT_TRUE(component->isDirectlySelected());
    EXPECT_EQ(logged(), "DEBUG: Component c marked as directly selected for installation/upgrade\n");
}

// --- Environment ---

class EnvironmentTest : public ComponentStateTest {};

TEST_F(EnvironmentTest, ComponentEnvironmentMatchesTheSystemsExactly) {
    struct Case {
        std::string system;
        std::string component;
        bool matches;
    };
    // Equal strings are not enough for a match: "other" with "other" fails, and so does "TX" with
    // "TX", because the known names are compared with case.
    const Case cases[] = {
        {"", "", true},
        {"tx", "", true},
        {"", "dedicated", true},
        {"tx", "dedicated", false},
        {"tx", "tx", true},
        {"marlyx", "marlyx", true},
        {"marlyx", "tx", false},
        {"", "tx", false},
        {"other", "other", false},
        {"TX", "TX", false},
        {"", "Dedicated", false},
    };
    for (const Case& c : cases) {
        Opsys::setEnvironmentOverride(c.system);
        // The detected environment is remembered, so it must be forgotten after each new override
        // and before the component is asked; otherwise a case could be judged by the environment
        // of the one before.
        Opsys::forgetDetection();
        ZoComponent component(build_, "c", "C", c.component, {});
        EXPECT_EQ(component.matchesEnvironment(), c.matches) << "'" << c.system << "' '" << c.component << "'";
    }
}

// --- Radio groups and sub-groups ---

class GroupTest : public ComponentStateTest {
protected:
    // Members are added in the order given, which matters because the default and the selected
    // member are both looked up in that order.
    std::shared_ptr<ZoRadioGroup> radio(const std::vector<ZoComponentPtr>& members,
                                        const std::string& defaultName = "") {
        auto group = std::make_shared<ZoRadioGroup>("dns", "Name server", build_);
        group->defaultComponent = defaultName;
        for (const ZoComponentPtr& member : members) group->addComponent(member);
        return group;
    }
};

TEST_F(GroupTest, DefaultIsTheNamedNonLegacyMemberElseTheFirstNonLegacy) {
    ZoComponentPtr old = inMode(kComponentModeInstall, "old");
    old->legacy = true;
    ZoComponentPtr a = inMode(kComponentModeInstall, "a");
    ZoComponentPtr b = inMode(kComponentModeInstall, "b");
    // Each radio() call in this test makes a temporary group that ends with its statement. Its
    // destructor unlinks the members, so the same components can go into the next group.
    EXPECT_EQ(radio({old, a, b}, "b")->getDefault(), b.get());
    // A default that names a legacy member is passed over in favour of the first non-legacy one,
    // and so is a name that no member has.
    EXPECT_EQ(radio({old, a, b}, "old")->getDefault(), a.get());
    EXPECT_EQ(radio({old, a, b}, "nothing")->getDefault(), a.get());
    EXPECT_EQ(radio({old, a, b}, "b")->getActive(), b.get());
    b->markForInstall();
    a->markForInstall();
    // With both a and b marked, the first in member order is the selected one. The active member
    // is the selected one if there is any, so a wins below even where b is the default.
    EXPECT_EQ(radio({old, a, b}, "")->getSelected(), a.get());
    EXPECT_EQ(radio({old, a, b}, "b")->getActive(), a.get());
    EXPECT_EQ(radio({old, a, b}, "")->getMark(), '*');
    EXPECT_NE(errorText([&] { radio({old})->getDefault(); }).find("installer\\ZoRadioGroup, line 129"),
              std::string::npos);
}

TEST_F(GroupTest, SelectionUnderAChangesetFollowsItsEntries) {
    ZoComponentPtr a = inMode(kComponentModeUpgrade, "a");
    ZoComponentPtr b = inMode(kComponentModeInstall, "b");
    auto group = radio({a, b});
    // Without a changeset, a counts as selected simply because it is installed.
    EXPECT_EQ(group->getSelected(), a.get());
    ComponentsChangeset changeset;
    // Entries override the components' own requests without changing them: removing a and
    // installing b moves the selection to b. Once b's entry is REQ_LEAVE, a is still going and b
    // stays absent, so nothing is selected.
    changeset.requests[a.get()] = REQ_REMOVE;
    changeset.requests[b.get()] = REQ_INSTALL;
    EXPECT_EQ(group->getSelected(&changeset), b.get());
    changeset.requests[b.get()] = REQ_LEAVE;
    EXPECT_FALSE(group->hasSelected(&changeset));
}

TEST_F(GroupTest, SwitchRulesLeaveTheInstalledMemberAndItsAllowedTargets) {
    struct Case {
        bool restrict;
        std::vector<std::pair<std::string, std::string>> rules;
        std::vector<std::string> left;
    };
    // The installed member is b, so only rules that start from b matter. In the last case the rule
    // from c to b adds nothing, the rule from b to a keeps a, and c is dropped. An empty rule list
    // with the restriction on leaves b alone.
    const std::vector<Case> cases = {
        {false, {}, {"a", "b", "c"}},
        {true, {}, {"b"}},
        {true, {{"b", "c"}}, {"b", "c"}},
        {true, {{"c", "b"}, {"b", "a"}}, {"a", "b"}},
    };
    for (const Case& c : cases) {
        ZoComponentPtr a = inMode(kComponentModeInstall, "a");
        ZoComponentPtr b = inMode(kComponentModeUp2date, "b");
        ZoComponentPtr cc = inMode(kComponentModeInstall, "c");
        auto group = radio({a, b, cc});
        group->restrictSwitches = c.restrict;
        for (const auto& [from, to] : c.rules) group->addSwitchRule(from, to);
        group->drop_not_allowed_switches();
        std::vector<std::string> left;
        for (ZoComponent* member : group->getMembers()) left.push_back(member->id);
        EXPECT_EQ(left, c.left);
        // A dropped member must also lose its link to the group, while the members that remain
        // must still point to it.
        for (const ZoComponentPtr& member : {a, b, cc})
            EXPECT_EQ(member->getRadioGroup() == group.get(),
                      std::find(left.begin(), left.end(), member->id) != left.end());
    }
}

// With no installed member there is nothing to switch from, so even a restriction without rules
// leaves both choices open.
TEST_F(GroupTest, SwitchRulesChangeNothingWithoutAnInstalledMember) {
    auto group = radio({inMode(kComponentModeInstall, "a"), inMode(kComponentModeInstall, "b")});
    group->restrictSwitches = true;
    group->drop_not_allowed_switches();
    EXPECT_EQ(group->getMembers().size(), 2u);
}

TEST_F(GroupTest, SubGroupShowsTheCommonMarkOrADotAndCountsMarkedChildren) {
    ZoSubGroup group("services", "Hosting services", build_);
    EXPECT_EQ(group.getMark(), ' ');
    ZoComponentPtr a = inMode(kComponentModeInstall, "a");
    ZoComponentPtr b = inMode(kComponentModeInstall, "b");
    group.children = {a, b};
    a->markForInstall();
    // The children now show '*' and a blank, and differing marks turn into a dot. Once both are
    // marked, the common '*' is shown.
    EXPECT_EQ(group.getMark(), '.');
    EXPECT_EQ(group.getDescription(), "<+> Hosting services // 1 of 2 components selected");
    b->markForInstall();
    EXPECT_EQ(group.getMark(), '*');
    EXPECT_EQ(group.getDescription(), "<+> Hosting services // 2 of 2 components selected");
}

TEST_F(GroupTest, DestroyingARadioGroupUnlinksItsMembersAndIsLogged) {
    ZoComponentPtr a = inMode(kComponentModeInstall, "a");
    {
        auto group = radio({a});
        EXPECT_TRUE(a->getRadioGroup());
        // Discards the output so far, so the line checked below can only come from the destruction
        // at the end of the block.
        logged();
    }
    EXPECT_EQ(a->getRadioGroup(), nullptr);
    EXPECT_NE(logged().find("DEBUG: ~ZoRadioGroup: dns ("), std::string::npos);
}

// --- Relations ---

TEST_F(ComponentStateTest, RelationsHoldOnlyWithinOneProduct) {
    ZoComponentPtr web = inMode(kComponentModeInstall, "web");
    ZoComponentPtr core = inMode(kComponentModeInstall, "core");
    web->requiredComponents = {"core"};
    web->conflicts = {"iis"};
    // A requirement counts only while the required component would be absent, so marking core for
    // installation ends it.
    EXPECT_TRUE(web->requiresComponent(*core));
    core->markForInstall();
    EXPECT_FALSE(web->requiresComponent(*core));  // no longer absent

    ReleasePtr other = makeRelease("other");
    ZoComponentPtr foreignCore = componentInMode(makeBuild(other, catalog_xml::buildDescription(), "other/build.inf3"),
                                                 "core", kComponentModeInstall);
    // This core has the same id and is absent too, so only its different product makes the answer
    // false.
    EXPECT_FALSE(web->requiresComponent(*foreignCore));
    ZoComponentPtr iis = inMode(kComponentModeInstall, "iis");
    EXPECT_TRUE(web->conflictsWith(*iis));
    // Only web lists the conflict, yet it is found from either side.
    EXPECT_TRUE(iis->conflictsWith(*web));
}

TEST_F(ComponentStateTest, LogLinesNameComponents) {
    ZoComponentPtr a = inMode(kComponentModeInstall, "a");
    ZoComponentPtr b = inMode(kComponentModeInstall, "b");
    logged();
    LogLine(3) << "one: " << *a << "!";
    LogLine(3) << "list: " << std::vector<ZoComponent*>{a.get(), b.get()};
    // A component streamed alone is written differently from one in a list, and each LogLine ends
    // its own line.
    EXPECT_EQ(logged(), "one: a Component a!\nlist: Component a (a), Component b (b)\n");
}

}  // namespace
