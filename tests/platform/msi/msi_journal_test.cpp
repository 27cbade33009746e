#include "platform/msi/msi_journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/msi/msi_resources.h"
#include "platform/registry/registry_store.h"
#include "tests/support/files.h"
#include "tests/support/machine_root_fixture.h"

namespace {

namespace fs = std::filesystem;
using machine::msi::Journal;
using machine::msi::RegistryKeyPlace;
using machine::msi::RegistryValueData;
using testsupport::readFile;

class JournalTest : public MachineRootFixture {
protected:
    static RegistryValueData text(const std::wstring& value) {
        const auto* bytes = reinterpret_cast<const BYTE*>(value.c_str());
        return {true, REG_SZ, std::vector<BYTE>(bytes, bytes + (value.size() + 1) * sizeof(wchar_t))};
    }
    fs::path journalFile() const { return root_ / "msi" / "journal.txt"; }
    std::string hive() const { return readFile(root_ / "registry" / "HKEY_LOCAL_MACHINE.reg"); }

    const RegistryKeyPlace place_{0x80000002, KEY_WOW64_64KEY, L"Software\\Vondrelis\\Held"};
};

// Kept lines go to the journal before anything recorded after them, and before the registry's
// file sees the changes they record; a rollback takes those changes back like any other.
TEST_F(JournalTest, HeldRegistryLinesPrecedeTheirChangesAndAreTakenBack) {
    // A hive file to append to (a machine without one gets it written whole at the first change).
    machine::msi::putRegistryValue({place_.root, place_.view, L"Software\\Vondrelis\\Other"}, L"Was", text(L"here"));
    Journal journal;
    {
        regstore::HeldRegistry held;
        journal.holdRegistryLines();
        journal.registryKeyCreated(place_);
        machine::msi::createRegistryKey(place_);
        journal.registryValueChanged(place_, L"First");
        machine::msi::putRegistryValue(place_, L"First", text(L"one"));
        EXPECT_EQ(readFile(journalFile()).find("reg-"), std::string::npos) << "kept, not written yet";

        // Another kind of change is recorded at once, after the kept lines.
        const fs::path made = root_ / "made.txt";
        journal.fileCreated(made);
        testsupport::writeFile(made, "made");
        const std::string lines = readFile(journalFile());
        const std::size_t value = lines.find("reg-value"), file = lines.find("file-new");
        ASSERT_NE(value, std::string::npos) << lines;
        ASSERT_NE(file, std::string::npos) << lines;
        EXPECT_LT(lines.find("reg-key"), value);
        EXPECT_LT(value, file);

        journal.registryValueChanged(place_, L"Second");
        machine::msi::putRegistryValue(place_, L"Second", text(L"two"));
        EXPECT_EQ(hive().find("Held"), std::string::npos) << "the registry's file waits for the holding's end";
        journal.writeHeldLines();
        EXPECT_NE(readFile(journalFile()).find("Second"), std::string::npos);
        held.release();
    }
    EXPECT_NE(hive().find("\"Second\"=REG_SZ:\"two\""), std::string::npos) << hive();

    journal.rollback();
    EXPECT_FALSE(machine::msi::registryKeyExists(place_));
    EXPECT_FALSE(fs::exists(root_ / "made.txt"));
}

// A run's backups go when it ends and their directory stays for the next run; a link found in the
// directory's place goes too, and what it points at is not touched.
TEST_F(JournalTest, BackupsGoAndALinkInTheirPlaceLeavesItsTargetAlone) {
    const fs::path kept = root_ / "kept.txt";
    testsupport::writeFile(kept, "kept");
    {
        Journal journal;
        journal.fileReplaced(kept);
        EXPECT_FALSE(fs::is_empty(root_ / "msi" / "backup"));
        journal.commit();
    }
    { Journal settled; }
    EXPECT_TRUE(fs::is_directory(root_ / "msi" / "backup"));
    EXPECT_TRUE(fs::is_empty(root_ / "msi" / "backup"));

    const fs::path outside = root_ / "outside";
    fs::create_directories(outside);
    testsupport::writeFile(outside / "precious.txt", "mine");
    fs::remove(root_ / "msi" / "backup");
    fs::create_directory_symlink(outside, root_ / "msi" / "backup");
    { Journal settled; }
    EXPECT_EQ(readFile(outside / "precious.txt"), "mine");
    EXPECT_EQ(readFile(kept), "kept");
}

// A change that cannot be taken back yet (a full disk, here a directory in the file's way) keeps
// the journal and its backups: the next Installer call refuses to start on top of it and, once the
// cause is gone, takes every step again.
TEST_F(JournalTest, AJournalThatCannotBeTakenBackWhollyStaysForTheNextCall) {
    const fs::path kept = root_ / "kept.txt";
    const fs::path made = root_ / "made.txt";
    testsupport::writeFile(kept, "old");
    {
        Journal journal;
        journal.fileCreated(made);
        testsupport::writeFile(made, "made");
        journal.fileReplaced(kept);
        fs::remove(kept);
        fs::create_directories(kept / "in the way");
        journal.rollback();
    }
    EXPECT_TRUE(fs::exists(journalFile())) << "dropped with a step not taken back";
    EXPECT_FALSE(fs::exists(made)) << "the other steps are taken back all the same";
    try {
        Journal next;
        ADD_FAILURE() << "a run started on top of a journal not settled";
    } catch (const machine::msi::InstallFailure& failure) {
        EXPECT_EQ(failure.code(), static_cast<UINT>(ERROR_INSTALL_FAILURE));
    }
    EXPECT_TRUE(fs::exists(journalFile()));

    fs::remove_all(kept);
    machine::msi::recoverInterruptedInstallation();
    EXPECT_FALSE(fs::exists(journalFile()));
    EXPECT_EQ(readFile(kept), "old");
}

// A last line without its line break was cut short by a write that failed: the change it was to
// announce was never made, and what its cut path names is not touched.
TEST_F(JournalTest, ALineCutShortIsNotTakenBack) {
    const fs::path other = root_ / "kept";
    testsupport::writeFile(other, "someone else's");
    fs::create_directories(root_ / "msi");
    testsupport::writeFile(journalFile(), "begin\nfile-new\t" + other.string());
    machine::msi::recoverInterruptedInstallation();
    EXPECT_FALSE(fs::exists(journalFile()));
    EXPECT_EQ(readFile(other), "someone else's");
}

}  // namespace

namespace {

// The journal's and the product records' lines: each field escaped so that a tab, a line break
// or a NUL in it cannot end it, and read back as it was.
TEST(JournalFields, AreEscapedIntoOneLineAndReadBack) {
    struct Case {
        const char* what;
        std::vector<std::wstring> fields;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"printable ASCII with backslashes",
         {L"reg-key", L"2147483650", L"Software\\Vondrelis\\"},
         "reg-key\t2147483650\tSoftware\\\\Vondrelis\\\\"},
        {"tab, line breaks and NUL", {L"a\tb", L"c\nd\re", std::wstring(L"x\0y", 3)}, "a\\tb\tc\\nd\\re\tx\\0y"},
        {"other control characters and DEL are kept", {L"a\001b\177"}, "a\001b\177"},
        {"non-ASCII text in UTF-8", {L"Gr\u00FC\u00DFe\\", L"\u65E5\t"}, "Gr\303\274\303\237e\\\\\t\346\227\245\\t"},
        {"empty fields", {L"", L"", L"end"}, "\t\tend"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(machine::msi::fieldLine(c.fields), c.line) << c.what;
        EXPECT_EQ(machine::msi::lineFields(c.line), c.fields) << c.what;
    }
}

}  // namespace
