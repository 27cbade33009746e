#include "system/xml_nesting.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// How deep the elements TinyXML itself built from `text` nest (also when it stopped at an
// error), and whether it read the text without one.
std::pair<size_t, bool> tinyXmlDepth(const std::string& text) {
    TiXmlDocument document;
    document.Parse(text.c_str());
    size_t deepest = 0;
    std::vector<std::pair<const TiXmlNode*, size_t>> pending{{&document, 0}};
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, depth);
        for (const TiXmlElement* child = node->FirstChildElement(); child; child = child->NextSiblingElement())
            pending.emplace_back(child, depth + 1);
    }
    return {deepest, !document.Error()};
}

std::string repeated(const std::string& part, size_t times) {
    std::string text;
    for (size_t i = 0; i < times; ++i) text += part;
    return text;
}

const std::string kUtf8Declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

constexpr size_t kLimit = 8;
constexpr size_t kTimes = 12;  // deeper than the limit whenever each part opens an element

struct Case {
    const char* label;
    std::string text;
    size_t depth;  // as TinyXML reads the text
};

// Texts where markup hides in places TinyXML reads as something else, each repeated past the
// limit: the scan must count exactly the elements TinyXML opens.
std::vector<Case> cases() {
    const size_t n = kTimes;
    return {
        {"plain nesting", repeated("<a>", n) + repeated("</a>", n), n},
        {"end tags with blanks", repeated("<a >", n) + repeated("</a\n>", n), n},
        {"names of any letters", repeated("<x:y.z-\xC3\xA9_1>", n) + repeated("</x:y.z-\xC3\xA9_1>", n), n},
        {"siblings", "<r>" + repeated("<a></a><b/>", 100) + "</r>", 2},
        {"end tags in comments", repeated("<a><!-- </a> -->", n), n},
        {"end tags in CDATA", repeated("<a><![CDATA[</a>]]>", n), n},
        {"end tags in double-quoted values", repeated("<a x=\"</a>\">", n), n},
        {"end tags in single-quoted values", repeated("<a x='</a>'>", n), n},
        {"unquoted values", repeated("<a x=1 y=a-b>", n), n},
        {"start tags in comments", "<r>" + repeated("<!-- <a> -->", n) + "</r>", 1},
        {"start tags in values", "<r>" + repeated("<b x=\"<a>\"/>", n) + "</r>", 2},
        {"end tags in a declaration's value", repeated("<a><?xml version=\"></a>\"?>", n), n},
        {"end tags in processing instructions", repeated("<a><?pi </a>", n), n},
        {"end tags in unknown nodes", repeated("<a><!x </a>", n), n},
        {"end tags after a UTF-8 lead byte", kUtf8Declaration + repeated("<a>\xE0</a>", n), n},
        {"end tags after a lead byte, byte order mark", "\xEF\xBB\xBF" + repeated("<a>\xE0</a>", n), n},
        {"lead bytes without an encoding", repeated("<a>\xE0</a>", n), 1},
        {"lead bytes in a legacy encoding",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + repeated("<a>\xE0</a>", n), 1},
        {"empty tags after a lead byte in a value", kUtf8Declaration + repeated("<a x=\"\xC3\"/>\">", n), n},
        {"text in the document ends the reading", "<r/>text" + repeated("<a>", n), 1},
        {"blank before the name", repeated("<a>", 2) + "< a>" + repeated("<a>", n), n + 2},
    };
}

// The scan refuses every text TinyXML nests too deep, and of the texts TinyXML reads well only those.
void expectScanAgrees(const std::string& text, size_t depth, bool readWell) {
    const bool refused = xml_nesting::firstElementDeeperThan(text.c_str(), kLimit).has_value();
    if (depth > kLimit) {
        EXPECT_TRUE(refused);
    }
    if (readWell) {
        EXPECT_EQ(refused, depth > kLimit);
    }
}

TEST(XmlNesting, TheScanCountsTheElementsTinyXmlOpens) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.label);
        const auto [depth, readWell] = tinyXmlDepth(c.text);
        EXPECT_EQ(depth, c.depth);
        expectScanAgrees(c.text, depth, readWell);
    }
}

TEST(XmlNesting, EveryByteIsReadAsTinyXmlReadsIt) {
    // Each byte where a name starts, inside a name, between a name and its value, in a value and
    // in a text, in sibling elements, with and without UTF-8. Read as TinyXML reads it the
    // siblings stay shallow, or nest deep where a lead byte swallows an end tag; a byte read
    // otherwise by the scan opens or fails where TinyXML does not.
    const std::vector<std::pair<std::string, std::string>> places = {
        {"<", "a/>"}, {"<a", "/>"}, {"<a", " x='1'/>"}, {"<a x", "='1'/>"}, {"<a x='", "'/>"}, {"<a>", "</a>"}};
    for (const std::string& declaration : {std::string(), kUtf8Declaration}) {
        for (int byte = 1; byte < 256; ++byte) {
            for (const auto& [before, after] : places) {
                const std::string sibling = before + static_cast<char>(byte) + after;
                const std::string text = declaration + "<r>" + repeated(sibling, kTimes) + "</r>";
                SCOPED_TRACE(before + "(byte " + std::to_string(byte) + ")" + after + declaration);
                const auto [depth, readWell] = tinyXmlDepth(text);
                expectScanAgrees(text, depth, readWell);
            }
        }
    }
}

TEST(XmlNesting, TheFirstElementPastTheLimitIsNamed) {
    const std::string text = "<r>\n" + repeated("<a>", kLimit) + "</r>";
    EXPECT_EQ(xml_nesting::firstElementDeeperThan(text.c_str(), kLimit), text.rfind("<a>"));
    EXPECT_EQ(xml_nesting::firstElementDeeperThan(text.c_str(), kLimit + 1), std::nullopt);
}

TEST(XmlNesting, EmptyAndUnfinishedElementsCountWhereTheyStart) {
    for (const char* last : {"<b/>", "<b x='1'/>", "<b", "<b x=>"}) {
        const std::string text = repeated("<a>", kLimit) + last;
        EXPECT_EQ(xml_nesting::firstElementDeeperThan(text.c_str(), kLimit), kLimit * 3) << last;
        EXPECT_GT(tinyXmlDepth(text).first, kLimit) << last;
    }
}

TEST(XmlNesting, AfterAnErrorEveryStartTagCounts) {
    // TinyXML stops at the wrong end tag; what follows is counted as if it nested.
    const std::string text = "<r></x>" + repeated("<a/>", kLimit);
    EXPECT_EQ(xml_nesting::firstElementDeeperThan(text.c_str(), kLimit), text.rfind("<a/>"));
}

TEST(XmlNesting, ANulInsideACharacterDoesNotEndTheCount) {
    // In UTF-8 TinyXML steps over every byte a lead byte announces, a NUL among them, and reads on.
    const std::string text =
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><r>\xD0") + '\0' + "x" + repeated("<a>", kLimit);
    EXPECT_GT(tinyXmlDepth(text).first, kLimit);
    EXPECT_EQ(xml_nesting::firstElementDeeperThan(text, kLimit), text.rfind("<a>"));
}

TEST(XmlNesting, FiftyThousandLevelsAreFoundWithoutRecursion) {
    const std::string text = repeated("<a>", 50000) + repeated("</a>", 50000);
    EXPECT_EQ(xml_nesting::firstElementDeeperThan(text.c_str(), 256), 256 * 3);
}

// The attributes the scan counts are those TinyXML gives the element: a declaration's, markup
// inside values and "=" inside values are none of them; past the grammar every "=" counts.
TEST(XmlNesting, AnElementOfTooManyAttributesIsNamedWhereItStarts) {
    constexpr size_t kAttributes = 3;
    const struct {
        const char* label;
        std::string text;
        std::optional<size_t> found;
    } cases[] = {
        {"at the limit", "<r><e a='1' b='2' c='3'/></r>", std::nullopt},
        {"one more", "<r><e a='1' b='2' c='3' d='4'/></r>", 3},
        {"unquoted values", "<r a=1 b=2 c=3 d=4></r>", 0},
        {"a declaration's", "<?xml version='1.0' encoding='UTF-8' standalone='yes' x='1'?><r a='1'/>", std::nullopt},
        {"equals signs in values", "<r a='=' b='==' c='==='/>", std::nullopt},
        {"elements in values", "<r a='<x y=1 z=2 w=3 v=4>'/>", std::nullopt},
        {"past the grammar", "<r><e a b='1'/><f a='1' b='2' c='3' d='4'/></r>", 15},
        {"deeper first", "<a><a><a><a><a><a><a><a><a x='1' y='2' z='3' w='4'/>", 24},
    };
    for (const auto& c : cases)
        EXPECT_EQ(xml_nesting::firstElementOutOfBounds(c.text, kLimit, kAttributes), c.found) << c.label;
}

}  // namespace
