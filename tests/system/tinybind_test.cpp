/*
 * Writes small XML files under the fixture's machine root, loads them through tinybind::Document
 * and checks what comes back: elements, attributes, text, positions and the exceptions for what
 * cannot be read. Where the result should equal that of TinyXML, the same content also goes
 * through TiXmlDocument and the two are compared. Element handles come from a document's root and
 * lead on by child, find or children; a failed find gives an empty handle that carries its reason,
 * while child and the required lookups raise. Other tests pin the limits on depth and attribute
 * count, and how long a shared element lives.
 */
#include "system/tinybind.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string_view>
#include <vector>

#include "system/log.h"
#include "tests/support/machine_root_fixture.h"

namespace {

// Tests below expect exact places in this text, such as row 3 for the panel product, row 9 for
// mail and row 13 for the empty element. A line added or an indent changed here moves those
// numbers and the error messages that quote them.
const char kCatalogue[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<catalogue version=\"2\">\n"
    "  <product id=\"panel\">\n"
    "    <build os=\"win\" version=\"1\"/>\n"
    "    <build os=\"win\" version=\"2\"/>\n"
    "    <!-- no builds for the rest -->\n"
    "    <note>first line</note>\n"
    "  </product>\n"
    "  <product id=\"mail\">\n"
    "    <title>Post \xC3\xBC</title>\n"
    "    <mixed>one<!-- split -->two</mixed>\n"
    "    <nested><child/>text</nested>\n"
    "    <empty/>\n"
    "  </product>\n"
    "</catalogue>\n";

class TinybindTest : public MachineRootFixture {
protected:
    void SetUp() override {
        MachineRootFixture::SetUp();
        setLogThreshold(LogOutput::console, -1);
        // Makes a directory whose name ends in .xml, for the test that opens it as a file. The
        // call also creates the parent folder, which write needs because an output stream creates
        // no directories.
        std::filesystem::create_directories(host("C:\\xml\\folder.xml"));
        write("C:\\xml\\catalogue.xml", kCatalogue);
    }
    // Binary mode keeps carriage returns and NUL bytes exactly as given, which the tests on line
    // breaks and file sizes depend on. Writing to the same path again replaces the earlier
    // content, so loops can reuse one name.
    void write(const std::string& path, const std::string& content) {
        std::ofstream(host(path), std::ios::binary) << content;
    }
    // Works only on a document whose root is catalogue, since root raises for another tag. An id
    // that is not there gives the empty handle of find, not an exception.
    tinybind::Element product(const tinybind::Document& document, const std::string& id) {
        return document.root("catalogue").find("product", "id", id);
    }
};

TEST_F(TinybindTest, AMissingFileRaisesCodeMinusOne) {
    try {
        tinybind::Document document("C:\\xml\\missing.xml");
        FAIL() << "no exception";
    } catch (const tinybind::err& failure) {
        EXPECT_EQ(failure.code, -1);
        EXPECT_EQ(failure.message, "File C:\\xml\\missing.xml not exists");
    }
}

// The path exists but is no file, so the message must differ from that of a missing file although
// the code is the same.
TEST_F(TinybindTest, ADirectoryRaisesCodeMinusOne) {
    try {
        tinybind::Document document("C:\\xml\\folder.xml");
        FAIL() << "no exception";
    } catch (const tinybind::err& failure) {
        EXPECT_EQ(failure.code, -1);
        EXPECT_EQ(failure.message, "C:\\xml\\folder.xml is directory, xml file expected.");
    }
}

// A read asks the file system about the file only when it fails, except where the question shows
// in the log: a debug log reads as it always did.
TEST_F(TinybindTest, ADebugLogTellsOfTheFileLookedForBeforeItIsRead) {
    setLogThreshold(LogOutput::file, 3);
    tinybind::Document document("C:\\xml\\catalogue.xml");
    EXPECT_NE(getLogMemoryBufferText().find("fileops::exists: C:\\xml\\catalogue.xml - yes"), std::string::npos);
}

TEST_F(TinybindTest, AMalformedFileRaisesParseErrorAtTheEditorPosition) {
    // The position is that of the closing tag that does not match. In the first text <b> fills
    // columns 1 to 3 of row 2, so </c> is reported at column 4; in the second, </a> arrives on row
    // 3 while <b> is still open.
    const struct {
        std::string content;
        int row;
        int column;
    } cases[] = {
        {"<a>\n<b></c>\n</a>\n", 2, 4}, {"<a>\n  <b>\n</a>\n", 3, 1}, {"", 0, 0},  // nothing to point at
    };
    for (const auto& c : cases) {
        write("C:\\xml\\bad.xml", c.content);
        try {
            tinybind::Document document("C:\\xml\\bad.xml");
            ADD_FAILURE() << "no exception for " << c.content;
        } catch (const tinybind::parse_err& failure) {
            EXPECT_EQ(failure.row, c.row) << c.content;
            EXPECT_EQ(failure.column, c.column) << c.content;
            EXPECT_GT(failure.code, 0);
            EXPECT_FALSE(failure.message.empty());
        }
    }
}

// The parser reads no entity declarations and finds no root after them: the document is refused
// with a reason and the place of the first declaration.
TEST_F(TinybindTest, ADocumentDeclaringEntitiesOrWithoutARootIsRefusedWithAReason) {
    // Row and column count from 1. In the second text "<!DOCTYPE v [" takes 13 columns and two
    // spaces follow, so the declaration starts at column 16. Without a root there is no such
    // place, and the position is 1, 1.
    const struct {
        std::string content;
        std::string message;
        int row;
        int column;
    } cases[] = {
        {"<?xml version=\"1.0\"?>\n<!DOCTYPE v [\n<!ENTITY a \"aaaa\">\n<!ENTITY b \"&a;&a;&a;\">\n]>\n<v>&b;</v>\n",
         "Entity declarations are not supported: the document is not read.", 3, 1},
        {"<?xml version=\"1.0\"?>\n<!DOCTYPE v [  <!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n<v>&x;</v>\n",
         "Entity declarations are not supported: the document is not read.", 2, 16},
        {"<?xml version=\"1.0\"?>\n<!-- nothing else -->\n", "The document has no root element.", 1, 1},
    };
    for (const auto& c : cases) {
        write("C:\\xml\\entities.xml", c.content);
        try {
            tinybind::Document document("C:\\xml\\entities.xml");
            ADD_FAILURE() << "no exception for " << c.content;
        } catch (const tinybind::parse_err& failure) {
            EXPECT_EQ(failure.message, c.message) << c.content;
            EXPECT_EQ(failure.row, c.row) << c.content;
            EXPECT_EQ(failure.column, c.column) << c.content;
        }
    }
    // A declaration of an external document type without entities leaves the root to be read.
    write("C:\\xml\\external.xml", "<?xml version=\"1.0\"?>\n<!DOCTYPE v SYSTEM \"v.dtd\">\n<v/>\n");
    EXPECT_EQ(tinybind::Document("C:\\xml\\external.xml").root().name(), "v");
}

// Joins copies with nothing between them, so repeated("<a>", 3) gives "<a><a><a>". The column
// expected in the depth test relies on this.
std::string repeated(const std::string& part, size_t times) {
    std::string text;
    for (size_t i = 0; i < times; ++i) text += part;
    return text;
}

TEST_F(TinybindTest, ADocumentNestedTooDeepRaisesTheParsersElementErrorWhereItGoesTooDeep) {
    // Inside the root, the 256th level of `a` is the first deeper than the limit.
    write("C:\\xml\\deep.xml", "<?xml version=\"1.0\"?>\r\n<package>\r\n" + repeated("<a>", 50000) +
                                   repeated("</a>", 50000) + "\r\n</package>\r\n");
    try {
        tinybind::Document document("C:\\xml\\deep.xml");
        FAIL() << "no exception";
    } catch (const tinybind::parse_err& failure) {
        EXPECT_EQ(failure.code, TiXmlBase::TIXML_ERROR_PARSING_ELEMENT);
        EXPECT_EQ(failure.message, "Error parsing Element.");
        EXPECT_EQ(failure.row, 3);
        // The opening tags share row 3 and take three columns each. The 255 accepted ones come
        // first, so the refused one starts at column 766.
        EXPECT_EQ(failure.column, 1 + 3 * 255);
    }
}

TEST_F(TinybindTest, ADocumentAsDeepAsTheLimitIsRead) {
    // The root element uses up one level itself, so one fewer fits inside it. Together with the
    // test above this pins the limit from both sides.
    const size_t levels = tinybind::kMaxElementDepth - 1;
    write("C:\\xml\\deep.xml", "<package>" + repeated("<a>", levels) + repeated("</a>", levels) + "</package>");
    tinybind::Document document("C:\\xml\\deep.xml");
    EXPECT_EQ(document.root("package").child("a").name(), "a");
}

// " a0=\"\" a1=\"\" ...": `count` attributes of distinct names.
std::string attributes(size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) text += " a" + std::to_string(i) + "=\"\"";
    return text;
}

// The parser compares every attribute with those before it: an element of tens of thousands
// would keep a reader busy for seconds (minutes for hundreds of thousands). The element is
// refused where it starts, before the parser sees it; one at the limit is read.
TEST_F(TinybindTest, AnElementOfMoreAttributesThanTheLimitRaisesTheParsersElementErrorWhereItStarts) {
    // The first two rows stand on either side of the limit, so a comparison off by one fails in
    // one of them. The third goes far beyond it.
    const struct {
        size_t count;
        bool refused;
    } cases[] = {{tinybind::kMaxElementAttributes, false}, {tinybind::kMaxElementAttributes + 1, true}, {20000, true}};
    for (const auto& c : cases) {
        write("C:\\xml\\wide.xml", "<?xml version=\"1.0\"?>\n<build>\n  <component id=\"x\"/>\n  <package" +
                                        attributes(c.count) + "/>\n</build>\n");
        try {
            tinybind::Document document("C:\\xml\\wide.xml");
            // Reached only when the constructor did not raise, so a row that should have been
            // refused fails here; the handler makes the opposite check. The component on the row
            // before must not be taken for the place of the error.
            EXPECT_FALSE(c.refused) << c.count;
            EXPECT_EQ(document.root("build").child("package").attribute("a0"), "") << c.count;
        } catch (const tinybind::parse_err& failure) {
            EXPECT_TRUE(c.refused) << c.count;
            EXPECT_EQ(failure.code, TiXmlBase::TIXML_ERROR_PARSING_ELEMENT);
            EXPECT_EQ(failure.row, 4) << c.count;
            EXPECT_EQ(failure.column, 3) << c.count;
        }
    }
}

TEST_F(TinybindTest, ADocumentIsReadAsTinyXmlLoadsAFile) {
    // Line breaks of any kind count as one for the position; the file ends at a NUL.
    const std::string contents[] = {
        "<a>\r\n<b>\r</c>\r\n</a>\r\n",
        "<a>\r<b x='1\r\n2'>\n\r\n<b/></a>\r",
        std::string("<a/>\0<b></c>", 12),
    };
    for (const std::string& content : contents) {
        SCOPED_TRACE(content);
        write("C:\\xml\\file.xml", content);
        // LoadFile's result is not checked because a failure is a valid outcome here. When
        // Document raises, its code and position must equal those kept in this object; when it
        // does not, this object must hold no error either.
        TiXmlDocument loaded;
        loaded.LoadFile(host("C:\\xml\\file.xml").string());
        try {
            tinybind::Document document("C:\\xml\\file.xml");
            EXPECT_FALSE(loaded.Error());
        } catch (const tinybind::parse_err& failure) {
            EXPECT_EQ(failure.code, loaded.ErrorId());
            EXPECT_EQ(failure.row, loaded.ErrorRow());
            EXPECT_EQ(failure.column, loaded.ErrorCol());
        }
    }
}

TEST_F(TinybindTest, BytesReadAlreadyAreParsedAsTheFileWouldBeAndLeftAsTheyAre) {
    // Others read the same bytes meanwhile (its digest): the parse may not change them.
    const std::string contents[] = {
        "<a>\r\n<b>\r</c>\r\n</a>\r\n",
        "<a>\r<b x='1\r\n2'>\n\r\n<b/></a>\r",
        std::string("<a/>\0<b></c>", 12),
        "<a>\n  <b/>\n</a>\n",
    };
    for (const std::string& content : contents) {
        // Runs each text with both answers of the callback. When it vouches, it fills rewritten
        // with the same text and returns true; otherwise it returns false and leaves rewritten
        // alone. The outcome has to be the same.
        for (const bool vouch : {false, true}) {
            SCOPED_TRACE(content + (vouch ? " vouched" : ""));
            write("C:\\xml\\file.xml", content);
            // Turns a parse into one string so that successes and failures compare alike. A
            // success lists the position of each b child of the root, "2:3 " for the last text; a
            // failure gives code@row:column, and the @ keeps the two apart.
            const auto parse = [](const std::function<tinybind::Document()>& make) {
                try {
                    const tinybind::Document document = make();
                    std::string read;
                    const tinybind::Element root = document.root("a");
                    for (auto it = root.children("b"); it != root.childrenEnd(); ++it)
                        read += std::to_string((*it).row()) + ":" + std::to_string((*it).column()) + " ";
                    return read;
                } catch (const tinybind::parse_err& failure) {
                    return std::to_string(failure.code) + "@" + std::to_string(failure.row) + ":" +
                           std::to_string(failure.column);
                }
            };
            const auto bytes = std::make_shared<const std::string>(content);
            const std::string fromBytes = parse([&] {
                return tinybind::Document("C:\\xml\\file.xml", bytes,
                                          [vouch](const std::shared_ptr<const std::string>& text, std::string& rewritten) {
                                              if (vouch) rewritten = *text;
                                              return vouch;
                                          });
            });
            // The reference result comes from the file written above, through the constructor that
            // takes no bytes. Its callback declines too, so the text is parsed from what was read.
            const std::string fromFile = parse([] {
                return tinybind::Document("C:\\xml\\file.xml", [](std::string&) { return false; });
            });
            EXPECT_EQ(fromBytes, fromFile);
            EXPECT_EQ(*bytes, content);
        }
    }
}

TEST_F(TinybindTest, AFileIsReadWholeHoweverLarge) {
    const size_t count = 20000;  // some 300 KiB, read in several pieces
    write("C:\\xml\\large.xml", "<list>\r\n" + repeated("<item name=\"some longer name\"/>\r\n", count) + "</list>");
    tinybind::Document document("C:\\xml\\large.xml");
    size_t items = 0;
    tinybind::Element last;
    // The end iterator comes from a separate call of root, so iterators past the last child must
    // compare equal whichever handle made them. The last item is kept because its row shows that
    // no line was lost or counted twice.
    for (auto it = document.root("list").children("item"); it != document.root().childrenEnd(); ++it, ++items)
        last = *it;
    EXPECT_EQ(items, count);
    // The list tag is on row 1 and the first item on row 2, so item number 20000 stands on row
    // 20001. Each \r\n must count once, even where a read ends between its two bytes.
    EXPECT_EQ(last.row(), static_cast<int>(count) + 1);
}

TEST_F(TinybindTest, AFileThatFillsTheReadingRoomExactlyIsReadWhole) {
    // Every size on and beside a power of two: a read may fill its room to the last byte.
    for (size_t power = 4096; power <= 131072; power *= 2)
        for (size_t size : {power - 1, power, power + 1}) {
            SCOPED_TRACE(size);
            // The tags <r> and </r> take 7 bytes together, so the file has exactly the wanted
            // size: for 4096 the body is 4089 characters. Comparing the whole body would show a
            // byte lost or added at the end.
            const std::string body(size - 7, 'x');
            write("C:\\xml\\sized.xml", "<r>" + body + "</r>");
            tinybind::Document document("C:\\xml\\sized.xml");
            EXPECT_EQ(tinybind::getElementText(document.root("r")), body);
        }
}

// 0xE0 announces a character of three bytes and 0xF0 one of four, but the text stops right after
// them. A parser that trusted the announced length would step over the end. One text is cut in
// element content, the other in an attribute value.
TEST_F(TinybindTest, ADocumentCutAfterALeadByteIsReadNoFurtherThanItsEnd) {
    for (const char* content : {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>\xE0",
                                "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a x=\"\xF0"}) {
        write("C:\\xml\\file.xml", content);
        EXPECT_THROW(tinybind::Document("C:\\xml\\file.xml"), tinybind::parse_err) << content;
    }
}

// The tag is compared with regard to case, so "Catalogue" does not match. Called without a name,
// root makes no such check.
TEST_F(TinybindTest, RootChecksTheTagExactly) {
    tinybind::Document document("C:\\xml\\catalogue.xml");
    EXPECT_EQ(document.root().name(), "catalogue");
    EXPECT_EQ(document.root("catalogue").attribute("version"), "2");
    try {
        document.root("Catalogue");
        FAIL() << "no exception";
    } catch (const tinybind::err& failure) {
        EXPECT_EQ(failure.code, 1);
        EXPECT_EQ(failure.message, "Root element name not match");
    }
}

// The path given here is already the one on the host, not the C: form that the other tests pass,
// and it must open as well.
TEST_F(TinybindTest, AHostPathIsReadAsItIs) {
    tinybind::Document document(host("C:\\xml\\catalogue.xml").string());
    EXPECT_EQ(document.root().name(), "catalogue");
}

TEST_F(TinybindTest, ASharedElementIsTheElementItselfAndOutlivesItsDocument) {
    std::shared_ptr<TiXmlElement> shared;
    const TiXmlElement* original = nullptr;
    {
        tinybind::Document document("C:\\xml\\catalogue.xml");
        tinybind::Element mail = product(document, "mail");
        // Only the address is kept, to compare after the document has gone. The element itself is
        // then read through shared, which must keep alive everything its attributes, children and
        // position need.
        original = mail.get();
        shared = mail.shared();
    }
    EXPECT_EQ(shared.get(), original);
    EXPECT_EQ(std::string(shared->Attribute("id")), "mail");
    EXPECT_EQ(std::string(shared->FirstChildElement("title")->GetText()), "Post \xC3\xBC");
    EXPECT_EQ(shared->Row(), 9);
}

// Rows and columns of every node and attribute of `node`'s tree, in document order.
std::vector<std::pair<int, int>> positionsBelow(const TiXmlNode& node) {
    std::vector<std::pair<int, int>> positions{{node.Row(), node.Column()}};
    if (const TiXmlElement* element = node.ToElement())
        for (const TiXmlAttribute* attribute = element->FirstAttribute(); attribute; attribute = attribute->Next())
            positions.emplace_back(attribute->Row(), attribute->Column());
    for (const TiXmlNode* child = node.FirstChild(); child; child = child->NextSibling()) {
        const std::vector<std::pair<int, int>> below = positionsBelow(*child);
        positions.insert(positions.end(), below.begin(), below.end());
    }
    return positions;
}

// A description's positions are counted only when first asked for; they must be those the
// parser counts as it reads, tabs, line breaks and multi-byte characters included.
TEST_F(TinybindTest, PositionsAskedForAfterTheParseAreThoseOfTheParser) {
    const std::string contents[] = {
        kCatalogue,
        "<a>\r\n\t<b x='1'\ty=\"2\"/>\r\n<!-- c -->\t<c>\xC3\xBC\t<d/></c>\r</a>\r\n",
        "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<a>\n\t\t<b>text</b>\xE2\x82\xAC<c\tz='3'/></a>",
    };
    for (const std::string& content : contents) {
        SCOPED_TRACE(content);
        write("C:\\xml\\file.xml", content);
        TiXmlDocument loaded;
        ASSERT_TRUE(loaded.LoadFile(host("C:\\xml\\file.xml").string()));
        const TiXmlElement* expected = loaded.RootElement();
        tinybind::Document document("C:\\xml\\file.xml");
        tinybind::Element root = document.root();
        int count = 0;
        // Asks each child of the root for its position through its handle first; the comparison
        // after the loop then covers the complete tree through the shared element, attributes and
        // deeper levels included.
        for (auto it = root.children(); it != root.childrenEnd(); ++it, ++count) {
            const TiXmlElement* same = expected->FirstChildElement();
            // Steps to the sibling with the same index in the reference tree. Both walks pass over
            // comments and text, so the counts stay in step.
            for (int i = 0; i < count; ++i) same = same->NextSiblingElement();
            EXPECT_EQ((*it).row(), same->Row());
            EXPECT_EQ((*it).column(), same->Column());
        }
        EXPECT_EQ(positionsBelow(*root.shared()), positionsBelow(*expected));
    }
}

// The document belongs to the caller here, so a handle to it cannot keep it alive. shared
// therefore returns a copy at another address and without a parent, which stays readable after the
// document is destroyed.
TEST_F(TinybindTest, AnElementOfAParsedTextIsSharedAsACopy) {
    std::shared_ptr<TiXmlElement> shared;
    {
        TiXmlDocument document;
        tinybind::parseText(document, kCatalogue);
        tinybind::Element mail = tinybind::Element(document.RootElement()).find("product", "id", "mail");
        shared = mail.shared();
        EXPECT_NE(shared.get(), mail.get());
    }
    EXPECT_EQ(std::string(shared->Attribute("id")), "mail");
    EXPECT_EQ(std::string(shared->FirstChildElement("title")->GetText()), "Post \xC3\xBC");
    EXPECT_EQ(shared->Parent(), nullptr);
}

// The lookups by name must answer exactly as TinyXML's own, whatever the other names look like.
TEST(TinybindLookup, AttributesAndChildrenAreFoundAsTinyXmlFindsThem) {
    // The text, the comment and the <?name?> node all contain the word being looked up, but only
    // elements may match. The elements nam, names and Name would reveal a comparison by prefix or
    // without regard to case.
    TiXmlDocument document;
    tinybind::parseText(document,
                        "<e n=\"1\" name=\"2\" names=\"3\" x=\"\" Name=\"4\">"
                        "name<!--name--><nam/><name a=\"1\"/><names/><name a=\"2\"/><?name?><Name/></e>");
    TiXmlElement& element = *document.RootElement();
    const std::string_view names[] = {"n", "name", "names", "nam", "Name", "x", "", "nameless", "e"};
    for (std::string_view view : names) {
        const std::string name(view);
        SCOPED_TRACE(name);
        EXPECT_EQ(tinybind::attributeValue(element, name), element.Attribute(name.c_str()));
        EXPECT_EQ(tinybind::firstChildElement(element, name), element.FirstChildElement(name.c_str()));
        for (TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement())
            EXPECT_EQ(tinybind::nextSiblingElement(*child, name), child->NextSiblingElement(name.c_str()));
    }
    // All at once, in any order, or some of them: each as TinyXML finds it alone.
    const char* values[std::size(names)];
    for (std::size_t first = 0; first < std::size(names); ++first) {
        SCOPED_TRACE(first);
        // Rotates the list so that each name comes first once, and odd rounds are also reversed.
        // With first at 3 the order is names, name, n, e and so on, and one name fewer is asked
        // for, which leaves out nam.
        std::vector<std::string_view> asked(names + first, std::end(names));
        asked.insert(asked.end(), names, names + first);
        if (first % 2) std::reverse(asked.begin(), asked.end());
        // Old content in the array would show up if a missing attribute were skipped instead of
        // being set to null.
        std::fill(std::begin(values), std::end(values), "stale");
        tinybind::attributeValues(element, asked.data(), values, asked.size() - first / 2);
        // Both sides are char pointers, so the addresses are compared and not the characters: the
        // values must point into the element's own storage. Only the part that was asked for is
        // checked.
        for (std::size_t i = 0; i < asked.size() - first / 2; ++i)
            EXPECT_EQ(values[i], element.Attribute(std::string(asked[i]).c_str())) << asked[i];
    }
}

// An optional lookup cannot tell a missing attribute from an empty one. Code that needs the
// difference calls requiredAttribute, whose error gives the element's name and position.
TEST_F(TinybindTest, AttributeOfAMissingAttributeIsEmptyButARequiredOneRaisesWithItsPosition) {
    tinybind::Document document("C:\\xml\\catalogue.xml");
    tinybind::Element panel = product(document, "panel");
    EXPECT_EQ(panel.attribute("missing"), "");
    EXPECT_EQ(panel.requiredAttribute("id"), "panel");
    try {
        panel.requiredAttribute("missing");
        FAIL() << "no exception";
    } catch (const tinybind::err& failure) {
        EXPECT_EQ(failure.code, 1);
        EXPECT_EQ(failure.message, "There is no attribute 'missing' in element product (row:3 col:3)");
    }
}

// Unlike find, child raises at once. The position in the message is that of the parent, since the
// child has none.
TEST_F(TinybindTest, AMissingChildRaisesNotFoundNamingTheParent) {
    tinybind::Document document("C:\\xml\\catalogue.xml");
    tinybind::Element panel = product(document, "panel");
    EXPECT_EQ(panel.child("note").name(), "note");
    try {
        panel.child("title");
        FAIL() << "no exception";
    } catch (const tinybind::notfound& failure) {
        EXPECT_EQ(failure.code, 1);
        EXPECT_EQ(failure.message, "There is no child element 'title' in tag 'product' (row:3 col:3)");
    }
}

// With an attribute and value given, find passes over the build on row 4, whose version is 1, and
// returns the one on row 5. With the name alone the first match wins.
TEST_F(TinybindTest, FindSkipsChildrenWhoseAttributeDiffers) {
    tinybind::Document document("C:\\xml\\catalogue.xml");
    tinybind::Element panel = product(document, "panel");
    EXPECT_EQ(panel.find("build", "version", "2").row(), 5);
    EXPECT_EQ(panel.find("build").row(), 4);
    EXPECT_EQ(panel.findChild("build").attribute("version"), "1");
    EXPECT_EQ(product(document, "mail").child("title").name(), "title");
}

TEST_F(TinybindTest, AFailedFindLeavesAnEmptyHandleThatSaysWhy) {
    tinybind::Document document("C:\\xml\\catalogue.xml");
    tinybind::Element panel = product(document, "panel");
    // The handles are made before the loop, while the document is alive. The last one is searched
    // twice more after its first failure and must still name license, not text or line.
    const struct {
        tinybind::Element found;
        std::string error;
    } cases[] = {
        {panel.find("build", "version", "3"),
         "not found child element build in element product with attribute version=\"3\""},
        {panel.find("license"), "not found child element license in element product"},
        {panel.find(""), "not specified child element name"},
        // A chain keeps the first failure.
        {panel.find("license").find("text").find("line"), "not found child element license in element product"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(c.found.empty());
        EXPECT_EQ(c.found.error(), c.error);
    }
}

// An empty handle may be searched again without harm, but reading from it raises. Code 0 sets this
// apart from the code 1 of a lookup that failed on a real element.
TEST_F(TinybindTest, RequiredAccessOnAnEmptyHandleRaisesNoElementPointer) {
    tinybind::Document document("C:\\xml\\catalogue.xml");
    tinybind::Element missing = product(document, "panel").find("license");
    try {
        missing.requiredAttribute("id");
        FAIL() << "no exception";
    } catch (const tinybind::err& failure) {
        EXPECT_EQ(failure.code, 0);
        EXPECT_EQ(failure.message, "no element pointer");
    }
    EXPECT_THROW(missing.name(), tinybind::err);
    EXPECT_THROW(missing.attribute("id"), tinybind::err);
    EXPECT_THROW(missing.child("x"), tinybind::err);
    EXPECT_THROW(tinybind::getElementText(missing), tinybind::err);
}

// Joins name and version as "build:1". An element without a version ends in a bare colon, as
// "note:" does, so the lists show the order and the identity of the elements in one comparison.
std::vector<std::string> namesOf(const tinybind::Element& parent, const std::string& filter) {
    std::vector<std::string> names;
    for (auto it = parent.children(filter); it != parent.childrenEnd(); ++it)
        names.push_back((*it).name() + ":" + (*it).attribute("version"));
    return names;
}

// The catalogue has a comment between the builds and the note, and it must not appear in the
// unfiltered list. A filter that matches nothing gives an empty range, not an exception.
TEST_F(TinybindTest, ChildrenIterateOverElementsOnlyWithTheirFilter) {
    tinybind::Document document("C:\\xml\\catalogue.xml");
    tinybind::Element panel = product(document, "panel");
    EXPECT_EQ(namesOf(panel, "build"), (std::vector<std::string>{"build:1", "build:2"}));
    EXPECT_EQ(namesOf(panel, ""), (std::vector<std::string>{"build:1", "build:2", "note:"}));
    EXPECT_TRUE(namesOf(panel, "absent").empty());
}

TEST_F(TinybindTest, ElementTextIsTheSingleTextNode) {
    tinybind::Document document("C:\\xml\\catalogue.xml");
    tinybind::Element mail = product(document, "mail");
    EXPECT_EQ(tinybind::getElementText(product(document, "panel").child("note")), "first line");
    EXPECT_EQ(tinybind::getElementText(mail.child("title")), "Post \xC3\xBC");
    // A child element before the text does not count; only text nodes do. In the next line the
    // second argument allows an element with no text at all, which otherwise raises.
    EXPECT_EQ(tinybind::getElementText(mail.child("nested")), "text");
    EXPECT_EQ(tinybind::getElementText(mail.child("empty"), true), "");
}

TEST_F(TinybindTest, ElementTextRaisesForTwoTextNodesOrNoneWhenOneIsRequired) {
    tinybind::Document document("C:\\xml\\catalogue.xml");
    tinybind::Element mail = product(document, "mail");
    // The comment inside mixed splits its content into two text nodes, "one" and "two", and
    // neither is preferred: the call raises. Both positions point at the element itself, which is
    // indented by four spaces and so starts at column 5.
    const struct {
        std::string child;
        std::string message;
    } cases[] = {
        {"mixed", "There is not only text node in element 'mixed' (row:11 col:5)"},
        {"empty", "Text node not found in element 'empty' (row:13 col:5)"},
    };
    for (const auto& c : cases) {
        try {
            tinybind::getElementText(mail.child(c.child));
            ADD_FAILURE() << "no exception for " << c.child;
        } catch (const tinybind::err& failure) {
            EXPECT_EQ(failure.code, 1);
            EXPECT_EQ(failure.message, c.message);
        }
    }
}

}  // namespace
