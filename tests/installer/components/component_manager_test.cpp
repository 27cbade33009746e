/*
 * Checks how a ComponentManager walks, prunes, marks and queries a tree of components, radio
 * groups and subgroups. The fixture loads the sample build, adds the packages a test lists as
 * installed, and only then has the installation state worked out, so a test calls load() before it
 * looks a component up. Most work is done by visitors handed to accept(), and the results are read
 * back through walk(), requests(), the log or the visitor itself. The radio group remover and the
 * marker of named components finish their work when destroyed, so they live in inner blocks that
 * close before their results are checked.
 */
#include "installer/components/component_manager.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/installer/components/components_test_support.h"

namespace {

// Writes down every call of a walk.
class RecordingVisitor : public ComponentManager::Visitor {
public:
    // A radio group is opened by visit() and closed by leaveRadioGroup(), while a subgroup has an
    // enter and leave pair. The prefixes let one flat list show the nesting, and components are
    // written by bare id so that a renamed one is noticed.
    void visit(ZoRadioGroup& group) override { calls.push_back("radio " + group.getName()); }
    void visit(ZoComponent& component) override { calls.push_back(component.id); }
    void enterSubGroup(ZoSubGroup& group) override { calls.push_back("enter " + group.getName()); }
    void leaveSubGroup(ZoSubGroup& group) override { calls.push_back("leave " + group.getName()); }
    void leaveRadioGroup(ZoRadioGroup& group) override { calls.push_back("leave radio " + group.getName()); }

    std::vector<std::string> calls;
};

// The sample's Quorl 17.5 build loaded into a manager, with packages of the given versions
// installed before the installation state is checked.
class ManagerTest : public ComponentsFixture {
protected:
    // The base set-up has to come first, because the loader is built from config_, which is
    // inherited and dereferenced here.
    void SetUp() override {
        ComponentsFixture::SetUp();
        loader_ = std::make_unique<TreeLoader>(manager_, nullptr, *config_);
    }

    // The tree is committed before any package is added, and checkInstalled() comes last because
    // it compares the two. With the default empty map no package is added, so a test starts from a
    // machine where nothing of the sample is installed.
    void load(const std::map<std::string, std::string>& installed = {}) {
        release_ = makeRelease("panel");
        loader_->load(sampleBuild(release_));
        loader_->commit();
        for (const auto& [name, version] : installed) addPackage(name, version, Package::kTypeSystem);
        checkInstalled(manager_);
    }

    // A new visitor for each walk keeps the calls of an earlier walk out of the list, so a test
    // can walk again after changing the tree.
    std::vector<std::string> walk() {
        RecordingVisitor visitor;
        manager_.accept(visitor);
        return visitor.calls;
    }

    // The lookup goes through the loader and not the tree, and its result is dereferenced
    // unchecked, so the id must be one the sample build defines.
    ZoComponent& get(const std::string& id) { return *loader_->component(id); }

    // Gives one "id=request" line for each of five fixed components, in this order whatever the
    // tree looks like. The statistics members are not among them, so a change to their requests
    // would go unnoticed here.
    std::vector<std::string> requests() {
        std::vector<std::string> lines;
        for (const char* id : {"core", "web", "mail", "dns-bind", "dns-windows"})
            lines.push_back(std::string(id) + "=" + requestName(get(id).getRequest()));
        return lines;
    }

    // Declared before loader_, which is given this manager in SetUp(): members are destroyed in
    // reverse order, so the manager outlives the loader.
    ComponentManager manager_;
    std::unique_ptr<TreeLoader> loader_;
    ReleasePtr release_;
};

TEST_F(ManagerTest, AcceptVisitsGroupsThenTheirMembersInOrder) {
    load();
    // The walk is depth first: the statistics group inside services is closed before services
    // itself is.
    EXPECT_EQ(walk(), (std::vector<std::string>{"core", "radio dns", "dns-bind", "dns-windows", "leave radio dns",
                                                "enter services", "web", "mail", "radio statistics", "stats-light",
                                                "stats-full", "stats-cloud", "leave radio statistics",
                                                "leave services"}));
}

TEST_F(ManagerTest, RadioGroupsKeepEveryMemberWhileNoneIsInstalled) {
    load();
    {
        ComponentManager::ShriveledRadioGroupsRemover remover(manager_);
        manager_.accept(remover);
    }
    // With no member installed there is nothing to switch from, so no member is ruled out and both
    // radio groups stay whole.
    EXPECT_EQ(walk(), (std::vector<std::string>{"core", "radio dns", "dns-bind", "dns-windows", "leave radio dns",
                                                "enter services", "web", "mail", "radio statistics", "stats-light",
                                                "stats-full", "stats-cloud", "leave radio statistics",
                                                "leave services"}));
}

TEST_F(ManagerTest, RadioGroupKeepsTheMembersItsInstalledMemberMaySwitchTo) {
    load({{"quorl-dns-windows", "1.0-1"}});
    {
        ComponentManager::ShriveledRadioGroupsRemover remover(manager_);
        manager_.accept(remover);
    }
    // dns-bind stays beside the installed dns-windows because the sample lets that one switch to
    // it. Two members are left, so the group remains a group, unlike in the next test.
    EXPECT_EQ(walk(), (std::vector<std::string>{"core", "radio dns", "dns-bind", "dns-windows", "leave radio dns",
                                                "enter services", "web", "mail", "radio statistics", "stats-light",
                                                "stats-full", "stats-cloud", "leave radio statistics",
                                                "leave services"}));
}

TEST_F(ManagerTest, RadioGroupLeftWithOneMemberBecomesThatMemberNamedAfterIt) {
    // No rule lets BIND switch: the group becomes the component, named after the group, which
    // then swaps places with the first group of its list.
    load({{"quorl-dns-bind", "9.18-1"}});
    // Held by pointer because the collapse changes its id from "dns-bind" to "dns".
    ZoComponentPtr bind = loader_->component("dns-bind");
    {
        ComponentManager::ShriveledRadioGroupsRemover remover(manager_);
        manager_.accept(remover);
    }
    // The top level was core, dns, services. The dns group turns into a component and swaps with
    // services, which gives core, services, dns.
    EXPECT_EQ(walk(), (std::vector<std::string>{"core", "enter services", "web", "mail", "radio statistics",
                                                "stats-light", "stats-full", "stats-cloud", "leave radio statistics",
                                                "leave services", "dns"}));
    EXPECT_EQ(bind->id, "dns");
    EXPECT_EQ(bind->getRadioGroup(), nullptr);
    // The dropped member is detached from the group as well. It is gone from the walk, yet the
    // loader still returns it.
    EXPECT_EQ(loader_->component("dns-windows")->getRadioGroup(), nullptr);
}

TEST_F(ManagerTest, ReplacedGroupSwapsWithTheFirstGroupOfItsList) {
    load();
    auto build = loader_->component("core")->getBuild();
    auto first = std::make_shared<ZoRadioGroup>("single", "", build);
    first->addComponent(componentInMode(build, "only", kComponentModeInstall));
    auto empty = std::make_shared<ZoRadioGroup>("empty", "", build);
    auto second = std::make_shared<ZoSubGroup>("second", "", build);
    second->children.push_back(componentInMode(build, "inside", kComponentModeInstall));
    // Replaces the loaded top level with a hand-made one: a plain component, a group of one
    // member, a group of none and a subgroup.
    manager_.nodes = {loader_->component("core"), first, empty, second};
    {
        ComponentManager::ShriveledRadioGroupsRemover remover(manager_);
        manager_.accept(remover);
        EXPECT_EQ(manager_.nodes.size(), 4u);  // nothing changes before the visitor ends
    }
    // The empty group disappears and is not taken as the group to swap with. The component "only"
    // becomes "single" and trades places with "second", so core, single, second ends as core,
    // second, single.
    EXPECT_EQ(walk(), (std::vector<std::string>{"core", "enter second", "inside", "leave second", "single"}));
    // The log line gives the id the component had before the rename.
    EXPECT_NE(logged().find("rename component only("), std::string::npos);
}

TEST_F(ManagerTest, NamedComponentsAreMarkedOnceAndUnknownNamesWarned) {
    load({{"quorl-core", "17.5-1"}, {"quorl-mail", "5.0-1"}});
    logged();
    {
        ComponentManager::MarkSpecifiedNamesComponents marker(manager_, "panel", {"web", "web", "nothing", "core"},
                                                              REQ_INSTALL);
        manager_.accept(marker);
        // No warning yet: a name can be called unknown only once the whole tree has been walked,
        // so the marker reports it when it is destroyed.
        EXPECT_EQ(logged().find("Warning"), std::string::npos);
    }
    // Only 'nothing' is listed. The repeated "web" is not reported as unknown the second time, nor
    // is core, although its request did not change.
    EXPECT_NE(logged().find("Warning: following component(s) not found in product panel:  'nothing'\n"),
              std::string::npos);
    // core is up to date: its request stays, but it counts as chosen.
    EXPECT_EQ(requests(), (std::vector<std::string>{"core=REQ_LEAVE", "web=REQ_INSTALL", "mail=REQ_LEAVE",
                                                    "dns-bind=REQ_LEAVE", "dns-windows=REQ_LEAVE"}));
    EXPECT_TRUE(get("core").isDirectlySelected());

    {
        // An empty product name does not limit the marker to one product. At this point web still
        // has REQ_INSTALL from the first marker, and asking for its removal takes that back.
        ComponentManager::MarkSpecifiedNamesComponents marker(manager_, "", {"mail", "web", "dns"}, REQ_REMOVE);
        manager_.accept(marker);
    }
    // web is not installed: removing it leaves it; no member of dns is selected: nothing.
    EXPECT_EQ(requests(), (std::vector<std::string>{"core=REQ_LEAVE", "web=REQ_LEAVE", "mail=REQ_REMOVE",
                                                    "dns-bind=REQ_LEAVE", "dns-windows=REQ_LEAVE"}));
    {
        // mail exists, but in another product than the one named, so it counts as not found and
        // keeps the REQ_REMOVE set just before.
        ComponentManager::MarkSpecifiedNamesComponents marker(manager_, "other", {"mail"}, REQ_LEAVE);
        manager_.accept(marker);
    }
    EXPECT_EQ(get("mail").getRequest(), REQ_REMOVE);
    EXPECT_NE(logged().find("Warning: following component(s) not found in product other:  'mail'\n"),
              std::string::npos);
}

TEST_F(ManagerTest, InstallingARadioGroupByNameInstallsItsActiveMember) {
    load();
    {
        // The name given is the group's, not a member's, so the marker has to pick the member
        // itself.
        ComponentManager::MarkSpecifiedNamesComponents marker(manager_, "", {"dns"}, REQ_INSTALL);
        manager_.accept(marker);
    }
    EXPECT_EQ(get("dns-bind").getRequest(), REQ_INSTALL);  // the default member
    EXPECT_EQ(get("dns-windows").getRequest(), REQ_LEAVE);
    get("dns-bind").unmark();
    get("dns-windows").markForInstall();
    {
        // dns-windows is now requested by hand. If naming the group fell back to the default
        // member again, two members of one radio group would be requested together.
        ComponentManager::MarkSpecifiedNamesComponents marker(manager_, "", {"dns"}, REQ_INSTALL);
        manager_.accept(marker);
    }
    EXPECT_EQ(get("dns-bind").getRequest(), REQ_LEAVE);  // a member is selected already
}

TEST_F(ManagerTest, RequestsWrittenIntoNodesSkipRequiredHiddenAndBrokenComponents) {
    load({{"quorl-web", "17.0-1"}});
    get("core").markRequired();
    get("mail").hidden = true;
    setRequestForComponents(manager_.nodes, REQ_INSTALL, "", true);
    // web is installed at an older version and can be requested, hidden mail is passed over, and
    // of the dns group only the default member is asked for, not both.
    EXPECT_EQ(requests(), (std::vector<std::string>{"core=REQ_INSTALL", "web=REQ_INSTALL", "mail=REQ_LEAVE",
                                                    "dns-bind=REQ_INSTALL", "dns-windows=REQ_LEAVE"}));
    setRequestForComponents(manager_.nodes, REQ_LEAVE, "", false);
    // core keeps REQ_INSTALL although REQ_LEAVE was written to the whole tree, because a required
    // component is passed over. web and dns-bind are reset.
    EXPECT_EQ(requests(), (std::vector<std::string>{"core=REQ_INSTALL", "web=REQ_LEAVE", "mail=REQ_LEAVE",
                                                    "dns-bind=REQ_LEAVE", "dns-windows=REQ_LEAVE"}));
    setRequestForComponents(manager_.nodes, REQ_REMOVE, "other", false);
    // web is installed, so a removal could apply to it. That it stays at REQ_LEAVE shows the
    // product name holding the request back.
    EXPECT_EQ(get("web").getRequest(), REQ_LEAVE);
}

TEST_F(ManagerTest, BaseComponentIsTheBaseElseTheFirstTopLevelComponent) {
    ComponentManager empty;
    try {
        // There is no component to fall back to in an empty tree, so the call throws an internal
        // error instead of returning a null pointer.
        empty.getBaseComponent("");
        FAIL() << "an empty tree has a base";
    } catch (const error& failure) {
        EXPECT_EQ(failure.text(), "The list of product components is empty.\n");
        EXPECT_EQ(failure.getClass(), kErrorInternal);
    }
    load();
    EXPECT_EQ(manager_.getBaseComponent("panel")->id, "core");
    auto build = get("core").getBuild();
    auto folder = std::make_shared<ZoSubGroup>("folder", "", build);
    folder->children.push_back(componentInMode(build, "base", kComponentModeInstall));
    manager_.nodes.push_back(folder);
    EXPECT_EQ(manager_.getBaseComponent("")->id, "core");  // a base inside a folder is not looked at
    // At the top level the id "base" wins over position: this node is the last one and is still
    // preferred to core, the first.
    manager_.nodes.push_back(componentInMode(build, "base", kComponentModeInstall));
    EXPECT_EQ(manager_.getBaseComponent("")->id, "base");
    // A product with no component in the tree is an error too. The call does not fall back to a
    // component of another product.
    EXPECT_NE(errorText([&] { manager_.getBaseComponent("other"); }).find("An internal error occured"),
              std::string::npos);
}

TEST_F(ManagerTest, BaseComponentIsRequiredWhenItsBuildCannotUninstall) {
    load();
    get("core").getBuild()->setUninstallSupport(true);
    manager_.requireBaseComponent();
    EXPECT_FALSE(get("core").isRequired());
    get("core").getBuild()->setUninstallSupport(false);
    // Without uninstall support the base component cannot be left to choice, so it becomes
    // required and, not being installed here, gets an install request as well.
    manager_.requireBaseComponent();
    EXPECT_TRUE(get("core").isRequired());
    EXPECT_EQ(get("core").getRequest(), REQ_INSTALL);
}

TEST_F(ManagerTest, SelectionQueries) {
    load({{"quorl-core", "17.5-1"}, {"quorl-mail", "5.0-1"}});
    EXPECT_FALSE(manager_.isAllInstalled());
    // Being installed is not being selected: core and mail are on the machine, but nothing has a
    // request yet.
    EXPECT_FALSE(manager_.isAnySelected());
    get("web").markForInstall();
    get("mail").markForRemove();
    EXPECT_TRUE(manager_.isAnySelected());
    // The selection lists installs only, as product/id. mail, marked for removal, makes
    // isAnySelected() no less true but has no place in this list.
    EXPECT_EQ(manager_.getSelection(), std::vector<std::string>{"panel/web"});
    ComponentsChangeset changes;
    manager_.getCurrentChanges(changes);
    EXPECT_EQ(changes.getRequest(&get("web")), REQ_INSTALL);
    EXPECT_EQ(changes.getRequest(&get("mail")), REQ_REMOVE);
    // Unlike the selection, the changeset holds removals too, and it leaves out components without
    // a request: web and mail are in, core is not.
    EXPECT_EQ(changes.requests.size(), 2u);
    EXPECT_EQ(changes.explicitNames, (std::set<std::string>{"mail", "web"}));

    ComponentManager::SelectedCounter counter("panel");
    manager_.accept(counter);
    // A radio group counts as one choice however many members it has, so the eight components of
    // the sample give five.
    EXPECT_EQ(counter.total(), 5);  // core, the two radio groups, web, mail
    // Only web counts: core is installed but has no request, and mail is to be removed.
    EXPECT_EQ(counter.selected(), 1);
    ComponentManager::SelectedCounter otherProduct("other");
    manager_.accept(otherProduct);
    EXPECT_EQ(otherProduct.total(), 0);  // the radio group belongs to the panel
    EXPECT_EQ(otherProduct.selected(), 0);
}

TEST_F(ManagerTest, AllInstalledUntilAMicroUpdateShowsUp) {
    // Every key package of the sample is listed, radio group members included, although two
    // members of one group cannot be selected together. The answer therefore does not depend on
    // how a group with missing members is judged.
    load({{"quorl-core", "17.5-1"},
          {"quorl-web", "17.5-1"},
          {"quorl-mail", "5.2-1"},
          {"quorl-dns-bind", "9.18-1"},
          {"quorl-dns-windows", "1.0-1"},
          {"quorl-stats-light", "1.0-1"},
          {"quorl-stats-full", "2.0-1"},
          {"quorl-stats-cloud", "1.0-1"}});
    EXPECT_TRUE(manager_.isAllInstalled());
    get("web").setMicroUpdateAvailable();
    EXPECT_FALSE(manager_.isAllInstalled());
}

TEST_F(ManagerTest, WhatAComponentNeedsIsMarkedForInstall) {
    load();
    get("web").markForInstall();
    EXPECT_EQ(manager_.getComponentsForCheckWith(get("web")), std::vector<std::string>{"core"});
    {
        ComponentManager::MarkNeedForChecked marker(manager_);
        manager_.accept(marker);
    }
    EXPECT_EQ(get("core").getRequest(), REQ_INSTALL);
    // The query names only what is still to be requested, so once core is marked it has nothing
    // more to report.
    EXPECT_TRUE(manager_.getComponentsForCheckWith(get("web")).empty());
    EXPECT_NE(logged().find("MarkNeedForChecked: for web Web hosting also need:  'core'\n"), std::string::npos);
}

// A component needs what it names among its required components, the default member of a radio
// group it names while none is chosen, and what is hardwired with it and stays outdated; then, in
// turn, what those need. Up-to-date components and those already requested are not named.
TEST_F(ManagerTest, WhatAComponentNeedsIsFoundThroughEveryKindOfRelation) {
    load();
    const BuildPtr build = get("core").getBuild();
    // The mode stands for the installation state: install for a missing component, upgrade for an
    // outdated one, up2date for a current one.
    auto make = [&](const std::string& id, ComponentMode mode, std::vector<std::string> needs) {
        ZoComponentPtr made = componentInMode(build, id, mode);
        made->requiredComponents = std::move(needs);
        return made;
    };
    ZoComponentPtr a = make("a", kComponentModeInstall, {"b", "group", "up"});
    ZoComponentPtr b = make("b", kComponentModeInstall, {"c"});
    ZoComponentPtr c = make("c", kComponentModeInstall, {});
    ZoComponentPtr hardwired = make("hardwired", kComponentModeUpgrade, {});
    // The relation is written on the other component: a does not mention this one, so the search
    // has to look through the tree for components hardwired with a.
    hardwired->hardwiredWith = {"a"};
    ZoComponentPtr up = make("up", kComponentModeUp2date, {});
    // It needs a, but needs are followed in one direction only, so it must not show up among what
    // a needs.
    ZoComponentPtr unrelated = make("unrelated", kComponentModeInstall, {"a"});
    auto group = std::make_shared<ZoRadioGroup>("group", "", build);
    group->addComponent(make("first", kComponentModeInstall, {}));
    group->addComponent(make("second", kComponentModeInstall, {}));
    // The second member is the default, so a search that simply took the first one would be
    // caught.
    group->defaultComponent = "second";
    manager_.nodes = {unrelated, a, b, c, group, hardwired, up};

    // What a needs directly comes first: b, then "second" for the group, while "up" is current and
    // dropped. The hardwired component follows, and c, needed only through b, comes last.
    EXPECT_EQ(manager_.getComponentsForCheckWith(*a), (std::vector<std::string>{"b", "second", "hardwired", "c"}));
    // Requested for install, b is no longer needed, nor what it needs.
    b->markForInstall();
    EXPECT_EQ(manager_.getComponentsForCheckWith(*a), (std::vector<std::string>{"second", "hardwired"}));
    EXPECT_TRUE(manager_.getComponentsForCheckWith(*c).empty());

    a->markForInstall();
    {
        ComponentManager::MarkNeedForChecked marker(manager_);
        manager_.accept(marker);
    }
    // c is marked although the last query for a left it out: b is itself requested now, so the
    // marker follows b's needs as well.
    for (const ZoComponentPtr& needed : {b, c, hardwired, group->members()[1]})
        EXPECT_EQ(needed->getRequest(), REQ_INSTALL) << needed->id;
    EXPECT_NE(group->members()[0]->getRequest(), REQ_INSTALL);
}

TEST_F(ManagerTest, RequiredComponentsPullWhatTheyNeed) {
    load();
    get("mail").markRequired();
    {
        // Nothing is chosen by hand here. The search starts from mail because it is required, and
        // what mail needs is marked just as for a chosen component.
        ComponentManager::MarkNeedForRequired marker(manager_);
        manager_.accept(marker);
    }
    EXPECT_EQ(get("core").getRequest(), REQ_INSTALL);
}

TEST_F(ManagerTest, AllComponentsOfAProductBecomeRequired) {
    load();
    manager_.markAllAsRequired("other");
    EXPECT_FALSE(get("web").isRequired());
    manager_.markAllAsRequired("panel");
    // Both dns members become required, although they could not be selected together, and so do
    // web and mail inside the services group.
    for (const char* id : {"core", "web", "mail", "dns-bind", "dns-windows"}) EXPECT_TRUE(get(id).isRequired()) << id;
}

TEST_F(ManagerTest, TwoDirectlySelectedMembersOfARadioGroupAreRefused) {
    load();
    {
        ComponentManager::MarkSpecifiedNamesComponents marker(manager_, "", {"dns-windows"}, REQ_INSTALL);
        manager_.accept(marker);
    }
    ComponentsChangeset changeset;
    // The clash is between two sources: dns-windows was selected by name in the tree, and dns-bind
    // is asked for only in this changeset. The check has to look at both.
    changeset.requests[&get("dns-bind")] = REQ_INSTALL;
    try {
        manager_.checkRadioGroupsMultiselect(changeset);
        FAIL() << "two members accepted";
    } catch (const error& failure) {
        EXPECT_EQ(failure.text(),
                  "Components dns-bind and dns-windows belong to the same radiogroup and can not be "
                  "selected simultaneously.\n");
        EXPECT_EQ(failure.getClass(), kErrorDependencies);
    }
    // Removing one member while the other is selected is no clash, since only one of them remains.
    changeset.requests[&get("dns-bind")] = REQ_REMOVE;
    EXPECT_NO_THROW(manager_.checkRadioGroupsMultiselect(changeset));
}

// An installation type chooses one member; choosing another one on a page unchooses it, so the
// check of names given for two members has nothing to refuse.
TEST_F(ManagerTest, ChoosingAnotherRadioMemberUnchoosesTheOneChosenBefore) {
    load();
    {
        ComponentManager::MarkSpecifiedNamesComponents marker(manager_, "", {"core", "dns-bind"}, REQ_INSTALL);
        manager_.accept(marker);
    }
    ASSERT_TRUE(get("dns-bind").isDirectlySelected());
    // Choosing a member this way clears both the request and the direct selection of its
    // neighbour. A selection mark left on dns-bind would make the check below refuse the change.
    manager_.changeComponentState(get("dns-windows"), REQ_INSTALL);
    EXPECT_FALSE(get("dns-bind").isDirectlySelected());
    EXPECT_EQ(get("dns-bind").getRequest(), REQ_LEAVE);
    ComponentsChangeset changeset;
    manager_.getCurrentChanges(changeset);
    EXPECT_NO_THROW(manager_.checkRadioGroupsMultiselect(changeset));

    // The same through the plain request the web page's reset sets.
    get("dns-windows").setRequest(REQ_LEAVE);
    // Going back to REQ_LEAVE has to drop the mark of direct selection too, or an unchosen member
    // would still count in that check.
    EXPECT_FALSE(get("dns-windows").isDirectlySelected());
}

TEST_F(ManagerTest, UpgradesAreCollectedByClass) {
    load({{"quorl-core", "17.0-1"}, {"quorl-web", "17.0-1"}});
    get("web").classes = {"hosting"};
    // Without classes nothing is filtered out, so both outdated components are collected, in the
    // visitor's own changeset.
    ComponentManager::MarkComponentsForUpgrade all;
    manager_.accept(all);
    EXPECT_EQ(all.getChangeset().requests.size(), 2u);
    ComponentManager::MarkComponentsForUpgrade hosting({"hosting", "mail"});
    manager_.accept(hosting);
    // One class in common is enough: web has "hosting" but not "mail". core is just as outdated
    // and is left out.
    ASSERT_EQ(hosting.getChangeset().requests.size(), 1u);
    EXPECT_EQ(hosting.getChangeset().requests.begin()->first, &get("web"));
}

TEST_F(ManagerTest, KeyPackageNamesAreCollectedForTheConfigurator) {
    load();
    ComponentManager::PreparePackagesList list;
    manager_.accept(list);
    // The names follow the order of the walk. Every radio group member is listed, not only the
    // default, and nothing needs to be installed or requested for that.
    EXPECT_EQ(list.names, (std::vector<std::string>{"quorl-core", "quorl-dns-bind", "quorl-dns-windows", "quorl-web",
                                                    "quorl-mail", "quorl-stats-light", "quorl-stats-full",
                                                    "quorl-stats-cloud"}));
}

}  // namespace
