/*
 * Checks that taking plain package and component elements out of a build description before
 * parsing changes nothing a reader of it can observe. The core is expectSameMeaning: it parses the
 * text as given and as rewritten by take, walks both trees in step, and at each placeholder
 * compares the elements and packages made from the taken text with the fully parsed ones.
 * Hand-written tables, random mutants and a fuzz corpus feed it, and the tables also pin how much
 * is taken. The last two tests cover the shared run of deferred elements and the positions told in
 * errors. Since take rewrites its argument in place, the order of calls matters wherever the
 * original text is still needed.
 */
#include "installer/catalog/build_inf_packages.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <functional>
#include <random>
#include <span>
#include <sstream>
#include <string_view>

#include "packages/dependency.h"
#include "packages/package.h"
#include "system/error.h"
#include "system/tinybind.h"
#include "system/version.h"
#include "tests/support/corpus_replay.h"

namespace {

// A readable description of a node's tree: every node's kind, value, row and column, every
// attribute's name, value, row and column.
void describe(const TiXmlNode& node, std::ostream& out) {
    // Row and column are part of the description, so an element made again from its text must also
    // report the place it had in the whole file, not just the same content.
    out << node.Type() << ':' << node.ValueStr() << '@' << node.Row() << ',' << node.Column();
    if (const TiXmlElement* element = node.ToElement())
        for (const TiXmlAttribute* attribute = element->FirstAttribute(); attribute; attribute = attribute->Next())
            out << " [" << attribute->NameTStr() << '=' << attribute->ValueStr() << '@' << attribute->Row() << ','
                << attribute->Column() << ']';
    // A CDATA section and ordinary text can hold the same value, so the flag keeps the two apart
    // in the comparison.
    if (const TiXmlText* text = node.ToText()) out << (text->CDATA() ? " cdata" : "");
    // The braces keep nesting visible: without them a child and a following sibling would give the
    // same string.
    out << '{';
    for (const TiXmlNode* child = node.FirstChild(); child; child = child->NextSibling()) describe(*child, out);
    out << '}';
}

std::string describe(const TiXmlNode& node) {
    std::ostringstream out;
    describe(node, out);
    return out.str();
}

// The described children of `element` whose tags are among `tags`, in order.
std::string describeChildren(const TiXmlNode& element, std::span<const std::string_view> tags) {
    // Looks at direct children only; a matching tag deeper down shows up just as part of the child
    // that holds it. With no match the result is an empty string, which is what a caller compares
    // a null element with.
    std::ostringstream out;
    for (const TiXmlElement* child = element.FirstChildElement(); child; child = child->NextSiblingElement())
        if (std::find(tags.begin(), tags.end(), child->ValueStr()) != tags.end()) describe(*child, out);
    return out.str();
}

// Each dependency ends with a semicolon, so an empty list gives an empty string and two lists
// match only if their order matches too.
std::string listed(DependencyRange list) {
    std::ostringstream out;
    for (const DependencyPtr& dependency : list) out << *dependency << ';';
    return out.str();
}

// What the package reader made of an element, or the error it raised.
std::string madeOf(const std::function<std::unique_ptr<Package>()>& make) {
    // Errors become text so that two ways of making a package can be compared even when both fail:
    // they must then fail with the same kind of error and the same message. Any other exception
    // type passes through and fails the test.
    try {
        std::unique_ptr<Package> package = make();
        std::ostringstream out;
        out << *package << '|' << package->getFileName() << '|' << package->getArch() << '|'
            << package->getMd5().toString() << '|' << package->getBuildTime() << '|' << package->getSize() << '|'
            << listed(package->getRequires()) << '|' << listed(package->getProvides()) << '|'
            << listed(package->getConflicts()) << '|' << listed(package->getObsoletes()) << '|'
            << package->hasInfoElement();
        return out.str();
    } catch (const error& failure) {
        return "error: " + failure.text();
    } catch (const tinybind::err& failure) {
        return "binding error: " + failure.message;
    }
}

// Checks that the text with its packages taken parses as the text itself: the same acceptance
// and error position, the same tree around the placeholders, each taken element made again from
// its text equal to the parsed one, and the same package made of it. Returns how many were taken.
std::size_t expectSameMeaning(const std::string& text) {
    // The untouched text parsed in full is the reference for everything below. A parse error is
    // kept in the document, where it is compared later.
    TiXmlDocument plain;
    tinybind::parseText(plain, text);
    std::string rewritten = text;
    const std::optional<build_inf_packages::TakenPackages> taken = build_inf_packages::take(rewritten);
    // When take declines, it must leave its argument as it was, because a caller would go on to
    // parse that same string.
    if (!taken) {
        EXPECT_EQ(rewritten, text);
        return 0;
    }
    // Deferred elements are read by offset from the original text, so it has to survive byte for
    // byte although the parsed copy was rewritten.
    EXPECT_EQ(*taken->original, text);
    // Padding may be shortened by tabs; the positions, checked below, stay.
    EXPECT_LE(rewritten.size(), text.size());
    TiXmlDocument quick;
    tinybind::parseText(quick, rewritten);
    EXPECT_EQ(quick.Error(), plain.Error()) << text;
    EXPECT_EQ(quick.ErrorId(), plain.ErrorId()) << text;
    EXPECT_EQ(quick.ErrorRow(), plain.ErrorRow()) << text;
    EXPECT_EQ(quick.ErrorCol(), plain.ErrorCol()) << text;
    // After a parse error the trees may be partial, so just the error and its position are
    // compared, and the count still goes back to the caller.
    if (plain.Error() || quick.Error()) return taken->packages.size();

    // Walk both trees together; a placeholder stands for the elements parsed from their text.
    std::size_t placeholders = 0;
    std::size_t components = 0;
    // The functions that hand out deferred packages take the result as a shared pointer, so one
    // shared copy serves the whole walk.
    const auto shared = std::make_shared<const build_inf_packages::TakenPackages>(*taken);
    const auto compareTaken = [&](const build_inf_packages::Taken& package,
                                  const package_description::DeferredElement& deferred, const TiXmlNode& full) {
        // Counted here for packages from both kinds of placeholder, so the total can be held
        // against the full list at the end.
        ++placeholders;
        EXPECT_EQ(describe(*deferred.makeInfoElement()), describe(full)) << text;
        // A reader of a few children finds them alone as the whole element holds them.
        const std::string_view tags[] = {"detection", "actions", "requires"};
        const std::shared_ptr<TiXmlElement> children = deferred.makeChildren(tags);
        // A null result means that none of the asked children is there, and it must then match an
        // empty description of the fully parsed element.
        EXPECT_EQ(children ? describeChildren(*children, tags) : "", describeChildren(full, tags)) << text;
        const TiXmlElement* original = full.ToElement();
        // The assertion returns from this lambda alone and the walk goes on. The checks that need
        // it sit in lambdas returning void, since such assertions cannot be used in a function
        // that returns a value.
        ASSERT_TRUE(original);
        // Makes the package twice, from the fields read out of the text and from the parsed XML,
        // and compares the printed forms. A package with version="" may be taken as well: both
        // ways must then raise the same error.
        EXPECT_EQ(madeOf([&] {
                      return package_description::createFromFields(
                          build_inf_packages::FieldsReader(*shared).of(package), Package::kTypeUnclassified,
                          std::make_shared<package_description::DeferredElement>(deferred));
                  }),
                  madeOf([&] {
                      return Package::createFromXml(tinybind::Element(const_cast<TiXmlElement*>(original)),
                                                    Package::kTypeUnclassified);
                  }))
            << text;
        // A missing file attribute and an empty one count alike: file="" describes no file,
        // file="p.msi" does.
        const char* file = original->Attribute("file");
        EXPECT_EQ(deferred.describesFile(), file != nullptr && *file != '\0');
    };
    // A component placeholder stands for a component element: its name, attributes, key package
    // names and packages.
    const auto compareComponent = [&](const TiXmlElement& placeholder, const TiXmlNode& full) {
        const build_inf_packages::TakenComponent& component = build_inf_packages::takenComponent(*shared, placeholder);
        const TiXmlElement* element = full.ToElement();
        ASSERT_TRUE(element) << text;
        // The tag itself is not kept as text in the taken component, only as a flag for
        // component_1, so it is checked through that flag.
        EXPECT_EQ(element->ValueStr(), component.secondFormat ? "component_1" : "component") << text;
        std::vector<std::pair<std::string, std::string>> attributes;
        for (const TiXmlAttribute* attribute = element->FirstAttribute(); attribute; attribute = attribute->Next())
            attributes.emplace_back(attribute->NameTStr(), attribute->ValueStr());
        // The vectors compare order as well as content, and the parser's values have their
        // entities decoded: description="d &amp; e" must have been taken as "d & e".
        EXPECT_EQ(attributes, component.attributes) << text;
        // The packages come in document order, so one iterator moves along with the package
        // children while a separate index moves along with the key package sets.
        const auto packages = build_inf_packages::deferredComponentPackages(shared, placeholder);
        auto package = packages.begin();
        std::size_t set = 0;
        for (const TiXmlElement* child = element->FirstChildElement(); child; child = child->NextSiblingElement()) {
            if (child->ValueStr() == "package") {
                ASSERT_NE(package, packages.end()) << text;
                compareTaken(*package->first, *package->second, *child);
                ++package;
                continue;
            }
            // A component that holds any other child element must not have been taken whole.
            // Comments and text between the children do not get here, as the loop steps from
            // element to element.
            ASSERT_EQ(child->ValueStr(), "keypackages") << text;
            // Guards the index used below: one set too many in the parsed tree ends the comparison
            // instead of reading past the end.
            ASSERT_LT(set, component.keyPackageSets.size()) << text;
            build_inf_packages::KeyNames names;
            // Sorts the keys into three lists by tag, keeping the order within each list but not
            // across them. For the keys k, n, p, k2 of the component test this gives keyPackages k
            // and k2, noKeyPackages n and keyProvides p.
            for (const TiXmlElement* key = child->FirstChildElement(); key; key = key->NextSiblingElement()) {
                const std::string tag = key->ValueStr();
                (tag == "keypackage" ? names.keyPackages : tag == "nokeypackage" ? names.noKeyPackages : names.keyProvides)
                    .push_back(key->Attribute("name"));
            }
            const build_inf_packages::KeyNames& taken = component.keyPackageSets[set++];
            EXPECT_EQ(names.keyPackages, taken.keyPackages) << text;
            EXPECT_EQ(names.noKeyPackages, taken.noKeyPackages) << text;
            EXPECT_EQ(names.keyProvides, taken.keyProvides) << text;
        }
        // Both counters must have reached the end, otherwise the component was taken with packages
        // or key sets that the parser does not see in it.
        EXPECT_EQ(package, packages.end()) << text;
        EXPECT_EQ(set, component.keyPackageSets.size()) << text;
        ++components;
    };
    // Held in a std::function so that the lambda can call itself by name for nested elements.
    std::function<void(const TiXmlNode&, const TiXmlNode&)> compare = [&](const TiXmlNode& full,
                                                                          const TiXmlNode& fast) {
        // Heads carry the position too, so padding that moved anything after a placeholder, even
        // by one column, shows up here.
        std::ostringstream fullHead;
        std::ostringstream fastHead;
        fullHead << full.Type() << full.ValueStr() << full.Row() << ',' << full.Column();
        fastHead << fast.Type() << fast.ValueStr() << fast.Row() << ',' << fast.Column();
        EXPECT_EQ(fastHead.str(), fullHead.str()) << text;
        // The two cursors move at different rates: b goes one node at a time, while a goes on by
        // as many elements as the placeholder stands for. Two packages in a row under one
        // placeholder move a two steps, and a component placeholder moves it one.
        const TiXmlNode* a = full.FirstChild();
        for (const TiXmlNode* b = fast.FirstChild(); b; b = b->NextSibling()) {
            const TiXmlElement* element = b->ToElement();
            if (element && build_inf_packages::isPlaceholder(*element)) {
                for (const auto& entry : build_inf_packages::deferredPackages(shared, *element)) {
                    // Stops this level if the placeholder claims more packages than the full tree
                    // has nodes left, before the null pointer is used.
                    ASSERT_TRUE(a) << text;
                    compareTaken(*entry.first, *entry.second, *a);
                    a = a->NextSibling();
                }
                continue;
            }
            if (element && build_inf_packages::isComponentPlaceholder(*element)) {
                ASSERT_TRUE(a) << text;
                compareComponent(*element, *a);
                a = a->NextSibling();
                continue;
            }
            ASSERT_TRUE(a) << text;
            compare(*a, *b);
            a = a->NextSibling();
        }
        // A node left over in the full tree would be content that the rewriting lost without a
        // placeholder for it.
        EXPECT_EQ(a, nullptr) << text;
    };
    compare(plain, quick);
    // Catches packages and components that were taken but that no placeholder in the parsed tree
    // leads to.
    EXPECT_EQ(placeholders, taken->packages.size()) << text;
    EXPECT_EQ(components, taken->components.size()) << text;
    return taken->packages.size();
}

// The number of components `take` takes from `text`.
std::size_t componentsTaken(std::string text) {
    // The parameter is a copy, so the rewriting does not reach the caller's text. A declined text
    // and one with no component taken both count as 0.
    const std::optional<build_inf_packages::TakenPackages> taken = build_inf_packages::take(text);
    return taken ? taken->components.size() : 0;
}

// With file="" the package needs no md5, buildtime or size to be taken. It has all four dependency
// lists and two entities to decode, and no tab, line break or non-ASCII byte, any of which could
// keep it from being taken.
const char* const kPackage =
    "<package name=\"p\" file=\"\" version=\"1.0\" release=\"2\" arch=\"x64\">"
    "<requires>a &gt;= 1</requires><provides>b</provides><conflicts>c &lt; 2</conflicts>"
    "<obsoletes>d</obsoletes></package>";

// Cases insert at offset 6, right after the six characters of "<build", to add attributes to the
// root element.
std::string build(const std::string& body) {
    return "<build os_name=\"w\"><thirdparty thirdparty_dir=\"t\">" + body + "</thirdparty></build>";
}

TEST(BuildInfPackagesTest, PlainPackagesAreTakenAndMeanWhatTheParserReads) {
    // The count covers packages taken, alone or within a component. One left behind does not stop
    // the others: "components and updates" has three packages and expects 2, because the last has
    // no file, version, release or arch. Where the trouble concerns the whole text, such as a
    // doctype or a second root, even a plain package stays and the count is 0.
    const struct {
        const char* name;
        std::string text;
        std::size_t taken;
    } cases[] = {
        {"one package", build(kPackage), 1},
        {"declaration and comments around",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- c -->\n" + build(kPackage) + "\n<!-- end -->\n", 1},
        {"byte order mark", "\xEF\xBB\xBF" + build(kPackage), 1},
        {"lines and runs of spaces",
         build("\n  <package name='p' file='' version='1.0'\n release='' arch=''>\n  <requires>\n  a   &gt;=\n 1 "
               "</requires>\n  <actions><x/></actions>\n <file a=\"&amp;&quot;&apos;&zz;\"/>text</package>\n"),
         1},
        {"a file package", build(
                               "<package name=\"p\" file=\"p.msi\" version=\"1\" release=\"1\" arch=\"x\" md5=\"00112233445566778899aabbccddeeff\" "
                               "buildtime=\"12\" size=\"34\"><provides>q</provides></package>"),
         1},
        {"components and updates",
         "<build><component name=\"c\">" + std::string(kPackage) + "</component><updates updates_dir=\"u\">" +
             kPackage + "<package name=\"o\"><option name=\"a\" value=\"b\"/></package></updates></build>",
         2},
        {"non-ASCII text elsewhere", build(kPackage) .insert(6, " d=\"caf\xC3\xA9\""), 1},
        {"a comment inside is left", build("<package name=\"p\" file=\"\" version=\"1\" release=\"\" arch=\"\"><!-- "
                                           "x --></package>" +
                                           std::string(kPackage)),
         1},
        {"CDATA inside is left",
         build("<package name=\"p\" file=\"\" version=\"1\" release=\"\" arch=\"\"><requires><![CDATA[a]]></requires>"
               "</package>"),
         0},
        {"a tab inside is left", build("<package name=\"p\" file=\"\" version=\"1\"\trelease=\"\" arch=\"\"/>"), 0},
        {"non-ASCII inside is left", build("<package name=\"\xC3\xA9\" file=\"\" version=\"1\" release=\"\" arch=\"\"/>"),
         0},
        {"a missing attribute is left", build("<package name=\"p\" file=\"\" version=\"1\" arch=\"\"/>"), 0},
        {"a file package without md5 is left",
         build("<package name=\"p\" file=\"f\" version=\"1\" release=\"\" arch=\"\" buildtime=\"1\" size=\"1\"/>"), 0},
        {"settings are left", "<build><component name=\"c\"><package name=\"p\" file=\"\" version=\"1\" release=\"\" "
                              "arch=\"\"><settings/></package></component></build>",
         0},
        {"an empty requirement is left",
         build("<package name=\"p\" file=\"\" version=\"1\" release=\"\" arch=\"\"><requires> </requires></package>"),
         0},
        {"a requirement with a child is left",
         build("<package name=\"p\" file=\"\" version=\"1\" release=\"\" arch=\"\"><requires>a<b/>c</requires>"
               "</package>"),
         0},
        {"unknown entities are dropped",
         build("<package name=\"p&q\" file=\"\" version=\"1\" release=\"\" arch=\"\"><requires>&zz x &amp; "
               "&</requires><provides>&  &</provides></package>" +
               std::string(kPackage)),
         1},
        {"a tab before on the line", build("\t" + std::string(kPackage) + " <x a=\"1\"/>\n  " + kPackage + "<y/>"), 2},
        {"a carriage return before on the line", build("\r " + std::string(kPackage) + "<x/>"), 1},
        {"non-ASCII before on the line",
         "<build d=\"caf\xC3\xA9\"><thirdparty>" + std::string(kPackage) + "<x/></thirdparty></build>", 1},
        {"runs of packages", build(std::string(kPackage) + "\n\t " + kPackage + "\t\t" + kPackage + "<x/>" + kPackage +
                                   "\n  \n" + kPackage),
         5},
        {"too deep", build(kPackage + [] {
                           // The package itself is plain, but 300 nested elements beside it go
                           // deeper than take accepts, so nothing is taken from the whole text.
                           std::string deep;
                           for (int level = 0; level < 300; ++level) deep += "<x>";
                           for (int level = 0; level < 300; ++level) deep += "</x>";
                           return deep;
                       }()),
         0},
        {"an element of too many attributes", build(kPackage + [] {
                           std::string wide = "<x";
                           // The loop runs up to and including the limit and so writes one
                           // attribute too many. The numbered names keep them distinct, so the
                           // case tests the count and not repeated attributes.
                           for (std::size_t i = 0; i <= tinybind::kMaxElementAttributes; ++i)
                               wide += " a" + std::to_string(i) + "=\"\"";
                           return wide + "/>";
                       }()),
         0},
        {"a bad version is taken and fails alike",
         build("<package name=\"p\" file=\"\" version=\"\" release=\"\" arch=\"\"/>"), 1},
        {"a line break in the placeholder's room is left",
         build("<package\nname=\"p\" file=\"\" version=\"1\" release=\"\" arch=\"\"/>"), 0},
        {"outside packages", "<build><bootstrapper>" + std::string(kPackage) + "</bootstrapper></build>", 0},
        {"character reference anywhere", build(kPackage) + "<!-- &#65; -->", 0},
        {"processing instruction", build(kPackage).insert(7, "<?pi x?>"), 0},
        {"doctype", "<!DOCTYPE build>" + build(kPackage), 0},
        {"a package named with _", build(kPackage + std::string("<package _=\"0\"/>")), 0},
        {"repeated attribute", build(kPackage).insert(6, " a=\"1\" a=\"2\""), 0},
        {"unquoted attribute", build(kPackage).insert(6, " a=1"), 0},
        {"second root", build(kPackage) + "<x/>", 0},
        {"text after the root", build(kPackage) + "x", 0},
        {"error after a package", build(kPackage).substr(0, build(kPackage).size() - 3), 0},
        {"mismatched end tag", build(kPackage).substr(0, build(kPackage).size() - 8) + "</buil >", 0},
        {"cut lead byte", build(kPackage).insert(6, " d=\"\xE2\"/>"), 0},
    };
    // The meaning is checked for every case, including those where nothing is to be taken; the
    // trace names the failing one.
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(expectSameMeaning(entry.text), entry.taken);
    }
    // The parser steps over the padding a byte at a time: tabs make it shorter.
    const std::string plain = build(kPackage + std::string("<x/>"));
    std::string rewritten = plain;
    ASSERT_TRUE(build_inf_packages::take(rewritten));
    // The package is 180 characters long, so the rewritten text has to be more than 90 shorter.
    // Padding made of spaces alone would keep the length and fail here, although the positions
    // would be right.
    EXPECT_LT(rewritten.size(), plain.size() - std::string(kPackage).size() / 2);
}

TEST(BuildInfPackagesTest, PlainComponentsAreTakenWholeAndMeanWhatTheParserReads) {
    // The second keypackage comes after the other kinds of key, so the case shows that the order
    // within one list survives the sorting by tag.
    const std::string keys = "<keypackages><keypackage name=\"k\"/><nokeypackage name=\"n\"/><keyprovide name=\"p\"/>"
                             "<keypackage name=\"k2\"/></keypackages>";
    // The entity in the description makes sure that attribute values are compared decoded.
    const auto component = [](const std::string& attributes, const std::string& body) {
        return "<component name=\"c\" description=\"d &amp; e\"" + attributes + ">" + body + "</component>";
    };
    // Packages and components are counted apart because a component that is left can still have
    // its packages taken one by one: without a description the counts are 1 and 0. Packages of a
    // component taken whole count as well, so "beside packages taken apart" expects 2 and 1.
    const struct {
        const char* name;
        std::string text;
        std::size_t packages;
        std::size_t components;
    } cases[] = {
        {"keys and a package", "<build>" + component("", keys + kPackage) + "</build>", 1, 1},
        {"lines, comments and text", "<build>\n " + component(" hidden=\"true\"\n legacy='true'",
                                                             "\n <!-- c --> " + keys + "\n " + kPackage + " x\n " +
                                                                 kPackage + "\n") +
                                         "\n " + component("", keys) + "\n</build>\n",
         2, 2},
        {"second format and classes", "<build><component_1 name=\"c\" description=\"\" classes=\"a,b\">" + keys +
                                          "</component_1></build>",
         0, 1},
        {"nothing inside", "<build>" + component("", "") + "<component name=\"e\" description=\"\"/></build>", 0, 2},
        {"beside packages taken apart",
         "<build>" + component("", kPackage) + "<thirdparty>" + kPackage + "</thirdparty></build>", 2, 1},
        {"no description is left", "<build><component name=\"c\">" + keys + kPackage + "</component></build>", 1, 0},
        {"no name is left", "<build><component description=\"d\">" + keys + "</component></build>", 0, 0},
        {"an empty key set is left", "<build>" + component("", "<keypackages/>" + std::string(kPackage)) + "</build>",
         1, 0},
        {"a key without a name is left", "<build>" + component("", "<keypackages><keypackage/></keypackages>") +
                                             "</build>",
         0, 0},
        {"a key with content is left",
         "<build>" + component("", "<keypackages><keypackage name=\"k\"><x/></keypackage></keypackages>") + "</build>",
         0, 0},
        {"another child is left", "<build>" + component("", keys + "<eztemplate name=\"t\"/>") + "</build>", 0, 0},
        {"a package it cannot take is left",
         "<build>" + component("", keys + "<package name=\"p\" file=\"\" version=\"1\" release=\"\" arch=\"\">"
                                          "<settings/></package>" + kPackage) + "</build>",
         1, 0},
        {"a tab inside is left", "<build>" + component("\t", keys) + "</build>", 0, 0},
        {"deeper than the root's children is left", "<build><x>" + component("", keys) + "</x></build>", 0, 0},
        {"a component named with _", "<build>" + component("", keys) + "<component _=\"0\"/></build>", 0, 0},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(expectSameMeaning(entry.text), entry.packages);
        // Runs take again on a copy, since expectSameMeaning reports the number of packages alone.
        EXPECT_EQ(componentsTaken(entry.text), entry.components);
    }
}

// Mutations of a description with packages in every place: each mutant means the same with
// its packages taken as without.
TEST(BuildInfPackagesTest, MutatedDescriptionsMeanTheSameWithPackagesTaken) {
    // Four packages in different settings: one in a component without a description, so taken by
    // itself; one inside a component taken whole; and two under thirdparty, the second with a
    // file. The assertions below pin this, so that the mutants start from a text where both kinds
    // of taking happen.
    const std::string base =
        "<?xml version=\"1.0\"?>\n<build a=\"1\">\n <component name=\"c\">\n  " + std::string(kPackage) +
        "\n </component>\n <component name=\"t\" description=\"\">\n  <keypackages><keypackage name=\"k\"/>"
        "</keypackages>\n  " + kPackage + "\n </component>\n <thirdparty>\n  " + kPackage +
        "\n  <package name=\"f\" file=\"f.msi\" version=\"2\" release=\"\" arch=\"\" md5=\"\" buildtime=\"1\" "
        "size=\"2\">\n   <actions/><requires>x</requires>\n  </package>\n <!-- note -->\n </thirdparty>\n</build>\n";
    ASSERT_EQ(expectSameMeaning(base), 4u);
    ASSERT_EQ(componentsTaken(base), 1u);
    // Markup, quotes, white space, entity characters and letters of names, plus the two bytes of
    // an accented letter and a lone continuation byte, so that edits can also produce broken
    // UTF-8.
    const std::string alphabet = "<>/=\"' \n\t&;!-?[]_pa#\xC3\xA9\x80";
    // A fixed seed makes each run try the same mutants. The generator's sequence is set by the
    // standard, and the plain remainders below, unlike the library's distributions, do not vary
    // between implementations.
    std::mt19937 random(20260112);
    std::size_t takenSome = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text = base;
        const int edits = 1 + static_cast<int>(random() % 3);
        for (int edit = 0; edit < edits; ++edit) {
            // The text cannot become empty, as at most three edits remove one byte each, so the
            // remainder is well defined and the position is within the text.
            const std::size_t at = random() % text.size();
            const char c = alphabet[random() % alphabet.size()];
            switch (random() % 3) {
                case 0: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), c); break;
                case 1: text.erase(at, 1); break;
                default: text[at] = c; break;
            }
        }
        SCOPED_TRACE(text);
        if (expectSameMeaning(text) > 0) ++takenSome;
        // Ends at the first failing mutant, whose full text is in the trace, instead of reporting
        // thousands that may share one cause.
        if (HasFailure()) break;
    }
    // Guards against an empty success: if nearly every mutant were declined, the comparisons above
    // would prove little.
    EXPECT_GT(takenSome, 100u);
}

TEST(BuildInfPackagesTest, FuzzCorpusMeansTheSameWithPackagesTaken) {
    // A result of 0 fails the test, so a corpus that yields nothing does not pass unnoticed.
    EXPECT_GT(testsupport::replayCorpus("build_description",
                                        [](const std::uint8_t* data, std::size_t size) {
                                            // The length is passed on, so inputs with zero bytes
                                            // inside are kept whole. The returned count is
                                            // dropped, because corpus inputs have no expected
                                            // number.
                                            expectSameMeaning(std::string(reinterpret_cast<const char*>(data), size));
                                        }),
              0);
}

TEST(BuildInfPackagesTest, PackagesOfEveryPlaceholderGoIntoOneRunThatHasRoomForThem) {
    // Four packages behind three placeholders: one in the component, one before the x element, and
    // the two adjacent ones after it, which share a placeholder.
    std::string text = "<build><component name=\"c\" description=\"d\">" + std::string(kPackage) +
                       "</component><thirdparty thirdparty_dir=\"t\">" + kPackage + "<x/>\n" + kPackage + kPackage +
                       "</thirdparty></build>";
    // Has to come before the call to take below, which replaces the packages in this same string
    // with placeholders.
    ASSERT_EQ(expectSameMeaning(text), 4u);
    std::optional<build_inf_packages::TakenPackages> taken = build_inf_packages::take(text);
    ASSERT_TRUE(taken);
    const auto shared = std::make_shared<const build_inf_packages::TakenPackages>(std::move(*taken));
    TiXmlDocument document;
    tinybind::parseText(document, text);
    // Every placeholder in document order, with the reader of its packages.
    using Deferred = std::function<std::vector<build_inf_packages::DeferredPackage>(
        const std::shared_ptr<build_inf_packages::DeferredRun>&)>;
    std::vector<Deferred> placeholders;
    // Stores a reader for each placeholder instead of its packages, so that the same placeholders
    // can be read again with different runs. It does not go down into a placeholder. The element
    // pointer is captured by value because the loop changes it, and it stays valid as long as the
    // document lives.
    std::function<void(const TiXmlElement&)> walk = [&](const TiXmlElement& parent) {
        for (const TiXmlElement* child = parent.FirstChildElement(); child; child = child->NextSiblingElement()) {
            if (build_inf_packages::isComponentPlaceholder(*child))
                placeholders.push_back([&, child](const auto& run) {
                    return build_inf_packages::deferredComponentPackages(shared, *child, run);
                });
            else if (build_inf_packages::isPlaceholder(*child))
                placeholders.push_back(
                    [&, child](const auto& run) { return build_inf_packages::deferredPackages(shared, *child, run); });
            else
                walk(*child);
        }
    };
    walk(*document.RootElement());
    ASSERT_EQ(placeholders.size(), 3u);

    // Each element as read from a run of its own.
    std::vector<std::string> expected;
    for (const Deferred& placeholder : placeholders)
        for (const auto& package : placeholder(nullptr))
            expected.push_back(describe(*package.second->makeInfoElement()));
    ASSERT_EQ(expected.size(), 4u);

    // A placeholder's packages go into the run together or not at all. With room for 3, the
    // component's package and the single one use two places; the last placeholder needs two and
    // finds one, so both of its packages stay out and 2 are in the run.
    const struct {
        const char* name;
        std::size_t room;
        std::size_t inRun;  // the packages that go into the run given
    } cases[] = {
        {"room for all", 4, 4},
        {"no room for the last placeholder's two", 3, 2},
        {"no run given", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = c.room ? std::make_shared<build_inf_packages::DeferredRun>(c.room) : nullptr;
        std::vector<build_inf_packages::DeferredPackage> packages;
        for (const Deferred& placeholder : placeholders)
            for (auto& package : placeholder(run)) packages.push_back(std::move(package));
        // Elements read the run's texts after they were trimmed as a description's reader trims them.
        if (run) run->texts.shrink_to_fit();
        ASSERT_EQ(packages.size(), 4u);
        std::size_t inRun = 0;
        for (std::size_t at = 0; at < packages.size(); ++at) {
            const package_description::DeferredElement* element = packages[at].second.get();
            // Membership is told by address: an element belongs to the run if it lies within the
            // run's own storage.
            if (run && element >= run->elements.data() && element < run->elements.data() + run->elements.size())
                ++inRun;
            // Compares addresses, not contents: each deferred package must point at its entry in
            // the shared result, in document order, whether or not it went into the run.
            EXPECT_EQ(packages[at].first, &shared->packages[at]);
            EXPECT_EQ(describe(*element->makeInfoElement()), expected[at]);
        }
        EXPECT_EQ(inRun, c.inRun);
    }
}

TEST(BuildInfPackagesTest, DeferredElementTellsPositionsOfTheFile) {
    // The package starts on row 2 at column 3 and its install-message on row 3 at column 4,
    // counted from 1. The child element between a and c splits the message into two text nodes.
    std::string text = build("\n  <package name=\"p\" file=\"\" version=\"1\" release=\"\" arch=\"\">\n"
                             "   <install-message>a<b/>c</install-message>"
                             "</package>");
    ASSERT_EQ(expectSameMeaning(text), 1u);
    auto taken = build_inf_packages::take(text);
    ASSERT_TRUE(taken);
    const build_inf_packages::Taken& package = taken->packages.front();
    // Builds the deferred element by hand from the original text, the package's offset and length,
    // and its position in the file, row 2 and column 3.
    auto made = package_description::createFromFields(
        build_inf_packages::FieldsReader(*taken).of(package), Package::kTypeUnclassified,
        std::make_shared<package_description::DeferredElement>(*taken->original, package.offset, package.length, 2,
                                                               3, false));
    // The file attribute is present but empty, which counts as no described file.
    EXPECT_FALSE(package_description::hasDescribedFile(*made));
    try {
        package_description::installMessage(*made);
        FAIL() << "two texts are refused";
    } catch (const tinybind::err& failure) {
        // The element is parsed from its own text, where install-message is on the second line.
        // The message has to say row 3, counted from the package's row 2, and not a row within the
        // piece of text.
        EXPECT_EQ(failure.message, "There is not only text node in element 'install-message' (row:3 col:4)");
    }
}

}  // namespace
