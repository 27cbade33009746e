/*
 * Checks how a feed document becomes a map of items and how that map becomes packages. The parsing
 * tests push fixed text through a stub downloader into readFeed and compare the items, the log or
 * the raised error. The request tests put the curl downloader in front of local test servers and
 * look at what was asked or how it failed. The package tests go on to makePackages and
 * readPackages. Because logged() returns just what was written since its previous call, loops that
 * search the log call it once before reading to drop older text.
 */
#include "installer/sources/ext_catalog.h"

#include <gtest/gtest.h>

#include <tinyxml.h>

#include <string>
#include <vector>

#include "installer/options/options.h"
#include "system/tinybind.h"
#include "tests/installer/sources/source_test_support.h"

namespace {

// Answers a fixed document and remembers what it was asked.
class DocumentDownloader : public ExtCatalog::IFeedDownloader {
public:
    explicit DocumentDownloader(std::string document) : document_(std::move(document)) {}

    std::string download(const std::string& platform, const std::string& version) override {
        platform_ = platform;
        version_ = version;
        return document_;
    }

    // Public so that a test can compare them after the read. Each download overwrites them, so
    // they hold the arguments of the last call.
    std::string platform_;
    std::string version_;

private:
    std::string document_;
};

class ExtCatalogTest : public SourcesFixture {
protected:
    // The downloader lives just for this call while the feed is used after it, so the feed has to
    // own its texts. Platform and version are fixed because the stub answers the same for whatever
    // it is asked.
    ExtCatalog::Feed read(const std::string& document) {
        DocumentDownloader downloader(document);
        return ExtCatalog::readFeed(downloader, "win", "17.5");
    }

    // "code=version-release" of every item, in map order.
    static std::vector<std::string> summary(const ExtCatalog::Feed& feed) {
        std::vector<std::string> items;
        for (const auto& [code, item] : feed) items.push_back(code + "=" + item.version + "-" + item.release);
        return items;
    }

    // Joins the JSON without escaping anything, so a caller who wants a backslash in a value
    // passes it already escaped for JSON: the literal "1\\\\x" is the text 1\\x, which JSON reads
    // as 1\x.
    static std::string item(const std::string& code, const std::string& version, const std::string& release = "1") {
        return "{\"code\": \"" + code + "\", \"name\": \"Name " + code + "\", \"version\": \"" + version +
               "\", \"release\": \"" + release + "\", \"download_url\": \"http://dl/" + code + ".zip\"}";
    }
};

TEST_F(ExtCatalogTest, ArrayAndObjectFeedsGiveItemsByCodeWithTheLaterDuplicateWinning) {
    struct Case {
        std::string document;
        std::vector<std::string> expected;
    };
    // Zeta is written before alpha in both container forms, so the expected order comes from the
    // sorting by code and not from the document. For an object the member names x and y leave no
    // trace. The last case gives version and release as JSON numbers, 12 and 3, which are read as
    // text.
    const std::vector<Case> cases = {
        {"[]", {}},
        {"{}", {}},
        {"[" + item("zeta", "1.0") + "," + item("alpha", "2.0") + "]", {"alpha=2.0-1", "zeta=1.0-1"}},
        {"{\"x\": " + item("zeta", "1.0") + ", \"y\": " + item("alpha", "2.0") + "}", {"alpha=2.0-1", "zeta=1.0-1"}},
        {"[" + item("a", "1.0") + "," + item("a", "2.0", "7") + "]", {"a=2.0-7"}},
        {"[{\"code\": \"n\", \"name\": \"N\", \"version\": 12, \"release\": 3, \"download_url\": \"u\"}]", {"n=12-3"}},
    };
    for (const auto& c : cases) EXPECT_EQ(summary(read(c.document)), c.expected) << c.document;
}

TEST_F(ExtCatalogTest, ItemFieldsAreReadAsText) {
    ExtCatalog::Feed feed = read("[" + item("alpha", "2.0", "5") + "]");
    // at() throws when the code is absent, which ends the test. The reference points into feed, so
    // feed has to stay a named variable.
    const ExtCatalog::FeedItem& alpha = feed.at("alpha");
    EXPECT_EQ(alpha.name, "Name alpha");
    EXPECT_EQ(alpha.version, "2.0");
    EXPECT_EQ(alpha.release, "5");
    EXPECT_EQ(alpha.download_url, "http://dl/alpha.zip");
}

TEST_F(ExtCatalogTest, UnusableItemsAreLoggedAndSkippedWhileTheOthersStay) {
    struct Case {
        std::string badItem;
        std::string logged;
    };
    // The expected texts also pin the order of the lookups. A bare string has no members at all,
    // yet the message names download_url, so that lookup fails first; the first case is reported
    // for code because its other members are present.
    const std::vector<Case> cases = {
        {"{\"name\": \"n\", \"version\": \"1\", \"release\": \"1\", \"download_url\": \"u\"}", "No such node (code)"},
        {"{\"code\": \"c\", \"name\": \"n\", \"version\": \"1\", \"release\": \"1\"}", "No such node (download_url)"},
        {"\"just text\"", "No such node (download_url)"},
        {item("../evil", "1.0"), "invalid code '../evil'"},
        {item("a b", "1.0"), "invalid code 'a b'"},
        {item("", "1.0"), "invalid code ''"},
        {item("c", ""), "empty version of 'c'"},
        {item("c", "1/../../x"), "invalid version '1/../../x' of 'c'"},
        {item("c", "1\\\\x"), "invalid version '1\\x' of 'c'"},
        {item("c", "1.0", "..\\\\x"), "invalid release '..\\x' of 'c'"},
        {item("c", "1.0", "C:x"), "invalid release 'C:x' of 'c'"},
    };
    for (const auto& c : cases) {
        logged();
        // The good item comes after the bad one, so it can be in the result only if reading goes
        // on past a skipped item.
        ExtCatalog::Feed feed = read("[" + c.badItem + "," + item("good", "1.0") + "]");
        EXPECT_EQ(summary(feed), std::vector<std::string>{"good=1.0-1"}) << c.badItem;
        EXPECT_NE(logged().find("Failed to parse extension catalog feed item: " + c.logged + ".\n"), std::string::npos)
            << c.badItem;
    }
}

TEST_F(ExtCatalogTest, NamesAndUrlsThatCouldChangeACommandLineAreRefused) {
    // Feed values become package properties that reach command lines and installer properties.
    auto withName = [](const std::string& name) {
        return "{\"code\": \"c\", \"name\": \"" + name +
               "\", \"version\": \"1\", \"release\": \"1\", \"download_url\": \"http://dl/c.zip\"}";
    };
    auto withUrl = [](const std::string& url) {
        return "{\"code\": \"c\", \"name\": \"C\", \"version\": \"1\", \"release\": \"1\", \"download_url\": \"" + url +
               "\"}";
    };
    // These are pieces of JSON source, not final names: the first is read as a"b, and the next two
    // become a real carriage return and a real line feed.
    const std::vector<std::string> badNames = {"a\\\"b", "a\\rb", "a\\nb", "a&b", "a|b", "a<b", "a>b", "a^b", "%PATH%"};
    for (const std::string& name : badNames) {
        logged();
        ExtCatalog::Feed feed = read("[" + withName(name) + "," + item("good", "1.0") + "]");
        EXPECT_EQ(summary(feed), std::vector<std::string>{"good=1.0-1"}) << name;
        EXPECT_NE(logged().find("Failed to parse extension catalog feed item: invalid name of 'c'.\n"),
                  std::string::npos)
            << name;
    }
    // An ampersand is refused even in an ordinary query string such as a=1&b=2, where URL syntax
    // itself would allow it.
    const std::vector<std::string> badUrls = {"http://dl/c.zip\\\" /quiet", "http://dl/c.zip?a=1&b=2",
                                              "http://dl/%TEMP%"};
    for (const std::string& url : badUrls) {
        logged();
        ExtCatalog::Feed feed = read("[" + withUrl(url) + "]");
        EXPECT_TRUE(feed.empty()) << url;
        EXPECT_NE(logged().find("invalid download URL of 'c'"), std::string::npos) << url;
    }
    // The counterpart of the refusals: spaces, parentheses, a dash and a dot pass, so the name
    // check must not shrink to letters and digits.
    EXPECT_EQ(summary(read("[" + withName("Plain (name) - 2.0") + "]")), std::vector<std::string>{"c=1-1"});
}

TEST_F(ExtCatalogTest, DocumentThatIsNotJsonIsAParseError) {
    try {
        read("<html>Service unavailable</html>");
        FAIL() << "a page that is no JSON was accepted";
    } catch (const error& failure) {
        // rfind with position 0 can match at the very start or not at all, so this is a "starts
        // with" test. The rest of the message is left open.
        EXPECT_EQ(failure.text().rfind("Failed to parse extension catalog feed: ", 0), 0u) << failure.text();
        EXPECT_EQ(failure.getClass(), kErrorSystem);
    }
}

// Builds nesting far too deep to write out by hand; zero times gives an empty text.
std::string repeated(const std::string& part, size_t times) {
    std::string text;
    for (size_t i = 0; i < times; ++i) text += part;
    return text;
}

TEST_F(ExtCatalogTest, DocumentNestedTooDeepIsAParseErrorAtItsLine) {
    // The number in brackets is the line on which the nesting passes the limit. The first document
    // has no line break, the second has one before its objects, the third has two before its
    // arrays. The third also pins the boundary, 65 levels being one more than the 64 allowed,
    // while the 50000 levels of the others must end in an ordinary error rather than exhaust the
    // stack.
    const struct {
        std::string document;
        std::string where;
    } cases[] = {
        {repeated("[", 50000) + repeated("]", 50000), "(1)"},
        {"[\n" + repeated("{\"a\":", 50000) + "1" + repeated("}", 50000) + "]", "(2)"},
        {"\n\n" + repeated("[", 65) + repeated("]", 65), "(3)"},
    };
    for (const auto& c : cases) {
        try {
            read(c.document);
            // ADD_FAILURE, unlike FAIL, lets the remaining cases run. The cut to 80 characters
            // keeps a document of 100000 brackets out of the test output.
            ADD_FAILURE() << "accepted " << c.document.substr(0, 80);
        } catch (const error& failure) {
            EXPECT_EQ(failure.text().rfind("Failed to parse extension catalog feed: ", 0), 0u) << failure.text();
            EXPECT_NE(failure.text().find(c.where + ": nested deeper than 64 arrays and objects"), std::string::npos)
                << failure.text();
            EXPECT_EQ(failure.getClass(), kErrorSystem);
        }
    }
}

TEST_F(ExtCatalogTest, BracketsInTextsAndNestingUpToTheLimitAreRead) {
    // The text value holds 100 opening brackets, 100 opening braces and 100 escaped quotes.
    // Counting brackets inside texts, or ending the text at an escaped quote, would pass the limit
    // of 64. The object around it has no code, so it is skipped and item a remains.
    EXPECT_EQ(summary(read("[" + item("a", "1") + ", {\"x\": \"" + repeated("[{\\\"", 100) + "\"}]")),
              std::vector<std::string>{"a=1-1"});
    // Exactly 64 levels are still accepted. The one element of the outer array is itself an array
    // and no usable item, so the feed is empty instead of an error being raised.
    EXPECT_TRUE(read(repeated("[", 64) + repeated("]", 64)).empty());
}

TEST_F(ExtCatalogTest, ReadingAnnouncesItselfAndAsksForThePlatformAndVersion) {
    DocumentDownloader downloader("[]");
    // The fixture captures at threshold 3, which includes debug messages. Lowering it to 0 lets
    // the test compare the whole log with a single line.
    setLogThreshold(LogOutput::capture, 0);
    ExtCatalog::readFeed(downloader, "win", "17.5");
    EXPECT_EQ(logged(), "Downloading extension catalog feed...\n");
    EXPECT_EQ(downloader.platform_, "win");
    EXPECT_EQ(downloader.version_, "17.5");
}

// --- The request ---

TEST_F(ExtCatalogTest, RequestCarriesEscapedPlatformAndVersion) {
    serve("feed.json", "[" + item("alpha", "2.0") + "]");
    ExtCatalog::CurlFeedDownloader downloader(http().url() + "feed.json");

    // Left unescaped, the ampersand in this version would begin another query parameter named x.
    ExtCatalog::Feed feed = ExtCatalog::readFeed(downloader, "win", "17.5 beta&x=1");

    EXPECT_EQ(summary(feed), std::vector<std::string>{"alpha=2.0-1"});
    auto requests = http().requests();
    // An assertion that stops the test, since front() on an empty container is undefined.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.front().method, "GET");
    // The space becomes %20, the ampersand %26 and the equals sign %3D, while the dot stays as it
    // is.
    EXPECT_EQ(requests.front().path, "/feed.json?platform=win&version=17.5%20beta%26x%3D1&zo-compatible");
    EXPECT_NE(logged().find("Debug: download extension catalog feed: " + http().url() +
                            "feed.json?platform=win&version=17.5%20beta%26x%3D1&zo-compatible\n"),
              std::string::npos);
}

TEST_F(ExtCatalogTest, ErrorAnswerIsADownloadErrorWithItsStatus) {
    ExtCatalog::CurlFeedDownloader downloader(http().url() + "_/status/500");
    try {
        // Calls the downloader directly, without readFeed, so the text compared below is the
        // downloader's own.
        downloader.download("win", "17.5");
        FAIL() << "an error page was taken for the feed";
    } catch (const error& failure) {
        EXPECT_EQ(failure.text(), "Failed to download extension catalog feed by URL " + http().url() +
                                      "_/status/500?platform=win&version=17.5&zo-compatible:\n"
                                      "The server answered with HTTP status 500.\n");
        EXPECT_EQ(failure.getClass(), kErrorSystem);
    }
}

TEST_F(ExtCatalogTest, UntrustedCertificateAndOtherSchemesFail) {
    auto tls = testservers::makeCertificates(root_ / "tls");
    testservers::HttpTestServer https(served_, root_ / "https", &tls);
    serve("feed.json", "[]");
    struct Case {
        std::string url;
        std::string caFile;
        bool succeeds;
    };
    // The first two cases share one address and differ in the CA file, so the success of the
    // second shows that the failure of the first is about the certificate. The file URL names a
    // file that exists, so its failure is about the scheme.
    const std::vector<Case> cases = {
        {https.url() + "feed.json", "", false},
        {https.url() + "feed.json", tls.caCertificate.string(), true},
        {"file://" + (served_ / "feed.json").string(), "", false},
    };
    for (const auto& c : cases) {
        // Set in each round, also to the empty text, so that the certificate of the second case is
        // not still in force for the third.
        setDownloadCaFile(c.caFile);
        ExtCatalog::CurlFeedDownloader downloader(c.url);
        std::string text = errorText([&] { downloader.download("win", "1"); });
        if (c.succeeds) {
            EXPECT_EQ(text, "no error") << c.url;
        } else {
            EXPECT_EQ(text.rfind("Failed to download extension catalog feed by URL " + c.url, 0), 0u) << text;
        }
    }
}

TEST_F(ExtCatalogTest, EmptyUrlPlatformOrVersionAreInternalErrors) {
    // The expected texts contain line numbers of the checks in the downloader's source, so moving
    // those checks up or down means changing the numbers here.
    EXPECT_NE(errorText([] { ExtCatalog::CurlFeedDownloader(""); }).find("CurlFeedDownloader, line 14"),
              std::string::npos);
    ExtCatalog::CurlFeedDownloader downloader("http://127.0.0.1:1/feed");
    EXPECT_NE(errorText([&] { downloader.download("", "1"); }).find("CurlFeedDownloader, line 19"), std::string::npos);
    EXPECT_NE(errorText([&] { downloader.download("win", ""); }).find("CurlFeedDownloader, line 20"),
              std::string::npos);
}

// --- Packages of the feed ---

TEST_F(ExtCatalogTest, ItemsBecomeCataloguePackagesInCodeOrder) {
    TiXmlDocument document;
    document.Parse(
        "<ext_catalog url=\"http://unused/\"><package name=\"x\" file=\"x.zip\" version=\"0\" release=\"0\" "
        "arch=\"x86\"><requires>base</requires></package></ext_catalog>");
    tinybind::Element extCatalog(document.RootElement());
    // Unlike an empty version, an empty release is accepted. Alpha then prints as 3.1 without a
    // dash, while zeta prints as 1.0-2.
    ExtCatalog::Feed feed = read("[" + item("zeta", "1.0", "2") + "," + item("alpha", "3.1", "") + "]");

    // The package element serves as a template: its requirement on base is carried over, while its
    // name, version, arch x86 and file x.zip give way to values made for each item.
    auto packages = ExtCatalog::makePackages(extCatalog.child("package"), feed);

    ASSERT_EQ(packages.size(), 2u);
    ExtCatalogPackage& alpha = *packages[0];
    EXPECT_EQ(alpha.getName(), "ext-alpha");
    EXPECT_EQ(alpha.getVersion().toFullString(), "3.1");
    EXPECT_EQ(packages[1]->getVersion().toFullString(), "1.0-2");
    EXPECT_EQ(alpha.getType(), 'e');
    EXPECT_EQ(alpha.getArch(), "noarch");
    EXPECT_EQ(alpha.getCode(), "alpha");
    EXPECT_EQ(alpha.getDisplayName(), "Name alpha");
    EXPECT_EQ(alpha.getDownloadUrl(), "http://dl/alpha.zip");
    ASSERT_EQ(alpha.getRequires().size(), 1u);
    EXPECT_EQ(printed(alpha.getRequire(0)), "base");
    // The std::string on the right makes this a comparison of texts rather than of character
    // pointers.
    EXPECT_EQ(alpha.getInfoElement().Attribute("file"), std::string(""));
}

TEST_F(ExtCatalogTest, ReadingAsksTheFeedOnlyForACataloguePackage) {
    serve("feed.json", "[" + item("alpha", "2.0") + "]");
    TiXmlDocument document;
    document.Parse("<ext_catalog><package name=\"x\" file=\"\" version=\"0\" release=\"0\" arch=\"\"/></ext_catalog>");
    auto packages = ExtCatalog::readPackages(tinybind::Element(document.RootElement()), http().url() + "feed.json", "17.5");
    ASSERT_EQ(packages.size(), 1u);
    EXPECT_EQ(packages[0]->getName(), "ext-alpha");
    EXPECT_EQ(http().requests().front().path, "/feed.json?platform=win&version=17.5&zo-compatible");

    TiXmlDocument withoutPackage;
    // Without a package element the result is empty and no error is raised, although a download
    // from this address would be expected to fail.
    withoutPackage.Parse("<ext_catalog url=\"http://127.0.0.1:1/none\"/>");
    EXPECT_TRUE(
        ExtCatalog::readPackages(tinybind::Element(withoutPackage.RootElement()), "http://127.0.0.1:1/none", "17.5")
            .empty());
}

}  // namespace
