/*
 * Checks how a patch drives its items. MUPatch::prepare goes through them in the order they were
 * added; apply then runs them, counts the statuses they end with, logs a summary and records the
 * patch in the shared MUInstalledDB. An item that ends as kFailed does not keep the patch from
 * being recorded, while an exception stops it unrecorded. Scripted items show order and failure,
 * and MUEntityCmd items run real shell commands.
 */
#include "installer/updates/mu_patch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "packages/macro_expansion.h"
#include "installer/updates/mu_installed_db.h"
#include "tests/installer/updates/updates_test_support.h"

namespace {

// An item that records what was asked of it and ends with the status it is given, or raises.
class ScriptedItem : public MUEntity {
public:
    // The outcome becomes the status when apply returns; with raiseOnApply it is never set, and
    // the status stays at kPrepared.
    explicit ScriptedItem(int outcome, bool raiseOnApply = false) : outcome_(outcome), raise_(raiseOnApply) {}
    void prepare(const MacroExpander&) override {
        ++prepared;
        status_ = kPrepared;
    }
    void apply() override {
        ++applied;
        // The streamed text is the message that the patch later puts its own line in front of.
        if (raise_) throw error(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportNone) << "item broke";
        status_ = outcome_;
    }
    int prepared = 0;
    int applied = 0;

private:
    int outcome_;
    bool raise_;
};

class MUPatchTest : public UpdatesFixture {
protected:
    static MUPatch patch(const std::string& version = "12") {
        return MUPatch("panel", "12.0.18", version, "20150804", false, false, "");
    }

    // Runs `command` as a patch's only item and answers its status.
    int statusOfCommand(const std::string& command, const MacroExpander& macros = noMacros()) {
        MUPatch one = patch();
        // The patch and this function share the item, so its status can still be read after apply.
        auto item = std::make_shared<MUEntityCmd>(command);
        one.addItem(item);
        one.prepare(macros);
        one.apply(base_);
        return item->getStatus();
    }

    FakeComponent base_;
};

TEST_F(MUPatchTest, TheNameJoinsProductVersionAndTheFullPatchVersion) {
    EXPECT_EQ(patch("12").name(), "panel-12.0.18~patch12");
    EXPECT_EQ(patch("12-1").name(), "panel-12.0.18~patch12-1");
    EXPECT_EQ(patch("2:12").name(), "panel-12.0.18~patch2:12");
    // An empty version is refused by the constructor already, before any item could be added.
    EXPECT_THROW(patch(""), error);
}

TEST_F(MUPatchTest, APatchWithoutItemsLogsZeroCountsAndIsRecorded) {
    MUPatch empty = patch("12-1");
    empty.prepare(noMacros());
    empty.apply(base_);
    EXPECT_TRUE(contains(logged(),
                         "Patch panel-12.0.18~patch12-1 installation summary: 0 items applied, 0 items "
                         "skipped, 0 items failed."));
    // The value read below is what flush writes, so the recording has to be flushed first.
    MUInstalledDB::instance().flush();
    // The database keeps the version without its release part.
    EXPECT_EQ(installedPatchesValue(), "panel-12.0.18-12");
}

TEST_F(MUPatchTest, EveryItemIsPreparedBeforeAnyIsAppliedAndEachStatusIsCounted) {
    MUPatch counted = patch();
    auto applied = std::make_shared<ScriptedItem>(MUEntity::kApplied);
    auto skipped = std::make_shared<ScriptedItem>(MUEntity::kSkipped);
    auto failed = std::make_shared<ScriptedItem>(MUEntity::kFailed);
    for (const auto& item : {applied, skipped, failed}) counted.addItem(item);
    counted.prepare(noMacros());
    // Keeping the two passes apart means that an item which refuses in prepare stops the patch
    // while nothing has been applied yet.
    for (const auto& item : {applied, skipped, failed}) EXPECT_EQ(item->applied, 0);
    counted.apply(base_);
    std::string log = logged();
    EXPECT_TRUE(contains(log, "1 items applied, 1 items skipped, 1 items failed.")) << log;
    // Recorded as the patch's format says, but the log says what that means.
    EXPECT_TRUE(MUInstalledDB::instance().isInstalledExactly("panel", "12.0.18", Version("12")));
    EXPECT_TRUE(contains(log, "is recorded as installed although 1 of its items failed")) << log;
    // The failure count stays available after apply, since the recording alone does not show that
    // something failed.
    EXPECT_EQ(counted.failedItems(), 1);
}

TEST_F(MUPatchTest, AnItemThatRaisesStopsThePatchWhichIsNotRecorded) {
    MUPatch broken = patch();
    auto first = std::make_shared<ScriptedItem>(MUEntity::kApplied);
    auto second = std::make_shared<ScriptedItem>(MUEntity::kApplied, true);
    auto third = std::make_shared<ScriptedItem>(MUEntity::kApplied);
    for (const auto& item : {first, second, third}) broken.addItem(item);
    broken.prepare(noMacros());
    std::string text = errorText([&] { broken.apply(base_); });
    // The patch's line comes first and names it; the item's own message follows on a line of its
    // own.
    EXPECT_EQ(text, "can't apply patch panel-12.0.18~patch12\nitem broke\n");
    EXPECT_EQ(first->applied, 1);
    // The items run in order: the one before the failure has been applied, and the one behind it
    // is never reached.
    EXPECT_EQ(third->applied, 0);
    EXPECT_FALSE(MUInstalledDB::instance().isInstalled("panel", "12.0.18", Version("12")));
    EXPECT_FALSE(contains(logged(), "installation summary"));
}

TEST_F(MUPatchTest, APreparationErrorNamesThePatchAndStopsThePreparing) {
    class Refusing : public ScriptedItem {
    public:
        Refusing() : ScriptedItem(MUEntity::kApplied) {}
        void prepare(const MacroExpander&) override {
            throw error(kErrorRepository, kAgainNoAdvice, kStateStable, kSupportNone) << "no";
        }
    };
    MUPatch refused = patch();
    auto after = std::make_shared<ScriptedItem>(MUEntity::kApplied);
    refused.addItem(std::make_shared<Refusing>());
    refused.addItem(after);
    EXPECT_EQ(errorText([&] { refused.prepare(noMacros()); }),
              "error during prepare patch panel-12.0.18~patch12\nno\n");
    // Preparing stops at the first error, so the item added after the refusing one is not even
    // asked.
    EXPECT_EQ(after->prepared, 0);
}

TEST_F(MUPatchTest, ACommandSucceedsOnlyWithExitCodeZeroAndNothingOnItsErrorOutput) {
    // "echo warning >&2" exits with 0 and fails all the same, because any text on the error output
    // counts as a failure. Text on the standard output does not matter.
    const struct {
        const char* command;
        int status;
    } cases[] = {
        {"exit 0", MUEntity::kApplied},
        {"echo output only", MUEntity::kApplied},
        {"echo warning >&2", MUEntity::kFailed},
        {"exit 1", MUEntity::kFailed},
    };
    for (const auto& c : cases) EXPECT_EQ(statusOfCommand(c.command), c.status) << c.command;
}

TEST_F(MUPatchTest, ACommandRunsInTheHomeDirectoryWithItsMacrosExpandedAndIsLoggedAsConfigured) {
    const TestMacros macros([](const std::string& text) {
        std::string expanded = text;
        const std::string macro = "[SECRET]";
        // Each search starts again from the beginning; the loop ends because the replacement does
        // not itself contain the macro.
        for (auto at = expanded.find(macro); at != std::string::npos; at = expanded.find(macro))
            expanded.replace(at, macro.size(), "s3cret");
        return expanded;
    });
    // The relative file name shows the working directory: ran.txt has to turn up in the home
    // directory.
    int status = statusOfCommand("echo [SECRET] > ran.txt", macros);
    EXPECT_EQ(status, MUEntity::kApplied);
    EXPECT_EQ(testsupport::readFile(homeFile("ran.txt")), "s3cret\n");
    std::string log = logged();
    // The command is logged as it stood before expansion, which keeps the values of its macros out
    // of the log.
    EXPECT_TRUE(contains(log, "Executing     echo [SECRET] > ran.txt")) << log;
    EXPECT_FALSE(contains(log, "s3cret")) << log;
}

}  // namespace
