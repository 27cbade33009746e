/*
 * Exercises the store of installation types, which is filled one build at a time and read back
 * through product records. Tests pass a build and a list of types to addTypesOf, then look the
 * product up by id and a type by name. The fixture makes the builds and lists, and summary turns a
 * record into plain strings, so that one comparison covers order, flags and components.
 */
#include "installer/components/inst_types.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/installer/components/components_test_support.h"

namespace {

class InstTypesTest : public ComponentsFixture {
protected:
    BuildPtr build(const std::string& productId) {
        return makeBuild(makeRelease(productId), catalog_xml::buildDescription(), productId + "/build.inf3");
    }

    // "name:flag:components" of every type of `product`.
    static std::vector<std::string> summary(const InstTypes::product_t& product) {
        std::vector<std::string> lines;
        for (const InstTypes::type_t& type : product.types) {
            // A comma follows each component, the last one too, so a type without components ends
            // at its second colon, as in "Full:1:".
            std::string line = type.name + ":" + std::to_string(type.flag) + ":";
            for (const std::string& component : type.components) line += component + ",";
            lines.push_back(line);
        }
        return lines;
    }

    // What the build loader adds for a build whose description lists `types`.
    static std::vector<BuildInfFile::installation_type_t> types(const std::vector<std::string>& names) {
        std::vector<BuildInfFile::installation_type_t> list;
        // Each listed type carries core and web, which tells it apart from the generated ones:
        // those have no components.
        for (const std::string& name : names) list.push_back({name, name + " description", {"core", "web"}});
        return list;
    }
};

TEST_F(InstTypesTest, FullAndCustomAreGeneratedBesideTheProductsOwn) {
    struct Case {
        std::vector<std::string> own;
        std::vector<std::string> expected;
    };
    // Types from the description come first with flag 0, then the generated Full (1) and Custom
    // (2). An own "Full" stops the second Full from being added, but "full" does not: this
    // comparison respects case, unlike the lookup by name.
    const std::vector<Case> cases = {
        {{}, {"Full:1:", "Custom:2:"}},
        {{"Typical", "Minimal"}, {"Typical:0:core,web,", "Minimal:0:core,web,", "Full:1:", "Custom:2:"}},
        {{"Full"}, {"Full:0:core,web,", "Custom:2:"}},
        {{"full"}, {"full:0:core,web,", "Full:1:", "Custom:2:"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        InstTypes instTypes;
        const std::string id = "p" + std::to_string(n++);
        instTypes.addTypesOf(*build(id), types(c.own));
        EXPECT_EQ(summary(instTypes.getProduct(id)), c.expected);
    }
}

TEST_F(InstTypesTest, TheSampleBuildOffersItsTypesThenFullAndCustom) {
    ReleasePtr release = makeRelease("panel");
    BuildPtr sample = sampleBuild(release);
    InstTypes instTypes;
    instTypes.addTypesOf(*sample, sample->getDescription()->installationTypes);
    const InstTypes::product_t& panel = instTypes.getProduct("panel");
    EXPECT_EQ(panel.name, "panel name");
    EXPECT_EQ(summary(panel), (std::vector<std::string>{"Typical:0:core,web,mail,dns-bind,", "Minimal:0:core,",
                                                        "Full:1:", "Custom:2:"}));
    EXPECT_EQ(panel.getType("Full").description, "Install all components.");
    EXPECT_EQ(panel.getType("custom").description,
              "Custom components selection. Recommended only for experienced users.");
}

TEST_F(InstTypesTest, LookupsIgnoreTheTypesCaseButNotTheProducts) {
    InstTypes instTypes;
    instTypes.addTypesOf(*build("quorl"), types({"full"}));
    // An empty list still adds Full and Custom, although the record already has both. What is
    // generated depends on the list passed in, not on what earlier builds left in the record.
    instTypes.addTypesOf(*build("quorl"), types({}));
    instTypes.addTypesOf(*build("Quorl"), types({"Other"}));

    ASSERT_EQ(instTypes.getProducts().size(), 2u);
    const InstTypes::product_t& quorl = instTypes.getProduct("quorl");
    // Two builds of one product share its record: the first of equal names wins.
    EXPECT_EQ(summary(quorl),
              (std::vector<std::string>{"full:0:core,web,", "Full:1:", "Custom:2:", "Full:1:", "Custom:2:"}));
    // Three entries match "FULL" here: full with flag 0 and Full with flag 1 twice. The flag shows
    // that the first one was returned.
    EXPECT_EQ(quorl.getType("FULL").flag, InstTypes::kFromDescription);
    EXPECT_EQ(instTypes.getProduct("Quorl").getType("other").name, "Other");

    struct Failure {
        std::function<void()> lookup;
        std::string text;
    };
    const std::vector<Failure> failures = {
        {[&] { instTypes.getProduct("QUORL"); }, "InstTypes data: can't get product by id='QUORL'\n"},
        {[&] { quorl.getType(""); }, "InstTypes data: tname is empty in request\n"},
        {[&] { quorl.getType("Typical"); }, "InstTypes data: can't get install type from product: quorl/Typical\n"},
    };
    for (const Failure& failure : failures) {
        try {
            failure.lookup();
            // ADD_FAILURE records the failure without leaving the test, so the remaining lookups
            // still run.
            ADD_FAILURE() << failure.text;
        } catch (const error& raised) {
            EXPECT_EQ(raised.text(), failure.text);
            EXPECT_EQ(raised.getClass(), kErrorInternal);
            EXPECT_EQ(raised.getSupport(), kSupportNeeded);
        }
    }
}

}  // namespace
