#include "installer/report/reporter.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <sstream>

#include "tests/installer/installer_fixture.h"

namespace {

// Each test starts with the output settings of a fresh process.
class ReporterTest : public InstallerFixture {
protected:
    static std::string print(const Reporter& reporter) {
        std::ostringstream out;
        reporter.put(out);
        return out.str();
    }

    // Prints in XML form and returns standard output and standard error.
    static std::pair<std::string, std::string> printXml(const Reporter& reporter) {
        setXmlOutputMode(true);
        std::ostringstream err;
        auto* previous = std::cerr.rdbuf(err.rdbuf());
        std::string out = print(reporter);
        std::cerr.rdbuf(previous);
        return {out, err.str()};
    }
};

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>";

TEST_F(ReporterTest, TextFormPrefixesTheMessageByStatus) {
    struct Case {
        int status;
        const char* message;
        const char* expected;
    };
    const Case cases[] = {
        {Reporter::STATUS_OK, "", "\n\n"},
        {Reporter::STATUS_OK, "done", "\ndone\n"},
        {Reporter::STATUS_ERROR, "it broke", "\nERROR: it broke\n"},
        {Reporter::STATUS_BUSY, "locked", "\nBUSY: locked\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(print(Reporter(c.status, c.message)), c.expected) << c.message;
}

TEST_F(ReporterTest, StatusDocumentIsOneLineWithDeclarationAndAttributesInOrder) {
    auto [out, err] = printXml(Reporter(Reporter::STATUS_ERROR, "bad option", "user"));
    EXPECT_EQ(out, std::string(kDeclaration) +
                       "<zolvane status=\"error\" error_message=\"bad option\" error_class=\"user\" />\n");
    EXPECT_EQ(err, "ERROR: bad option\n");
}

TEST_F(ReporterTest, EmptyMessageLeavesOutMessageAndClass) {
    auto [out, err] = printXml(Reporter(Reporter::STATUS_ERROR, "", "user"));
    EXPECT_EQ(out, std::string(kDeclaration) + "<zolvane status=\"error\" />\n");
}

TEST_F(ReporterTest, BusyReportWritesNothingToStandardError) {
    setStatusPrefix("query_");
    auto [out, err] = printXml(Reporter(Reporter::STATUS_BUSY, "locked"));
    EXPECT_EQ(out, std::string(kDeclaration) + "<zolvane status=\"query_busy\" error_message=\"locked\" />\n");
    EXPECT_EQ(err, "");
}

TEST_F(ReporterTest, PayloadIsCopiedSoTheCallerMayChangeItAfterwards) {
    TiXmlElement data("data");
    data.SetAttribute("secret", "abc");
    Reporter reporter(Reporter::STATUS_OK, "launched");
    std::ostringstream out;
    reporter.putXml(out, &data);
    data.SetAttribute("secret", "changed");
    EXPECT_EQ(out.str(), std::string(kDeclaration) +
                             "<zolvane status=\"ok\" error_message=\"launched\"><data secret=\"abc\" /></zolvane>\n");
}

TEST_F(ReporterTest, ControlCharactersNeverMakeTheDocumentIllFormed) {
    TiXmlElement data("data");
    data.LinkEndChild(new TiXmlText(std::string("a\x01z")));
    Reporter reporter(Reporter::STATUS_ERROR, std::string("line\x02one\x1b[0m\nline two"), "system");
    std::ostringstream out;
    reporter.putXml(out, &data);

    TiXmlDocument parsed;
    parsed.Parse(out.str().c_str());
    ASSERT_FALSE(parsed.Error()) << parsed.ErrorDesc();
    const TiXmlElement* root = parsed.RootElement();
    EXPECT_EQ(std::string(root->Attribute("error_message")), "line one [0m\nline two");
    for (const char* forbidden : {"&#x01;", "&#x02;", "&#x1B;", "\x01", "\x02", "\x1b"})
        EXPECT_EQ(out.str().find(forbidden), std::string::npos) << forbidden;
    const std::string printed = out.str();
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);
}

TEST_F(ReporterTest, TextThatIsNoUtf8BecomesReplacementCharacters) {
    const std::string replaced = "\xef\xbf\xbd";
    struct Case {
        std::string text;
        std::string safe;
    };
    const Case cases[] = {
        {"M\xc3\xbcller \xe2\x82\xac \xf0\x9f\x98\x80", "M\xc3\xbcller \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"stray\xff", "stray" + replaced},
        {"cut \xe2\x82", "cut " + replaced + replaced},
        {"\xc0\xaf overlong", replaced + replaced + " overlong"},
        {"\xed\xa0\x80 surrogate", replaced + replaced + replaced + " surrogate"},
        {"\xf4\x90\x80\x80 past the last", replaced + replaced + replaced + replaced + " past the last"},
        {"\xef\xbf\xbe non-character", replaced + " non-character"},
        {"\x80\xbf lone", replaced + replaced + " lone"},
    };
    for (const Case& c : cases) EXPECT_EQ(xmlSafeText(c.text), c.safe) << c.text;

    TiXmlElement data("data");
    data.SetAttribute("url", "C:\\\xff");
    std::ostringstream out;
    Reporter(Reporter::STATUS_ERROR, "word \xfe\xff", "user").putXml(out, &data);
    EXPECT_EQ(out.str().find_first_of("\xfe\xff"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("error_message=\"word " + replaced + replaced + "\""), std::string::npos) << out.str();
}

// Every "&" of `printed` starts one of the entities the printer writes.
bool ampersandsAreEntities(const std::string& printed) {
    static const char* const kEntities[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&#x09;", "&#x0A;", "&#x0D;"};
    for (std::size_t at = printed.find('&'); at != std::string::npos; at = printed.find('&', at + 1)) {
        bool known = false;
        for (const char* entity : kEntities) known = known || printed.compare(at, std::strlen(entity), entity) == 0;
        if (!known) return false;
    }
    return true;
}

TEST_F(ReporterTest, CharacterReferencesInTextsArePrintedAsText) {
    const std::string message = "bad value &#x1; in &#x41;&#xZZ row &#x; end &#";
    TiXmlElement data("data");
    data.SetAttribute("name", "&#x0;");
    data.LinkEndChild(new TiXmlText("&#x1B;[0m"));
    std::ostringstream out;
    Reporter(Reporter::STATUS_ERROR, message, "user").putXml(out, &data);

    EXPECT_TRUE(ampersandsAreEntities(out.str())) << out.str();
    TiXmlDocument parsed;
    parsed.Parse(out.str().c_str());
    ASSERT_FALSE(parsed.Error()) << parsed.ErrorDesc();
    EXPECT_EQ(std::string(parsed.RootElement()->Attribute("error_message")), message);
    const TiXmlElement* payload = parsed.RootElement()->FirstChildElement("data");
    EXPECT_EQ(std::string(payload->Attribute("name")), "&#x0;");
    EXPECT_EQ(std::string(payload->GetText()), "&#x1B;[0m");
}

TEST_F(ReporterTest, UrlPasswordsAreMaskedInEveryForm) {
    const std::string message = "Unable to download ftp://bob:hunter2@mirror.example/products.inf3";
    const std::string masked = "Unable to download ftp://bob:*@mirror.example/products.inf3";
    EXPECT_EQ(print(Reporter(Reporter::STATUS_ERROR, message, "system")), "\nERROR: " + masked + "\n");

    auto [out, err] = printXml(Reporter(Reporter::STATUS_ERROR, message, "system"));
    EXPECT_EQ(err, "ERROR: " + masked + "\n");
    EXPECT_NE(out.find("error_message=\"" + masked + "\""), std::string::npos) << out;

    TiXmlElement data("source");
    data.SetAttribute("url", "https://ann:pw@updates.example/");
    data.LinkEndChild(new TiXmlText("via http://proxy:secret@10.0.0.1:3128"));
    std::ostringstream withPayload;
    Reporter(Reporter::STATUS_OK, "").putXml(withPayload, &data);
    EXPECT_EQ(withPayload.str().find("pw@"), std::string::npos) << withPayload.str();
    EXPECT_EQ(withPayload.str().find("secret"), std::string::npos) << withPayload.str();
    EXPECT_EQ(std::string(data.Attribute("url")), "https://ann:pw@updates.example/");  // the caller's stays
}

}  // namespace
