/*
 * Checks how a package source turns a build description and a type letter into a download
 * directory, a header file name and an id, and how it fetches packages into the local target.
 * Sources register with the fixture's repository, and configuration sources also put their own
 * packages there. Download tests publish bytes on the fixture's HTTP server and let the source
 * fetch a package described by hand. Log checks rely on logged() returning only the text gathered
 * since its previous call, so a bare call clears it.
 */
#include "installer/sources/update_source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "system/md5.h"
#include "tests/installer/sources/source_test_support.h"

namespace {

class UpdateSourceTest : public SourcesFixture {
protected:
    FileFetcher remoteFetcher() {
        FileFetcher fetcher(http().url(), "C:\\target");
        fetcher.setQuiet(true);
        return fetcher;
    }

    // A Windows package of a build with file `file` holding `content` (size and MD5 to match).
    static std::unique_ptr<Package> winPackage(const std::string& file, const std::string& content) {
        // Size and checksum come from the argument, not from the server, so a test can serve other
        // bytes under the same name and provoke a checksum failure.
        return fromXml("<package name=\"pkg\" file=\"" + file + "\" version=\"1.0\" release=\"1\" arch=\"x86\" md5=\"" +
                       md5Hex(content) + "\" buildtime=\"1\" size=\"" + std::to_string(content.size()) + "\"/>");
    }
};

TEST_F(UpdateSourceTest, EachTypeLetterServesItsOwnDirectoryBesideTheDescription) {
    struct Case {
        char type;
        std::string descriptionPath;
        std::string offset;
        std::string headersFile;
    };
    const std::vector<Case> cases = {
        {'b', "products/quorl/build.inf3", "products/quorl/dist/", "build.hdr"},
        {'u', "products/quorl/build.inf3", "products/quorl/updates/", "updates.hdr"},
        {'t', "products/quorl/build.inf3", "products/quorl/thirdparty/", "thirdparty.hdr"},
        // A description at the top of the source: package names must stay relative.
        {'b', "build.inf3", "dist/", "build.hdr"},
    };
    FileFetcher fetcher("http://127.0.0.1:1/base/", "C:\\target");
    fetcher.setSubdirsOffset("5.0");
    for (const auto& c : cases) {
        SourceQuorl source(*repository_, fetcher, makeBuild(c.descriptionPath, "dist", "updates", "thirdparty"),
                           c.type);
        // In the first row 5.0 gains a slash, then the description's directory and the dist
        // directory: 5.0/products/quorl/dist/. The last row has no description directory and must
        // give 5.0/dist/ without a doubled slash.
        EXPECT_EQ(source.getFetcher().getSubdirsOffset(), "5.0/" + c.offset) << c.type;
        EXPECT_EQ(source.getHeadersFile(), c.headersFile);
        EXPECT_EQ(source.id(), std::string("QuorlSource_") + c.type + "_R1");
        EXPECT_TRUE(source.isDownloadable());
        EXPECT_NE(logged().find("Use package source http://127.0.0.1:1/base/5.0/" + c.offset + "\n"),
                  std::string::npos);
    }
    EXPECT_EQ(fetcher.getSubdirsOffset(), "5.0/") << "the run's fetcher keeps its own offset";
}

TEST_F(UpdateSourceTest, UnknownLetterAndMissingDirectoryAreInternalErrors) {
    FileFetcher fetcher("http://127.0.0.1:1/", "C:\\target");
    // The number in the message tells which check fired: 56 for the letter x, 60 for a known
    // letter whose directory is empty.
    std::string unknown = errorText([&] { SourceQuorl(*repository_, fetcher, makeBuild("a/b.inf3", "dist"), 'x'); });
    EXPECT_NE(unknown.find("SourceQuorl, line 56."), std::string::npos) << unknown;
    std::string empty = errorText([&] { SourceQuorl(*repository_, fetcher, makeBuild("a/b.inf3", ""), 'b'); });
    EXPECT_NE(empty.find("SourceQuorl, line 60."), std::string::npos) << empty;
    EXPECT_TRUE(repository_->getSources().empty()) << "a source that failed to be made stays unregistered";
}

TEST_F(UpdateSourceTest, DistSourceIsTheBuildLetter) {
    FileFetcher fetcher("http://127.0.0.1:1/", "C:\\target");
    BuildPtr build = makeBuild("a/b.inf3", "dist");
    SourceDistQuorl source(*repository_, fetcher, build);
    EXPECT_EQ(source.getType(), 'b');
    EXPECT_EQ(source.getBuild(), build);
    EXPECT_EQ(source.getFetcher().getSubdirsOffset(), "a/dist/");
}

TEST_F(UpdateSourceTest, DownloadedPackageNamesTheLocalFile) {
    // The served path must equal the source's directory plus the file name: rel from the
    // description, dist from the build, then pkg.msi.
    serve("rel/dist/pkg.msi", "package bytes");
    SourceDistQuorl source(*repository_, remoteFetcher(), makeBuild("rel/build.inf3", "dist"));
    auto package = winPackage("pkg.msi", "package bytes");
    logged();

    source.downloadPackage(*package);

    EXPECT_EQ(package->getFileName(), "C:\\target\\rel\\dist\\pkg.msi");
    EXPECT_EQ(readFile(host("C:\\target\\rel\\dist\\pkg.msi")), "package bytes");
    EXPECT_NE(logged().find("Download\n"), std::string::npos);
}

TEST_F(UpdateSourceTest, EmptyPackageIsFetchedAndCheckedLikeAnyOther) {
    serve("rel/dist/empty.msi", "");
    SourceDistQuorl source(*repository_, remoteFetcher(), makeBuild("rel/build.inf3", "dist"));
    auto package = winPackage("empty.msi", "");
    ASSERT_EQ(package->getSize(), 0);

    source.downloadPackage(*package);

    EXPECT_EQ(package->getFileName(), "C:\\target\\rel\\dist\\empty.msi");
    // A size of zero must not be taken as nothing to fetch; the count shows that one request
    // reached the server.
    EXPECT_EQ(http().requestCount("/rel/dist/empty.msi"), 1);
}

TEST_F(UpdateSourceTest, FailedFetchKeepsTheOldFileName) {
    // As long as the package described, so that only its checksum tells it apart.
    serve("rel/dist/pkg.msi", "tampered byte");
    SourceDistQuorl source(*repository_, remoteFetcher(), makeBuild("rel/build.inf3", "dist"));
    struct Case {
        std::string file;
        std::string expectedText;
    };
    // The served and the described text are both 13 bytes long, so the first row can fail only on
    // MD5. Seen from rel\dist, the ../../ row and the sub row both end directly in C:\target, so
    // the expected limit is tighter than the target directory.
    const std::vector<Case> cases = {
        {"pkg.msi", "MD5 checksum"},
        {"../../outside.msi", "does not stay inside"},
        {"\\Windows\\evil.msi", "does not stay inside"},
        {"sub\\..\\..\\..\\evil.msi", "does not stay inside"},
    };
    for (const auto& c : cases) {
        auto package = winPackage(c.file, "package bytes");
        std::string text = errorText([&] { source.downloadPackage(*package); });
        EXPECT_NE(text.find(c.expectedText), std::string::npos) << c.file << ": " << text;
        EXPECT_EQ(package->getFileName(), c.file);
    }
}

TEST_F(UpdateSourceTest, OnlyWindowsPackagesAreDownloaded) {
    SourceDistQuorl source(*repository_, remoteFetcher(), makeBuild("rel/build.inf3", "dist"));
    // Not a WinPackage, so the call must return without a new file name or even a log line.
    ExtCatalogPackage package("ext-x", "1.0");
    package.setFileName("x.zip");
    logged();
    source.downloadPackage(package);
    EXPECT_EQ(package.getFileName(), "x.zip");
    EXPECT_EQ(logged(), "");
}

TEST_F(UpdateSourceTest, FullReadOfDownloadSourceOnlyLogs) {
    SourceDistQuorl source(*repository_, FileFetcher("http://127.0.0.1:1/", "C:\\t"), makeBuild("b.inf3", "d"));
    // Drops what the constructor logged, since the check below compares the whole text.
    logged();
    source.doGetFull();
    EXPECT_EQ(logged(), "Get full packages info from headers.\n");
}

TEST_F(UpdateSourceTest, ConfigSourceFullReadTakesOutExactlyItsOwnPackages) {
    SourceConfig config(*repository_);
    SourceConfig other(*repository_);
    config.addPackage(std::make_unique<WinPackage>("mine", "1.0"));
    // Added between the two owned packages, so a removal that stops at the first match or empties
    // the whole repository would show.
    other.addPackage(std::make_unique<WinPackage>("theirs", "1.0"));
    config.addPackage(std::make_unique<WinPackage>("mine2", "1.0"));

    config.doGetFull();

    ASSERT_EQ(repository_->getPackages().size(), 1u);
    EXPECT_EQ(repository_->getPackages().front()->getName(), "theirs");
    EXPECT_EQ(repository_->getPackages().front()->getType(), 'n');
}

TEST_F(UpdateSourceTest, LazyAddonSourceHoldsItsAddonAndTakesItsPackagesWhenReleased) {
    auto product = std::make_shared<Product>("addon", "Addon", false);
    auto addon = std::make_shared<Release>(product, "addon-1", "Addon 1", "1.0", "1.0");
    SourceConfig config(*repository_);
    config.addPackage(std::make_unique<WinPackage>("base", "1.0"));
    {
        SourceConfigLazyAddon lazy(*repository_, addon);
        // One reference is the local variable, the other is held by the lazy source.
        EXPECT_EQ(addon.use_count(), 2);
        lazy.addPackage(std::make_unique<WinPackage>("addon-package", "1.0"));
        EXPECT_EQ(repository_->getPackages().size(), 2u);
    }
    // Destroying the source gave up its reference and removed its package; the package of the
    // other source stays.
    EXPECT_EQ(addon.use_count(), 1);
    ASSERT_EQ(repository_->getPackages().size(), 1u);
    EXPECT_EQ(repository_->getPackages().front()->getName(), "base");
}

}  // namespace
