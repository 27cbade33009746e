/*
 * Checks how a package is built from XML, either from the text of one package element or from an
 * information file beside a package file, and how element text is kept unparsed. The fixture tests
 * assemble an element from an attribute map and inner XML, create a package and compare its
 * getters, or catch the error that refuses it. The later tests pack element text into bytes,
 * unpack it, and ask a deferred element about its children in both forms. There the fully parsed
 * element is the reference that each shortcut has to agree with.
 */
#include "packages/package_description.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <string_view>
#include <vector>

#include "packages/dependency.h"
#include "packages/package.h"
#include "system/md5.h"
#include "system/tinybind.h"
#include "system/translate.h"
#include "system/version.h"
#include "tests/packages/package_reading_fixture.h"

namespace {

// Builders of XML text and printers shared by the reading tests. Log text and raised errors come
// through the base fixture, whose root directory holds the files that some tests write.
class PackageDescriptionTest : public PackageReadingFixture {
protected:
    // The type letter defaults to 'n', which yields a WinPackage; 'e' selects a catalogue package.
    // The caller owns the result, and a refused element leaves as an exception.
    static std::unique_ptr<Package> fromXml(const std::string& text, char type = 'n') {
        return package_description::createFromXmlText(text, type);
    }

    // A `package` element with the given attributes and inner XML.
    static std::string element(const std::map<std::string, std::string>& attributes, const std::string& inner = "") {
        std::string text = "<package";
        // Values go in as they stand, without escaping, so a caller must pass text that is already
        // valid between quotes. The map sorts by name: file comes before name in the text,
        // whatever order a test lists them in.
        for (const auto& [name, value] : attributes) text += " " + name + "=\"" + value + "\"";
        return text + ">" + inner + "</package>";
    }

    // A non-empty file makes md5, buildtime and size required too, so this is a complete set for a
    // package with a file. Each call returns a fresh map that a test may change.
    static std::map<std::string, std::string> withFile() {
        return {{"name", "foo"},
                {"file", "foo.msi"},
                {"version", "1.0"},
                {"release", "3"},
                {"arch", "x86"},
                {"md5", "d41d8cd98f00b204e9800998ecf8427e"},
                {"buildtime", "1400000000"},
                {"size", "512"}};
    }

    // With an empty file the md5, buildtime and size attributes may be left out. Release and arch
    // are still written, because an absent attribute is refused where an empty one is accepted.
    static std::map<std::string, std::string> withoutFile() {
        return {{"name", "foo"}, {"file", ""}, {"version", "1.0"}, {"release", ""}, {"arch", ""}};
    }

    // Prints each entry through its stream operator, so a test compares name, relation and version
    // in one text such as "foo = 1.0-3" and sees order and count as well.
    static std::vector<std::string> printedList(DependencyRange list) {
        std::vector<std::string> texts;
        for (const auto& dependency : list) {
            std::ostringstream out;
            out << *dependency;
            texts.push_back(out.str());
        }
        return texts;
    }
};

// Each case starts from a set that reads without error and loses exactly one attribute, so the
// error can only come from that one. The raised message is the same general one each time; the log
// names the attribute. The last case shows that arch must be present even for a package without a
// file, although an empty arch is accepted.
TEST_F(PackageDescriptionTest, EveryRequiredAttributeMissingIsReported) {
    struct Case {
        std::map<std::string, std::string> attributes;
        std::string missing;
    } cases[] = {{withFile(), "name"},      {withFile(), "file"}, {withFile(), "version"},
                 {withFile(), "release"},   {withFile(), "arch"}, {withFile(), "md5"},
                 {withFile(), "buildtime"}, {withFile(), "size"}, {withoutFile(), "arch"}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.missing);
        c.attributes.erase(c.missing);
        std::string text = errorText([&] { fromXml(element(c.attributes)); });
        EXPECT_EQ(text, translate("err_bad_pkgtag") + "\n");
        EXPECT_NE(logged().find("No '" + c.missing + "' attribute for tag 'package'"), std::string::npos);
    }
}

// Pins the four codes that travel with the missing-attribute error. FAIL leaves the test when
// nothing is raised, so an element that is wrongly accepted cannot pass unnoticed.
TEST_F(PackageDescriptionTest, ErrorCodesOfMissingAttributeAreRepositoryClass) {
    auto attributes = withFile();
    attributes.erase("name");
    try {
        fromXml(element(attributes));
        FAIL() << "no error";
    } catch (const error& failure) {
        EXPECT_EQ(failure.getClass(), 1);
        EXPECT_EQ(failure.getAgain(), 1);
        EXPECT_EQ(failure.getState(), 1);
        EXPECT_EQ(failure.getSupport(), 3);
    }
}

// The element has no provides child, yet the package provides "foo = 1.0-3": with a file present
// the reader adds the package's own name with version and release. The info element has to stay
// attached, because properties and messages are read from it later.
TEST_F(PackageDescriptionTest, PackageWithFileReadsItsDataAndProvidesItself) {
    auto package = fromXml(element(withFile(), "<requires>bar &gt;= 2</requires>"));
    EXPECT_NE(dynamic_cast<WinPackage*>(package.get()), nullptr);
    EXPECT_EQ(package->toString(), "foo-1.0-3.x86");
    EXPECT_EQ(package->getFileName(), "foo.msi");
    EXPECT_EQ(package->getMd5().toString(), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(package->getBuildTime(), 1400000000);
    EXPECT_EQ(package->getSize(), 512);
    EXPECT_EQ(package->getType(), 'n');
    EXPECT_EQ(printedList(package->getProvides()), std::vector<std::string>{"foo = 1.0-3"});
    EXPECT_TRUE(package->hasInfoElement());
}

// Without a file the package provides itself only when the element has an actions child, even an
// empty one. The empty arch reads back as "noarch", and the empty release leaves the full version
// at "1.0" with no trailing dash.
TEST_F(PackageDescriptionTest, PackageWithoutFileNeedsNoFileDataAndProvidesItselfOnlyWithActions) {
    auto plain = fromXml(element(withoutFile()));
    EXPECT_EQ(plain->getArch(), "noarch");
    EXPECT_EQ(plain->getVersion().toFullString(), "1.0");
    EXPECT_TRUE(plain->getProvides().empty());

    auto withActions = fromXml(element(withoutFile(), "<actions/>"));
    EXPECT_EQ(printedList(withActions->getProvides()), std::vector<std::string>{"foo = 1.0"});
}

// Of the three requires children the rpmlib one is dropped, so /bin/sh moves up to index 1 and,
// starting with a slash, becomes a file dependency. The unknown element and the XML comment are
// passed over without an error. The provides list holds just "b = 2" because this element has
// neither a file nor actions.
TEST_F(PackageDescriptionTest, DependencyChildrenAreReadInDocumentOrder) {
    auto package =
        fromXml(element(withoutFile(),
                        "<requires>a</requires><unknown>x</unknown><requires>rpmlib(Foo) &lt;= 1</requires>"
                        "<provides>b = 2</provides><conflicts>c &lt; 3</conflicts><requires>/bin/sh</requires>"
                        "<obsoletes>d</obsoletes><!-- note -->"));
    EXPECT_EQ(printedList(package->getRequires()), (std::vector<std::string>{"a", "/bin/sh"}));
    EXPECT_TRUE(package->getRequire(1)->isFile());
    EXPECT_EQ(printedList(package->getProvides()), std::vector<std::string>{"b = 2"});
    EXPECT_EQ(printedList(package->getConflicts()), std::vector<std::string>{"c < 3"});
    EXPECT_EQ(printedList(package->getObsoletes()), std::vector<std::string>{"d"});
}

// An empty requires element is not treated like an empty dependency text, which addRequires
// ignores: here reading the text fails, and the error has the type of the XML binding layer.
TEST_F(PackageDescriptionTest, DependencyChildWithoutTextRaisesTheTextError) {
    EXPECT_THROW(fromXml(element(withoutFile(), "<requires/>")), tinybind::err);
}

// The tags are balanced, so depth alone has to stop the parse. The failure must arrive as a
// tinybind::err with the parser's own code and message, which a caller can catch.
TEST_F(PackageDescriptionTest, ElementNestedTooDeepRaisesTheParsersElementError) {
    std::string nested;
    for (int i = 0; i < 50000; ++i) nested += "<properties>";
    for (int i = 0; i < 50000; ++i) nested += "</properties>";
    try {
        fromXml(element(withoutFile(), nested));
        FAIL() << "no error";
    } catch (const tinybind::err& failure) {
        EXPECT_EQ(failure.code, TiXmlBase::TIXML_ERROR_PARSING_ELEMENT);
        EXPECT_EQ(failure.message, "Error parsing Element.");
    }
}

// The type letter 'e' changes both the class made and the file name: "foo.msi" from the attribute
// is not taken over, and getFileName falls back to name and version, "foo-1.0".
TEST_F(PackageDescriptionTest, CatalogueElementGetsTypeAndNoFileName) {
    auto package = fromXml(element(withFile()), 'e');
    EXPECT_NE(dynamic_cast<ExtCatalogPackage*>(package.get()), nullptr);
    EXPECT_EQ(package->getType(), 'e');
    EXPECT_EQ(package->getFileName(), "foo-1.0");
    // The file attribute still asks for the file's data.
    EXPECT_EQ(package->getSize(), 512);
}

// A property takes its value attribute unless that is empty, then its expression, and the empty
// text when it has neither. So a gives "1" and not "no", b gives "[a]x" with its brackets
// unexpanded, and c gives "". Entries of several properties elements are joined in document order.
TEST_F(PackageDescriptionTest, PropertiesAndMessagesStayReadableFromTheInfoElement) {
    auto package = fromXml(element(withoutFile(),
                                   "<properties><property name=\"a\" value=\"1\" expression=\"no\"/>"
                                   "<property name=\"b\" value=\"\" expression=\"[a]x\"/></properties>"
                                   "<properties><property name=\"c\"/></properties>"
                                   "<install-message>Install the base first.</install-message>"
                                   "<conflict-message>Remove the old one.</conflict-message>"));
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(package_description::propertyElements(*package), (Pairs{{"a", "1"}, {"b", "[a]x"}, {"c", ""}}));
    EXPECT_EQ(package_description::installMessage(*package), "Install the base first.");
    EXPECT_EQ(package_description::conflictMessage(*package), "Remove the old one.");

    // A missing message comes back as no value, which keeps it apart from an empty one; missing
    // properties are simply an empty list.
    auto bare = fromXml(element(withoutFile()));
    EXPECT_FALSE(package_description::installMessage(*bare).has_value());
    EXPECT_FALSE(package_description::conflictMessage(*bare).has_value());
    EXPECT_TRUE(package_description::propertyElements(*bare).empty());
}

// A package made from name and version alone has no info element to take requirements from. The
// searched text is the place named in the internal error. When nothing is raised, errorText
// returns "no error", which fails the search too and is printed.
TEST_F(PackageDescriptionTest, ParseRequiresWithoutInfoElementIsAnInternalError) {
    Package package("foo", "1.0");
    std::string text = errorText([&] { package.parseRequires(); });
    EXPECT_NE(text.find("common\\Package, line 572"), std::string::npos) << text;
}

// readInfo joins two sources: name, version, release, arch and build time come from the
// information file, size and digest from the bytes of the package file itself. Dependencies are
// left alone, so "kept" survives and the "x" of the information file is not added.
TEST_F(PackageDescriptionTest, InformationFileRefreshesIdentityButNotDependencies) {
    std::filesystem::path directory = root_ / "packages";
    std::filesystem::create_directories(directory);
    std::string packageFile = (directory / "foo.msi").string();
    // Each stream is a temporary that closes at the end of its statement, so both files are
    // complete on disk before readInfo opens them. The information file bears the full package
    // file name plus .xmlinfo.
    std::ofstream(packageFile) << "package bytes";
    std::ofstream(packageFile + ".xmlinfo") << "<package name=\"bar\" version=\"2.0\" release=\"4\" arch=\"\" "
                                               "buildtime=\"77\"><requires>x</requires></package>";

    WinPackage package("foo", "1.0");
    package.setFileName(packageFile);
    package.addRequires("kept");
    package.readInfo();
    // The empty arch is stored as it is here, so nothing follows the release in the printed name;
    // an element read by createFromXmlText would have got "noarch".
    EXPECT_EQ(package.toString(), "bar-2.0-4");
    EXPECT_EQ(package.getArch(), "");
    EXPECT_EQ(package.getBuildTime(), 77);
    EXPECT_EQ(package.getSize(), 13);
    EXPECT_EQ(package.getMd5().toString(), md5Hex("package bytes"));
    EXPECT_EQ(printedList(package.getRequires()), std::vector<std::string>{"kept"});
}

// Both failures must carry two texts: the cause and a sentence naming the package file. In the
// first case neither file exists; in the second both exist and the root element has the wrong
// name.
TEST_F(PackageDescriptionTest, InformationFileFailuresNameThePackageFile) {
    std::filesystem::path directory = root_ / "packages";
    std::filesystem::create_directories(directory);
    std::string wrongRoot = (directory / "wrong.msi").string();
    std::ofstream(wrongRoot) << "x";
    std::ofstream(wrongRoot + ".xmlinfo") << "<other/>";
    struct Case {
        std::string file, cause;
    } cases[] = {{(directory / "missing.msi").string(), "xml not found for "},
                 {wrongRoot, "Root element name not match"}};
    for (const auto& c : cases) {
        WinPackage package("foo", "1.0");
        package.setFileName(c.file);
        try {
            package.readInfo();
            // Records the failure without leaving the test, so the remaining case still runs.
            ADD_FAILURE() << "no error for " << c.file;
        } catch (const error& failure) {
            EXPECT_NE(failure.text().find(c.cause), std::string::npos) << failure.text();
            EXPECT_NE(failure.text().find("Failed to read the " + c.file + " package file."), std::string::npos);
            EXPECT_EQ(failure.getClass(), 4);
            EXPECT_EQ(failure.getSupport(), 2);
        }
    }
}

// Packing must be lossless for whole elements, for fragments that form no complete tag, for text
// cut off in the middle of a usual piece, and for the empty text. The cut-off ones matter because
// a comparison with a longer piece must not run past the end of the text.
TEST(PackedElementTextTest, PackedTextUnpacksToTheTextItWasMadeOf) {
    const std::string texts[] = {
        "",
        "<package name=\"n1\" file=\"\" version=\"1.0\" release=\"\" arch=\"x86_64\"><requires>n2 &gt;= 1.0</requires>"
        "<provides>n1 = 1.0</provides><conflicts>n3 &lt; 2</conflicts><obsoletes>n4 &lt;= 1</obsoletes></package>",
        "<package name=\"f\" file=\"f.msi\" version=\"2\" release=\"1\" arch=\"\" md5=\"0\" buildtime=\"5\" "
        "size=\"9\">\n  <requires>a &gt; 1</requires>\n</package>",
        "<package name=\"d\" file=\"\" version=\"1\" release=\"\" arch=\"\"><detection property=\"installed.version\">"
        "<read-registry-string root=\"HKLM\" key=\"SOFTWARE\\D\" value=\"d\" context=\"x64\"/></detection></package>",
        "<detection property=\"other\"><read-registry-string root=\"HKCU\" value=\"v\" /></detection>",
        // Pieces of packed texts, and texts that end inside one.
        "<package nam", "\" fil", " &gt;", " =", "\"\">><<  ", "<", "<install-message>a<b/>c</install-message>",
        "</requires></requires><requires>",
        "<detection property=\"installed.version\">", "<detection property=\"installed.versio", "x\">", "\" context=\"",
        "<read-registry-string root=\"", "<read-registry-string root=", "a = b &gt;= c &lt;= d &gt; e &lt; f &g",
    };
    for (const std::string& text : texts) {
        // The buffer is exactly as long as the text, so pack may not write more bytes than it
        // reads. Its result tells how many of them count.
        std::string packed(text.size(), '\0');
        const std::optional<std::size_t> length = package_description::pack(text, packed.data());
        ASSERT_TRUE(length.has_value()) << text;
        ASSERT_LE(*length, text.size());
        // Only the bytes that were written are handed back; the zero bytes behind them are not
        // part of the packed text.
        EXPECT_EQ(package_description::unpacked(std::string_view(packed).substr(0, *length)), text);
    }
    // The repeated parts of an element take a byte each.
    char out[32];
    // One byte for the opening tag, one for the letter n and one for the closing tag, in place of
    // 22 characters. A refused text would count as 0 and fail the comparison.
    EXPECT_EQ(package_description::pack("<requires>n</requires>", out).value_or(0), 3u);
    // So do those of the usual rule that detects an installed version.
    char detection[128];
    // The four one-letter values take a byte each, which leaves seven bytes for all the markup
    // around them.
    EXPECT_EQ(package_description::pack("<detection property=\"installed.version\"><read-registry-string root=\"R\" "
                                        "key=\"K\" value=\"V\" context=\"C\"/></detection>",
                                        detection)
                  .value_or(0),
              11u);
    // Every attribute name of a package element, wherever it stands.
    char attributes[160];
    // Eleven attribute names, the one-letter value a and the end of the tag make thirteen. The
    // first name shares its byte with the start of the element, and empty values add nothing.
    EXPECT_EQ(package_description::pack("<package name=\"a\" file=\"\" version=\"\" release=\"\" arch=\"\" md5=\"\" "
                                        "buildtime=\"\" size=\"\" key=\"\" value=\"\" context=\"\"/>",
                                        attributes)
                  .value_or(0),
              13u);
}

// The same element is asked as plain and as packed text and must answer alike. The word detection
// inside a requires text must not count as a child, and a line break after a tag name must end the
// name just as a blank does.
TEST(PackedElementTextTest, ADeferredElementTellsWhetherItMayHoldAChildWithoutBeingMade) {
    const std::string head = "<package name=\"n1\" file=\"\" version=\"1.0\" release=\"\" arch=\"x86_64\">";
    const struct {
        std::string inside;
        bool holdsDetection;
        bool holdsActions;
    } cases[] = {
        {"<requires>n2 &gt;= 1.0</requires>", false, false},
        {"<requires>detection</requires><provides>n1 = 1.0</provides>", false, false},
        {"<detection property=\"installed.version\"><read-registry-string root=\"HKLM\"/></detection>", true, false},
        {"<conflicts>x</conflicts><detection/><actions sequence=\"install\"/>", true, true},
        {"<requires>a &lt; 2</requires><actions\nsequence=\"remove\"/>", false, true},
    };
    for (const auto& c : cases) {
        const std::string text = head + c.inside + "</package>";
        std::string packed(text.size(), '\0');
        const std::size_t packedLength = package_description::pack(text, packed.data()).value();
        // The element is given document.size() as its extent, so zero bytes left in the buffer
        // would become part of its text.
        packed.resize(packedLength);
        for (bool isPacked : {false, true}) {
            const std::string& document = isPacked ? packed : text;
            const package_description::DeferredElement element(document, 0, document.size(), 1, 1, false, isPacked);
            SCOPED_TRACE(text + (isPacked ? " (packed)" : ""));
            const std::shared_ptr<TiXmlElement> made = element.makeInfoElement();
            // The parsed element confirms the detection flag of the table before mayHold is held
            // to it.
            EXPECT_EQ(made->FirstChildElement("detection") != nullptr, c.holdsDetection);
            EXPECT_EQ(element.mayHold("detection"), c.holdsDetection);
            EXPECT_EQ(element.mayHold("actions"), c.holdsActions);
        }
    }
}

// Whether an element's text may hold a child of a name decides whether it is parsed at all: a
// child there must never be missed; a false "may" only costs a parse.
TEST(PackedElementTextTest, DeferredElementTellsWhichElementsItMayHoldWithoutParsing) {
    struct Case {
        std::string text;
        bool mayHoldDetection;
        bool mayHoldActions = false;
    };
    const std::string head = "<package name=\"n1\" file=\"\" version=\"1.0\" release=\"\" arch=\"x86_64\">";
    // A name counts only as a whole and at the start of a tag: detections and mydetection must
    // give no, as must the word inside a requires text.
    const Case cases[] = {
        {head + "<requires>n2</requires></package>", false},
        {head + "<detection property=\"installed.version\"><none/></detection></package>", true},
        {head + "<detection/></package>", true},
        {head + "<detection>\n</detection></package>", true},
        {head + "< \tdetection property=\"p\"/></package>", true},  // the XML reader allows the blanks
        {head + "<detections/><mydetection/></package>", false},
        {head + "<requires>detection</requires></package>", false},
        {head + "<provides>n1 = 1.0</provides><detection property=\"p\"/></package>", true},
        {head + "<conflicts>x</conflicts><detection/><actions sequence=\"install\"/></package>", true, true},
        {head + "<requires>a &lt; 2</requires><actions\nsequence=\"remove\"/></package>", false, true},
    };
    for (const Case& one : cases) {
        SCOPED_TRACE(one.text);
        for (const bool packed : {false, true}) {
            std::string document = one.text;
            // pack reads from one.text and writes into the separate copy, which is then cut to the
            // packed length.
            if (packed) document.resize(package_description::pack(one.text, document.data()).value());
            const package_description::DeferredElement element(document, 0, document.size(), 1, 1, false, packed);
            EXPECT_EQ(element.mayHold("detection"), one.mayHoldDetection) << packed;
            // The element's own tag counts as well, so asking for its own name gives yes although
            // it is no child.
            EXPECT_TRUE(element.mayHold("package"));
            EXPECT_EQ(element.mayHold("actions"), one.mayHoldActions);
            // Never a "no" where the parse finds one.
            if (element.makeInfoElement()->FirstChildElement("detection")) {
                EXPECT_TRUE(one.mayHoldDetection);
            }
        }
    }
}

// Every node's kind, value, row and column and every attribute's, as a tree.
std::string described(const TiXmlNode& node) {
    // The form is type number, value and position, then attributes in brackets, then children in
    // braces. An element a with x set to 1 and no children reads "type:a@row,column
    // [x=1@row,column]{}", so a difference in the tree becomes a difference in the text.
    std::ostringstream out;
    out << node.Type() << ':' << node.ValueStr() << '@' << node.Row() << ',' << node.Column();
    if (const TiXmlElement* element = node.ToElement())
        for (const TiXmlAttribute* attribute = element->FirstAttribute(); attribute; attribute = attribute->Next())
            out << " [" << attribute->NameTStr() << '=' << attribute->ValueStr() << '@' << attribute->Row() << ','
                << attribute->Column() << ']';
    out << '{';
    for (const TiXmlNode* child = node.FirstChild(); child; child = child->NextSibling()) out << described(*child);
    out << '}';
    return out.str();
}

// The children of `element` named one of `tags`, described in order.
std::vector<std::string> childrenNamed(const TiXmlElement& element, std::span<const std::string_view> tags) {
    // Looks at direct children only: an element of a wanted name deeper down shows up inside its
    // parent's description, not as an entry. The order is that of the document, not that of the
    // tags.
    std::vector<std::string> children;
    for (const TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement())
        if (std::find(tags.begin(), tags.end(), child->ValueStr()) != tags.end()) children.push_back(described(*child));
    return children;
}

// Reading a few children parses them alone: what a reader finds of them, to the row and column of
// every node, must be what the whole element holds, and a text of another form is read whole.
TEST(PackedElementTextTest, DeferredElementMakesTheAskedChildrenAsTheWholeElementHoldsThem) {
    const std::string head = "<package name=\"n1\" file=\"\" version=\"1.0\" release=\"\" arch=\"x86_64\">";
    const std::string detection = "<detection property=\"installed.version\"><read-registry-string root=\"HKLM\" "
                                  "key=\"SOFTWARE\\B\" value=\"n1\" context=\"x64\"/></detection>";
    // The third text holds detection, actions, detection, and all three must come back in that
    // order. In the fourth, the detection and actions inside other are not children of the
    // package, so only the later detection and the properties count.
    const std::string texts[] = {
        head + "<requires>n2</requires></package>",
        head + "<requires>n2 &gt;= 1.0</requires><provides>n1 = 1.0</provides>" + detection + "</package>",
        head + detection + "<actions sequence=\"install\"><a x=\"1\"/></actions>" + detection + "</package>",
        // Nested elements of the same tags, a ">" and a "<" inside attribute values, blanks in tags.
        head + "<other><detection property=\"no\"/><actions/></other><detection property=\"a>b\" "
               "><x v='<y/>'/></detection ><properties><property name=\"p\" value=\"[v]\"/></properties></package>",
        // Line breaks before, inside and between the children.
        "<package name=\"n1\"\n  version=\"1\">\n <requires>a</requires>\n  " + detection +
            "\n<actions\n sequence=\"install\">\n  <b/>\n</actions><detection\n/>\n</package>",
        "<package name=\"n1\"/>",
        head + "<detection>text &amp; more<r/>tail</detection></package>",
        // Not the plain form: made whole.
        head + "<!-- <detection/> --><detection property=\"p\"/></package>",
        head + "<detection><![CDATA[<x>]]></detection></package>",
        head + "<requires>a</requires>\t<detection/></package>",
    };
    const std::string_view tags[] = {"detection", "actions", "properties"};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        std::string packed(text.size(), '\0');
        const std::optional<std::size_t> packedLength = package_description::pack(text, packed.data());
        for (const bool isPacked : {false, true}) {
            // A text without a packed form is checked in its plain form only.
            if (isPacked && !packedLength) continue;
            const std::string document = isPacked ? packed.substr(0, *packedLength) : text;
            const package_description::DeferredElement element(document, 0, document.size(), 7, 5, false, isPacked);
            const std::shared_ptr<TiXmlElement> whole = element.makeInfoElement();
            const std::shared_ptr<TiXmlElement> children = element.makeChildren(tags);
            const std::vector<std::string> expected = childrenNamed(*whole, tags);
            // A null result means that there is nothing of these names, so it is right only if the
            // whole element has none either.
            if (!children) {
                EXPECT_TRUE(expected.empty()) << isPacked;
                continue;
            }
            EXPECT_EQ(childrenNamed(*children, tags), expected) << isPacked;
            // The partial element must look like the whole one from outside too, with the same
            // name and position.
            EXPECT_EQ(children->ValueStr(), whole->ValueStr());
            EXPECT_EQ(children->Row(), whole->Row());
            EXPECT_EQ(children->Column(), whole->Column());
        }
    }
}

// The bytes 0xc3 and 0xa9 lie above ASCII, and 0x80 is the first byte beyond it. One such byte
// makes pack refuse the whole text and return no length.
TEST(PackedElementTextTest, TextWithBytesAboveAsciiHasNoPackedForm) {
    char out[16];
    EXPECT_FALSE(package_description::pack("caf\xc3\xa9", out).has_value());
    EXPECT_FALSE(package_description::pack(std::string(1, '\x80'), out).has_value());
    // 0x7f is the last byte accepted; the letter, the line break and 0x7f take one byte each.
    EXPECT_EQ(package_description::pack(std::string("a\n\x7f"), out).value_or(0), 3u);
}

}  // namespace
