/*
 * Feeds small XML build descriptions to BuildInfFile and checks what it makes of them, from the OS
 * block and the components to the optional sections, and with which messages it refuses bad ones.
 * The texts are put together from buildDescription, component and package, then served as b.inf3
 * and read, mostly through the fixture's read and failure. Both pass on reading_, which a test may
 * change before the read. Warnings are looked up in the captured log, refusals in the text of the
 * error.
 */
#include "installer/catalog/build_inf_file.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <regex>
#include <sstream>

#include "packages/package.h"
#include "installer/catalog/required_installer.h"
#include "tests/installer/catalog/catalog_test_support.h"

namespace {

using catalog_xml::buildDescription;

// The smallest body that keeps a component in the result: one with neither packages nor key
// packages is ignored with a warning.
const char* const kKeyed = "<keypackages><keypackage name=\"k\"/></keypackages>";

// Attributes and body go into the text unchanged, so the caller does the quoting and any XML
// escaping.
std::string component(const std::string& attributes, const std::string& body = kKeyed) {
    return "<component " + attributes + ">" + body + "</component>";
}

// The file name follows from the name: package("one") refers to one.msi. The extra text becomes
// the content of the element, such as requires or settings.
std::string package(const std::string& name, const std::string& extra = "") {
    return "<package name=\"" + name + "\" file=\"" + name +
           ".msi\" version=\"1.0\" release=\"1\" arch=\"x64\" md5=\"00000000000000000000000000000000\" "
           "buildtime=\"1\" size=\"10\">" +
           extra + "</package>";
}

class BuildInfFileTest : public CatalogFixture {
protected:
    // Writes `xml` as the served file "b.inf3" and reads it with `reading_`.
    std::unique_ptr<BuildInfFile> read(const std::string& xml) {
        serve("b.inf3", xml);
        // The first argument is the path on disk, the second the name within the update source.
        // They differ on purpose, so a test can tell which of them ends up in sourceName or in a
        // message.
        return std::make_unique<BuildInfFile>((served_ / "b.inf3").string(), "p/b.inf3", reading_);
    }
    // Serves and reads like read, but gives back the text of the error; the object is a temporary
    // because just the refusal by its constructor matters.
    std::string failure(const std::string& xml) {
        serve("b.inf3", xml);
        return errorText([&] { BuildInfFile((served_ / "b.inf3").string(), "p/b.inf3", reading_); });
    }

    // Neither a self-upgrade nor an extension catalogue unless a test hands them in.
    CatalogReading reading_;
};

TEST_F(BuildInfFileTest, RootBuild1ReadsLikeBuildAndTheOsBlockIsKept) {
    std::string xml = buildDescription(
        "os_release_name=\"2012 R2\" deprecated=\"no\" repodata=\"yes\" "
        "apt_repository=\"r\" headers_file=\"h.hdr\"");
    // Renames the root element: the text starts with "<build" (6 characters) and ends with
    // "</build>" (8), so the middle starts at 6 and is 14 shorter than the whole. This works only
    // while buildDescription adds nothing after the closing tag.
    for (const std::string& text : {xml, std::string("<build_1") + xml.substr(6, xml.size() - 14) + "</build_1>"}) {
        auto file = read(text);
        EXPECT_EQ(file->os.name, "Windows-server");
        EXPECT_EQ(file->os.releaseName, "2012 R2");
        EXPECT_EQ(file->os.deprecated, "no");
        EXPECT_TRUE(file->os.repodata);
        EXPECT_EQ(file->os.aptRepository, "r");
        EXPECT_EQ(file->buildDir, "dist");
        EXPECT_EQ(file->buildHeadersFile, "h.hdr");
        EXPECT_EQ(file->sourceName, "p/b.inf3");
        ASSERT_EQ(file->components.size(), 1u);
    }
}

TEST_F(BuildInfFileTest, FileWithoutProductWarnsAndKeepsItsComponents) {
    auto file = read(buildDescription());
    // The product section is optional, so its absence is logged as a warning and the rest of the
    // file is still read.
    EXPECT_NE(logged().find("Warning: There is some error during read optional config section 'product': "),
              std::string::npos);
    EXPECT_EQ(file->components.size(), 1u);
}

TEST_F(BuildInfFileTest, ProductBlockGivesKeyPackagesCodesAndRelease) {
    // Inside the product a key package is named by the element's text, whereas a component's key
    // package uses the name attribute. The upgrade and product codes stand in the same block but
    // go to lists of their own, so the one key package set holds just "core".
    auto file = read(buildDescription(
        "", std::string("<product id=\"quorl\"><keypackages><keypackage>core</keypackage><upgrade_code>{U}"
                        "</upgrade_code><product_code>{P}</product_code></keypackages>"
                        "<release id=\"q17\" name=\"Quorl 17\" version=\"17.0\" upgrade_allowed_from=\"16.0\" "
                        "parameters_file=\"C:\\q.txt\"/></product>") +
                component("name=\"c\" description=\"C\"")));
    EXPECT_EQ(file->product.id, "quorl");
    EXPECT_EQ(file->product.keyPackages, (std::vector<std::vector<std::string>>{{"core"}}));
    EXPECT_EQ(file->product.upgradeCodes, std::vector<std::string>{"{U}"});
    EXPECT_EQ(file->product.productCodes, std::vector<std::string>{"{P}"});
    EXPECT_EQ(file->product.releaseVersion, "17.0");
    EXPECT_EQ(file->product.parametersFile, "C:\\q.txt");
}

TEST_F(BuildInfFileTest, ComponentAttributesTakeOnlyTheirExactWords) {
    struct Case {
        std::string attributes;
        bool uninstall, legacy, hidden;
    };
    // The defaults point in opposite directions: uninstall support is on unless the text is
    // exactly "false", while legacy and hidden are off unless it is exactly "true". In the third
    // row "no" therefore leaves uninstall support on, and "TRUE" and "yes" leave the other two
    // off.
    const Case cases[] = {
        {"", true, false, false},
        {"uninstall_support=\"true\" legacy=\"true\" hidden=\"true\"", true, true, true},
        {"uninstall_support=\"no\" legacy=\"TRUE\" hidden=\"yes\"", true, false, false},
        {"uninstall_support=\"false\"", false, false, false},
    };
    for (const Case& c : cases) {
        auto file = read(buildDescription("", component("name=\"c\" description=\"C\" " + c.attributes)));
        // From here to the end of the loop body this name hides the fixture's read.
        const auto& read = *file->components.at(0);
        EXPECT_EQ(read.uninstallSupport, c.uninstall) << c.attributes;
        EXPECT_EQ(read.legacy, c.legacy) << c.attributes;
        EXPECT_EQ(read.hidden, c.hidden) << c.attributes;
    }
}

TEST_F(BuildInfFileTest, ComponentSectionReadsEveryPart) {
    // The component web fills every part that is read, while dropped has only a requirement and
    // must be left out, which is why one component is expected.
    auto file = read(buildDescription(
        "", component("name=\"web\" description=\"\" classes='a, \"b c\"' environment=\"iis\"",
                      std::string("<keypackages><keyprovide name=\"httpd\"/></keypackages>"
                                  "<expackages><expackage name=\"x\"/></expackages>"
                                  "<rmpackages><rmpackage name=\"old\"/></rmpackages>"
                                  "<requires>base</requires><requires/><conflicts>other</conflicts>") +
                          package("one", "<settings><setting id=\"a\"/></settings>") +
                          package("two", "<settings><setting id=\"b\"/></settings>") +
                          "<examine scope=\"pre\" name=\"disk\" script=\"check.cmd\"/>"
                          "<comp_ports_options><port name=\"p\"><option name=\"o\" value=\"v\"/></port>"
                          "</comp_ports_options>") +
                component("name=\"dropped\" description=\"D\"", "<requires>web</requires>")));
    ASSERT_EQ(file->components.size(), 1u);
    const auto& web = *file->components[0];
    // An empty description is replaced by the component's name with a note.
    EXPECT_EQ(web.description, "web (description empty)");
    // The list of classes is split at commas; the double quotes hold "b c" together and are not
    // part of the value.
    EXPECT_EQ(web.classes, (std::vector<std::string>{"a", "b c"}));
    EXPECT_EQ(web.environment, "iis");
    EXPECT_EQ(web.keyPackageSets.at(0).keyProvides, std::vector<std::string>{"httpd"});
    EXPECT_EQ(web.extraPackages, std::vector<std::string>{"x"});
    EXPECT_EQ(web.packagesToRemove, std::vector<std::string>{"old"});
    // The empty requires element adds no entry.
    EXPECT_EQ(web.requiredComponents, std::vector<std::string>{"base"});
    EXPECT_EQ(web.conflicts, std::vector<std::string>{"other"});
    ASSERT_EQ(web.packages.size(), 2u);
    EXPECT_EQ(web.packages[1]->getType(), Package::kTypeBuild);
    ASSERT_TRUE(web.settingsElement);
    // Both packages bring settings, and the component keeps those of the last one: id "b" from
    // package two, not "a" from package one.
    EXPECT_STREQ(web.settingsElement->FirstChildElement()->Attribute("id"), "b");
    EXPECT_EQ(web.examinations.at(0).script, "check.cmd");
    EXPECT_EQ(web.portOptions.at("p").at("o"), "v");
    EXPECT_NE(logged().find("Warning: component dropped have no build or keypackages, ignore."), std::string::npos);
}

// What a description makes of its components, in words: every field the loader hands on, and
// where each package's element stands.
std::string componentsOf(const BuildInfFile& file) {
    // Turns the components into one text so that two ways of reading can be compared with a single
    // expectation. A field that is not written here is not compared, so a new component field has
    // to be added to this function to be covered.
    std::ostringstream out;
    for (const BuildInfFile::ComponentPtr& component : file.components) {
        out << component->name << '|' << component->description << '|' << component->environment << '|'
            << component->secondFormat << component->legacy << component->uninstallSupport << component->hidden
            << component->showInstalledHidden << component->denyImplicitRemoval << '|';
        for (const std::string& name : component->classes) out << name << ',';
        for (const BuildInfFile::keypackages_t& set : component->keyPackageSets) {
            out << '{';
            // The three lists are written in a fixed order and each is closed by a semicolon, so a
            // name that landed in the wrong list changes the text.
            for (const auto* names : {&set.keyPackages, &set.noKeyPackages, &set.keyProvides}) {
                for (const std::string& name : *names) out << name << ',';
                out << ';';
            }
            out << '}';
        }
        for (const std::unique_ptr<Package>& package : component->packages) {
            // The row and column are part of the text because later error messages quote them; a
            // package read ahead of the parse must still know its place in the file.
            const TiXmlElement& element = package->getInfoElement();
            out << '[' << *package << ' ' << package->getType() << ' ' << package->getRequires().size() << ' '
                << package->getProvides().size() << " @" << element.Row() << ',' << element.Column() << ']';
        }
        out << '\n';
    }
    return out.str();
}

TEST_F(BuildInfFileTest, ComponentsReadBeforeTheParseMeanWhatParsedOnesMean) {
    // A tab in its start tag leaves a component to the parser; the line break after it keeps
    // every position of its content.
    const auto description = [](const std::string& space, const std::string& attributes, const std::string& body) {
        // The second component, z, comes after the varied one, so a reader that loses its place
        // while handling c also shows up in what follows.
        return buildDescription("", "\n<component name=\"c\" " + attributes + space + "\n>" + body +
                                        "</component>\n" + component("name=\"z\" description=\"Z\"") + "\n");
    };
    const struct {
        const char* name;
        std::string attributes;
        std::string body;
    } cases[] = {
        {"keys and packages", "description=\"C &amp; D\"",
         std::string("\n <keypackages><keypackage name=\"k\"/><keyprovide name=\"p\"/></keypackages>\n ") +
             package("one", "<requires>a &gt;= 1</requires><provides>b</provides>") + "\n  " + package("two") +
             "\n<keypackages><nokeypackage name=\"n\"/></keypackages>"},
        {"every attribute",
         "description=\"\" environment=\"iis\" classes=\"a,b\" legacy=\"true\" uninstall_support=\"false\" "
         "hidden=\"true\" show_installed_hidden=\"true\" deny_implicit_removal=\"true\"",
         kKeyed},
        {"nothing inside", "description=\"C\"", ""},
        {"a bad list of classes", "description=\"C\" classes='a,\"b'", kKeyed},
        {"a package with a bad version", "description=\"C\"",
         "<package name=\"p\" file=\"\" version=\"\" release=\"\" arch=\"\"/>"},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.name);
        std::string meanings[2];
        std::string logs[2];
        const std::string spaces[2] = {" ", "\t"};
        // Form 0 puts a space into the start tag and form 1 a tab, so the same description is read
        // once ahead of the parse and once by the parser.
        for (int form = 0; form < 2; ++form) {
            const std::string xml = description(spaces[form], entry.attributes, entry.body);
            serve("b.inf3", xml);
            // Taking the log also empties it, so logs[form] will hold just what this one read
            // wrote.
            logged();
            try {
                meanings[form] = componentsOf(BuildInfFile((served_ / "b.inf3").string(), "p/b.inf3"));
            } catch (const error& failure) {
                // A refusal counts as a meaning too, so both forms have to fail with the same
                // text.
                meanings[form] = "error: " + failure.text();
            }
            // The self provides are logged with their addresses.
            logs[form] = std::regex_replace(logged(), std::regex("0x[0-9a-f]+"), "0x");
        }
        // Only agreement between the two forms is checked here; the tests around this one pin down
        // what the values should be.
        EXPECT_EQ(meanings[0], meanings[1]);
        EXPECT_EQ(logs[0], logs[1]);
    }
}

TEST_F(BuildInfFileTest, EmptyKeyPackagesSetAndNoComponentsAreRefused) {
    // An empty keypackages element is an error that fails the whole file, unlike a component
    // without any such element, which is merely ignored.
    EXPECT_NE(failure(buildDescription("", component("name=\"c\" description=\"C\"", "<keypackages/>")))
                  .find("The list of key packages of the component c is empty."),
              std::string::npos);
    // This message names the file by its name within the update source and not by its path on
    // disk.
    EXPECT_NE(failure(buildDescription("", "<requires>x</requires>"))
                  .find("The list of product components was not found in the file p/b.inf3"),
              std::string::npos);
}

TEST_F(BuildInfFileTest, IncludesAloneAreAValidComponentSection) {
    auto file = read(buildDescription("", "<include config=\"common/base.inf3\"/>"));
    ASSERT_EQ(file->components.size(), 1u);
    // An include is kept in the component list as an entry with this reserved name, and its
    // description carries the path as written. Code that walks the components has to tell such
    // entries from real ones by the name.
    EXPECT_EQ(file->components[0]->name, BuildInfFile::kIncludeName);
    EXPECT_EQ(file->components[0]->description, "common/base.inf3");
}

// Every reader that follows an include takes the path from here: relative to the including
// description's directory, like every other path a description names.
TEST_F(BuildInfFileTest, AnIncludedPathIsRelativeToTheIncludingDescription) {
    struct Case {
        std::string sourceName;
        std::string config;
        std::string included;
    };
    // The directory of the including file is put in front, backslashes become slashes, and "." and
    // doubled slashes vanish: "p\1.0\b.inf3" has the directory p/1.0, so "common\base.inf3"
    // becomes p/1.0/common/base.inf3. In the last row there is no directory, so nothing is put in
    // front.
    const Case cases[] = {
        {"p/b.inf3", "common/base.inf3", "p/common/base.inf3"},
        {"p\\1.0\\b.inf3", "common\\base.inf3", "p/1.0/common/base.inf3"},
        {"p/b.inf3", "./common//base.inf3", "p/common/base.inf3"},
        {"b.inf3", "base.inf3", "base.inf3"},
    };
    for (const Case& c : cases) {
        serve("b.inf3", buildDescription("", "<include config=\"" + c.config + "\"/>"));
        BuildInfFile file((served_ / "b.inf3").string(), c.sourceName);
        EXPECT_EQ(file.includedPath(*file.components[0]), c.included) << c.sourceName << " " << c.config;
    }
}

TEST_F(BuildInfFileTest, SectionsAreReadWithTheirDefaults) {
    // One description with nearly every optional section, so that a section which disturbed the
    // reading of a later one would show. The removers section is left out on purpose and is
    // expected in the log as missing.
    std::string body = component("name=\"c\" description=\"C\"") +
                       "<installation_types><type name=\"Typical\" description=\"T\"><component>c</component>"
                       "</type></installation_types>"
                       "<component_groups><group type=\"radio\" name=\"g\"><component name=\"c\" default=\"true\"/>"
                       "<component name=\"d\"/><switch_rules><allow from=\"c\" to=\"d\"/></switch_rules>"
                       "<group name=\"sub\"><component name=\"e\"/></group></group></component_groups>"
                       "<diskspace><directory_use path=\"C:\\\\\" value=\"300M\"/></diskspace>"
                       "<updates updates_dir=\"upd\" headers_file=\"u.hdr\">" +
                       package("fix") +
                       "<package name=\"fix\"><option name=\"o\" value=\"1\"/></package></updates>"
                       "<thirdparty thirdparty_dir=\"3rd\">" +
                       package("lib") +
                       "</thirdparty>"
                       "<force_remove_packages><package/></force_remove_packages>"
                       "<preferred_packages><package name=\"p\"/></preferred_packages>"
                       "<bootstrapper>" +
                       package("boot") + "</bootstrapper><examine scope=\"post\" name=\"n\" script=\"s\"/>";
    auto file = read(buildDescription("send_feedback=\"True\" uninstall_support=\"yes\" gpgcheck=\"deb\"", body));
    EXPECT_EQ(file->installationTypes.at(0).components, std::vector<std::string>{"c"});
    const auto& group = file->componentGroups.at(0);
    EXPECT_TRUE(group.radio);
    // The default comes from the member marked default="true"; the second member carries no such
    // mark.
    EXPECT_EQ(group.defaultComponent, "c");
    EXPECT_TRUE(group.hasSwitchRules);
    EXPECT_EQ(group.subGroups.at(0).members, std::vector<std::string>{"e"});
    // Sizes are kept in kilobytes: "300M" becomes 300 * 1024 = 307200. The key is the path as
    // written in the XML, with both of its backslashes.
    EXPECT_EQ(file->diskUsage.at("C:\\\\"), 300 * 1024);
    EXPECT_EQ(file->updatesDir, "upd");
    EXPECT_EQ(file->updatesPackages.at(0)->getType(), Package::kTypeUpdate);
    // The second package element named fix holds only an option, which is filed under the
    // package's name.
    EXPECT_EQ(file->packageOptions.at("fix").at("o"), "1");
    EXPECT_EQ(file->thirdpartyPackages.at(0)->getType(), Package::kTypeThirdParty);
    // A package element without a name is kept here as an empty entry, while the same omission in
    // removable_packages is an error.
    EXPECT_EQ(file->forceRemovePackages, std::vector<std::string>{""});
    EXPECT_EQ(file->preferredPackages, std::vector<std::string>{"p"});
    EXPECT_EQ(file->os.bootstrapperPackages.at(0)->getType(), Package::kTypeBuild);
    EXPECT_TRUE(file->os.bootstrapperElement);
    EXPECT_EQ(file->os.examinations.at(0).scope, "post");
    // "True" does not switch feedback on, as its case differs from "true"; "yes" leaves uninstall
    // support on; and "deb" does not switch gpgcheck on.
    EXPECT_FALSE(file->os.sendFeedback);
    EXPECT_TRUE(file->os.uninstallSupport);
    EXPECT_FALSE(file->os.gpgcheck);
    std::string log = logged();
    EXPECT_NE(log.find("No removers section in this build."), std::string::npos);
    EXPECT_NE(log.find("1 build packages added from bootstrapper"), std::string::npos);
}

TEST_F(BuildInfFileTest, SectionErrorsNameTheFileAndThePosition) {
    std::string text = failure(buildDescription(
        "", component("name=\"c\" description=\"C\"") + "<removable_packages>\n  <package/></removable_packages>"));
    // The line break and the two spaces before the package element put it at row 2, column 3. That
    // holds as long as the helpers add no line break before it. Here the message gives the path on
    // disk.
    EXPECT_EQ(text, "The attribute name was not found. (row 2, col 3). Error while parse " +
                        (served_ / "b.inf3").string() + "\n");
    EXPECT_NE(failure(buildDescription("", component("name=\"c\" description=\"C\"") +
                                               "<diskspace><directory_use path=\"C:\" value=\"lots\"/></diskspace>"))
                  .find("Invalid disk space value 'lots'"),
              std::string::npos);
}

TEST_F(BuildInfFileTest, BrokenFilesAreRefusedWithTheirMessages) {
    struct Case {
        std::string xml;
        std::string expected;
    };
    // From row to row the input gets further before it is refused: unreadable XML, a wrong root
    // element, a root without its vendor, and a root that lacks nothing but build_dir.
    const Case cases[] = {
        {"<build", "Syntax error in file"},
        {"<other/>", "The root element is named incorrectly"},
        {"<build os_name=\"x\"/>", "The attribute os_vendor was not found. ("},
        {"<build os_name=\"a\" os_vendor=\"b\" os_version=\"c\" os_arch=\"d\" environment=\"\"/>",
         "The attribute build_dir was not found"},
    };
    for (const Case& c : cases) EXPECT_NE(failure(c.xml).find(c.expected), std::string::npos) << failure(c.xml);
    // An empty path is refused with a message of its own rather than as a file that cannot be
    // read.
    EXPECT_NE(errorText([] { BuildInfFile("", "x"); }).find("The 'config' build attribute is empty."),
              std::string::npos);
}

TEST_F(BuildInfFileTest, PathsLeavingTheUpdateSourceAreRefusedWithTheirPosition) {
    // These cover climbing out directly, climbing out after going down ("a/../../x" enters one
    // directory and leaves two), absolute paths with either slash, and drive letters with and
    // without a slash after them. In the last one a part made of dots and a space is refused as
    // well.
    const std::string escapes[] = {"../x", "..\\..\\x", "a/../../x", "/etc", "\\Windows", "C:\\x", "c:x", "a\\... \\x"};
    for (const std::string& path : escapes) {
        struct Case {
            std::string xml;
            std::string what;
        };
        const std::string c = component("name=\"c\" description=\"C\"");
        // Each case puts the same path into another place that accepts one. The first writes out
        // the whole root element because buildDescription already supplies a build_dir, and an
        // attribute may not occur twice.
        const Case cases[] = {
            {"<build os_name=\"a\" os_vendor=\"b\" os_version=\"c\" os_arch=\"d\" environment=\"\"\n build_dir=\"" +
                 path + "\">" + c + "</build>",
             "'build_dir'"},
            {buildDescription("headers_file=\"" + path + "\"", c), "'headers_file'"},
            {buildDescription("", c + "<updates updates_dir=\"" + path + "\"/>"), "'updates_dir'"},
            {buildDescription("", c + "<thirdparty thirdparty_dir=\"u\" headers_file=\"" + path + "\"/>"),
             "'headers_file'"},
            {buildDescription("", "<include config=\"" + path + "\"/>"), "'include'"},
        };
        for (const Case& test : cases) {
            std::string text = failure(test.xml);
            // The expected text stops before the row number, so the same check fits every case
            // wherever the path stands.
            EXPECT_NE(text.find("The path '" + path + "' of " + test.what +
                                " does not stay inside the update source (" + (served_ / "b.inf3").string() + ": row "),
                      std::string::npos)
                << text;
        }
    }
}

TEST_F(BuildInfFileTest, ExtensionCatalogueNamesUndescribedComponentsOnly) {
    // Builds each display name from the URL and version it receives, so the component's
    // description reveals which values the loader passed on.
    reading_.readExtCatalog = [](const tinybind::Element& /*catalog*/, const std::string& url,
                                 const std::string& version) {
        PackageOwners packages;
        for (const char* code : {"mail", "dns"}) {
            auto package = std::make_unique<ExtCatalogPackage>(std::string("ext-") + code, "1.0");
            package->setDisplayName(std::string(code) + " extension " + url + " " + version);
            packages.push_back(std::move(package));
        }
        return packages;
    };
    reading_.extCatalogUrl = "https://feed";  // the element names none
    auto file = read(buildDescription(
        "",
        std::string("<product id=\"q\"><release id=\"r\" version=\"17.0\"/></product>") +
            component("name=\"mail\" description=\"\"", "<keypackages><keypackage name=\"ext-mail\"/></keypackages>") +
            component("name=\"dns\" description=\"Our DNS\"",
                      "<keypackages><keypackage name=\"ext-dns\"/></keypackages>") +
            "<ext_catalog><package name=\"t\" file=\"\" version=\"1\" release=\"1\" arch=\"noarch\"/></ext_catalog>"));
    // Both packages are kept, although only one of them lends its name to a component.
    EXPECT_EQ(file->extCatalogPackages.size(), 2u);
    // The component is matched through its key package ext-mail, and its empty description takes
    // that package's display name. The version 17.0 in it comes from the product's release. The
    // dns component has a description of its own, which stays.
    EXPECT_EQ(file->components[0]->description, "mail extension https://feed 17.0");
    EXPECT_EQ(file->components[1]->description, "Our DNS");
}

TEST_F(BuildInfFileTest, ExtensionCatalogueWithoutReaderIsLoggedAndWithoutUrlFailsTheFile) {
    const std::string section =
        "<ext_catalog url=\"https://feed\"><package name=\"t\" file=\"\" version=\"1\" release=\"1\" arch=\"noarch\"/>"
        "</ext_catalog>";
    // A reading without the extension catalogue's reader.
    auto file = read(buildDescription("", component("name=\"c\" description=\"C\"") + section));
    // With no reader set, the section yields no packages and a log line, but the file itself is
    // still accepted.
    EXPECT_TRUE(file->extCatalogPackages.empty());
    EXPECT_NE(logged().find("Failed to collect extension catalog packages"), std::string::npos);
    // Here neither the element nor the reading gives a URL, and that refuses the whole file
    // instead of skipping the section.
    EXPECT_NE(failure(buildDescription("", component("name=\"c\" description=\"C\"") +
                                               "<ext_catalog><package name=\"t\"/></ext_catalog>"))
                  .find("The attribute url was not found"),
              std::string::npos);
}

TEST_F(BuildInfFileTest, NewerRequiredInstallerIsRefusedUntilSelfUpgradeExists) {
    // A reading without the self-upgrade's recorder.
    const std::string older =
        buildDescription("", "<required_installer version=\"1.0\"/>" + component("name=\"c\" description=\"C\""));
    EXPECT_EQ(read(older)->components.size(), 1u);
    const std::string newer =
        buildDescription("", "<required_zolvane version=\"99.0\"/>" + component("name=\"c\" description=\"C\""));
    // The file needs a newer program, but the reading has nothing to record the upgrade with, so
    // the read ends in an error instead of going on with a description this program may not
    // understand.
    std::string text = failure(newer);
    EXPECT_NE(text.find("An internal error occured"), std::string::npos) << text;
    // With self-upgrade switched off, the same requirement is only logged and the file is read as
    // usual.
    reading_.selfUpgrade = false;  // "--disable-self-upgrade"
    EXPECT_EQ(read(newer)->components.size(), 1u);
    EXPECT_NE(logged().find("but won't upgrade self due --disable-self-upgrade"), std::string::npos);
}

}  // namespace
