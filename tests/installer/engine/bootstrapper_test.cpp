// Bootstrapper sequences: which actions of components and builds a sequence collects, in which
// order they run, and how "execute" is followed by "commit" or "rollback".
#include "installer/engine/bootstrapper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "packages/macro_expansion.h"
#include "installer/components/component_manager.h"
#include "tests/installer/components/components_test_support.h"
#include "tests/support/files.h"
#include "tests/support/logged_machine_fixture.h"

namespace {

using Bootstrapper::Action;
using Bootstrapper::Action_ExecCmd;
using Bootstrapper::ActionList;
using Bootstrapper::ActionOwners;
using Bootstrapper::ComponentTree;
using Bootstrapper::getActionsSequence;
using Bootstrapper::performActions;
using Bootstrapper::performPkgsFailureActions;
using Bootstrapper::runActions;

// An action that records its name when executed and answers a fixed result: it makes the order
// and the stopping visible without a process per action.
class RecordingAction : public Action {
public:
    // The journal is held by reference and shared with the fixture, so the names of several
    // actions end up in one list in the order of execution.
    RecordingAction(std::vector<std::string>& journal, std::string name, bool result)
        : journal_(journal), name_(std::move(name)), result_(result) {}

    // The name is written even when the answer is a failure; a stopped run therefore shows the
    // failing action as its last entry.
    bool execute(const MacroExpander&) override {
        journal_.push_back(name_);
        return result_;
    }
    // A copy refers to the same journal, so a cloned action would still be seen.
    std::unique_ptr<Action> clone() const override { return std::make_unique<RecordingAction>(*this); }
    void substitute(const std::string&, const std::string&) override {}

private:
    std::vector<std::string>& journal_;
    std::string name_;
    bool result_;
};

// Serves fixed lists that a test fills directly. Both queries return copies of the lists, while
// the actions behind the pointers stay with the fixture.
class FakeTree : public ComponentTree {
public:
    std::vector<Component> components() const override { return components_; }
    // A product without an entry has no actions; find is used because operator[] would insert an
    // entry and cannot be called in a const method.
    ActionList buildActions(const std::string& productId) const override {
        auto found = buildActions_.find(productId);
        return found == buildActions_.end() ? ActionList{} : found->second;
    }

    std::vector<Component> components_;
    std::map<std::string, ActionList> buildActions_;
};

class BootstrapperTest : public LoggedMachineFixture {
protected:
    void SetUp() override {
        LoggedMachineFixture::SetUp();
        captureEveryLevel();
    }

    // A recording action; `selection` is "sequence/stage/operation".
    Action* action(const std::string& name, const std::string& selection, int order = 0, bool result = true,
                   bool critical = true) {
        auto made = std::make_unique<RecordingAction>(journal_, name, result);
        // For "prep/execute/install" the slashes stand at 4 and 12, which cuts out "prep", then
        // seven characters from 5 on, "execute", and the rest from 13 on, "install". The text must
        // hold both slashes.
        const size_t first = selection.find('/'), second = selection.find('/', first + 1);
        made->sequence = selection.substr(0, first);
        made->stage = selection.substr(first + 1, second - first - 1);
        made->operation = selection.substr(second + 1);
        made->sequenceOrder = order;
        made->critical = critical;
        owners_.push_back(std::move(made));
        // The raw pointer stays valid when owners_ grows, since the owning pointers move and not
        // the action itself.
        return owners_.back().get();
    }

    static ComponentTree::Component component(const std::string& id, const std::string& product, bool requested,
                                              bool willBeInstalled, bool markedForRemove, ActionList actions = {}) {
        return {id, product, requested, willBeInstalled, markedForRemove, std::move(actions)};
    }

    // Finds each action's place in owners_ and takes the name at the same place in names_. The two
    // vectors run in step when the actions were made through named(); an action made with action()
    // alone has no name, and at() would throw.
    std::vector<std::string> namesOf(const ActionList& actions) {
        std::vector<std::string> names;
        for (Action* a : actions) {
            for (size_t i = 0; i < owners_.size(); ++i)
                if (owners_[i].get() == a) names.push_back(names_.at(i));
        }
        return names;
    }

    // Declared before owners_, so the journal outlives the actions that refer to it.
    std::vector<std::string> journal_;
    ActionOwners owners_;
    std::vector<std::string> names_;
    FakeTree tree_;
};

// Names kept beside the owners so a collected list can be printed.
class CollectingTest : public BootstrapperTest {
protected:
    // One push here and one in action() keep the name and the action at the same index.
    Action* named(const std::string& name, const std::string& selection, int order = 0) {
        names_.push_back(name);
        return action(name, selection, order);
    }
};

// Traced: the components give web-10, web-5 and dns-5, the builds add lumen-0 and quorl-5, since
// lumenforge sorts before quorl. A stable sort by order then puts lumen-0 first, keeps web-5,
// dns-5 and quorl-5 in the order they were collected, and ends with web-10.
TEST_F(CollectingTest, ComponentActionsFirstThenBuildActionsByProductThenStablyByOrder) {
    tree_.components_ = {
        component("web", "quorl", true, true, false,
                  {named("web-10", "prep/execute/install", 10), named("web-5", "prep/execute/install", 5),
                   named("web-post", "post/execute/install", 1), named("web-remove", "prep/execute/remove")}),
        component("dns", "quorl", true, true, false, {named("dns-5", "prep/execute/install", 5)}),
        component("site", "lumenforge", false, true, false, {named("site-own", "prep/execute/install", -1)}),
    };
    tree_.buildActions_["quorl"] = {named("quorl-5", "prep/execute/install", 5),
                                    named("quorl-rollback", "prep/rollback/install", 5)};
    tree_.buildActions_["lumenforge"] = {named("lumen-0", "prep/execute/install", 0)};
    ActionList out;
    // The selection names "remove", yet install actions come back and web-remove does not: the
    // operation follows from the state of the components. site-own, with order -1, would stand
    // first if it had been taken.
    getActionsSequence(tree_, {"prep", "execute", "remove"}, out);
    EXPECT_EQ(namesOf(out), (std::vector<std::string>{"lumen-0", "web-5", "dns-5", "quorl-5", "web-10"}))
        << "a component not requested for install brings none of its own actions; the build actions of its product "
           "still come, after those of the lower product id";
    const std::string log = logged();
    EXPECT_NE(log.find("web: get component specific actions for prep/execute/install"), std::string::npos) << log;
    EXPECT_NE(log.find("lumenforge: get build specific actions for prep/execute/install"), std::string::npos);
    EXPECT_LT(log.find("lumenforge: get build"), log.find("quorl: get build"));
}

// One operation is chosen per product from its components. legacy loses "old" but keeps "kept", so
// it counts as an install; quorl only loses "mail" and gets its remove actions; idle has neither
// and brings nothing. mail-own is an install action of a component being removed, so it stays out.
TEST_F(CollectingTest, ProductThatOnlyLosesComponentsGetsItsRemoveActions) {
    tree_.components_ = {
        component("mail", "quorl", false, false, true, {named("mail-own", "post/execute/install")}),
        component("old", "legacy", false, false, true),
        component("kept", "legacy", false, true, false),
        component("idle", "idle", false, false, false),
    };
    tree_.buildActions_["quorl"] = {named("quorl-install", "post/execute/install"),
                                    named("quorl-remove", "post/execute/remove")};
    tree_.buildActions_["legacy"] = {named("legacy-install", "post/execute/install"),
                                     named("legacy-remove", "post/execute/remove")};
    tree_.buildActions_["idle"] = {named("idle-install", "post/execute/install")};
    ActionList out;
    getActionsSequence(tree_, {"post", "execute", ""}, out);
    EXPECT_EQ(namesOf(out), (std::vector<std::string>{"legacy-install", "quorl-remove"}));
}

TEST_F(BootstrapperTest, CriticalFailureStopsTheRunAndNonCriticalOnesArePassedOver) {
    // a fails as non-critical, b succeeds, c fails and is critical by default, so d is not
    // reached.
    ActionList actions = {action("a", "x/execute/install", 0, false, false), action("b", "x/execute/install"),
                          action("c", "x/execute/install", 0, false), action("d", "x/execute/install")};
    EXPECT_FALSE(runActions(actions, noMacros()));
    EXPECT_EQ(journal_, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(runActions({}, noMacros()));
}

TEST_F(BootstrapperTest, ExecuteIsFollowedByCommitOrByRollback) {
    // In "prep" the execute stage succeeds and the commit stage follows. In "post" the action with
    // order 1 fails, so the one with order 3 and the commit are left out and the rollback runs.
    tree_.components_ = {component("core", "quorl", true, true, false)};
    tree_.buildActions_["quorl"] = {action("prep", "prep/execute/install", 2),
                                    action("prep-commit", "prep/commit/install"),
                                    action("prep-rollback", "prep/rollback/install"),
                                    action("post-fails", "post/execute/install", 1, false),
                                    action("post-never", "post/execute/install", 3),
                                    action("post-commit", "post/commit/install"),
                                    action("post-rollback", "post/rollback/install", 0, false),
                                    action("pkgs-rollback", "pkgs/rollback/install")};
    EXPECT_TRUE(performActions(tree_, "prep", noMacros()));
    EXPECT_EQ(journal_, (std::vector<std::string>{"prep", "prep-commit"}));
    journal_.clear();
    EXPECT_FALSE(performActions(tree_, "post", noMacros())) << "the failing rollback is not looked at";
    EXPECT_EQ(journal_, (std::vector<std::string>{"post-fails", "post-rollback"}));
    journal_.clear();
    EXPECT_TRUE(performPkgsFailureActions(tree_, noMacros()));
    EXPECT_EQ(journal_, std::vector<std::string>{"pkgs-rollback"});
    journal_.clear();
    EXPECT_TRUE(performActions(tree_, "validate", noMacros())) << "a sequence without actions succeeds";
    EXPECT_TRUE(journal_.empty());
}

TEST_F(BootstrapperTest, RealCommandsRunInOrderAndAFailingCriticalOneStopsTheSequence) {
    const std::filesystem::path journal = root_ / "journal";
    auto command = [&](const std::string& text, int order, bool critical) {
        // Stage and operation are left at their defaults, and performActions still finds the
        // commands among the execute actions for an install.
        auto made = std::make_unique<Action_ExecCmd>();
        made->sequence = "prep";
        made->sequenceOrder = order;
        made->critical = critical;
        made->execCmd = text;
        owners_.push_back(std::move(made));
        return owners_.back().get();
    };
    const std::string append = "echo %s >> '" + journal.string() + "'";
    // Replaces the two characters of "%s" in a fresh copy of the pattern; the lambda returns by
    // value, so no reference to the local text leaves it.
    auto appending = [&](const std::string& word) {
        std::string text = append;
        return text.replace(text.find("%s"), 2, word);
    };
    tree_.components_ = {component(
        "core", "quorl", true, true, false,
        {command(appending("third"), 30, true), command("exit 7", 20, false), command(appending("first"), 10, true)})};
    tree_.buildActions_["quorl"] = {command(appending("second"), 20, true), command("exit 1", 25, true),
                                    command(appending("never"), 40, true)};
    // Run order: first (10), the component's "exit 7" (20, non-critical), second (20, from the
    // build, hence after it), then "exit 1" (25), which is critical and ends the run before third
    // (30) and never (40).
    EXPECT_FALSE(performActions(tree_, "prep", noMacros()));
    EXPECT_EQ(testsupport::readFile(journal), "first\nsecond\n");
}

}  // namespace

namespace {

// The sequences over a real component manager: components in their modes and requests, and the
// actions of their builds, read as the build loader reads them.
const std::string kOneComponent =
    "<component name=\"core\" description=\"Core\"><keypackages><keypackage name=\"core\"/></keypackages>"
    "</component>";

class ComponentManagerSequencesTest : public ComponentsFixture {
protected:
    BuildPtr buildOf(const std::string& productId, const std::string& actions) {
        ReleasePtr release = makeRelease(productId);
        BuildPtr build =
            makeBuild(release,
                      catalog_xml::buildDescription("", "<product id=\"" + productId + "\"><release id=\"" + productId +
                                                            "-1\" version=\"1.0\"/></product>" + kOneComponent),
                      productId + "/build.inf3");
        build->readBootstrapperActions(element(actions), release->getId());
        return build;
    }

    // The returned element points into the parsed document, which must therefore live on in
    // documents_; held by unique_ptr, it does not move when the vector grows.
    tinybind::Element element(const std::string& actions) {
        documents_.push_back(std::make_unique<TiXmlDocument>());
        documents_.back()->Parse(("<bootstrapper>" + actions + "</bootstrapper>").c_str());
        return tinybind::Element(documents_.back()->RootElement());
    }

    // An action appending `word` to the journal.
    std::string step(const std::string& word, const std::string& attributes) {
        // The redirection is escaped because the command stands in an XML attribute; the parser
        // turns it back into two greater-than signs before the shell sees it. The path is in
        // single quotes, since a double one would end the attribute.
        return "<action exec-cmd=\"echo " + word + " &gt;&gt; '" + (root_ / "journal").string() + "'\" " + attributes +
               "/>";
    }

    std::vector<std::unique_ptr<TiXmlDocument>> documents_;
};

// lumen only loses "site", so its remove action with order 5 comes first; web brings its own with
// order 10, and the install action of quorl follows with 20. quorl-commit comes after the whole
// execute stage. The action of site is one for install and stays out, as do lumen-install and
// quorl-remove.
TEST_F(ComponentManagerSequencesTest, RequestsAndModesChooseTheActionsOfComponentsAndBuilds) {
    BuildPtr quorl = buildOf("quorl", step("quorl-install", "sequence='prep' sequence-order='20'") +
                                          step("quorl-remove", "sequence='prep' operation='remove'") +
                                          step("quorl-commit", "sequence='prep' stage='commit'"));
    BuildPtr lumen =
        buildOf("lumen", step("lumen-install", "sequence='prep'") + step("lumen-remove",
                                                                         "sequence='prep' operation='remove' "
                                                                         "sequence-order='5'"));
    ComponentManager manager;
    ZoComponentPtr base = componentInMode(quorl, "base", kComponentModeUp2date);
    ZoComponentPtr web = componentInMode(quorl, "web", kComponentModeInstall);
    web->markForInstall();
    Bootstrapper::readActions(web->bootstrapperActions, element(step("web", "sequence='prep' sequence-order='10'")),
                              web->id);
    ZoComponentPtr site = componentInMode(lumen, "site", kComponentModeUpgrade);
    site->markForRemove();
    Bootstrapper::readActions(site->bootstrapperActions, element(step("site", "sequence='prep'")), site->id);
    manager.nodes = {base, web, site};

    EXPECT_TRUE(Bootstrapper::performActions(manager, "prep", noMacros()));
    EXPECT_EQ(testsupport::readFile(root_ / "journal"), "lumen-remove\nweb\nquorl-install\nquorl-commit\n");
    // No action belongs to the "pkgs" sequence, and that counts as success.
    EXPECT_TRUE(Bootstrapper::performPkgsFailureActions(manager, noMacros()));
}

}  // namespace
