/*
 * Checks the list that owns package sources and keeps them registered in a repository, and the
 * port settings kept beside it. The source tests add sources through the list's methods and
 * compare ids and order in the list with the count in the repository. The remaining tests cover
 * rules for repeated calls: which value stays, which call is refused and what is logged. Each list
 * is local to its test or loop round, so it is gone before the fixture destroys the repository it
 * was given.
 */
#include "installer/sources/source_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/net/file_fetcher.h"
#include "installer/options/options.h"
#include "installer/sources/system_sources.h"
#include "installer/sources/update_source.h"
#include "tests/installer/sources/source_test_support.h"

namespace {

class SourceListTest : public SourcesFixture {
protected:
    // No test here starts a server on this port, so adding the sources of a build has to work
    // without a download.
    FileFetcher fetcher_{"http://127.0.0.1:1/", "C:\\target"};
    // The system sources are given its address; as a fixture member it outlives the lists local to
    // the tests.
    ComponentManager componentManager_;
};

TEST_F(SourceListTest, BuildSourcesFollowTheDirectoriesAndTheUpdatesOption) {
    struct Case {
        std::string updatesDir;
        std::string thirdpartyDir;
        bool useUpdates;
        std::vector<std::string> expected;
    };
    // The base source is there in each case, the update source needs both its directory and the
    // option, and the third-party source depends on its directory alone. With both directories set
    // and the option off, the b and t sources remain.
    const std::vector<Case> cases = {
        {"", "", true, {"QuorlSource_b_R1"}},
        {"upd", "tp", true, {"QuorlSource_b_R1", "QuorlSource_u_R1", "QuorlSource_t_R1"}},
        {"upd", "tp", false, {"QuorlSource_b_R1", "QuorlSource_t_R1"}},
        {"upd", "", true, {"QuorlSource_b_R1", "QuorlSource_u_R1"}},
    };
    for (const auto& c : cases) {
        SourceList list(*repository_, c.useUpdates);
        list.addBuildSources(fetcher_, makeBuild("p/build.inf3", "dist", c.updatesDir, c.thirdpartyDir));
        EXPECT_EQ(idsOf(list.getSources()), c.expected);
        // Holds only if the list of the round before took its sources out of the repository;
        // otherwise the second round would count 1 + 3 = 4 instead of 3.
        EXPECT_EQ(repository_->getSources().size(), c.expected.size());
    }
    EXPECT_TRUE(repository_->getSources().empty()) << "destroying the list destroys its sources";
}

TEST_F(SourceListTest, DroppingABuildKeepsTheOtherSourcesInOrder) {
    SourceList list(*repository_);
    BuildPtr first = makeBuild("p/build.inf3", "dist", "upd", "");
    BuildPtr second = makeBuild("q/build.inf3", "dist", "", "", "R2");
    // A build with equal texts is still another build.
    BuildPtr lookalike = makeBuild("p/build.inf3", "dist", "upd", "");
    list.addBuildSources(fetcher_, first);
    list.addWindowsSystemSource(&componentManager_);
    list.addBuildSources(fetcher_, second);
    list.addBuildSources(fetcher_, lookalike);
    list.addExtensionSystemSource(&componentManager_);
    // The first build fills places 0 and 1, so the Windows source is at 2; the second build takes
    // 3 and the lookalike 4 and 5, which leaves 6 for the extension source. The ids are saved now
    // because dropping shifts the places.
    const std::string windowsId = list.getSources()[2]->id();
    const std::string extensionId = list.getSources()[6]->id();
    logged();

    // The build is matched by identity. The lookalike's sources carry the same ids as the dropped
    // ones, so matching by id or path would remove them too.
    list.dropBuildSources(first);

    EXPECT_EQ(idsOf(list.getSources()), (std::vector<std::string>{windowsId, "QuorlSource_b_R2", "QuorlSource_b_R1",
                                                                  "QuorlSource_u_R1", extensionId}));
    EXPECT_EQ(logged(), "DEBUG: drop QuorlSource_b_R1\nDEBUG: drop QuorlSource_u_R1\n");
    // Seven sources were added and two dropped, and the repository has to agree with the list.
    EXPECT_EQ(repository_->getSources().size(), 5u);
}

TEST_F(SourceListTest, SystemSourcesAreAppendedInCallOrder) {
    SourceList list(*repository_);
    list.addWindowsSystemSource(&componentManager_);
    list.addExtensionSystemSource(&componentManager_);
    ASSERT_EQ(list.getSources().size(), 2u);
    EXPECT_NE(dynamic_cast<SourceSysWin*>(list.getSources()[0].get()), nullptr);
    EXPECT_NE(dynamic_cast<SourceSysQuorlExt*>(list.getSources()[1].get()), nullptr);
}

TEST_F(SourceListTest, PortsUrlKeepsTheHighestVersionAsText) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> calls;
        std::string url;
        std::string version;
    };
    // Versions are compared character by character, not number by number: 1.10 sorts below 1.2
    // because 1 comes before 2 at the third character, so u1 stays. An equal version replaces the
    // URL, and a longer text such as 1.2.1 beats its own beginning 1.2.
    const std::vector<Case> cases = {
        {{{"u1", "1.2"}, {"u2", "1.10"}}, "u1", "1.2"},    {{{"u1", "1.2"}, {"u2", "1.2"}}, "u2", "1.2"},
        {{{"u1", "1.2"}, {"u2", "1.3"}}, "u2", "1.3"},     {{{"u1", "1.2"}, {"u2", "1.2.1"}}, "u2", "1.2.1"},
        {{{"u1", "1.2.1"}, {"u2", "1.2"}}, "u1", "1.2.1"},
    };
    for (const auto& c : cases) {
        SourceList list(*repository_);
        for (const auto& [url, version] : c.calls) list.setPortsUrl(url, version);
        EXPECT_EQ(list.getPortsUrl(), c.url);
        EXPECT_EQ(list.getPortsVersion(), c.version);
    }
}

TEST_F(SourceListTest, AdditionalSourcesAreIgnoredOrRefusedByTheFlags) {
    enum Outcome { kNothing, kWarning, kRefused };
    struct Case {
        bool withSource;
        bool nativeData;
        boost::logic::tribool useYum;
        Outcome outcome;
    };
    // Without a source nothing happens, whatever the flags. With one, a definite useYum decides:
    // true gives the warning and false the refusal, even when native data is set. When useYum is
    // indeterminate, the native data flag decides in its place.
    const std::vector<Case> cases = {
        {false, false, boost::logic::indeterminate, kNothing},
        {false, true, true, kNothing},
        {false, false, false, kNothing},
        {true, false, boost::logic::indeterminate, kRefused},
        {true, false, true, kWarning},
        {true, true, boost::logic::indeterminate, kWarning},
        {true, true, true, kWarning},
        {true, true, false, kRefused},
        {true, false, false, kRefused},
    };
    const std::string warning =
        "WARNING: additional sources from '--add-source' CLI option and ADD_SOURCE from rc file will be ignored.\n";
    for (const auto& c : cases) {
        // A new list for each case, because the native data flag cannot be cleared once it is set.
        SourceList list(*repository_);
        list.setNativeRepositoryData(c.nativeData);
        std::list<AdditionalSource> sources;
        if (c.withSource) sources.push_back(AdditionalSource{"yum", 10, "http://mirror/", "", ""});
        logged();
        // Stays 0 when nothing is raised, so the checks after the catch can judge log and error
        // together for each outcome.
        int errorClass = 0;
        std::string text;
        try {
            list.addAdditionalSources(sources, c.useYum);
        } catch (const error& failure) {
            errorClass = failure.getClass();
            text = failure.text();
        }
        std::string log = logged();
        switch (c.outcome) {
            case kNothing:
                EXPECT_EQ(log, "");
                EXPECT_EQ(errorClass, 0);
                break;
            case kWarning:
                EXPECT_EQ(log, warning);
                EXPECT_EQ(errorClass, 0);
                break;
            case kRefused:
                EXPECT_EQ(log, "Incorrect additional source type: yum\n");
                EXPECT_EQ(errorClass, kErrorUser);
                EXPECT_EQ(text, "You specified an additional source incorrectly.\n");
                break;
        }
    }
}

TEST_F(SourceListTest, NativeRepositoryDataStaysSetOnceSet) {
    SourceList list(*repository_);
    list.setNativeRepositoryData(true);
    // Passing false does not reset the flag, so the order of the calls does not matter.
    list.setNativeRepositoryData(false);
    EXPECT_TRUE(list.hasNativeRepositoryData());
}

TEST_F(SourceListTest, OsTemplateNameMayBeRepeatedButNotChanged) {
    PortsConfig ports;
    ports.setOsTemplateName("win2012");
    EXPECT_EQ(errorText([&] { ports.setOsTemplateName("win2012"); }), "no error");
    try {
        ports.setOsTemplateName("win2016");
        FAIL() << "a second name was accepted";
    } catch (const error& failure) {
        EXPECT_EQ(failure.text(), "OS template name is already defined as win2012 (try set name win2016)\n");
        EXPECT_EQ(failure.getClass(), 1);
        EXPECT_EQ(failure.getSupport(), 2);
    }
    // The refused call must leave the stored name untouched.
    EXPECT_EQ(ports.getOsTemplateName(), "win2012");
}

TEST_F(SourceListTest, PortOptionsKeepTheFirstRecordAndWarnAboutDifferences) {
    PortsConfig ports;
    ports.mergePortOptions(PortOptions{"php", {{"fpm", "yes"}, {"gd", "no"}}});
    ports.mergePortOptions(PortOptions{"php", {{"fpm", "yes"}, {"gd", "no"}}});
    EXPECT_EQ(logged(), "");
    // A record with fewer options counts as different, even though it names no new option. It is
    // neither merged nor taken over: fpm stays yes.
    ports.mergePortOptions(PortOptions{"php", {{"fpm", "no"}}});
    // An empty first record still counts as the first one, so x=1 is reported as a difference and
    // not filled in.
    ports.mergePortOptions(PortOptions{"perl", {}});
    ports.mergePortOptions(PortOptions{"perl", {{"x", "1"}}});

    EXPECT_EQ(logged(),
              "Warning: Options for port is differ: \"php:(fpm=yes,gd=no) from previous config and \"php:(fpm=no) try "
              "set now.\n"
              "Warning: Options for port is differ: \"perl:(empty) from previous config and \"perl:(x=1) try set "
              "now.\n");
    EXPECT_EQ(ports.getPortOptions().at("php").options.at("fpm"), "yes");
    EXPECT_TRUE(ports.getPortOptions().at("perl").options.empty());
}

}  // namespace
