// The mirror mode from the command line: the sample update source served over HTTP, mirrored
// into an empty directory, then read back as an update source of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "packages/package.h"
#include "installer/app/driver.h"
#include "installer/catalog/build_manager.h"
#include "installer/net/file_fetcher.h"
#include "system/md5.h"
#include "system/translate.h"
#include "tests/installer/installer_fixture.h"
#include "tests/support/sample_source.h"
#include "tests/support/test_servers.h"

namespace {

namespace fs = std::filesystem;


// Runs the whole program in the test process against a local HTTP server. served_ is the tree the
// server reads and mirror_ the target directory; SetUp only names them, so a test can tell from
// the existence of mirror_ whether the program wrote anything.
class MirrorModeTest : public InstallerFixture {
protected:
    void SetUp() override {
        InstallerFixture::SetUp();
        // Proxy variables inherited from the shell could divert requests meant for the local test
        // server.
        testservers::clearProxyEnvironment();
        served_ = root_ / "served";
        mirror_ = root_ / "mirror";
    }
    void TearDown() override {
        // The server was built on directories under root_, which belongs to the base fixture, so
        // it is destroyed before the base fixture tears down.
        http_.reset();
        InstallerFixture::TearDown();
    }

    // The sample source (with the patches of its Windows Server 2012 R2 build of Quorl 17.5),
    // served over HTTP.
    void serveSample() {
        fs::copy(kSampleSource, served_, fs::copy_options::recursive);
        http_ = std::make_unique<testservers::HttpTestServer>(served_, root_ / "http");
    }

    // Runs the program in this process with `words`; returns its exit code and standard output.
    int runProgram(std::vector<std::string> words, std::string& printed) {
        // The program name has to be inserted before the pointers are collected: argv points into
        // the strings of words, and a later insertion could move them. Taking words by value gives
        // this call its own writable buffers.
        words.insert(words.begin(), "vondrelis_installer");
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        // The capture spans just this one run, so printed holds nothing from an earlier run or
        // from the test itself.
        testing::internal::CaptureStdout();
        const int code = driver::main(static_cast<int>(argv.size()), argv.data());
        printed = testing::internal::GetCapturedStdout();
        return code;
    }

    // Lists regular files only, relative to mirror_ and with forward slashes, the form in which
    // the tests write their expected names. A target that was never created gives an empty set
    // instead of an exception from the iterator.
    std::set<std::string> mirroredFiles() const {
        std::set<std::string> files;
        if (!fs::exists(mirror_)) return files;
        for (const auto& entry : fs::recursive_directory_iterator(mirror_))
            if (entry.is_regular_file()) files.insert(entry.path().lexically_relative(mirror_).generic_string());
        return files;
    }

    fs::path served_;
    fs::path mirror_;
    std::unique_ptr<testservers::HttpTestServer> http_;
};

// Each package of the description with its file and checksum, and whether the copy under
// `sourceRoot` (the update source the description was read from) has that checksum.
std::vector<std::string> packagesOf(const BuildInfFile& description, const fs::path& sourceRoot) {
    std::vector<std::string> packages;
    // Package files lie beside their description: sourceName "quorl/17.5/build-win2012r2-x64.inf3"
    // with buildDir "dist" leads to quorl/17.5/dist under sourceRoot.
    const fs::path directory = sourceRoot / fs::path(description.sourceName).parent_path() / description.buildDir;
    for (const auto& component : description.components)
        for (const auto& package : component->packages) {
            std::string line = component->name + " " + package->getName() + " " + package->getFileName() + " " +
                               package->getMd5().toString() + " " + std::to_string(package->getSize());
            // A package of size 0 gets no verdict, because there is no file content to compare;
            // its line ends with the size.
            if (package->getSize() != 0)
                line += getFileMd5String((directory / package->getFileName()).string()) == package->getMd5().toString()
                            ? " intact"
                            : " damaged";
            packages.push_back(line);
        }
    return packages;
}

// Every release of the catalogue with the description paths of its builds.
std::vector<std::string> releasesOf(const BuildManager& catalogue) {
    // The list keeps the catalogue's order, so comparing two results also compares the order of
    // releases, addons and builds.
    std::vector<std::string> releases;
    for (const ReleasePtr& release : catalogue.getReleases()) {
        std::string line = release->getId() + " " + release->getVersion().version() + ":";
        for (const BuildPtr& build : release->getBuilds()) line += " " + build->getConfig();
        releases.push_back(line);
    }
    for (const AddonPtr& addon : catalogue.getAddons()) {
        std::string line = addon->getId() + ":";
        for (const BuildPtr& build : addon->getBuilds()) line += " " + build->getConfig();
        releases.push_back(line);
    }
    return releases;
}

TEST_F(MirrorModeTest, TwoBuildsOfTheSampleSourceOverHttpBecomeAnUpdateSourceOfTheirOwn) {
    serveSample();
    std::string printed;
    // The options come in pairs: each --mirror-os names a build of the release selected just
    // before it. The Backup addon is not asked for here, yet its description is expected below.
    ASSERT_EQ(runProgram({"--source", http_->url(), "--target", mirror_.string(), "--select-release-id", "quorl-17.5",
                          "--mirror-os", "build-win2012r2-x64.inf3", "--select-release-id", "lumenforge-2.1",
                          "--mirror-os", "build.inf3"},
                         printed),
              0)
        << printed;

    const std::set<std::string> expected = {
        // the catalogue
        "products.inf3", "quorl/product.inf3", "lumenforge/product.inf3", "migrator/product.inf3", "addons/backup.inf3",
        // Quorl 17.5 for Windows Server 2012 R2: packages, examination scripts, patches
        "quorl/17.5/build-win2012r2-x64.inf3", "quorl/17.5/dist/quorl-core.msi", "quorl/17.5/dist/quorl-web.msi",
        "quorl/17.5/dist/mail-setup.exe", "quorl/17.5/checks/system.cmd", "quorl/17.5/checks/disk-space.cmd",
        "quorl/17.5/checks/stats-account.cmd", "quorl/17.5/patches.xml", "quorl/17.5/patch-1/quorl-core.txt",
        // the Backup addon for that system, which has no package file
        "addons/backup/1.0/build.inf3",
        // Lumenforge 2.1
        "lumenforge/2.1/build.inf3", "lumenforge/2.1/dist/lumenforge.msi", "lumenforge/2.1/checks/blog-mail.cmd",
        "lumenforge/2.1/checks/blog-pages.cmd"};
    EXPECT_EQ(mirroredFiles(), expected);
    // Equal names are not enough: the checksums show that each file arrived with the content that
    // was served.
    for (const std::string& file : expected)
        EXPECT_EQ(getFileMd5String((mirror_ / file).string()), getFileMd5String((served_ / file).string())) << file;
    // Request paths start with a slash, which substr(1) drops to match the expected names. The set
    // folds repeated requests, so the comparison proves that every listed file and nothing else
    // was asked for, not that each was asked for once.
    std::set<std::string> requested;
    for (const auto& request : http_->requests()) requested.insert(request.path.substr(1));
    EXPECT_EQ(requested, expected);

    // The mirror read as an update source offers what the original offers, and its copied builds
    // name the same packages, each file intact.
    FileFetcher original(served_.string() + "/", "C:\\original");
    FileFetcher copy(mirror_.string() + "/", "C:\\copy");
    BuildManager originalCatalogue(original, "");
    BuildManager copiedCatalogue(copy, "");
    // The catalogue files were copied whole, so both sides must list the same releases and builds,
    // even builds that were not mirrored.
    EXPECT_EQ(releasesOf(copiedCatalogue), releasesOf(originalCatalogue));
    for (const char* config :
         {"quorl/17.5/build-win2012r2-x64.inf3", "lumenforge/2.1/build.inf3", "addons/backup/1.0/build.inf3"}) {
        BuildInfFile fromOriginal(original.fetch(config, ""), config);
        BuildInfFile fromCopy(copy.fetch(config, ""), config);
        const std::vector<std::string> packages = packagesOf(fromCopy, mirror_);
        EXPECT_EQ(packages, packagesOf(fromOriginal, served_)) << config;
        // The comparison above would also pass if a package were damaged on both sides, so the
        // verdict itself is checked as well.
        for (const std::string& line : packages) EXPECT_EQ(line.find("damaged"), std::string::npos) << line;
    }
}

TEST_F(MirrorModeTest, ALocalSourceIsRefused) {
    // Two of the three sources name this directory. Since it exists, their refusal comes from the
    // kind of source and not from a missing path.
    fs::create_directories(served_);
    const std::vector<std::string> sources = {served_.string(), "C:\\updates\\", "file://" + served_.string() + "/"};
    for (const std::string& source : sources) {
        // Every run happens in this one process, so state left by the previous run is dropped
        // before the next one starts.
        startFreshProcess();
        std::string printed;
        EXPECT_EQ(runProgram({"--source", source, "--target", mirror_.string(), "--select-release-id", "quorl-17.5",
                              "--mirror-os", "build.inf3"},
                             printed),
                  1)
            << source;
        EXPECT_NE(printed.find(translate("err_mirr_src")), std::string::npos) << source << ": " << printed;
        // The refusal has to come before the program creates its target.
        EXPECT_FALSE(fs::exists(mirror_)) << source;
    }
}

TEST_F(MirrorModeTest, AnUnknownReleaseOrBuildFailsNamingItAndCopiesNoBuild) {
    serveSample();
    // The key selects the translated message that must appear, and named is the text that must
    // tell the user which release or build was missing.
    struct Case {
        std::string releaseId;
        std::string build;
        std::string key;
        std::string named;
    };
    // The first case pairs an unknown release with a build name that exists, the second an
    // existing release with an unknown build, so each fails at a different lookup.
    const Case cases[] = {
        {"quorl-99.0", "build-win2012r2-x64.inf3", "err_rel_notfound",
         "Unable to find release with ID(s) 'quorl-99.0'"},
        {"quorl-17.5", "build-win1999.inf3", "err_build_notfound",
         "Unable to find build build-win1999.inf3 in release quorl-17.5"},
    };
    for (const Case& c : cases) {
        startFreshProcess();
        // Clears what the previous case mirrored, so that the check at the end sees the files of
        // this run alone.
        fs::remove_all(mirror_);
        std::string printed;
        EXPECT_EQ(runProgram({"--source", http_->url(), "--target", mirror_.string(), "--select-release-id",
                              c.releaseId, "--mirror-os", c.build},
                             printed),
                  1)
            << c.releaseId;
        EXPECT_NE(printed.find(translate(c.key)), std::string::npos) << c.releaseId << ": " << printed;
        EXPECT_NE(printed.find(c.named), std::string::npos) << c.releaseId << ": " << printed;
        // Only the catalogue was read, to find out.
        const std::set<std::string> catalogue = {"products.inf3", "quorl/product.inf3", "lumenforge/product.inf3",
                                                 "migrator/product.inf3", "addons/backup.inf3"};
        // This is a subset check: catalogue files may or may not be present, but a build
        // description or a package file here would fail the test.
        for (const std::string& file : mirroredFiles())
            EXPECT_EQ(catalogue.count(file), 1u) << c.releaseId << ": " << file;
    }
}

}  // namespace
