/*
 * Checks how software already on the machine becomes packages of type 's' in the repository. Three
 * origins are covered: Windows Installer products, a cache text file, and the detection rules
 * inside package descriptions. The rule tests add build packages through a SourceConfig, call
 * getBrief on a detecting source, and then look at the properties set on the build package and at
 * the installed copy placed after it. The repository is given its engine before any of this,
 * because rules and actions are carried out through that engine.
 */
#include "installer/sources/system_sources.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "packages/package_description.h"
#include "installer/options/options.h"
#include "installer/sources/update_source.h"
#include "platform/msi/msi_database.h"
#include "system/opsys.h"
#include "system/text.h"
#include "system/tinybind.h"
#include "system/vexception.h"
#include "tests/installer/sources/source_test_support.h"

namespace {

// Product codes in the braced GUID form that Windows Installer uses, distinct so that one test can
// register several products side by side.
const std::wstring kProductA = L"{11111111-1111-1111-1111-111111111111}";
const std::wstring kProductB = L"{22222222-2222-2222-2222-222222222222}";
const std::wstring kProductC = L"{33333333-3333-3333-3333-333333333333}";
const std::wstring kProductD = L"{44444444-4444-4444-4444-444444444444}";

// Deliberately not an ActionsSequence: it stands for the wrong kind of result from an actions
// element, which a source must refuse.
class PlainAction : public Action {
public:
    std::int32_t Perform() override { return 0; }
};

class PlainSequence : public ActionsSequence {
public:
    const std::string& getSequence() const override { return name_; }
    std::int32_t Perform() override { return 0; }

private:
    // A member because getSequence returns a reference, which must not point to a temporary.
    std::string name_ = "install";
};

// The installation engine's part, reduced to what makes the rules visible: a detector
// <value text="..."/> finds its text, <none/> finds nothing; an "actions" element gives a
// sequence unless its "kind" is "single".
class FakeEngine : public PackageEngine {
public:
    std::unique_ptr<Action> createAction(const tinybind::Element& element, Package&, const MacroExpander&) override {
        if (element.attribute("kind") == "single") return std::make_unique<PlainAction>();
        return std::make_unique<PlainSequence>();
    }

    DetectionResult detect(const tinybind::Element& detection, const MacroExpander&) override {
        for (auto child = detection.children(); child != detection.childrenEnd(); ++child)
            if ((*child).name() == "value") return {(*child).attribute("text"), true};
        // A default result means that nothing was found.
        return {};
    }
};

class SystemSourcesTest : public SourcesFixture {
protected:
    void SetUp() override {
        SourcesFixture::SetUp();
        repository_->setEngine(engine_);
        config_ = std::make_unique<SourceConfig>(*repository_);
    }

    void TearDown() override {
        // Fixture members would otherwise be destroyed after TearDown, when the base class has
        // already destroyed the repository this source was made for.
        config_.reset();
        resetSystemReader();  // before its repository goes
        SourcesFixture::TearDown();
    }

    // With the default flags the record describes an ordinary installed product; a test switches
    // on one flag to get a product that must be skipped.
    static void registerProduct(const std::wstring& code, const std::map<std::wstring, std::wstring>& properties,
                                bool advertised = false, bool broken = false, const std::wstring& upgradeCode = L"") {
        machine::msi::ProductRecord record;
        record.productCode = code;
        record.upgradeCode = upgradeCode;
        record.properties = properties;
        record.advertised = advertised;
        record.broken = broken;
        machine::msi::registerProduct(record);
    }

    // Puts a build package read from `xml` into the repository, owned by the config source.
    Package& addBuildPackage(const std::string& xml, char type = Package::kTypeBuild) {
        std::unique_ptr<Package> package = fromXml(xml, type);
        // Taken before the move, which leaves package null. The object itself stays where it is,
        // so the reference remains valid as long as config_ keeps the package.
        Package& added = *package;
        config_->addPackage(std::move(package));
        return added;
    }

    FakeEngine engine_;
    ComponentManager componentManager_;
    std::unique_ptr<SourceConfig> config_;
};

// --- SourceSysMsi ---

using MsiTest = SystemSourcesTest;

TEST_F(MsiTest, InstalledProductsBecomeSystemPackagesAndTheOthersAreSkipped) {
    // Just the first product is complete: the second is advertised, the third broken, and the
    // fourth has a name but no version. Each of the three lacks one thing needed to become a
    // package.
    registerProduct(kProductA, {{L"VersionString", L"1.2.3"}});
    registerProduct(kProductB, {{L"VersionString", L"2.0"}}, /*advertised=*/true);
    registerProduct(kProductC, {{L"VersionString", L"3.0"}}, false, /*broken=*/true);
    registerProduct(kProductD, {{L"ProductName", L"No version"}});
    SourceSysMsi source(*repository_);
    logged();

    source.getBrief();

    ASSERT_EQ(repository_->getPackages().size(), 1u);
    Package& package = *repository_->getPackages().front();
    // The package is named after the product code, converted from wide text, and not after a
    // product name.
    EXPECT_EQ(package.getName(), cstr(kProductA));
    EXPECT_EQ(package.getVersion().toFullString(), "1.2.3");
    EXPECT_EQ(package.getType(), 's');
    // The architecture is that of the machine, with noarch standing in when the machine reports
    // none.
    EXPECT_EQ(package.getArch(), Opsys().arch().empty() ? "noarch" : Opsys().arch());
    EXPECT_EQ(package.getSource(), &source);
    ASSERT_EQ(package.getProvides().size(), 1u);
    EXPECT_EQ(package.getProvides().front(), package.getSelfProvide());
    std::string log = logged();
    // The advertised product is skipped with a message that names the property that could not be
    // read, so the log tells why it is absent.
    EXPECT_NE(log.find("Unable to get property VersionString of product " + cstr(kProductB) +
                       ". Product might be advertised.\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("debug: SourceSysMsi::readSystemPackages: " + package.toString() +
                       " will be added soon to system packages\n"),
              std::string::npos)
        << log;
}

// --- createSystemReaders and SourceSysCache ---

TEST_F(MsiTest, SystemReaderIsMadeOnceAndAnswersTheRepositorysQueries) {
    // The reader expected below is the Windows Installer one, so the test stops here if the
    // machine is not reported as a Windows one.
    ASSERT_EQ(Opsys().vendor(), "Microsoft");
    registerProduct(kProductA, {{L"VersionString", L"7.1"}});
    createSystemReaders(*repository_, true);
    Source* reader = getSystemReader();
    ASSERT_NE(dynamic_cast<SourceSysMsi*>(reader), nullptr);
    logged();

    // A second call must keep the first reader and merely warn. Comparing the pointers shows that
    // no new object took its place, which matters to whoever still holds the old pointer.
    createSystemReaders(*repository_, true);

    EXPECT_EQ(getSystemReader(), reader);
    EXPECT_EQ(logged(), "Warning: system reader Source is already allocated\n");
    // Asked before getBriefInfo, so the version is answered without the repository's brief read
    // having been requested.
    EXPECT_EQ(repository_->getMsiProductVersion(cstr(kProductA)), "7.1");
    repository_->getBriefInfo();
    EXPECT_EQ(repository_->getPackages().size(), 1u);
}

TEST_F(MsiTest, CacheFileOptionMakesACacheReader) {
    // The stream is a temporary, so the file is closed at the end of this statement and is
    // complete before the reader opens it.
    std::ofstream(host("C:\\cache.txt")) << "N:foo\nV:1.0\nX:\n";
    createSystemReaders(*repository_, false, "C:\\cache.txt");
    auto* reader = dynamic_cast<SourceSysCache*>(getSystemReader());
    ASSERT_NE(reader, nullptr);
    reader->getBrief();
    ASSERT_EQ(repository_->getPackages().size(), 1u);
    EXPECT_EQ(repository_->getPackages().front()->getName(), "foo");
    EXPECT_EQ(repository_->getPackages().front()->getType(), 's');
}

TEST_F(MsiTest, CacheFileFailuresNameTheFile) {
    // The second V line within one record is what makes this file unreadable, as opposed to
    // missing.
    std::ofstream(host("C:\\broken.txt")) << "N:foo\nV:1.0\nV:2.0\nX:\n";
    struct Case {
        std::string path;
        std::string expectedStart;
    };
    const std::vector<Case> cases = {
        {"C:\\missing.txt", "Failed to open the file C:\\missing.txt.: "},
        {"C:\\broken.txt", "Failed to read a description of packages from the file C:\\broken.txt."},
    };
    for (const auto& c : cases) {
        // Made outside errorText, so the failure has to come from getBrief. An error raised by the
        // constructor would escape and end the test.
        SourceSysCache source(*repository_, c.path);
        std::string text = errorText([&] { source.getBrief(); });
        EXPECT_EQ(text.rfind(c.expectedStart, 0), 0u) << text;
    }
}

// --- Detection-rule sources ---

using RulesTest = SystemSourcesTest;

const char* const kWebPackage =
    "<package name=\"web\" file=\"web.msi\" version=\"2.0\" release=\"1\" arch=\"x86\""
    " md5=\"d41d8cd98f00b204e9800998ecf8427e\" buildtime=\"1\" size=\"5\">"
    "<requires>base &gt;= 1.0</requires><conflicts>old</conflicts><obsoletes>older</obsoletes>"
    "<provides>web-api = 2</provides>"
    "<detection property=\"installed.version\"><none/><value text=\"1.5\"/></detection>"
    "<detection property=\"install.dir\"><value text=\"C:\\web\"/></detection>"
    "<properties><property name=\"answer\" value=\"42\"/>"
    "<property name=\"path\" value=\"\" expression=\"[install.dir]\\bin\"/></properties>"
    "<actions><step/></actions>"
    "</package>";

TEST_F(RulesTest, DetectedWindowsPackageGetsAnInstalledCopy) {
    Package& build = addBuildPackage(kWebPackage);
    SourceSysWin source(*repository_, &componentManager_);

    source.getBrief();

    EXPECT_EQ(build.getProperty("install.dir"), "C:\\web");
    EXPECT_EQ(build.getProperty("path"), "C:\\web\\bin");
    ASSERT_EQ(build.getActions().size(), 1u);
    EXPECT_NE(dynamic_cast<ActionsSequence*>(build.getActions().front()), nullptr);
    ASSERT_EQ(repository_->getPackages().size(), 2u);
    // The copy is placed after the build package, so back() is the copy and front() is still the
    // build.
    Package& installed = *repository_->getPackages().back();
    EXPECT_NE(dynamic_cast<WinPackage*>(&installed), nullptr);
    EXPECT_EQ(installed.getName(), "web");
    EXPECT_EQ(installed.getVersion().toFullString(), "1.5");
    EXPECT_EQ(installed.getType(), 's');
    EXPECT_EQ(installed.getArch(), "x86");
    EXPECT_EQ(installed.getSource(), &source);
    EXPECT_EQ(installed.getProperties(), build.getProperties());
    // The lists hold pointers, so equality means that the copy refers to the same action objects
    // and does not get its own.
    EXPECT_EQ(installed.getActions(), build.getActions());
    ASSERT_EQ(installed.getRequires().size(), 1u);
    EXPECT_EQ(printed(installed.getRequire(0)), "base >= 1.0");
    EXPECT_EQ(printed(installed.getConflict(0)), "old");
    EXPECT_EQ(printed(installed.getObsolete(0)), "older");
    ASSERT_EQ(installed.getProvides().size(), 2u);
    // The package's provide of itself comes first and the declared web-api second.
    EXPECT_EQ(installed.getProvide(0), installed.getSelfProvide());
    EXPECT_EQ(printed(installed.getProvide(1)), "web-api = 2");
}

// An engine whose every detector finds `answer`.
class AnsweringEngine : public FakeEngine {
public:
    explicit AnsweringEngine(std::string answer) : answer_(std::move(answer)) {}
    DetectionResult detect(const tinybind::Element&, const MacroExpander&) override { return {answer_, true}; }

private:
    std::string answer_;
};

TEST_F(RulesTest, EachRepositoryDetectsAndMakesActionsThroughTheEngineItWasGiven) {
    // Two runs alive in one process, each with its own engine: neither reaches the other's.
    AnsweringEngine firstEngine("first");
    AnsweringEngine secondEngine("second");
    Repository second;
    // Replaces the engine given in SetUp.
    repository_->setEngine(firstEngine);
    second.setEngine(secondEngine);
    // Declared after its repository, which comes after its engine. Locals go in reverse order, so
    // the second run is taken down from source to engine.
    SourceConfig secondConfig(second);
    Package& firstBuild = addBuildPackage(kWebPackage);
    // addBuildPackage would put the package into the fixture's repository, so the second one is
    // built and added by hand.
    std::unique_ptr<Package> made = fromXml(kWebPackage);
    Package& secondBuild = *made;
    secondConfig.addPackage(std::move(made));
    SourceSysWin firstSource(*repository_, &componentManager_);
    SourceSysWin secondSource(second, &componentManager_);

    // Both reads start after both engines are set. If the engine were kept in one place for the
    // whole process, the first package would get "second", the engine set last.
    firstSource.getBrief();
    secondSource.getBrief();

    EXPECT_EQ(firstBuild.getProperty("install.dir"), "first");
    EXPECT_EQ(secondBuild.getProperty("install.dir"), "second");
    EXPECT_EQ(firstBuild.getActions().size(), 1u);
    EXPECT_EQ(secondBuild.getActions().size(), 1u);
}

// Gives the element of its text each time it is asked, as a description's packages do, and
// counts the elements it made.
class CountingInfoSource : public PackageInfoSource {
public:
    explicit CountingInfoSource(std::string xml) : xml_(std::move(xml)) {}
    std::shared_ptr<TiXmlElement> makeInfoElement() const override {
        ++made;
        // Parses the text anew on each call, so the counter equals the number of parses and two
        // callers never share an element.
        return tinybind::parseElementAt(xml_, 1, 1);
    }
    // Mutable because makeInfoElement is const in the interface and still has to count.
    mutable int made = 0;

private:
    std::string xml_;
};

TEST_F(RulesTest, DetectionReadsADeferredElementOnceAndLeavesItDeferred) {
    Package& build = addBuildPackage(kWebPackage);
    auto info = std::make_shared<CountingInfoSource>(kWebPackage);
    // Replaces the element parsed by addBuildPackage with one made on demand, the state in which
    // the packages of a loaded build are kept.
    build.setInfoSource(info);
    SourceSysWin source(*repository_, &componentManager_);

    source.getBrief();

    EXPECT_EQ(info->made, 1) << "the rules, properties and actions read one element";
    EXPECT_EQ(build.getProperty("path"), "C:\\web\\bin");
    EXPECT_EQ(build.getActions().size(), 1u);
    EXPECT_EQ(build.getInfoSource(), info.get()) << "no parsed element is kept";
    ASSERT_EQ(repository_->getPackages().size(), 2u);
    const Package& installed = *repository_->getPackages().back();
    EXPECT_EQ(installed.getInfoSource(), info.get()) << "the installed copy shares the source, not a copy";
    // Drops the test's own hold, and the next line drops the build package's. The checks after
    // that can succeed only if the installed copy keeps the source alive itself.
    info.reset();
    repository_->getPackages().front()->setInfoSource(nullptr);
    // The copy's element, made after the build package let the source go.
    EXPECT_STREQ(installed.getInfoElement().Attribute("name"), "web");
    EXPECT_NE(installed.getInfoElement().FirstChildElement("detection"), nullptr);
}

TEST_F(RulesTest, InstalledCopyOfAParsedElementHasItsOwnCopy) {
    Package& build = addBuildPackage(kWebPackage);
    SourceSysWin source(*repository_, &componentManager_);
    source.getBrief();
    const Package& installed = *repository_->getPackages().back();
    // Without a copy, back() would be the build package itself and the comparisons below would say
    // nothing.
    ASSERT_NE(&installed, &build);
    // A parsed element is copied, unlike a deferred source, which is shared. Different addresses
    // prove the copy, and clearing the element of the build must not reach it.
    EXPECT_NE(&installed.getInfoElement(), &build.getInfoElement());
    build.setInfoElement(std::shared_ptr<TiXmlElement>());
    EXPECT_STREQ(installed.getInfoElement().Attribute("file"), "web.msi");
}

// The packages of a loaded build keep their elements as text until asked for: the detection
// reads them so, and only those whose text may hold a rule are parsed, for the walk alone.
TEST_F(RulesTest, PackagesKeptAsTextAreDetectedAndStayText) {
    // The texts outlive the packages that read them, as a loaded build's do.
    static const std::string webText = kWebPackage;
    static const std::string toolText =
        "<package name=\"tool\" file=\"\" version=\"3.0\" release=\"\" arch=\"x86\">"
        "<requires>web</requires><detection property=\"installed.version\"><value text=\"2.0\"/></detection>"
        "</package>";
    static const std::string docsText =
        "<package name=\"docs\" file=\"\" version=\"1.0\" release=\"\" arch=\"x86\"/>";
    // Adds the package in the usual way and then puts a deferred element over the whole text, from
    // 0 to its size, in place of the parsed one. The element is given a text that outlives the
    // package, hence the static strings above.
    const auto asText = [&](const std::string& text, bool describesFile) -> Package& {
        Package& package = addBuildPackage(text);
        package.setInfoSource(
            std::make_shared<package_description::DeferredElement>(text, 0, text.size(), 1, 1, describesFile));
        return package;
    };
    Package& web = asText(webText, true);
    Package& tool = asText(toolText, false);
    Package& docs = asText(docsText, false);
    SourceSysWin source(*repository_, &componentManager_);

    source.getBrief();

    EXPECT_EQ(web.getProperty("path"), "C:\\web\\bin");
    EXPECT_EQ(web.getActions().size(), 1u);
    // Three build packages and two installed copies. The docs package has no rule and gets no
    // copy, so the copies of web and tool stand at places 3 and 4, in the order of their build
    // packages.
    ASSERT_EQ(repository_->getPackages().size(), 5u);
    Package& webInstalled = *repository_->getPackages()[3];
    Package& toolInstalled = *repository_->getPackages()[4];
    EXPECT_EQ(webInstalled.getVersion().toFullString(), "1.5");
    EXPECT_EQ(toolInstalled.getName(), "tool");
    EXPECT_EQ(toolInstalled.getVersion().toFullString(), "2.0");
    // Neither a package without rules nor one whose rules were read keeps a parse of its own;
    // the installed copy shares the text, made into an element when asked for.
    EXPECT_NE(docs.getInfoSource(), nullptr);
    EXPECT_NE(tool.getInfoSource(), nullptr);
    // Equal pointers: the copy refers to the same text and parses it when its element is asked
    // for.
    EXPECT_EQ(toolInstalled.getInfoSource(), tool.getInfoSource());
    EXPECT_NE(toolInstalled.getInfoElement().FirstChildElement("detection"), nullptr);
    EXPECT_NE(webInstalled.getInfoElement().FirstChildElement("actions"), nullptr);
}

TEST_F(RulesTest, NoInstalledVersionMeansNoCopyButOtherPropertiesStay) {
    Package& build = addBuildPackage(
        "<package name=\"web\" file=\"\" version=\"2.0\" release=\"1\" arch=\"x86\">"
        "<detection property=\"installed.version\"><none/></detection>"
        "<detection property=\"install.dir\"><value text=\"D:\\w\"/></detection>"
        "</package>");
    SourceSysWin source(*repository_, &componentManager_);
    source.getBrief();
    // Finding an install directory is not enough for a copy; that takes a value for
    // installed.version.
    EXPECT_EQ(repository_->getPackages().size(), 1u);
    EXPECT_EQ(build.getProperty("install.dir"), "D:\\w");
    // A rule that finds nothing leaves the property empty.
    EXPECT_EQ(build.getProperty("installed.version"), "");
}

TEST_F(RulesTest, PropertiesAloneCanMarkAWindowsPackageInstalled) {
    // There is no detection element here. The plain property installed.version with value 2.9
    // plays the same part as a detected one, so the copy gets version 2.9 and not the offered 3.0.
    addBuildPackage(
        "<package name=\"tool\" file=\"\" version=\"3.0\" release=\"\" arch=\"x86\">"
        "<properties><property name=\"installed.version\" value=\"2.9\"/></properties></package>");
    SourceSysWin source(*repository_, &componentManager_);
    source.getBrief();
    ASSERT_EQ(repository_->getPackages().size(), 2u);
    EXPECT_EQ(repository_->getPackages().back()->getVersion().toFullString(), "2.9");
    // The message is about the detection step alone: the properties are still read after it, as
    // the copy shows.
    EXPECT_NE(logged().find("debug: SourceSysWin::process: skip tool - no 'detection' node\n"), std::string::npos);
}

TEST_F(RulesTest, EachSourceTakesOnlyItsKindOfPackage) {
    // Both packages carry the same rule, so the type of the package alone decides which source
    // takes it.
    const std::string rule = "<detection property=\"installed.version\"><value text=\"1.0\"/></detection>";
    addBuildPackage("<package name=\"win\" file=\"\" version=\"2.0\" release=\"\" arch=\"\">" + rule + "</package>");
    addBuildPackage(
        "<package name=\"ext-a\" file=\"\" version=\"2.0\" release=\"\" arch=\"noarch\">" + rule + "</package>",
        Package::kTypeExtCatalog);
    SourceSysWin windows(*repository_, &componentManager_);
    SourceSysQuorlExt extensions(*repository_, &componentManager_);
    // Both sources read the same repository one after the other, so each also meets the package of
    // the other kind and has to leave it alone.
    windows.getBrief();
    extensions.getBrief();
    // The installed copies belong to the source that found them, while the build packages stay
    // with config_ and are not listed here.
    EXPECT_EQ(namesOwnedBy(&windows), std::vector<std::string>{"win"});
    EXPECT_EQ(namesOwnedBy(&extensions), std::vector<std::string>{"ext-a"});
    EXPECT_NE(dynamic_cast<ExtCatalogPackage*>(repository_->getPackages().back()), nullptr);
}

TEST_F(RulesTest, ExtensionRulesSeeThePackagesPropertiesAndSkipPropertyElements) {
    Package& build = addBuildPackage(
        "<package name=\"ext-a\" file=\"\" version=\"2.0\" release=\"\" arch=\"noarch\">"
        "<detection property=\"found.code\"><value text=\"code=[EXT_CODE]\"/></detection>"
        "<properties><property name=\"answer\" value=\"42\"/></properties></package>",
        Package::kTypeExtCatalog);
    // Supplies the value behind [EXT_CODE]. The cast relies on packages of type kTypeExtCatalog
    // being made as ExtCatalogPackage.
    static_cast<ExtCatalogPackage&>(build).setCode("alpha");
    SourceSysQuorlExt source(*repository_, &componentManager_);
    source.getBrief();
    // FakeEngine returns the text unchanged, so the macro must have been replaced before the
    // engine was called.
    EXPECT_EQ(build.getProperty("found.code"), "code=alpha");
    // Property elements are passed over by the extension source, whereas the Windows source would
    // have set answer to 42.
    EXPECT_EQ(build.getProperty("answer"), "");
    // The replacement has to be done on a copy of the rule. Writing it into the package's own
    // element would fix the first value in place of the macro.
    EXPECT_EQ(build.getInfoElement().FirstChildElement("detection")->FirstChildElement()->Attribute("text"),
              std::string("code=[EXT_CODE]"))
        << "the package's own rule stays as written";
}

TEST_F(RulesTest, PasswordPropertiesAreMaskedInTheLogOfBothSources) {
    struct Case {
        char type;
        std::string className;
    };
    const std::vector<Case> cases = {{Package::kTypeBuild, "SourceSysWin"},
                                     {Package::kTypeExtCatalog, "SourceSysQuorlExt"}};
    for (const auto& c : cases) {
        // Each round has its own repository, so the source under test meets one package and finds
        // nothing of the round before. A new repository has no engine, so it is set again.
        Repository repository;
        repository.setEngine(engine_);
        SourceConfig config(repository);
        // The odd capitals in the property name show that the password check does not depend on
        // case.
        auto made = fromXml(
            "<package name=\"db\" file=\"\" version=\"1.0\" release=\"\" arch=\"x86\">"
            "<detection property=\"Admin.PassWord\"><value text=\"s3cr3t\"/></detection></package>",
            c.type);
        Package& build = *made;
        config.addPackage(std::move(made));
        // Declared last, so the source is destroyed before the config source and the repository it
        // works on.
        std::unique_ptr<Source> source;
        if (c.type == Package::kTypeBuild)
            source = std::make_unique<SourceSysWin>(repository, &componentManager_);
        else
            source = std::make_unique<SourceSysQuorlExt>(repository, &componentManager_);
        logged();
        source->getBrief();
        std::string log = logged();
        // Masking concerns the log alone: the property keeps the real value, because later steps
        // have to be able to use it.
        EXPECT_EQ(build.getProperty("Admin.PassWord"), "s3cr3t");
        // Searches the whole log of the read, not one message, so a new message that prints the
        // value would fail here as well.
        EXPECT_EQ(log.find("s3cr3t"), std::string::npos) << log;
        EXPECT_NE(log.find("set property for db: prop=Admin.PassWord, value=*\n"), std::string::npos) << log;
        EXPECT_NE(log.find("debug: " + c.className +
                           "::process: detect information about db: property=Admin.PassWord, value=*.\n"),
                  std::string::npos)
            << log;
    }
}

TEST_F(RulesTest, MissingComponentManagerAndBadActionsStopTheBriefRead) {
    // The constructor accepts a null manager and the failure comes with getBrief. The source must
    // then not count as read, since nothing was looked up.
    SourceSysWin withoutManager(*repository_, nullptr);
    EXPECT_EQ(errorText([&] { withoutManager.getBrief(); }),
              "Internal error in SourceSysStd, line 36: ComponentManager object is missing.\n");
    EXPECT_FALSE(withoutManager.isBriefRead());

    // The kind "single" makes FakeEngine return a PlainAction, and an actions element has to give
    // a sequence. The package has no detection rule, so the actions are checked even where nothing
    // is detected.
    addBuildPackage(
        "<package name=\"web\" file=\"\" version=\"2.0\" release=\"\" arch=\"\"><actions kind=\"single\"/></package>");
    SourceSysWin source(*repository_, &componentManager_);
    EXPECT_EQ(errorText([&] { source.getBrief(); }), "Unable to parse 'actions' element\n");
}

}  // namespace
