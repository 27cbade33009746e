/*
 * Tests the Win32 mutex calls of the platform layer on a POSIX host: how names are resolved and
 * stored, how ownership is taken, counted, passed on and abandoned, and who may open what.
 * Ownership belongs to a thread, so a test that holds a mutex asks about it from a second,
 * short-lived thread, or through a MutexHolderProcess when the owner has to be another process.
 * The last error is part of what is tested and is read before another call can replace it. Named
 * mutexes show up as files under root_/kernel/mutexes, which two tests inspect. Two tests without
 * the fixture cover critical sections and thread ids.
 */
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/api/windows.h"
#include "platform/machine/handles.h"
#include "tests/support/machine_root_fixture.h"
#include "tests/support/mutex_holder_process.h"
#include "tests/support/sid_text.h"

namespace {

// Handles in handles_ belong to the fixture, which closes them after the test. A test that closes
// a handle itself has to get it by a direct CreateMutexW call or take it out of the list, or it
// would be closed twice.
class NamedMutexTest : public MachineRootFixture {
protected:
    // The handles go first, while what the base fixture set up is still in place.
    void TearDown() override {
        for (HANDLE handle : handles_) CloseHandle(handle);
        MachineRootFixture::TearDown();
    }

    // A handle closed at the end of the test; fails the test when the call fails.
    HANDLE create(const std::wstring& name, BOOL initialOwner = FALSE) {
        // An empty name becomes a null pointer, which asks for an unnamed mutex; callers read
        // GetLastError after this helper returns, so the steps that follow the call must leave the
        // last error alone.
        HANDLE handle = CreateMutexW(nullptr, initialOwner, name.empty() ? nullptr : name.c_str());
        EXPECT_NE(nullptr, handle) << "error " << GetLastError();
        // A failed call has already failed the test; its null stays out of the list so that
        // TearDown closes real handles.
        if (handle) handles_.push_back(handle);
        return handle;
    }

    std::vector<HANDLE> handles_;
};

// The result of a wait on another thread, which releases what it took before it ends.
DWORD waitOnOtherThread(HANDLE mutex, DWORD milliseconds) {
    DWORD result = WAIT_FAILED;
    // The owner can take its mutex again without waiting, so a wait on the calling thread would
    // succeed even while the mutex is held. The join makes the helper synchronous and is what
    // allows the lambda to write to a local.
    std::thread([&] {
        result = WaitForSingleObject(mutex, milliseconds);
        // WAIT_ABANDONED hands over ownership just as WAIT_OBJECT_0 does. Without this release the
        // thread would end as owner, and the next taker would be told of an abandoned mutex.
        if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) ReleaseMutex(mutex);
    }).join();
    return result;
}

// ReleaseMutex on another thread: its result and last error.
std::pair<BOOL, DWORD> releaseOnOtherThread(HANDLE mutex) {
    // Starts as a success, so a caller that expects a refusal cannot pass on a value the thread
    // never wrote.
    std::pair<BOOL, DWORD> outcome{TRUE, 0};
    std::thread([&] {
        outcome.first = ReleaseMutex(mutex);
        // The last error is kept per thread, so it has to be fetched here and carried out; after
        // the join the caller would read its own.
        outcome.second = GetLastError();
    }).join();
    return outcome;
}

TEST_F(NamedMutexTest, FirstCreateMakesTheMutexLaterOnesOpenIt) {
    HANDLE first = create(L"Global\\Shared");
    // CreateMutexW gives a handle in both cases, so the last error alone tells a new mutex from an
    // opened one.
    EXPECT_EQ(ERROR_SUCCESS, GetLastError());
    HANDLE second = create(L"Global\\Shared");
    EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());

    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(first, 0));
    EXPECT_EQ(WAIT_TIMEOUT, waitOnOtherThread(second, 0)) << "both handles reach one mutex";
    // Taken through `first` and released through `second`: the owner is the thread, whichever
    // handle it uses.
    EXPECT_TRUE(ReleaseMutex(second));
    EXPECT_EQ(WAIT_OBJECT_0, waitOnOtherThread(second, 0));
}

// A name without a prefix belongs to Local, and the prefix is matched in any case, while the rest
// of the name is compared exactly: "GLOBAL\C" meets "Global\C", but "Name" does not meet "name".
TEST_F(NamedMutexTest, NameSpacesDecideWhichNamesMeetOneMutex) {
    const struct {
        std::wstring first;
        std::wstring second;
        bool same;
    } cases[] = {
        {L"Local\\A", L"A", true},           {L"local\\B", L"Local\\B", true},   {L"GLOBAL\\C", L"Global\\C", true},
        {L"Global\\D", L"D", false},         {L"Global\\E", L"Local\\E", false}, {L"Name", L"name", false},
        {L"Global\\F", L"Global\\f", false},
    };
    for (const auto& c : cases) {
        // Handles of earlier cases stay open until TearDown, so each case needs names of its own;
        // a repeated one would report ERROR_ALREADY_EXISTS for the wrong reason.
        create(c.first);
        create(c.second);
        // The last error is that of the second create, which tells whether it opened the first
        // one's mutex or made another.
        EXPECT_EQ(c.same ? DWORD{ERROR_ALREADY_EXISTS} : DWORD{ERROR_SUCCESS}, GetLastError())
            << std::string(c.first.begin(), c.first.end()) << " / " << std::string(c.second.begin(), c.second.end());
    }
}

TEST_F(NamedMutexTest, OpenFindsOnlyAMutexSomeProcessHasOpen) {
    // Cleared so that the code checked below has to come from OpenMutexW.
    SetLastError(0);
    EXPECT_EQ(nullptr, OpenMutexW(MUTEX_ALL_ACCESS, FALSE, L"Global\\Opened"));
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());

    // Created directly and not through create(), because this test closes the handles itself to
    // end the mutex.
    HANDLE created = CreateMutexW(nullptr, FALSE, L"Global\\Opened");
    ASSERT_NE(nullptr, created);
    HANDLE opened = OpenMutexW(SYNCHRONIZE, FALSE, L"Global\\Opened");
    ASSERT_NE(nullptr, opened);
    // The creator's handle goes first, and `opened` still holds the mutex until the next line.
    EXPECT_TRUE(CloseHandle(created));
    EXPECT_TRUE(CloseHandle(opened));

    EXPECT_EQ(nullptr, OpenMutexW(SYNCHRONIZE, FALSE, L"Global\\Opened")) << "closing every handle ends the mutex";
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, GetLastError());
    create(L"Global\\Opened");
    EXPECT_EQ(ERROR_SUCCESS, GetLastError()) << "a new creation makes a new mutex";

    // A null name means an unnamed mutex when creating, but there is nothing it could find when
    // opening.
    EXPECT_EQ(nullptr, OpenMutexW(SYNCHRONIZE, FALSE, nullptr));
    EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
}

// A prefix with nothing behind it is no name. The length limit is MAX_PATH characters: one more
// fails here, while the next test creates a name of exactly MAX_PATH.
TEST_F(NamedMutexTest, MalformedNamesFailWithTheirCodes) {
    const struct {
        std::wstring name;
        DWORD code;
    } cases[] = {
        {L"Global\\", ERROR_INVALID_NAME},
        {L"Local\\", ERROR_INVALID_NAME},
        {std::wstring(MAX_PATH + 1, L'x'), ERROR_FILENAME_EXCED_RANGE},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nullptr, CreateMutexW(nullptr, FALSE, c.name.c_str()));
        EXPECT_EQ(c.code, GetLastError()) << c.name.size();
    }
}

TEST_F(NamedMutexTest, NamesThatLookLikePathsStayInsideTheKernelDirectory) {
    // Separators of both kinds, dot names, an absolute path, a percent sign and letters outside
    // ASCII: each would cause trouble if it were used as a file name unchanged.
    const std::wstring names[] = {
        L"..\\..\\escape", L"../../escape",  L"/tmp/escape", L"Global\\..",   L"Global\\.",
        L"a\\b/c",         L"Global\\a%2Fb", L"Global\\a/b", L"\u540d\u524d", std::wstring(MAX_PATH, L'\u00e9'),
    };
    for (const auto& name : names) {
        create(name);
        // Two names stored under one file would give ERROR_ALREADY_EXISTS. "a%2Fb" and "a/b" are
        // the close pair: escaping the slash without also escaping the percent sign would make
        // them one.
        EXPECT_EQ(ERROR_SUCCESS, GetLastError()) << "every name is a mutex of its own: " << name.size();
    }
    const auto directory = root_ / "kernel" / "mutexes";
    // The walk goes into subdirectories, so a separator that got through and created one is found
    // even when it stays below the kernel directory.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_ / "kernel"))
        EXPECT_TRUE(entry.path() == directory || entry.path().parent_path() == directory) << entry.path();
    EXPECT_FALSE(std::filesystem::exists(root_.parent_path() / "escape"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/escape"));
}

// A name too long for a file name is stored under its SHA-256, which every version of the
// program must compute alike to meet the same mutex.
TEST_F(NamedMutexTest, LongNamesAreStoredUnderTheirSha256) {
    // 160 letters are stored as they are and 161 are hashed. The 81 accented letters are hashed
    // although 81 is far below 160, so the limit does not count characters; in UTF-8 they already
    // take 162 bytes. The namespace stays readable in front of the hash, as "session-" or
    // "global-".
    const struct {
        std::wstring name;
        std::string file;
    } cases[] = {
        {std::wstring(160, L'a'), "session-" + std::string(160, 'a')},
        {std::wstring(161, L'a'), "session-sha256-1668eb4fad53ba7b37b233bcb819f4a0c38ee2a6d03e204134edcc882bb56ae8"},
        {L"Global\\" + std::wstring(81, L'\u00e9'),
         "global-sha256-dc90a767a9bc18e17db69cd71cae06b68a45222c39b9750314997297caaeadc5"},
    };
    for (const auto& c : cases) {
        create(c.name);
        // Checked while the fixture still holds the handle, since closing the last one ends the
        // mutex.
        EXPECT_TRUE(std::filesystem::exists(root_ / "kernel" / "mutexes" / c.file)) << c.file;
    }
}

TEST_F(NamedMutexTest, OwnerTakesAgainAndMustReleaseAsOften) {
    HANDLE mutex = create(L"Global\\Recursive");
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, 0));
    // An implementation that made the owner wait for itself would hang here and not merely fail,
    // as the wait has no timeout.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, INFINITE)) << "the owner never waits for itself";

    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(WAIT_TIMEOUT, waitOnOtherThread(mutex, 0)) << "one take is still held";
    EXPECT_TRUE(ReleaseMutex(mutex));
    // The other thread takes and releases it again, so nobody owns the mutex for the third release
    // below.
    EXPECT_EQ(WAIT_OBJECT_0, waitOnOtherThread(mutex, 0));

    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(ERROR_NOT_OWNER, GetLastError());
}

TEST_F(NamedMutexTest, ReleaseByAThreadThatDoesNotOwnChangesNothing) {
    HANDLE mutex = create(L"Global\\Owned");
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, 0));

    const auto [released, code] = releaseOnOtherThread(mutex);
    EXPECT_FALSE(released);
    EXPECT_EQ(ERROR_NOT_OWNER, code);
    EXPECT_EQ(WAIT_TIMEOUT, waitOnOtherThread(mutex, 0)) << "the owner keeps the mutex";
    // The owner took it once, so one release succeeds and the next fails: the refused release on
    // the other thread changed the count in neither direction.
    EXPECT_TRUE(ReleaseMutex(mutex)) << "and releases it once";
    EXPECT_FALSE(ReleaseMutex(mutex));
}

TEST_F(NamedMutexTest, ReleaseOfAHandleThatIsNoMutexFails) {
    SetLastError(0);
    // A made-up number that no create call returned: the release has to check a handle before it
    // uses what the handle stands for.
    EXPECT_FALSE(ReleaseMutex(reinterpret_cast<HANDLE>(0x7ff0)));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
}

TEST_F(NamedMutexTest, AWaiterGetsTheMutexWhenTheOwnerReleasesIt) {
    HANDLE mutex = create(L"Global\\Handover");
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, 0));
    DWORD waited = WAIT_FAILED;
    DWORD retried = WAIT_FAILED;
    // The thread may start waiting before or after the release below. Both orders end with the
    // same results, so the test needs no timing.
    std::thread waiter([&] {
        waited = WaitForSingleObject(mutex, INFINITE);
        // A second take without a timeout succeeds at once only if the first one made the waiter
        // the recorded owner.
        retried = WaitForSingleObject(mutex, 0);
        // Two takes need two releases; with one, the thread would end as the owner.
        ReleaseMutex(mutex);
        ReleaseMutex(mutex);
    });
    EXPECT_TRUE(ReleaseMutex(mutex));
    // `waited` and `retried` are plain variables, so they may be read only after the join.
    waiter.join();
    EXPECT_EQ(WAIT_OBJECT_0, waited);
    EXPECT_EQ(WAIT_OBJECT_0, retried);
}

TEST_F(NamedMutexTest, FiniteWaitOnAnOwnedMutexTimesOut) {
    HANDLE mutex = create(L"Global\\Busy");
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, 0));
    // Zero asks without waiting, while 1 and 30 milliseconds go through a timed wait that has to
    // give up by itself.
    for (DWORD milliseconds : {DWORD{0}, DWORD{1}, DWORD{30}})
        EXPECT_EQ(WAIT_TIMEOUT, waitOnOtherThread(mutex, milliseconds)) << milliseconds;
}

TEST_F(NamedMutexTest, MutexOfAThreadThatEndedIsAbandonedToTheNextTaker) {
    HANDLE mutex = create(L"Global\\Orphan");
    DWORD taken = WAIT_FAILED;
    // The thread ends without a release, and the join makes sure it is gone before the next wait
    // looks for an owner.
    std::thread([&] { taken = WaitForSingleObject(mutex, 0); }).join();
    ASSERT_EQ(WAIT_OBJECT_0, taken);

    // WAIT_ABANDONED is a success with a warning: the caller owns the mutex now and must release
    // it, as the lines below check.
    EXPECT_EQ(WAIT_ABANDONED, WaitForSingleObject(mutex, INFINITE));
    EXPECT_EQ(WAIT_TIMEOUT, waitOnOtherThread(mutex, 0)) << "the taker owns the abandoned mutex";
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_FALSE(ReleaseMutex(mutex)) << "taken once, released once";
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, 0)) << "abandonment is reported once";
    EXPECT_TRUE(ReleaseMutex(mutex));
}

TEST_F(NamedMutexTest, AnotherProcessOwnsUntilItReleasesOrDies) {
    const struct {
        int signal;
        // SIGTERM gives the holder the chance to release before it ends; SIGKILL cannot be caught,
        // so the mutex is left without a release.
        DWORD result;
    } cases[] = {{SIGTERM, WAIT_OBJECT_0}, {SIGKILL, WAIT_ABANDONED}};
    for (const auto& c : cases) {
        MutexHolderProcess holder("Global\\Crossing");
        // Reading the holder's line also waits for it: from here on the other process is known to
        // own the mutex.
        ASSERT_EQ("holding Global\\Crossing", holder.firstLine());

        // The name is the same in both rounds and this handle stays open until TearDown, so the
        // second holder meets the first round's mutex. The release at the end of each round is
        // what lets it take it.
        HANDLE mutex = create(L"Global\\Crossing");
        EXPECT_EQ(ERROR_ALREADY_EXISTS, GetLastError());
        EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(mutex, 0));
        EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(mutex, 20));

        holder.stop(c.signal);
        EXPECT_EQ(c.result, WaitForSingleObject(mutex, INFINITE)) << "after signal " << c.signal;
        EXPECT_TRUE(ReleaseMutex(mutex));
    }
}

TEST_F(NamedMutexTest, AProcessWaitsForTheMutexThisProcessOwns) {
    HANDLE mutex = create(L"Global\\Ours");
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(mutex, 0));
    // With "0" the helper answers at once, "busy" while this thread owns the mutex and "holding"
    // after the release. Ownership is all that changes between the two starts.
    MutexHolderProcess busy("Global\\Ours", "0");
    EXPECT_EQ("busy Global\\Ours", busy.firstLine());
    ASSERT_TRUE(ReleaseMutex(mutex));
    MutexHolderProcess holder("Global\\Ours", "0");
    EXPECT_EQ("holding Global\\Ours", holder.firstLine());
}

TEST_F(NamedMutexTest, InitialOwnershipAppliesOnlyToANewMutex) {
    HANDLE mutex = create(L"Global\\Initial", TRUE);
    EXPECT_EQ(WAIT_TIMEOUT, waitOnOtherThread(mutex, 0)) << "the creator owns it";

    DWORD released = TRUE;
    DWORD code = 0;
    std::thread([&] {
        // Asks for initial ownership of a mutex that exists already. The request is ignored, and
        // the refused release below shows it.
        HANDLE again = CreateMutexW(nullptr, TRUE, L"Global\\Initial");
        // Read before ReleaseMutex, which sets a last error of its own when it fails.
        code = GetLastError();
        released = ReleaseMutex(again);
        CloseHandle(again);
    }).join();
    EXPECT_EQ(ERROR_ALREADY_EXISTS, code);
    EXPECT_FALSE(released) << "opening the existing mutex took no ownership";
    EXPECT_TRUE(ReleaseMutex(mutex));
}

TEST_F(NamedMutexTest, ClosingAHandleKeepsTheOwnership) {
    HANDLE first = CreateMutexW(nullptr, FALSE, L"Global\\Closed");
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(first, 0));
    // Opened before `first` is closed, so the mutex always has a handle. What is tested is
    // ownership outliving the handle it was taken through, not the mutex outliving its last
    // handle.
    HANDLE second = create(L"Global\\Closed");
    EXPECT_TRUE(CloseHandle(first));
    EXPECT_EQ(WAIT_TIMEOUT, waitOnOtherThread(second, 0));
    EXPECT_TRUE(ReleaseMutex(second));
}

TEST_F(NamedMutexTest, UnnamedMutexesAreSeparate) {
    HANDLE first = create(L"");
    HANDLE second = create(L"");
    EXPECT_EQ(ERROR_SUCCESS, GetLastError());
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(first, 0));
    // The main thread owns the first mutex, so a second handle to that same one would time out
    // here.
    EXPECT_EQ(WAIT_OBJECT_0, waitOnOtherThread(second, 0));
    EXPECT_TRUE(ReleaseMutex(first));
}

TEST_F(NamedMutexTest, DuplicatedHandlesShareTheMutexAndKeepItOpen) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Global\\Dup");
    HANDLE duplicate = machine::duplicateHandle(mutex);
    ASSERT_NE(nullptr, duplicate);
    // A wait for one handle through the call for several takes ownership like a single wait; the
    // timeout on the other thread below depends on it.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(1, &mutex, TRUE, 0));
    EXPECT_TRUE(CloseHandle(mutex));
    EXPECT_EQ(WAIT_TIMEOUT, waitOnOtherThread(duplicate, 0));
    EXPECT_TRUE(ReleaseMutex(duplicate));

    HANDLE opened = OpenMutexW(SYNCHRONIZE, FALSE, L"Global\\Dup");
    EXPECT_NE(nullptr, opened) << "the duplicate keeps the mutex open";
    CloseHandle(opened);
    CloseHandle(duplicate);
    // The original, the duplicate and the handle just opened are closed by now, so the name has to
    // be gone.
    EXPECT_EQ(nullptr, OpenMutexW(SYNCHRONIZE, FALSE, L"Global\\Dup"));
}

// ---- who may open a named mutex ----------------------------------------------------------------

using AceEntries = std::vector<std::tuple<BYTE, DWORD, const wchar_t*>>;

// A descriptor with a DACL of (type, mask, SID text) entries, or a null DACL.
class MutexDescriptor {
public:
    // The three members form a chain: attributes_ points to descriptor_, which points into acl_.
    // Entries are added in the order given, and that order counts, because access is decided by
    // going through the list from its start.
    MutexDescriptor(const AceEntries& entries, bool nullDacl) : acl_(1024) {
        auto* acl = reinterpret_cast<PACL>(acl_.data());
        InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION);
        for (const auto& [type, mask, text] : entries) {
            std::vector<BYTE> sid = testsupport::sidOf(text);
            if (type == ACCESS_DENIED_ACE_TYPE)
                AddAccessDeniedAceEx(acl, ACL_REVISION, 3, mask, sid.data());
            else
                AddAccessAllowedAceEx(acl, ACL_REVISION, 3, mask, sid.data());
        }
        InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION);
        // A DACL that is present but null lets everyone in, whereas a present and empty one would
        // let nobody in, so the null case passes a null pointer and not the empty list built
        // above.
        SetSecurityDescriptorDacl(&descriptor_, TRUE, nullDacl ? nullptr : acl, FALSE);
        attributes_ = {sizeof attributes_, &descriptor_, FALSE};
    }
    // A copy would keep pointers into the object it was made from, so copying is ruled out.
    MutexDescriptor(const MutexDescriptor&) = delete;
    MutexDescriptor& operator=(const MutexDescriptor&) = delete;

    // The pointer is good as long as this object lives, so the object has to outlast the create
    // call.
    SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

private:
    std::vector<BYTE> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
};

// Adds the local user `name` without a password (not an administrator).
void addUser(const wchar_t* name) {
    // The structure wants a writable string, so the name is copied into one that lives through the
    // call.
    std::wstring userName = name;
    USER_INFO_1 info{};
    info.usri1_name = userName.data();
    info.usri1_priv = USER_PRIV_USER;
    ASSERT_EQ(NERR_Success, NetUserAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&info), nullptr));
}

// Runs `work` on a thread of its own that acts as the local user `name` (made without password).
template <class Work>
void actingAs(const wchar_t* name, Work work) {
    // Impersonation applies to a single thread. On a thread of its own it leaves the test's main
    // thread with the creator's identity, whatever `work` does.
    std::thread([&] {
        HANDLE token = nullptr;
        ASSERT_TRUE(LogonUserW(name, nullptr, L"", LOGON32_LOGON_INTERACTIVE, LOGON32_PROVIDER_DEFAULT, &token));
        ASSERT_TRUE(ImpersonateLoggedOnUser(token));
        work();
        RevertToSelf();
        CloseHandle(token);
    }).join();
}

// The last error of a call that gave `handle`, 0 when it gave one; the handle is closed.
DWORD outcomeOf(HANDLE handle) {
    // Read before the handle is closed, and only when there is none: a create that opened an
    // existing mutex leaves ERROR_ALREADY_EXISTS behind although it succeeded.
    const DWORD code = handle ? 0 : GetLastError();
    if (handle) CloseHandle(handle);
    return code;
}

TEST_F(NamedMutexTest, AnotherAccountOpensAMutexOnlyAsItsDescriptorAllows) {
    addUser(L"visitor");
    const DWORD denied = ERROR_ACCESS_DENIED;
    enum class Dacl { none, given, null };
    struct Case {
        const char* descriptor;
        Dacl dacl;
        AceEntries entries;
        DWORD create;  // CreateMutexW, which asks for every right
        DWORD open;    // OpenMutexW for SYNCHRONIZE
    };
    // The synchronize case tells the two calls apart: CreateMutexW asks for every right and is
    // refused, while an open for SYNCHRONIZE alone is allowed. In the last case the denial for
    // Users comes before Everyone's permission, so it decides first and both calls fail.
    const Case cases[] = {
        {"none: the creator's default", Dacl::none, {}, denied, denied},
        {"Everyone: all", Dacl::given, {{ACCESS_ALLOWED_ACE_TYPE, GENERIC_ALL, L"S-1-1-0"}}, 0, 0},
        {"null DACL", Dacl::null, {}, 0, 0},
        {"Everyone: synchronize", Dacl::given, {{ACCESS_ALLOWED_ACE_TYPE, SYNCHRONIZE, L"S-1-1-0"}}, denied, 0},
        {"Users: synchronize denied first",
         Dacl::given,
         {{ACCESS_DENIED_ACE_TYPE, SYNCHRONIZE, L"S-1-5-32-545"}, {ACCESS_ALLOWED_ACE_TYPE, GENERIC_ALL, L"S-1-1-0"}},
         denied,
         denied},
    };
    int index = 0;
    for (const auto& c : cases) {
        // The mutexes stay open until TearDown, so every case needs a new name; a reused one would
        // be opened with the security of the earlier case.
        const std::wstring name = L"Global\\Guarded" + std::to_wstring(index++);
        MutexDescriptor made(c.entries, c.dacl == Dacl::null);
        HANDLE mutex = CreateMutexW(c.dacl == Dacl::none ? nullptr : made.attributes(), FALSE, name.c_str());
        ASSERT_NE(nullptr, mutex) << c.descriptor;
        handles_.push_back(mutex);
        if (c.dacl == Dacl::none) {
            // Shows that the visitor's refusal depends on the account, and not on a mutex that
            // nobody can open a second time.
            EXPECT_EQ(0u, outcomeOf(CreateMutexW(nullptr, FALSE, name.c_str()))) << "the creator's own account may";
        }
        // 99 is neither success nor the expected denial, so work that never ran fails the test.
        DWORD created = 99, opened = 99;
        actingAs(L"visitor", [&] {
            created = outcomeOf(CreateMutexW(nullptr, FALSE, name.c_str()));
            opened = outcomeOf(OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()));
        });
        EXPECT_EQ(c.create, created) << c.descriptor;
        EXPECT_EQ(c.open, opened) << c.descriptor;
    }
}

TEST_F(NamedMutexTest, EachNewMutexOfANameHasTheSecurityOfItsOwnCreator) {
    addUser(L"visitor");
    CloseHandle(create(L"Global\\Reborn"));
    // The handle was recorded by create() and is closed already, so TearDown must not see it
    // again.
    handles_.clear();
    HANDLE visitors = nullptr;
    actingAs(L"visitor", [&] { visitors = CreateMutexW(nullptr, FALSE, L"Global\\Reborn"); });
    ASSERT_NE(nullptr, visitors) << "the first mutex of the name is gone with its handles";
    // The visitor's handle must still be open here; without it the name would be gone and the code
    // would be ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), outcomeOf(OpenMutexW(SYNCHRONIZE, FALSE, L"Global\\Reborn")))
        << "the visitor's default keeps the administrators out";
    CloseHandle(visitors);
}

TEST(CriticalSection, OwnerEntersAgainAndOthersWait) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    EnterCriticalSection(&section);
    EXPECT_TRUE(TryEnterCriticalSection(&section));
    // Starts as TRUE, so the FALSE below has to come from the other thread's attempt.
    BOOL entered = TRUE;
    std::thread([&] { entered = TryEnterCriticalSection(&section); }).join();
    EXPECT_FALSE(entered);
    // Entered twice, so left twice; after a single leave the next thread would still be refused.
    LeaveCriticalSection(&section);
    LeaveCriticalSection(&section);
    std::thread([&] {
        entered = TryEnterCriticalSection(&section);
        // The thread leaves what it entered, so that the section is free when it is deleted.
        if (entered) LeaveCriticalSection(&section);
    }).join();
    EXPECT_TRUE(entered);
    DeleteCriticalSection(&section);
}

TEST(ThreadIdentity, ThreadsOfOneProcessHaveTheirOwnIds) {
    DWORD other = 0;
    DWORD otherProcess = 0;
    std::thread([&] {
        other = GetCurrentThreadId();
        otherProcess = GetCurrentProcessId();
    }).join();
    // The main thread is still running, so its id cannot have been given to the other one.
    EXPECT_NE(GetCurrentThreadId(), other);
    EXPECT_EQ(GetCurrentProcessId(), otherProcess);
    EXPECT_EQ(static_cast<DWORD>(getpid()), GetCurrentProcessId());
}

}  // namespace

namespace {

TEST_F(NamedMutexTest, WaitForAllThatTimesOutLeavesNoneTaken) {
    // `free` comes first in the wait on purpose: code that takes the handles one after another
    // would have it in hand when `held` times out, and would have to give it back.
    HANDLE free = create(L"Global\\WaitAllFree");
    HANDLE held = create(L"Global\\WaitAllHeld");
    std::atomic<bool> release{false};
    std::atomic<bool> taken{false};
    std::thread holder([&] {
        WaitForSingleObject(held, INFINITE);
        // `taken` is set after the wait, so once the main thread sees it the holder owns `held`;
        // `release` later lets the holder go.
        taken = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ReleaseMutex(held);
    });
    while (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(5));

    HANDLE both[] = {free, held};
    EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForMultipleObjects(2, both, TRUE, 50));
    // Asked from another thread, because the main thread could take `free` again even if the
    // failed wait had left it as owner.
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), waitOnOtherThread(free, 0));

    release = true;
    // The holder uses locals of this test, so it has to end before they do.
    holder.join();
}

}  // namespace
