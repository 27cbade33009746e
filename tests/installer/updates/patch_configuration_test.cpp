/*
 * Checks how MicroUpdateManager turns the patch configurations listed on a build into patches
 * filed by product and version. A test serves XML, has it read through loadReleasePatches, which
 * takes the files listed on the build, or through parseUrl for a single path, and looks at
 * getPatches, getLastPatch and the log. The product sections have to fit the fixture's release,
 * panel 12.0.18, to be filed. A fault in the content is logged and ends the reading of that file,
 * while XML that does not parse or has another root raises.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "installer/updates/micro_update_manager.h"
#include "installer/updates/mu_entity_file.h"
#include "system/tinybind.h"
#include "tests/installer/updates/updates_test_support.h"

namespace {

class PatchConfigurationTest : public UpdatesFixture {
protected:
    void SetUp() override {
        UpdatesFixture::SetUp();
        release_ = release("panel", "12.0.18", "12.0.18");
        // The result of begin() is used unchecked, so release() has to supply at least one build.
        build_ = *release_->getBuilds().begin();
    }

    // A fetcher of the served directory read in place.
    FileFetcher localFetcher() const { return FileFetcher(served_.string() + "/", "C:\\target"); }

    // Serves `products` inside a "patches" root as `path` and lists it on the build.
    void servePatches(const std::string& path, const std::string& products) {
        serve(path, "<patches>" + products + "</patches>");
        // loadReleasePatches reads the files listed here, so serving one is not enough; tests that
        // call parseUrl name the path themselves and skip this step.
        build_->addPatchFile(path);
    }

    static std::string product(const std::string& version, const std::string& patches,
                               const std::string& id = "panel") {
        return "<product id=\"" + id + "\" version=\"" + version + "\">" + patches + "</product>";
    }

    // Items are wrapped in the package element that a patch with content has to have. Without
    // items the patch is a closed element with no content, which is filed as a patch with no
    // items.
    static std::string patch(const std::string& version, const std::string& items = "",
                             const std::string& attributes = "") {
        if (items.empty()) return "<patch version=\"" + version + "\" " + attributes + "/>";
        return "<patch version=\"" + version + "\" " + attributes + "><package>" + items + "</package></patch>";
    }

    // The versions of the patches filed for the entry, in order.
    static std::vector<std::string> versions(const MicroUpdateManager& manager, const std::string& id,
                                             const std::string& version) {
        std::vector<std::string> found;
        for (const auto& filed : manager.getPatches(id, version)) found.push_back(filed->getVersion().toFullString());
        return found;
    }

    ReleasePtr release_;
    BuildPtr build_;
};

TEST_F(PatchConfigurationTest, OnlyTheSectionsOfTheLoadedReleaseAreFiledAndTheOthersAreLoggedAsSkipped) {
    servePatches("patches/one.xml", product("12.0.18", patch("2") + patch("1", "",
                                                                          "forced=\"yes\" security=\"1\" "
                                                                          "type=\"hotfix\" timestamp=\"ts\"")) +
                                        product("12.5.0", patch("9")) + product("12.0.18", patch("9"), "web"));
    MicroUpdateManager manager(localFetcher(), host_);
    manager.loadReleasePatches(build_);

    ASSERT_EQ(manager.getProducts().size(), 1u);
    // Patch 2 stands before patch 1 in the file; the set orders them by version.
    EXPECT_EQ(versions(manager, "panel", "12.0.18"), (std::vector<std::string>{"1", "2"}));
    MUPatchPtr first = *manager.getPatches("panel", "12.0.18").begin();
    // "yes" and, for security, "1" both count as true here, unlike in the permission entries,
    // where "true" is the one accepted word.
    EXPECT_TRUE(first->isForced());
    EXPECT_TRUE(first->isSecurity());
    EXPECT_EQ(first->getType(), "hotfix");
    EXPECT_EQ(first->getTimestamp(), "ts");
    EXPECT_TRUE(first->getItems().empty());
    std::string log = logged();
    // One section differs in its version and the other in its product; each is skipped by itself,
    // and the file is read on.
    EXPECT_TRUE(contains(log,
                         "Skipping the patch from patches/one.xml for panel version 12.5.0 because it is "
                         "incompatible with build for Windows-server Microsoft 6.3 x86_64 (panel/build.inf3)"))
        << log;
    EXPECT_TRUE(contains(log, "Skipping the patch from patches/one.xml for web version 12.0.18")) << log;
}

TEST_F(PatchConfigurationTest, APatchVersionFiledFirstStaysAndEntriesAreKeyedByTheExactTexts) {
    servePatches("a.xml", product("12.0.18", patch("5", "<shell cmd=\"first\"/>")));
    // 05 and 5 are the same patch version, so this patch does not displace the one filed from
    // a.xml.
    servePatches("b.xml", product("12.0.18", patch("05", "<shell cmd=\"second\"/>")) + product("12.00.18", patch("6")));
    MicroUpdateManager manager(localFetcher(), host_);
    manager.loadReleasePatches(build_);

    // 12.00.18 is accepted for release 12.0.18, so that check compares versions. Filing goes by
    // the text, which gives the section an entry of its own.
    ASSERT_EQ(manager.getProducts().size(), 2u);
    MUPatchPtr kept = manager.getLastPatch("panel", "12.0.18");
    ASSERT_TRUE(kept);
    EXPECT_EQ(std::dynamic_pointer_cast<MUEntityCmd>(kept->getItems().front())->getCommand(), "first");
    EXPECT_EQ(versions(manager, "panel", "12.00.18"), std::vector<std::string>{"6"});
    // A spelling that was not filed gives a null pointer, even though it names the same version
    // number.
    EXPECT_EQ(manager.getLastPatch("panel", "12.0.018"), nullptr);
}

TEST_F(PatchConfigurationTest, FileItemsGetTheirSourceNameTargetChecksumAndPermissions) {
    // The items mix accepted and unaccepted spellings on purpose: "on" for create_new, "yes" for a
    // right, the name staff used twice, a name on the "others" entry, and a second, empty
    // permissions element.
    const std::string file =
        "<file name=\"bin/x.dll\" md5=\"0123456789abcdef0123456789abcdef\" target=\"C:\\App\\x.dll\" "
        "create_new=\"on\"><permissions inherit=\"false\">"
        "<user name=\"alice\" owner=\"true\" read=\"true\" write=\"yes\"/>"
        "<group name=\"staff\" owner=\"true\" exec=\"true\"/><user name=\"staff\" read=\"true\"/>"
        "<others read=\"true\" name=\"ignored\" owner=\"true\"/></permissions><permissions/></file>";
    servePatches("dir/sub/p.xml", product("12.0.18", patch("1", file + "<shell cmd=\"run [X]\"/>")));
    servePatches("root.xml", product("12.0.18", patch("2", "<file name=\"y\" md5=\"00\"/>")));
    MicroUpdateManager manager(localFetcher(), host_);
    manager.loadReleasePatches(build_);

    PatchSet patches = manager.getPatches("panel", "12.0.18");
    ASSERT_EQ(patches.size(), 2u);
    const auto& items = (*patches.begin())->getItems();
    ASSERT_EQ(items.size(), 2u);
    auto fileItem = std::dynamic_pointer_cast<MUEntityFile>(items[0]);
    ASSERT_TRUE(fileItem);
    // File names are relative to the directory of their configuration: dir/sub/ and bin/x.dll are
    // joined.
    EXPECT_EQ(fileItem->getUrl(), "dir/sub/bin/x.dll");
    EXPECT_EQ(fileItem->getTarget(), "C:\\App\\x.dll");
    EXPECT_EQ(fileItem->getMd5(), "0123456789abcdef0123456789abcdef");
    EXPECT_TRUE(fileItem->isCreateNew());
    // The second, empty permissions element does not bring inheritance back, nor does it clear the
    // owner and group checked next.
    EXPECT_FALSE(fileItem->isInherit());
    EXPECT_EQ(fileItem->getOwnerName(), "alice");
    // staff stays the group although the later user entry of that name replaces its access.
    EXPECT_EQ(fileItem->getGroupName(), "staff");
    // A later entry of the same name replaces an earlier one; only exactly "true" grants.
    const std::map<std::string, std::uint32_t> access = {
        {"", GENERIC_READ}, {"alice", GENERIC_READ}, {"staff", GENERIC_READ}};
    // The write="yes" of alice grants nothing, so reading is left. For staff the later entry's
    // read replaces exec instead of joining it. The "others" entry is filed under the empty name,
    // whatever its name attribute says.
    EXPECT_EQ(fileItem->getAccess(), access);
    // The macro is still in place after loading; it is expanded no earlier than prepare.
    EXPECT_EQ(std::dynamic_pointer_cast<MUEntityCmd>(items[1])->getCommand(), "run [X]");
    // A configuration at the root of the source names its files from the root.
    auto rootItem = std::dynamic_pointer_cast<MUEntityFile>((*patches.rbegin())->getItems().front());
    EXPECT_EQ(rootItem->getUrl(), "y");
}

TEST_F(PatchConfigurationTest, AFaultyItemStopsTheFileAndKeepsWhatWasFiledBefore) {
    // A missing and an empty md5 end in the same error. The refused file names step out of the
    // directory, start at a drive or a root, name nothing but the directory itself, or are Windows
    // device names, which are reserved with an extension (COM1.msp) and below a directory
    // (dir/nul) as well.
    const struct {
        std::string items;
        std::string logged;
    } cases[] = {
        {"<file name=\"a\" md5=\"0\"/><foo/><shell cmd=\"x\"/>",
         "Unable to process patch config: p.xml: Failed to parse the patch file at  (line 1 column 120)\n"
         "Unsupported item type: foo  (line 1 column 120)\n"},
        {"<file name=\"a\"/>", "parse error: attribute 'md5' is empty at  (line 1"},
        {"<file name=\"a\" md5=\"\"/>", "parse error: attribute 'md5' is empty at "},
        {"<file name=\"../../etc/x\" md5=\"0\"/>", "The file name '../../etc/x' of a patch does not stay inside"},
        {"<file name=\"C:\\x\" md5=\"0\"/>", "The file name 'C:\\x' of a patch does not stay inside"},
        {"<file name=\"/etc/x\" md5=\"0\"/>", "The file name '/etc/x' of a patch does not stay inside"},
        {"<file name=\"COM1.msp\" md5=\"0\"/>", "The file name 'COM1.msp' of a patch does not stay inside"},
        {"<file name=\"dir/nul\" md5=\"0\"/>", "The file name 'dir/nul' of a patch does not stay inside"},
        {"<file name=\".\" md5=\"0\"/>", "The file name '.' of a patch does not stay inside"},
        {"<file name=\"a\" md5=\"0\"><permissions><user read=\"true\"/></permissions></file>",
         "Failed to parse the patch file at "},
        {"<file name=\"a\" md5=\"0\"><permissions><nobody/></permissions></file>",
         "incorrect file windows permissions: unknown entry type nobody"},
    };
    for (const auto& c : cases) {
        // The text is a single line because the expected messages hold positions. 95 characters
        // come before the items and the first file element takes 24, so the foo element starts at
        // column 120.
        serve("p.xml",
              "<patches><product id=\"panel\" version=\"12.0.18\"><patch version=\"1\"/><patch version=\"2\">"
              "<package>" +
                  c.items + "</package></patch><patch version=\"3\"/></product></patches>");
        // Each case gets its own manager; in a shared one, patch 1 would remain from the case
        // before and hide that it was not filed again.
        MicroUpdateManager manager(localFetcher(), host_);
        manager.parseUrl(build_, "p.xml");
        // The fault sits in patch 2, between two sound patches: patch 1 is kept, and patch 3 is
        // not reached.
        EXPECT_EQ(versions(manager, "panel", "12.0.18"), std::vector<std::string>{"1"}) << c.items;
        std::string log = logged();
        EXPECT_TRUE(contains(log, c.logged)) << c.items << "\n" << log;
    }
}

TEST_F(PatchConfigurationTest, PatchesWithoutContentOrWithoutPackageOrVersion) {
    // Patches 1 and 2 have no content and are filed. The comment inside patch 3 counts as content
    // without a package, so the file ends there and patch 4 is lost.
    servePatches("p.xml", product("12.0.18", patch("1") + "<patch version=\"2\"></patch>" +
                                                 "<patch version=\"3\"><!-- nothing --></patch>" + patch("4")));
    // Patch 5 is filed before the patch without a version ends this file, so 6 is missing below.
    servePatches("q.xml", product("12.0.18", patch("5") + "<patch/>" + patch("6")));
    servePatches("r.xml", "<product id=\"panel\">" + patch("7") + "</product>");
    servePatches("missing.xml", "");
    // The path stays listed on the build while its file is gone, which makes the fetch itself
    // fail.
    std::filesystem::remove(served_ / "missing.xml");
    MicroUpdateManager manager(localFetcher(), host_);
    manager.loadReleasePatches(build_);

    // 1 and 2 come from p.xml and 5 from q.xml: the fault in one file does not keep the next from
    // being read.
    EXPECT_EQ(versions(manager, "panel", "12.0.18"), (std::vector<std::string>{"1", "2", "5"}));
    std::string log = logged();
    EXPECT_TRUE(contains(log, "Unable to process patch config: p.xml: An internal error occured")) << log;
    EXPECT_TRUE(contains(log, "installer\\MicroUpdateManager, line 194")) << log;
    EXPECT_TRUE(contains(log, "Unable to process patch config: q.xml: ")) << log;
    EXPECT_TRUE(contains(log, "Unable to process patch config: r.xml: ")) << log;
    EXPECT_TRUE(contains(log, "Unable to process patch config: missing.xml: ")) << log;
}

TEST_F(PatchConfigurationTest, BrokenXmlEndsTheLoadingOfTheRelease) {
    serve("broken.xml", "<patches><product>");
    serve("other.xml", "<other/>");
    MicroUpdateManager manager(localFetcher(), host_);
    // parseUrl logs a faulty item and returns, but it lets the errors of broken XML and of a wrong
    // root out to its caller.
    EXPECT_THROW(manager.parseUrl(build_, "broken.xml"), tinybind::parse_err);
    EXPECT_THROW(manager.parseUrl(build_, "other.xml"), tinybind::err);
}

TEST_F(PatchConfigurationTest, AConfigurationOverPlainHttpIsUsedWithAWarningThatNamesIt) {
    servePatches("p.xml", product("12.0.18", patch("1")));
    // The fetcher's base address is the one difference from the other tests; the listed path p.xml
    // stays the same.
    MicroUpdateManager overHttp(FileFetcher(http().url(), "C:\\target"), host_);
    overHttp.loadReleasePatches(build_);
    EXPECT_EQ(versions(overHttp, "panel", "12.0.18"), std::vector<std::string>{"1"});
    EXPECT_TRUE(contains(logged(), "Warning: the patch configuration p.xml was fetched over plain HTTP"));
    // Downloads land in the installer home directory, whose access list keeps others out.
    EXPECT_TRUE(std::filesystem::exists(homeFile("patch-downloads/p.xml")));

    MicroUpdateManager local(localFetcher(), host_);
    local.loadReleasePatches(build_);
    // The warning above contains the same words, so this check relies on logged() returning only
    // what was written since its last call.
    EXPECT_FALSE(contains(logged(), "plain HTTP"));
}

}  // namespace
