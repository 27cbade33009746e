/*
 * Checks the text files that hold object security and accounts under the machine root's "security"
 * directory. Changes go through updateObjects and updateAccounts, whose callbacks edit the entries
 * and return true to have them saved; the tests then read them back through the store or compare
 * the file's bytes. Forked processes show that simultaneous changes are not lost, and files cut at
 * each byte show that half a change is ignored. Other tests write the objects file directly, to
 * check how odd lines are parsed and that outside edits are noticed. The last ones cover the scope
 * of a change and the snapshots handed to readers.
 */
#include "platform/security/security_store.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/api/windows.h"
#include "platform/machine/host_errors.h"
#include "tests/support/files.h"
#include "tests/support/machine_root_fixture.h"

namespace {

class SecurityStoreTest : public MachineRootFixture {
protected:
    // Replaces the objects file behind the store's back, in place and byte for byte. The directory
    // is created first because a test may call this before the store has written anything.
    void writeObjects(const std::string& text) {
        std::filesystem::create_directories(root_ / "security");
        std::ofstream(root_ / "security" / "objects", std::ios::binary) << text;
    }

    // Runs `work` in `count` processes at once; fails unless each ends with 0.
    static void inProcesses(int count, const std::function<void(int)>& work) {
        std::vector<pid_t> children;
        for (int p = 0; p < count; ++p) {
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            // The child is a full copy of the test program, so it must leave through _exit.
            // Returning would run the rest of the test a second time, and a normal exit would
            // flush output buffers inherited from the parent.
            if (child == 0) {
                try {
                    // The exit code is all the parent learns. A failed EXPECT in the child would
                    // go unnoticed there, so the work has to throw to report a failure.
                    work(p);
                } catch (...) {
                    _exit(1);
                }
                _exit(0);
            }
            children.push_back(child);
        }
        // Waiting starts only after all children were forked; waiting inside the first loop would
        // run them one after another and remove the contention.
        for (pid_t child : children) {
            int status = 0;
            ASSERT_EQ(child, waitpid(child, &status, 0));
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
    }
};

secstore::ObjectEntry ownedBy(const secstore::Sid& owner) {
    secstore::ObjectEntry entry;
    entry.owner = owner;
    return entry;
}

std::wstring objectPath(int process, int number) {
    return L"C:\\P" + std::to_wstring(process) + L"\\F" + std::to_wstring(number);
}

TEST_F(SecurityStoreTest, ProcessesChangingObjectsAtOnceLoseNoChange) {
    // A multiple of 3, so that the last step, n = 149, still erases number 148. With 149 steps
    // that entry would remain and the count below would not match.
    const int each = 150;
    inProcesses(2, [&](int p) {
        for (int n = 0; n < each; ++n) {
            // The scope must name both paths, since the callback may touch both. For n = 0 the
            // second path is "F-1", which never exists and is never erased.
            secstore::updateObjects({{objectPath(p, n)}, {objectPath(p, n - 1)}}, [&](auto& objects) {
                objects[objectPath(p, n)] = ownedBy(secstore::systemSid());
                // Steps 2, 5, 8 and so on erase the entry made just before them, so numbers 1, 4,
                // 7 vanish: those with n % 3 == 1. Mixing adds and erases shows that neither kind
                // of change is lost.
                if (n % 3 == 2) objects.erase(objectPath(p, n - 1));
                return true;
            });
        }
    });
    const auto objects = secstore::readObjects();
    for (int p = 0; p < 2; ++p)
        for (int n = 0; n < each; ++n)
            EXPECT_EQ(objects.count(objectPath(p, n)), n % 3 == 1 ? 0u : 1u) << p << " " << n;
}

TEST_F(SecurityStoreTest, ProcessesAddingAccountsAtOnceLoseNone) {
    const int each = 15;
    inProcesses(2, [&](int p) {
        for (int n = 0; n < each; ++n) {
            secstore::updateAccounts([&](secstore::Accounts& accounts) {
                // nextRid is asked inside the update, on the accounts this change sees. A RID
                // computed before the update could be given to the other process's user as well.
                accounts.users.push_back({accounts.nextRid(), L"p" + std::to_wstring(p) + L"u" + std::to_wstring(n),
                                          UF_NORMAL_ACCOUNT, ""});
                return true;
            });
        }
    });
    const secstore::Accounts accounts = secstore::readAccounts();
    for (int p = 0; p < 2; ++p)
        for (int n = 0; n < each; ++n)
            EXPECT_NE(accounts.findUser(L"p" + std::to_wstring(p) + L"u" + std::to_wstring(n)), nullptr) << p << n;
    std::vector<DWORD> rids;
    for (const secstore::User& user : accounts.users) rids.push_back(user.rid);
    // adjacent_find sees only neighbours, so the order is checked first: in a sorted list equal
    // RIDs would stand side by side.
    EXPECT_TRUE(std::is_sorted(rids.begin(), rids.end()));
    EXPECT_EQ(std::adjacent_find(rids.begin(), rids.end()), rids.end()) << "a RID given twice";
}

// A kill can end a change's write at any byte: the store then reads as it was before the change.
TEST_F(SecurityStoreTest, AChangeCutOffAtAnyByteLeavesEachStoreAsItWasBefore) {
    // One row per file of the store. `change` runs twice in each pass, the second time over a
    // damaged file, so it must work from the same starting state both times.
    struct Store {
        const char* file;
        std::function<void()> change;
        std::function<bool()> changed;  // reads the store: whether the change is there
    };
    const Store stores[] = {
        {"objects",
         [] {
             secstore::updateObjects({{L"C:\\A"}, {L"C:\\B"}}, [](auto& objects) {
                 // Adding B and removing A in one change makes the appended part carry two
                 // different edits. `changed` looks for B alone.
                 objects[L"C:\\B"] = ownedBy(secstore::everyoneSid());
                 objects.erase(L"C:\\A");
                 return true;
             });
         },
         [] { return secstore::readObjects().count(L"C:\\B") == 1; }},
        {"accounts",
         [] {
             secstore::updateAccounts([](secstore::Accounts& accounts) {
                 accounts.users.push_back({accounts.nextRid(), L"carol", UF_NORMAL_ACCOUNT, ""});
                 // The change also alters a user that was already there, so the appended part is
                 // not merely a new account.
                 accounts.users.front().flags |= UF_ACCOUNTDISABLE;
                 return true;
             });
         },
         [] { return secstore::readAccounts().findUser(L"carol") != nullptr; }},
    };
    for (const Store& store : stores) {
        // The first change writes each store whole; the second is appended.
        secstore::updateObjects({{L"C:\\A"}}, [](auto& objects) {
            objects[L"C:\\A"] = ownedBy(secstore::systemSid());
            return true;
        });
        // Edits nothing, but returning true still has the accounts saved, which gives the second
        // change a file to append to.
        secstore::updateAccounts([](secstore::Accounts&) { return true; });
        const std::filesystem::path file = root_ / "security" / store.file;
        const std::string before = testsupport::readFile(file);
        store.change();
        const std::string after = testsupport::readFile(file);
        // rfind with position 0 can match only at the start, so this asks whether the old content
        // is an unaltered prefix of the new one. The loop below depends on that.
        ASSERT_EQ(0u, after.rfind(before, 0)) << store.file << ": the change was not appended";
        ASSERT_TRUE(store.changed()) << store.file;
        // Keeps 0 up to all but one byte of the appended part: for 40 appended bytes, cuts 0 to
        // 39. Even a change that lacks just its last byte must count as not made.
        for (size_t cut = 0; cut < after.size() - before.size(); ++cut) {
            testsupport::writeFile(file, after.substr(0, before.size() + cut));
            EXPECT_FALSE(store.changed()) << store.file << " cut after " << cut << " bytes";
        }
        // Leaves the change one byte short, the nearest thing to a complete one, and makes it
        // again. The store must not glue the new text onto the torn end.
        testsupport::writeFile(file, after.substr(0, after.size() - 1));
        store.change();  // written whole over the cut-off change
        EXPECT_TRUE(store.changed()) << store.file;
        EXPECT_EQ('\n', testsupport::readFile(file).back()) << store.file;
        std::filesystem::remove(file);
    }
}


TEST_F(SecurityStoreTest, AnObjectLineWithoutItsPathIsMalformed) {
    // Written back, such an entry would be a blank line and vanish.
    for (const char* text : {"\towner=S-1-5-18\n", "\t\n", "C:\\A\tprotected=1\n\tgroup=S-1-5-18\n"}) {
        // In the third text a valid line comes first, so a single line without its path makes the
        // whole read fail and not just that line.
        writeObjects(text);
        try {
            secstore::readObjects();
            ADD_FAILURE() << "read " << text;
        } catch (const platform::Win32Failure& failure) {
            EXPECT_EQ(failure.code, static_cast<DWORD>(ERROR_INVALID_DATA)) << text;
        }
    }
}

TEST_F(SecurityStoreTest, AFieldNamedTwiceTakesItsLaterValue) {
    // The second dacl field replaces the first and is not added to it: nullDacl is set and the
    // entry read earlier is gone. The owner likewise ends as S-1-1-0.
    writeObjects("C:\\A\tdacl=0,0x3,0x1F01FF,S-1-5-18\towner=S-1-5-18\tdacl=null\towner=S-1-1-0\n");
    const secstore::ObjectEntry entry = secstore::readObjects().at(L"C:\\A");
    EXPECT_TRUE(entry.nullDacl);
    EXPECT_TRUE(entry.dacl.empty());
    EXPECT_EQ(entry.owner, secstore::everyoneSid());
}

// What another process or a hand changed in the file shows in the next read, however it was done.
TEST_F(SecurityStoreTest, ObjectsChangedBehindTheCallsAreReadAgain) {
    // Gives "(none)" both for an object that is not stored and for one stored without an owner, so
    // a lookup never dereferences an empty value.
    const auto ownerOf = [](const std::wstring& path) {
        const auto objects = secstore::readObjects();
        const auto found = objects.find(path);
        return found == objects.end() || !found->second.owner ? std::wstring(L"(none)")
                                                               : secstore::sidText(*found->second.owner);
    };
    writeObjects("C:\\A\towner=S-1-5-18\n");
    EXPECT_EQ(ownerOf(L"C:\\A"), L"S-1-5-18");
    // S-1-5-18 and S-1-5-19 have the same length, so the file's size gives no hint that its
    // content changed.
    writeObjects("C:\\A\towner=S-1-5-19\n");  // in place, at the same size
    EXPECT_EQ(ownerOf(L"C:\\A"), L"S-1-5-19");
    std::ofstream(root_ / "security" / "new", std::ios::binary) << "C:\\A\towner=S-1-5-20\n";
    // Here the content arrives by renaming another file over the old one, so the path now leads to
    // a different file, not to the same one rewritten.
    std::filesystem::rename(root_ / "security" / "new", root_ / "security" / "objects");
    EXPECT_EQ(ownerOf(L"C:\\A"), L"S-1-5-20");
    // The child inherits what the parent had read before the fork. It must see its own change, and
    // the parent must see it afterwards. It throws because a failed EXPECT would not reach the
    // parent.
    inProcesses(1, [&](int) {
        secstore::updateObjects({{L"C:\\A"}}, [](auto& objects) {
            objects[L"C:\\A"] = ownedBy(secstore::systemSid());
            return true;
        });
        if (ownerOf(L"C:\\A") != L"S-1-5-18") throw std::runtime_error("not read back");
    });
    EXPECT_EQ(ownerOf(L"C:\\A"), L"S-1-5-18");
}

// A change sees and may alter only the entries within its scope: the others stay as they were,
// and one it leaves outside is refused with nothing saved.
TEST_F(SecurityStoreTest, AChangeAltersOnlyTheEntriesWithinItsScope) {
    // C:\AB begins with the same characters as C:\A but does not lie below it, so it shows whether
    // the scope compares whole path components.
    writeObjects("C:\\A\towner=S-1-5-18\nC:\\A\\B\towner=S-1-5-18\nC:\\AB\towner=S-1-5-18\nC:\\C\towner=S-1-5-18\n");
    std::vector<std::wstring> seen;
    // The true flag widens the scope from the path itself to everything below it; the callback is
    // shown A and A\B and nothing else.
    secstore::updateObjects({{L"C:\\A", true}}, [&](auto& objects) {
        for (const auto& entry : objects) seen.push_back(entry.first);
        objects.erase(L"C:\\A\\B");
        objects[L"C:\\A\\D"] = ownedBy(secstore::everyoneSid());
        return true;
    });
    EXPECT_EQ(seen, (std::vector<std::wstring>{L"C:\\A", L"C:\\A\\B"}));
    std::vector<std::wstring> stored;
    for (const auto& entry : secstore::readObjects()) stored.push_back(entry.first);
    // The order is by character code: 'B' (0x42) comes before the backslash (0x5C), so C:\AB
    // precedes C:\A\D.
    EXPECT_EQ(stored, (std::vector<std::wstring>{L"C:\\A", L"C:\\AB", L"C:\\A\\D", L"C:\\C"}));

    const std::string before = testsupport::readFile(root_ / "security" / "objects");
    // C:\A is within the scope and C:\C is not. The one entry outside makes the whole change fail,
    // so the permitted edit of C:\A must be missing from the file as well.
    EXPECT_THROW(secstore::updateObjects({{L"C:\\A"}},
                                         [](auto& objects) {
                                             objects[L"C:\\A"].attributes = 1;
                                             objects[L"C:\\C"].attributes = 1;
                                             return true;
                                         }),
                 std::logic_error);
    EXPECT_EQ(testsupport::readFile(root_ / "security" / "objects"), before);
    EXPECT_FALSE(secstore::readObjects().at(L"C:\\A").attributes);
}

// Entries handed out before a change stay as they were: the change makes new ones for the readers
// after it, whether or not a holder of the old ones is left.
TEST_F(SecurityStoreTest, ASnapshotTakenBeforeAChangeKeepsItsEntries) {
    writeObjects("C:\\A\towner=S-1-5-18\n");
    // The returned pointer keeps these entries alive, so they can still be compared after the
    // store has moved on to newer ones.
    const auto held = secstore::objectsSnapshot();
    secstore::updateObjects({{L"C:\\A"}}, [](auto& objects) {
        objects[L"C:\\A"].owner = secstore::everyoneSid();
        return true;
    });
    EXPECT_EQ(held->at(L"C:\\A").owner, secstore::systemSid());
    EXPECT_EQ(secstore::objectsSnapshot()->at(L"C:\\A").owner, secstore::everyoneSid());
    // The second change comes while `held` still has the first entries, and an erase must leave
    // them in place just as the edit did.
    secstore::updateObjects({{L"C:\\A"}}, [](auto& objects) {
        objects.erase(L"C:\\A");
        return true;
    });
    EXPECT_EQ(held->count(L"C:\\A"), 1u);
    EXPECT_EQ(secstore::readObjects().count(L"C:\\A"), 0u);
}

}  // namespace
