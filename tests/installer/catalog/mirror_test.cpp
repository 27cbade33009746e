/*
 * Runs the mirror over a small update source and checks both ends of the copy: what the HTTP
 * server was asked for and what lies on disk afterwards. A test writes descriptions and packages
 * into the served directory with the helpers below, then calls runMirror when the copy must
 * succeed or failureOf when it must raise. Both go through mirrorOrRaise, which reads the
 * catalogue and copies with one shared fetcher. Tests that walk a table of cases reuse one
 * fixture, so they clear the served and mirror directories, or drop the server, wherever leftovers
 * or old request counts would disturb the next case.
 */
#include "installer/catalog/mirror.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "system/md5.h"
#include "tests/installer/catalog/catalog_test_support.h"

namespace {

namespace fs = std::filesystem;
using catalog_xml::build;
using catalog_xml::productEntry;
using catalog_xml::vendors;

// A build description for Windows Server `osVersion` with `body` as its content.
std::string description(const std::string& body, const std::string& rootAttributes = "",
                        const std::string& osVersion = "6.3") {
    // The build directory is "dist", so a package file "core.msi" named by p/1.0/a.inf3 has to be
    // served as p/1.0/dist/core.msi. Both body and root attributes go in verbatim, without XML
    // escaping.
    return "<build os_name=\"Windows-server\" os_vendor=\"Microsoft\" os_version=\"" + osVersion +
           "\" os_arch=\"x86_64\" environment=\"\" build_dir=\"dist\" " + rootAttributes + ">" + body + "</build>";
}

// A component named `name` whose only content is `body`.
std::string component(const std::string& name, const std::string& body) {
    // The key package takes the component's name, so an empty body still gives a complete
    // component that has no files to copy.
    return "<component name=\"" + name + "\" description=\"" + name + "\"><keypackages><keypackage name=\"" + name +
           "\"/></keypackages>" + body + "</component>";
}

// An addon description with one release for product "p" 1.x, with `builds`.
std::string addonDescription(const std::string& builds) {
    // Release "r" of serveCatalogue has version 1.0, the lower end of this range, and the tests
    // expect it to get the addon, so the lower bound counts as compatible.
    return "<addon><release id=\"extra-1.0\" name=\"Extra\" version=\"1.0\"><compatibility_info>"
           "<compatible product_id=\"p\" from_version=\"1.0\" to_version=\"1.9\"/></compatibility_info>" +
           builds + "</release></addon>";
}

// Adds a mirror directory to the catalogue fixture, with helpers that build the served source, run
// the mirror and list the result.
class MirrorTest : public CatalogFixture {
protected:
    // Only the path is set here. The directory does not have to exist before the first copy, and
    // mirroredFiles copes with its absence.
    void SetUp() override {
        CatalogFixture::SetUp();
        mirror_ = root_ / "mirror";
    }

    // Serves `content` as `relative` and answers the package element that names it by `file`,
    // with its size and MD5.
    std::string servedPackage(const std::string& relative, const std::string& file, const std::string& content) {
        // Writing the file is a side effect of building the XML, so a call inside a string
        // expression also serves the package. Size and MD5 come from the same content and
        // therefore match it. The caller must keep the two paths in step: `relative` starts at the
        // source root, `file` at the package directory of the description, as in
        // "p/1.0/dist/core.msi" and "core.msi".
        serve(relative, content);
        return "<package name=\"" + fs::path(file).stem().string() + "\" file=\"" + file +
               "\" version=\"1.0\" release=\"1\" arch=\"x64\" md5=\"" + md5Hex(content) + "\" size=\"" +
               std::to_string(content.size()) + "\" buildtime=\"1\"/>";
    }

    // Product "p" with release "r" whose builds are `builds`, and the addons of `addonEntries`.
    void serveCatalogue(const std::string& builds, const std::string& addonEntries = "") {
        // Config paths in `builds` are relative to the directory of p/product.inf3, so
        // "1.0/a.inf3" means p/1.0/a.inf3, which the test itself has to serve.
        serve("products.inf3", vendors(productEntry("p", "p/product.inf3") + addonEntries));
        serve("p/product.inf3",
              "<product id=\"p\"><release id=\"r\" name=\"R\" version=\"1.0\" "
              "upgrade_allowed_from=\"0.9\">" +
                  builds + "</release></product>");
    }

    // Mirrors the served source over HTTP into the mirror directory.
    void mirrorOrRaise(const std::list<Mirror::Request>& requests) {
        // The catalogue and the mirror share this fetcher, whose target is the mirror directory.
        // That is why the catalogue's own descriptions end up there too.
        FileFetcher fetcher(http().url(), mirror_.string());
        BuildManager catalogue(fetcher, "");
        Mirror mirror(fetcher, requests);
        // The mirror is constructed without the catalogue and gets to see it through this visit,
        // so accept has to come before run.
        catalogue.accept(mirror);
        mirror.run();
    }

    // Comparing the text, rather than just letting the exception escape, puts the error message
    // into the test output when a copy fails.
    void runMirror(const std::list<Mirror::Request>& requests) {
        const std::string text = failureOf(requests);
        EXPECT_EQ(text, "no error");
    }

    // Turns an `error` into its text and gives "no error" if the run succeeds. An exception of
    // another type passes through and fails the test.
    std::string failureOf(const std::list<Mirror::Request>& requests) {
        return errorText([&] { mirrorOrRaise(requests); });
    }

    // The paths the server was asked for, in order, without the leading "/".
    std::vector<std::string> requested() {
        // The server keeps its request list across runs, so a test that compares the complete
        // order must do so after a single run.
        std::vector<std::string> paths;
        for (const auto& request : http().requests()) paths.push_back(request.path.substr(1));
        return paths;
    }

    // Directories are left out, so an empty one does not show in the result. Paths use "/" and
    // start at the mirror directory, which lets them be compared with the served names.
    std::set<std::string> mirroredFiles() const {
        std::set<std::string> files;
        // Iterating over a missing directory would throw, and a run that fails early may not have
        // created it.
        if (!fs::exists(mirror_)) return files;
        for (const auto& entry : fs::recursive_directory_iterator(mirror_))
            if (entry.is_regular_file()) files.insert(entry.path().lexically_relative(mirror_).generic_string());
        return files;
    }

    // Target of the copy, kept under root_ beside the other directories of the test.
    fs::path mirror_;
};

// Reading the catalogue fetches these two files, so they belong to the expected result whichever
// build is requested.
const std::set<std::string> kCatalogueFiles = {"products.inf3", "p/product.inf3"};

// Works on its own copy of the set, so the caller's set stays as it was.
std::set<std::string> withCatalogue(std::set<std::string> files) {
    files.insert(kCatalogueFiles.begin(), kCatalogueFiles.end());
    return files;
}

// Uses each kind of file reference in one description and compares the exact request order, the
// set of copied files and their contents.
TEST_F(MirrorTest, EveryFileOfADescriptionIsCopiedInOrderUnderItsRelativePath) {
    const std::string updates = "<updates updates_dir=\"updates\" headers_file=\"updates.hdr\">" +
                                servedPackage("p/1.0/updates/u.msi", "u.msi", "u") + "</updates>";
    const std::string thirdparty = "<thirdparty thirdparty_dir=\"third\" headers_file=\"third.hdr\">" +
                                   servedPackage("p/1.0/third/t.msi", "t.msi", "t") + "</thirdparty>";
    const std::string body =
        component("core", servedPackage("p/1.0/dist/core.msi", "core.msi", "core") + "<bootstrapper>" +
                              servedPackage("p/1.0/dist/boot.exe", "boot.exe", "boot") +
                              "</bootstrapper><examine scope=\"pre\" name=\"disk\" script=\"checks/disk.cmd\"/>") +
        "<bootstrapper>" + servedPackage("p/1.0/dist/prep.exe", "prep.exe", "prep") + "</bootstrapper>" + updates +
        thirdparty + "<examine scope=\"pre\" name=\"os\" script=\"checks/os.cmd\" launcher=\"checks/run.exe\"/>";
    // Each of these files has its own path as content, so the comparison at the end would also
    // notice two files that had been swapped.
    for (const char* file : {"p/1.0/dist/dist.hdr", "p/1.0/updates/updates.hdr", "p/1.0/third/third.hdr",
                             "p/1.0/checks/disk.cmd", "p/1.0/checks/os.cmd", "p/1.0/checks/run.exe"})
        serve(file, file);
    serve("p/1.0/a.inf3", description(body, "headers_file=\"dist.hdr\""));
    // Nothing refers to this file. It must be missing from the mirror, which shows that the copy
    // follows the descriptions and not the directory listing.
    serve("p/1.0/dist/unlisted.msi", "not named by the description");
    serveCatalogue(build("1.0/a.inf3"));

    runMirror({{"r", "a.inf3"}});

    // The order is part of the check: the description, the component's packages and bootstrapper,
    // the header file of the build directory, the root bootstrapper, then updates and third-party
    // files, each followed by its header file. Examination scripts come last, and the root's
    // os.cmd and run.exe precede the component's disk.cmd although the component stands first in
    // the XML.
    const std::vector<std::string> copied = {
        "p/1.0/a.inf3",          "p/1.0/dist/core.msi", "p/1.0/dist/boot.exe",       "p/1.0/dist/dist.hdr",
        "p/1.0/dist/prep.exe",   "p/1.0/updates/u.msi", "p/1.0/updates/updates.hdr", "p/1.0/third/t.msi",
        "p/1.0/third/third.hdr", "p/1.0/checks/os.cmd", "p/1.0/checks/run.exe",      "p/1.0/checks/disk.cmd"};
    std::vector<std::string> expectedRequests = {"products.inf3", "p/product.inf3"};
    expectedRequests.insert(expectedRequests.end(), copied.begin(), copied.end());
    EXPECT_EQ(requested(), expectedRequests);
    EXPECT_EQ(mirroredFiles(), withCatalogue(std::set<std::string>(copied.begin(), copied.end())));
    for (const std::string& file : copied) EXPECT_EQ(readFile(mirror_ / file), readFile(served_ / file)) << file;
    EXPECT_NE(logged().find("Updating the mirror for p/1.0/a.inf3"), std::string::npos);
}

TEST_F(MirrorTest, PackagesWithoutSizeAreNotCopied) {
    const std::string noFile = "<package name=\"cmd\" file=\"\" version=\"1.0\" release=\"1\" arch=\"x64\"/>";
    const std::string sizeZero =
        "<package name=\"empty\" file=\"empty.msi\" version=\"1.0\" release=\"1\" "
        "arch=\"x64\" md5=\"d41d8cd98f00b204e9800998ecf8427e\" size=\"0\" buildtime=\"1\"/>";
    // The empty file is really served, so a request for it would succeed and show up in the
    // mirror. Its absence therefore means that it was skipped.
    serve("p/1.0/dist/empty.msi", "");
    serve("p/1.0/a.inf3", description(component("c", noFile + sizeZero)));
    serveCatalogue(build("1.0/a.inf3"));

    runMirror({{"r", "a.inf3"}});
    EXPECT_EQ(mirroredFiles(), withCatalogue({"p/1.0/a.inf3"}));
}

// The addon build is chosen by the system of each requested build. In the second case b.inf3 is
// for 10.0 and the addon has nothing for it, yet the run succeeds and copies just the 6.3 addon
// build.
TEST_F(MirrorTest, TwoBuildsOfOneReleaseTakeTheAddonForEachOfTheirSystems) {
    struct Case {
        const char* name;
        std::string addonBuilds;
        std::set<std::string> addonFiles;
    };
    const Case cases[] = {
        {"an addon build per system",
         build("x/63.inf3") + build("x/100.inf3", "10.0"),
         {"extra/x/63.inf3", "extra/x/100.inf3"}},
        {"no addon build for one system", build("x/63.inf3"), {"extra/x/63.inf3"}},
    };
    for (const Case& c : cases) {
        // Without clearing both trees, extra/x/100.inf3 from the first case would still be in the
        // mirror during the second.
        fs::remove_all(served_);
        fs::remove_all(mirror_);
        serve("p/1.0/a.inf3", description(component("a", "")));
        serve("p/1.0/b.inf3", description(component("b", ""), "", "10.0"));
        serve("p/1.0/c.inf3", description(component("c", ""), "", "6.1"));
        serve("extra/x/63.inf3", description(component("x63", "")));
        serve("extra/x/100.inf3", description(component("x100", ""), "", "10.0"));
        serve("extra/extra.inf3", addonDescription(c.addonBuilds));
        serveCatalogue(build("1.0/a.inf3") + build("1.0/b.inf3", "10.0") + build("1.0/c.inf3", "6.1"),
                       "<addon id=\"extra\" name=\"Extra\" reference=\"extra/extra.inf3\"/>");

        // The 6.1 build c.inf3 is listed in the catalogue but not requested, so it does not appear
        // among the expected files.
        runMirror({{"r", "a.inf3"}, {"r", "b.inf3"}});
        std::set<std::string> expected = withCatalogue({"extra/extra.inf3", "p/1.0/a.inf3", "p/1.0/b.inf3"});
        expected.insert(c.addonFiles.begin(), c.addonFiles.end());
        EXPECT_EQ(mirroredFiles(), expected) << c.name;
    }
}

TEST_F(MirrorTest, AnAddonBuildChosenByTwoBuildsIsCopiedOnce) {
    serve("p/1.0/a.inf3", description(component("a", "")));
    serve("p/1.0/a2.inf3", description(component("a2", "")));
    serve("extra/x/63.inf3", description(component("x", "")));
    serve("extra/extra.inf3", addonDescription(build("x/63.inf3")));
    // Both builds have the default version 6.3 and so select the same addon build, which must be
    // requested once and not once per build.
    serveCatalogue(build("1.0/a.inf3") + build("1.0/a2.inf3"),
                   "<addon id=\"extra\" name=\"Extra\" reference=\"extra/extra.inf3\"/>");

    runMirror({{"r", "a.inf3"}, {"r", "a2.inf3"}});
    EXPECT_EQ(http().requestCount("/extra/x/63.inf3"), 1);
    EXPECT_EQ(mirroredFiles(), withCatalogue({"extra/extra.inf3", "p/1.0/a.inf3", "p/1.0/a2.inf3", "extra/x/63.inf3"}));
}

// The lookup covers the complete request list before copying starts: in the first and third cases
// a.inf3 is a valid request, and it still must not be fetched.
TEST_F(MirrorTest, ARequestThatNoBuildAnswersFailsNamingItAndCopiesNothing) {
    const std::string addonEntry = "<addon id=\"extra\" name=\"Extra\" reference=\"extra/extra.inf3\"/>";
    struct Case {
        const char* name;
        std::string addonEntries;
        std::list<Mirror::Request> requests;
        std::string key;
        std::string named;
    };
    // In the first case the requests name "zz" before "q" while the message lists 'q' before 'zz',
    // so unknown ids are reported together and sorted. In the last case the release exists and the
    // message names the missing build instead.
    const Case cases[] = {
        {"unknown release, no addon",
         "",
         {{"r", "a.inf3"}, {"zz", "a.inf3"}, {"q", "b.inf3"}},
         "err_rel_notfound",
         "Unable to find release with ID(s) 'q' 'zz'"},
        {"unknown release before an addon",
         addonEntry,
         {{"q", "a.inf3"}},
         "err_rel_notfound",
         "Unable to find release with ID(s) 'q'"},
        {"unknown build",
         "",
         {{"r", "a.inf3"}, {"r", "nope.inf3"}},
         "err_build_notfound",
         "Unable to find build nope.inf3 in release r"},
    };
    for (const Case& c : cases) {
        fs::remove_all(served_);
        fs::remove_all(mirror_);
        serve("p/1.0/a.inf3", description(component("a", "")));
        serve("extra/extra.inf3", addonDescription(""));
        serveCatalogue(build("1.0/a.inf3"), c.addonEntries);
        const std::string text = failureOf(c.requests);
        // Searching backwards from position 0 can match only at the start, so this requires the
        // message to begin with the translated text.
        EXPECT_EQ(text.rfind(translate(c.key), 0), 0u) << c.name << ": " << text;
        EXPECT_NE(text.find(c.named), std::string::npos) << c.name << ": " << text;
        EXPECT_EQ(http().requestCount("/p/1.0/a.inf3"), 0) << c.name;
        // Drops the server so that the next case counts its requests from zero.
        http_.reset();
    }
}

// The file base.inf3 is reached three times: directly, through the "./" spelling, and from
// common/extra.inf3, whose plain "base.inf3" is resolved against its own directory. The package of
// base.inf3 is likewise found under p/1.0/common/dist, next to the included description.
TEST_F(MirrorTest, IncludedDescriptionsAreRelativeToTheIncludingOneAndCopiedOnce) {
    serve("p/1.0/a.inf3", description(component("a", "") +
                                      "<include config=\"common/base.inf3\"/><include config=\"./common/base.inf3\"/>"
                                      "<include config=\"common\\extra.inf3\"/>"));
    serve("p/1.0/common/base.inf3",
          description(component("base", servedPackage("p/1.0/common/dist/base.msi", "base.msi", "base"))));
    serve("p/1.0/common/extra.inf3", description("<include config=\"base.inf3\"/>"));
    serveCatalogue(build("1.0/a.inf3"));

    runMirror({{"r", "a.inf3"}});
    EXPECT_EQ(mirroredFiles(), withCatalogue({"p/1.0/a.inf3", "p/1.0/common/base.inf3", "p/1.0/common/extra.inf3",
                                              "p/1.0/common/dist/base.msi"}));
    EXPECT_EQ(http().requestCount("/p/1.0/common/base.inf3"), 1);

    // Include elements share the component list in document order. Index 0 is component "a", so
    // the three includes are at 1 to 3.
    BuildInfFile including((mirror_ / "p/1.0/a.inf3").string(), "p/1.0/a.inf3");
    EXPECT_EQ(including.includedPath(*including.components[1]), "p/1.0/common/base.inf3");
    EXPECT_EQ(including.includedPath(*including.components[2]), "p/1.0/common/base.inf3");
    EXPECT_EQ(including.includedPath(*including.components[3]), "p/1.0/common/extra.inf3");
}

TEST_F(MirrorTest, AnIncludeCycleEndsWithItsError) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> descriptions;
        std::string cycle;
    };
    // The first case differs from the including file in case and by "./", and the reported cycle
    // shows both ends as p/1.0/a.inf3, so paths are normalised before they are compared. An empty
    // `cycle` marks the case that is refused for its path before a cycle can be found.
    const Case cases[] = {
        {"itself, spelled otherwise", {{"p/1.0/a.inf3", "./A.inf3"}}, "p/1.0/a.inf3 -> p/1.0/a.inf3"},
        {"through another", {{"p/1.0/a.inf3", "sub/b.inf3"}, {"p/1.0/sub/b.inf3", "../a.inf3"}}, ""},
        {"two steps",
         {{"p/1.0/a.inf3", "b.inf3"}, {"p/1.0/b.inf3", "a.inf3"}},
         "p/1.0/a.inf3 -> p/1.0/b.inf3 -> p/1.0/a.inf3"},
    };
    for (const Case& c : cases) {
        fs::remove_all(served_);
        for (const auto& [path, included] : c.descriptions)
            serve(path, description("<include config=\"" + included + "\"/>"));
        serveCatalogue(build("1.0/a.inf3"));
        const std::string text = failureOf({{"r", "a.inf3"}});
        if (c.cycle.empty()) {
            // ".." cannot name the including description: the path itself is refused.
            EXPECT_NE(text.find("does not stay inside the update source"), std::string::npos) << c.name << text;
        } else {
            EXPECT_NE(text.find("includes itself: " + c.cycle), std::string::npos) << c.name << ": " << text;
        }
        http_.reset();
    }
}

// Patch files are found relative to patches.xml, so "fix-1/app.config" is fetched from
// p/1.0/fix-1. The shell element names no file and causes no request.
TEST_F(MirrorTest, PatchDescriptionsAndTheirFilesAreCopiedBeforeThePackages) {
    serve("p/1.0/a.inf3", description(component("a", servedPackage("p/1.0/dist/a.msi", "a.msi", "a"))));
    serve("p/1.0/patches.xml",
          "<patches><product id=\"p\" version=\"1.0\"><patch version=\"1\"><package>"
          "<file name=\"fix-1/app.config\" md5=\"x\" target=\"C:\\app.config\"/>"
          "<shell cmd=\"echo\"/></package></patch><patch version=\"2\"><package>"
          "<file name=\"fix-2/app.dll\"/></package></patch></product></patches>");
    serve("p/1.0/fix-1/app.config", "config");
    serve("p/1.0/fix-2/app.dll", "dll");
    serveCatalogue(build("1.0/a.inf3", "6.3", "patches=\"1.0/patches.xml\""));

    runMirror({{"r", "a.inf3"}});
    const std::vector<std::string> copied = {"p/1.0/a.inf3", "p/1.0/patches.xml", "p/1.0/fix-1/app.config",
                                             "p/1.0/fix-2/app.dll", "p/1.0/dist/a.msi"};
    std::vector<std::string> expectedRequests = {"products.inf3", "p/product.inf3"};
    expectedRequests.insert(expectedRequests.end(), copied.begin(), copied.end());
    EXPECT_EQ(requested(), expectedRequests);
    EXPECT_EQ(mirroredFiles(), withCatalogue(std::set<std::string>(copied.begin(), copied.end())));

    // The second run meets a patch without a package element and must raise an internal error. It
    // reaches the new content because descriptions are fetched again, although an older copy
    // already lies in the mirror.
    serve("p/1.0/patches.xml", "<patches><product id=\"p\" version=\"1.0\"><patch version=\"3\"/></product></patches>");
    const std::string text = failureOf({{"r", "a.inf3"}});
    EXPECT_NE(text.find("installer\\Mirror, line 479."), std::string::npos) << text;
}

TEST_F(MirrorTest, NamesThatLeaveTheSourceAreRefusedAndNothingIsWrittenOutsideTheMirror) {
    // Each name leads from its directory to "p/outside", which the server would serve.
    struct Case {
        const char* name;
        std::string body;
        std::string patches;
        std::string what;
    };
    const std::string patch =
        "<patches><product id=\"p\"><patch><package><file name=\"../../outside\"/></package>"
        "</patch></product></patches>";
    // The package case resolves from p/1.0/dist, so "../../outside" gives p/outside. Its MD5 and
    // its size of 7 match the content "outside", which leaves the name as the one reason to refuse
    // it. The script case uses backslashes, so these must count as separators too.
    const Case cases[] = {
        {"package file",
         component("c",
                   "<package name=\"c\" file=\"../../outside\" version=\"1\" release=\"1\" arch=\"x64\" "
                   "md5=\"" +
                       md5Hex("outside") + "\" size=\"7\" buildtime=\"1\"/>"),
         "", "the file of package c"},
        {"examination script", component("c", "<examine scope=\"pre\" name=\"e\" script=\"..\\..\\outside\"/>"), "",
         "the script of examination 'e'"},
        {"examination launcher",
         component("c", "<examine scope=\"pre\" name=\"e\" script=\"e.cmd\" launcher=\"/etc/passwd\"/>"), "",
         "the launcher of examination 'e'"},
        {"patch file", component("c", ""), patch, "a file of a patch"},
    };
    for (const Case& c : cases) {
        fs::remove_all(served_);
        fs::remove_all(mirror_);
        serve("p/outside", "outside");
        // The launcher case names this script, so it is served to keep the script from being the
        // cause of the failure.
        serve("p/1.0/e.cmd", "e");
        serve("p/1.0/a.inf3", description(c.body));
        serve("p/1.0/patches.xml", c.patches.empty() ? "<patches/>" : c.patches);
        serveCatalogue(build("1.0/a.inf3", "6.3", "patches=\"1.0/patches.xml\""));
        const std::string text = failureOf({{"r", "a.inf3"}});
        EXPECT_NE(text.find("of " + c.what + " does not stay inside the update source"), std::string::npos)
            << c.name << ": " << text;
        EXPECT_EQ(http().requestCount("/p/outside"), 0) << c.name;
        // Searches the complete test root and not just the mirror, because a file that escaped
        // would land beside it. The served original is the one permitted match.
        for (const auto& entry : fs::recursive_directory_iterator(root_))
            EXPECT_FALSE(entry.path().filename() == "outside" && entry.path().parent_path() != served_ / "p")
                << c.name << ": " << entry.path();
        http_.reset();
    }
}

TEST_F(MirrorTest, ASecondRunFetchesTheDescriptionsAgainButNoUnchangedPackage) {
    serve("p/1.0/a.inf3", description(component("a", servedPackage("p/1.0/dist/a.msi", "a.msi", "package"))));
    serveCatalogue(build("1.0/a.inf3"));
    runMirror({{"r", "a.inf3"}});
    // The mirror directory and the server survive from the first run, so the counts below are
    // totals of both. The package is unchanged and stays at one request, while the descriptions
    // are requested in each run.
    runMirror({{"r", "a.inf3"}});
    EXPECT_EQ(http().requestCount("/p/1.0/dist/a.msi"), 1);
    EXPECT_EQ(http().requestCount("/p/1.0/a.inf3"), 2);
    EXPECT_EQ(http().requestCount("/products.inf3"), 2);
}

}  // namespace
