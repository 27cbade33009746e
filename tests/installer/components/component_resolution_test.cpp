/*
 * Checks how requests for some components spread to others, and how the settled changes are then
 * written. Rows of Node describe a tree, which is built into the manager and can be looked up by
 * id; a changeset maps components to requests, is extended in place by resolution and is compared
 * as text sorted by id. Resolution must leave the requests held by the components themselves
 * alone, while the applying calls write them. One test runs a whole table of trees, so the fixture
 * has to be reset between its cases.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "installer/components/component_manager.h"
#include "system/log.h"
#include "tests/installer/components/components_test_support.h"

namespace {

// One component of a test tree: its mode, its relations (comma-separated ids), its radio group
// and the request it carries before resolution.
struct Node {
    // Rows fill these fields by position, so a new field belongs at the end. Inserting one earlier
    // would shift the meaning of rows such as {"a", kInstall, "", "", "c"}, where the fifth value
    // is the conflict list.
    std::string id;
    ComponentMode mode;
    // An entry may also be the name of a radio group, as in the rows that need dns.
    std::string needs = "";
    std::string hardwired = "";
    std::string conflicts = "";
    std::string radio = "";
    bool isDefault = false;
    // Besides being the starting request, this is what the component must still carry after
    // resolution.
    ComponentRequest preset = REQ_LEAVE;
    bool denyImplicitRemoval = false;
    std::string product = "quorl";
    bool legacy = false;
};

// Empty pieces are dropped, so an empty string gives an empty list and not a list with one empty
// id. Spaces are kept, so ids have to be written as "b,c" with nothing around the comma.
std::vector<std::string> split(const std::string& list) {
    std::vector<std::string> items;
    std::istringstream in(list);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty()) items.push_back(item);
    return items;
}

// The space is added only once there is text before it: {"c", "d"} gives "c d", and an empty list
// gives "", which matches the defaults in ResolveCase.
std::string joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : " ") + item;
    return text;
}

class ResolutionTest : public ComponentsFixture {
protected:
    // Builds the tree: free components first, then one radio group per name, in order of first use.
    void build(const std::vector<Node>& nodes) {
        std::map<std::string, std::shared_ptr<ZoRadioGroup>> groups;
        // The map iterates by group name, so this separate list is what preserves the order of
        // first use when the groups are added to the tree.
        std::vector<std::shared_ptr<ZoRadioGroup>> groupOrder;
        for (const Node& node : nodes) {
            ZoComponentPtr component = componentInMode(buildOf(node.product), node.id, node.mode);
            // Relations are stored as ids and not as pointers, so a row may refer to a component
            // or group that a later row creates.
            component->requiredComponents = split(node.needs);
            component->hardwiredWith = split(node.hardwired);
            component->conflicts = split(node.conflicts);
            component->setRequest(node.preset);
            component->denyImplicitRemoval = node.denyImplicitRemoval;
            component->legacy = node.legacy;
            components_[node.id] = component;
            if (node.radio.empty()) {
                manager_.nodes.push_back(component);
                continue;
            }
            // A reference to the map slot: it holds a null pointer on first use, and the
            // assignment below fills it for the later members.
            auto& group = groups[node.radio];
            if (!group) {
                // The group takes the build, and so the product, of the first row that names it.
                group = std::make_shared<ZoRadioGroup>(node.radio, "Group " + node.radio, buildOf(node.product));
                groupOrder.push_back(group);
            }
            group->addComponent(component);
            // If several rows of one group set the flag, the last one wins.
            if (node.isDefault) group->defaultComponent = node.id;
        }
        for (const auto& group : groupOrder) manager_.nodes.push_back(group);
    }

    BuildPtr buildOf(const std::string& productId) {
        // One build is kept per product, so components of the same product share it. The first
        // call finds a null pointer here and fills it; a different product gets its own release
        // and file path.
        BuildPtr& build = builds_[productId];
        if (!build)
            build = makeBuild(makeRelease(productId), catalog_xml::buildDescription(), productId + "/build.inf3");
        return build;
    }

    // An unknown id throws from at(), where operator[] would add a null pointer and the test would
    // then dereference it.
    ZoComponent& get(const std::string& id) { return *components_.at(id); }

    // An empty tree over an empty repository, for the next case of a table.
    void startAfresh() {
        manager_.nodes.clear();
        components_.clear();
        builds_.clear();
        releases_.clear();
        // The config is constructed from the repository, so it is dropped before the old
        // repository is replaced and made again over the new one.
        config_.reset();
        repository_ = std::make_unique<Repository>();
        config_ = std::make_unique<SourceConfig>(*repository_);
    }

    ComponentsChangeset changeset(const std::map<std::string, ComponentRequest>& requests) {
        ComponentsChangeset result;
        for (const auto& [id, request] : requests) result.requests[&get(id)] = request;
        return result;
    }

    // "id:REQUEST" per entry, sorted by id.
    static std::string entries(const ComponentsChangeset& changeset) {
        // The changeset is keyed by component pointers, whose order can change from run to run.
        // Going through a map by id makes the text comparable with a literal.
        std::map<std::string, std::string> byId;
        for (const auto& [component, request] : changeset.requests) byId[component->id] = requestName(request);
        std::string text;
        for (const auto& [id, request] : byId) text += (text.empty() ? "" : " ") + id + ":" + request;
        return text;
    }

    ComponentManager manager_;
    std::map<std::string, BuildPtr> builds_;
    // Shares ownership with the tree in manager_, so both are cleared before a new case; otherwise
    // get() could still find a component of an earlier tree.
    std::map<std::string, ZoComponentPtr> components_;
};

// One row of the resolution table. entries is the complete changeset after resolution, including
// what was asked for, while the also fields hold just the implicit additions. A removal can
// therefore appear in entries and be missing from alsoRemove, as when a directly requested switch
// of a radio group takes out the old member.
struct ResolveCase {
    const char* rule;
    std::vector<Node> nodes;
    std::map<std::string, ComponentRequest> input;
    bool resolves;
    std::string entries;
    std::string alsoInstall = "";
    std::string alsoRemove = "";
    std::string alsoUnmark = "";
    std::string conflicts = "";
};

const ComponentMode kInstall = kComponentModeInstall;
const ComponentMode kUpgrade = kComponentModeUpgrade;
const ComponentMode kUp2date = kComponentModeUp2date;
const ComponentMode kError = kComponentModeError;

// In the hardwired case, a stays outdated while tied to b, c, d and e. b is outdated too and was
// marked for upgrade, so it is unmarked with REQ_LEAVE. c is already up to date and d was about to
// be installed, so both turn into REQ_REMOVE. e is neither installed nor requested and gets no
// entry.
TEST_F(ResolutionTest, ResolutionFollowsTheRelationsOfTheComponents) {
    // Who asked decides how a radio switch is reported. Requesting y directly removes x with
    // alsoRemove empty, whereas a requiring y names y in alsoInstall and x in alsoRemove. An
    // explicit entry also outranks relations: with b set to REQ_LEAVE, installing a, which
    // conflicts with it, fails instead of removing b.
    const std::vector<ResolveCase> cases = {
        {"an empty changeset changes nothing", {{"a", kInstall, "b"}, {"b", kInstall}}, {}, true, ""},
        {"what an installed component requires is installed",
         {{"a", kInstall, "b"}, {"b", kInstall}},
         {{"a", REQ_INSTALL}},
         true,
         "a:REQ_INSTALL b:REQ_INSTALL",
         "b"},
        {"what requires a removed component is removed",
         {{"a", kUp2date, "b"}, {"b", kUp2date}, {"c", kUp2date, "b"}, {"d", kUp2date}},
         {{"b", REQ_REMOVE}},
         true,
         "a:REQ_REMOVE b:REQ_REMOVE c:REQ_REMOVE",
         "",
         "a c"},
        {"an installed conflicting component is removed",
         {{"a", kInstall, "", "", "c"}, {"c", kUp2date}},
         {{"a", REQ_INSTALL}},
         true,
         "a:REQ_INSTALL c:REQ_REMOVE",
         "",
         "c"},
        {"two conflicting installs asked for fail with the pair",
         {{"a", kInstall, "", "", "c"}, {"c", kInstall}},
         {{"a", REQ_INSTALL}, {"c", REQ_INSTALL}},
         false,
         "a:REQ_INSTALL c:REQ_INSTALL",
         "",
         "",
         "",
         "a c"},
        {"switching a radio group removes the installed member as asked for",
         {{"x", kUp2date, "", "", "", "dns", true}, {"y", kInstall, "", "", "", "dns"}},
         {{"y", REQ_INSTALL}},
         true,
         "x:REQ_REMOVE y:REQ_INSTALL"},
        {"a member that would not be installed is removed silently",
         {{"x", kInstall, "", "", "", "dns", true}, {"y", kInstall, "", "", "", "dns"}},
         {{"y", REQ_INSTALL}},
         true,
         "x:REQ_REMOVE y:REQ_INSTALL"},
        {"a member pulled in by a requirement removes the installed member implicitly",
         {{"a", kInstall, "y"}, {"x", kUp2date, "", "", "", "dns", true}, {"y", kInstall, "", "", "", "dns"}},
         {{"a", REQ_INSTALL}},
         true,
         "a:REQ_INSTALL x:REQ_REMOVE y:REQ_INSTALL",
         "y",
         "x"},
        {"requiring a radio group with no member installed installs its default",
         {{"a", kInstall, "dns"}, {"x", kInstall, "", "", "", "dns", true}, {"y", kInstall, "", "", "", "dns"}},
         {{"a", REQ_INSTALL}},
         true,
         "a:REQ_INSTALL x:REQ_INSTALL y:REQ_REMOVE",
         "x"},
        // The default a group names may be a legacy member, which is never chosen: the first
        // other member stands in for it, as it does for a group that names none.
        {"requiring a radio group whose default is legacy installs its first other member",
         {{"a", kInstall, "ed"},
          {"x", kInstall, "", "", "", "ed", true, REQ_LEAVE, false, "quorl", true},
          {"y", kInstall, "", "", "", "ed"},
          {"z", kInstall, "", "", "", "ed"}},
         {{"a", REQ_INSTALL}},
         true,
         "a:REQ_INSTALL x:REQ_REMOVE y:REQ_INSTALL z:REQ_REMOVE",
         "y"},
        {"requiring a radio group that names no default installs its first member",
         {{"a", kInstall, "ed"}, {"y", kInstall, "", "", "", "ed"}, {"z", kInstall, "", "", "", "ed"}},
         {{"a", REQ_INSTALL}},
         true,
         "a:REQ_INSTALL y:REQ_INSTALL z:REQ_REMOVE",
         "y"},
        {"removing the installed member of a required radio group removes its requirer",
         {{"a", kUp2date, "dns"}, {"x", kUp2date, "", "", "", "dns", true}, {"y", kInstall, "", "", "", "dns"}},
         {{"x", REQ_REMOVE}},
         true,
         "a:REQ_REMOVE x:REQ_REMOVE",
         "",
         "a"},
        {"a requirer asked to stay makes that removal a conflict",
         {{"a", kUp2date, "dns"}, {"x", kUp2date, "", "", "", "dns", true}, {"y", kInstall, "", "", "", "dns"}},
         {{"x", REQ_REMOVE}, {"a", REQ_INSTALL}},
         false,
         "a:REQ_INSTALL x:REQ_REMOVE",
         "",
         "",
         "",
         "a x"},
        {"upgrading a component upgrades the outdated components hardwired with it",
         {{"a", kUpgrade}, {"b", kUpgrade, "", "a"}, {"c", kUp2date, "", "a"}},
         {{"a", REQ_INSTALL}},
         true,
         "a:REQ_INSTALL b:REQ_INSTALL",
         "b"},
        {"keeping a component outdated holds back or removes what it is hardwired with",
         {{"a", kUpgrade, "", "b,c,d,e"},
          {"b", kUpgrade, "", "", "", "", false, REQ_INSTALL},
          {"c", kUp2date},
          {"d", kInstall, "", "", "", "", false, REQ_INSTALL},
          {"e", kInstall}},
         {{"a", REQ_LEAVE}},
         true,
         "a:REQ_LEAVE b:REQ_LEAVE c:REQ_REMOVE d:REQ_REMOVE",
         "",
         "c d",
         "b"},
        {"components of different products never affect each other",
         {{"a", kInstall, "b", "", "c"},
          {"b", kInstall, "", "", "", "", false, REQ_LEAVE, false, "lumenforge"},
          {"c", kUp2date, "", "", "", "", false, REQ_LEAVE, false, "lumenforge"}},
         {{"a", REQ_INSTALL}},
         true,
         "a:REQ_INSTALL"},
        {"a component in mode error is not changed by a relation",
         {{"a", kInstall, "e"}, {"e", kError}},
         {{"a", REQ_INSTALL}},
         true,
         "a:REQ_INSTALL"},
        {"the radio-group step removes a member in mode error",
         {{"x", kError, "", "", "", "dns"}, {"y", kInstall, "", "", "", "dns", true}},
         {{"y", REQ_INSTALL}},
         true,
         "x:REQ_REMOVE y:REQ_INSTALL"},
        {"an entry of the changeset is not changed by a relation",
         {{"a", kInstall, "", "", "b"}, {"b", kUp2date}},
         {{"a", REQ_INSTALL}, {"b", REQ_LEAVE}},
         false,
         "a:REQ_INSTALL b:REQ_LEAVE",
         "",
         "",
         "",
         "a b"},
    };
    for (const ResolveCase& c : cases) {
        SCOPED_TRACE(c.rule);
        startAfresh();
        build(c.nodes);
        ComponentsChangeset proposal = changeset(c.input);
        // A failed expectation does not end the loop, so the remaining cases still run, and the
        // trace above tells which rule broke.
        EXPECT_EQ(manager_.resolveComponents(&proposal), c.resolves);
        EXPECT_EQ(entries(proposal), c.entries);
        EXPECT_EQ(joined(proposal.getAlsoInstall()), c.alsoInstall);
        EXPECT_EQ(joined(proposal.getAlsoRemove()), c.alsoRemove);
        EXPECT_EQ(joined(proposal.getAlsoUnmark()), c.alsoUnmark);
        // The three expected texts are joined just to see whether one of them is non-empty, which
        // is when implicit changes must be reported.
        EXPECT_EQ(proposal.hasImplicitChanges(), !(c.alsoInstall + c.alsoRemove + c.alsoUnmark).empty());
        EXPECT_EQ(joined({proposal.conflictNames.begin(), proposal.conflictNames.end()}), c.conflicts);
        // Entries given by the caller keep counting as requested after resolution, which tells
        // them apart from the added ones.
        for (const auto& [id, request] : c.input) EXPECT_TRUE(proposal.isRequested(&get(id))) << id;
        // Resolution works on the proposal alone, so even a component that was unmarked there
        // still holds its preset here.
        for (const Node& node : c.nodes) EXPECT_EQ(get(node.id).getRequest(), node.preset) << "changed " << node.id;
    }
}

TEST_F(ResolutionTest, ResolutionLeavesTheComponentsAsTheyAre) {
    build({{"a", kInstall, "b"}, {"b", kInstall}});
    ComponentsChangeset proposal = changeset({{"a", REQ_INSTALL}});
    ASSERT_TRUE(manager_.resolveComponents(&proposal));
    EXPECT_EQ(get("a").getRequest(), REQ_LEAVE);
    EXPECT_EQ(get("b").getRequest(), REQ_LEAVE);
}

// Removing b drags out a and c, which both need it. The ninth value in c's row denies implicit
// removal, so c alone is reported; resolution still succeeds and leaves it to the caller to act on
// the list.
TEST_F(ResolutionTest, ImplicitRemovalsThatAreDeniedAreNamed) {
    build({{"a", kUp2date, "b"}, {"b", kUp2date}, {"c", kUp2date, "b", "", "", "", false, REQ_LEAVE, true}});
    ComponentsChangeset proposal = changeset({{"b", REQ_REMOVE}});
    ASSERT_TRUE(manager_.resolveComponents(&proposal));
    // The size is asserted because front() on an empty container is undefined.
    ASSERT_EQ(proposal.getDenyImplicitRemoval().size(), 1u);
    EXPECT_EQ(proposal.getDenyImplicitRemoval().front(), &get("c"));
    EXPECT_FALSE(proposal.isRequested(&get("c")));
}

// The changeset iterates by component address, so whether x or y comes first is not fixed. The
// test reads the order back from the changeset and expects the first to stay and the second to
// turn into REQ_REMOVE. Unlike two conflicting components, this does not count as a conflict.
TEST_F(ResolutionTest, OfTwoRequestedMembersOfARadioGroupTheFirstByIdentityWins) {
    build({{"x", kInstall, "", "", "", "dns", true}, {"y", kInstall, "", "", "", "dns"}});
    ComponentsChangeset proposal = changeset({{"x", REQ_INSTALL}, {"y", REQ_INSTALL}});
    EXPECT_TRUE(manager_.resolveComponents(&proposal));
    const ZoComponent* first = proposal.requests.begin()->first;
    const ZoComponent* second = std::next(proposal.requests.begin())->first;
    EXPECT_EQ(proposal.getRequest(first), REQ_INSTALL);
    EXPECT_EQ(proposal.getRequest(second), REQ_REMOVE);
    EXPECT_TRUE(proposal.conflictNames.empty());
}

TEST_F(ResolutionTest, AConflictIsLoggedWithThePairAndTheInitialChanges) {
    build({{"a", kInstall, "", "", "c"}, {"c", kInstall}, {"d", kInstall}});
    ComponentsChangeset proposal = changeset({{"a", REQ_INSTALL}, {"c", REQ_INSTALL}, {"d", REQ_INSTALL}});
    logged();
    EXPECT_FALSE(manager_.resolveComponents(&proposal));
    // The message names the first entry in iteration order and counts the rest: three requests
    // give one name and 2 more, with the unrelated d included. The name is taken from the
    // changeset because the order is not fixed.
    const ZoComponent* first = proposal.requests.begin()->first;
    const std::string log = logged();
    EXPECT_NE(log.find("Warning: found inter-component dependencies conflict between '"), std::string::npos) << log;
    // The ids are left out of the searched text, since either a or c may be named first.
    EXPECT_NE(log.find("(will be installed: 1, request = REQ_INSTALL) and '"), std::string::npos) << log;
    EXPECT_NE(log.find("while trying to resolve REQ_INSTALL of component '" + first->id + "' and 2 more change(s)"),
              std::string::npos)
        << log;
}

TEST_F(ResolutionTest, AMissingChangesetIsAnInternalError) {
    build({{"a", kInstall}});
    // A null changeset has to surface as an error with a text instead of being dereferenced.
    EXPECT_NE(errorText([&] { manager_.resolveComponents(nullptr); }).find("An internal error occured"),
              std::string::npos);
}

// A request is weighed against the component's mode when it is written. Installing c, which is up
// to date, and removing e, which is not installed, both end as REQ_LEAVE, while a and d keep what
// was asked.
TEST_F(ResolutionTest, ApplyingWritesTheRequestsWithTheMarkRules) {
    build({{"a", kInstall, "b"}, {"b", kInstall}, {"c", kUp2date}, {"d", kUp2date}, {"e", kInstall}});
    ComponentsChangeset proposal =
        changeset({{"a", REQ_INSTALL}, {"c", REQ_INSTALL}, {"d", REQ_REMOVE}, {"e", REQ_REMOVE}});
    // The proposal has no entry for b at this point; applying it runs the resolution that adds
    // one.
    manager_.applyChangeset(proposal);
    EXPECT_EQ(get("a").getRequest(), REQ_INSTALL);
    EXPECT_TRUE(get("a").isDirectlySelected());
    EXPECT_EQ(get("b").getRequest(), REQ_INSTALL);  // what resolution added is applied too
    EXPECT_EQ(get("c").getRequest(), REQ_LEAVE);    // already up to date
    EXPECT_EQ(get("d").getRequest(), REQ_REMOVE);
    EXPECT_EQ(get("e").getRequest(), REQ_LEAVE);  // not installed: nothing to remove
}

TEST_F(ResolutionTest, AnEmptyChangesetAppliesNothing) {
    build({{"a", kInstall}});
    manager_.applyChanges(ComponentsChangeset());
    EXPECT_EQ(get("a").getRequest(), REQ_LEAVE);
}

TEST_F(ResolutionTest, UnspecifiedEntriesAreNotApplied) {
    // The preset differs from REQ_LEAVE so that an entry wrongly written as a reset would show.
    build({{"a", kInstall, "", "", "", "", false, REQ_INSTALL}});
    manager_.applyChanges(changeset({{"a", REQ_UNSPECIFIED}}));
    EXPECT_EQ(get("a").getRequest(), REQ_INSTALL);
}

// Applying is all or nothing: when resolution fails, an error is thrown before a request is
// written, so both components still hold REQ_LEAVE afterwards.
TEST_F(ResolutionTest, AConflictingChangesetIsRefusedAndChangesNothing) {
    build({{"a", kInstall, "", "", "c"}, {"c", kInstall}});
    ComponentsChangeset proposal = changeset({{"a", REQ_INSTALL}, {"c", REQ_INSTALL}});
    try {
        manager_.applyChangeset(proposal);
        FAIL() << "no error";
    } catch (const error& failure) {
        EXPECT_EQ(failure.getClass(), kErrorDependencies);
        EXPECT_EQ(failure.getSupport(), kSupportMaybe);
        // The log path depends on the environment, so the expected text is put together with
        // getLogFilePath().
        EXPECT_EQ(failure.text(),
                  "Unable to resolve components request mode changeset due to inter-component dependencies. You "
                  "possibly need to remove some of the conflicting components. Check '" +
                      getLogFilePath() + "' for more details.\n");
    }
    EXPECT_EQ(get("a").getRequest(), REQ_LEAVE);
    EXPECT_EQ(get("c").getRequest(), REQ_LEAVE);
}

TEST_F(ResolutionTest, AStateChangeThatCannotBeResolvedNamesTheComponent) {
    // Installing "a" installs both of what it needs, which exclude each other.
    build({{"a", kInstall, "b,c"}, {"b", kInstall, "", "", "c"}, {"c", kInstall}});
    // The message names the component whose change was asked for, as product and id, and not b and
    // c, which are the pair that clash.
    EXPECT_EQ(errorText([&] { manager_.changeComponentState(get("a"), REQ_INSTALL); }),
              "Unable to change state for quorl/a due to inter-component dependencies. Check '" + getLogFilePath() +
                  "' for more details.\n");
    EXPECT_EQ(get("a").getRequest(), REQ_LEAVE);
}

// The counterpart of the failing case: with nothing in conflict, one call both resolves and
// writes, so b is marked although only a was passed.
TEST_F(ResolutionTest, AStateChangeAppliesWhatItBrings) {
    build({{"a", kInstall, "b"}, {"b", kInstall}});
    manager_.changeComponentState(get("a"), REQ_INSTALL);
    EXPECT_EQ(get("a").getRequest(), REQ_INSTALL);
    EXPECT_EQ(get("b").getRequest(), REQ_INSTALL);
}

}  // namespace
