/*
 * Checks how reports are printed as XML and how secrets in them are masked, on small documents
 * built in memory. An ordinary document goes through printXml and through TinyXML's own printer,
 * and the two texts must agree in both layouts. Where the cleaned output differs from TinyXML's,
 * the expected text is spelled out by hand. Masking changes the document in place, so its test
 * reads the same nodes again afterwards.
 */
#include "installer/report/xml_output.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

namespace {

// A document of the shapes the reporters print: nested elements, empty ones, text-only ones, a
// text beside elements, and every character the printer escapes.
TiXmlDocument sampleDocument() {
    TiXmlDocument document;
    document.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", "yes"));
    auto* root = new TiXmlElement("reports");
    auto* action = new TiXmlElement("action");
    action->SetAttribute("status", "a<b>&c'd");
    auto* release = new TiXmlElement("release");
    release->SetAttribute("version", "");
    action->LinkEndChild(release);
    auto* description = new TiXmlElement("description");
    description->LinkEndChild(new TiXmlText("line one\nline two\ttab"));
    action->LinkEndChild(description);
    auto* mixed = new TiXmlElement("mixed");
    mixed->LinkEndChild(new TiXmlText("before"));
    mixed->LinkEndChild(new TiXmlElement("inner"));
    action->LinkEndChild(mixed);
    root->LinkEndChild(action);
    document.LinkEndChild(root);
    return document;
}

// SetStreamPrinting drops indents and line breaks. It has to precede Accept, because the printer
// builds its text during the visit.
std::string tinyXmlPrinted(const TiXmlDocument& document, bool compact) {
    TiXmlPrinter printer;
    if (compact) printer.SetStreamPrinting();
    document.Accept(&printer);
    return printer.Str();
}

TEST(XmlOutput, OrdinaryDocumentsArePrintedInTinyXmlsForms) {
    const TiXmlDocument document = sampleDocument();
    EXPECT_EQ(printXml(document, XmlLayout::compact), tinyXmlPrinted(document, true));
    EXPECT_EQ(printXml(document, XmlLayout::indented), tinyXmlPrinted(document, false));
    // A backward search from position 0 can match at the very start or nowhere, so 0 means the
    // output begins with this text.
    EXPECT_EQ(printXml(document, XmlLayout::indented)
                  .rfind("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>\n"
                         "<reports>\n    <action status=",
                         0),
              0u);
}

TEST(XmlOutput, TextsAreCleanedAndEveryAmpersandEscaped) {
    TiXmlDocument document;
    auto* root = new TiXmlElement("r");
    root->SetAttribute("a", "x&#x1;\x02y\xff");
    root->LinkEndChild(new TiXmlText("&#x41;"));
    document.LinkEndChild(root);
    // The control byte 2 becomes a space and the invalid byte ff becomes the three bytes of
    // U+FFFD. TinyXML's encoder would pass "&#x41;" through as a character reference, so
    // tinyXmlPrinted cannot supply this expected value.
    EXPECT_EQ(printXml(document, XmlLayout::compact), "<r a=\"x&amp;#x1; y\xef\xbf\xbd\">&amp;#x41;</r>");
}

TEST(XmlOutput, SecretsOfUrlsAreMaskedInAttributesAndTexts) {
    TiXmlDocument document = sampleDocument();
    TiXmlElement* action = document.FirstChildElement("reports")->FirstChildElement("action");
    action->SetAttribute("source", "http://u:pw@host/");
    action->FirstChildElement("description")->FirstChild()->SetValue("see ftp://a:b@c/d and more");
    maskXmlSecrets(document);
    EXPECT_EQ(std::string(action->Attribute("source")), "http://u:*@host/");
    EXPECT_EQ(std::string(action->FirstChildElement("description")->GetText()), "see ftp://a:*@c/d and more");
    // An attribute without a URL comes through masking unchanged.
    EXPECT_EQ(std::string(action->Attribute("status")), "a<b>&c'd");
}

}  // namespace
