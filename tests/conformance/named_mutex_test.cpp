// Mutexes: names, ownership by thread, recursion, release by a non-owner, abandonment, waits
// with time-outs, and who may open a named one.
#include <string>

#include "tests/conformance/conformance.h"

namespace {

// Checks how a mutex behaves across handles, threads, processes and accounts. Ownership belongs to
// a thread, so a test usually creates the mutex itself and uses runOnThread to let a second thread
// take, release or abandon it, with the outcome returned as the thread's exit code. For
// abandonment by a process, the test program starts itself again as a child helper; for access
// rights, a thread impersonates a temporary account. Handles gathered in handles_ stay open until
// teardown, which keeps a named mutex alive for the whole test.
class MutexConformance : public conformance::ConformanceTest {
protected:
    void TearDown() override {
        for (HANDLE handle : handles_) CloseHandle(handle);
        ConformanceTest::TearDown();
    }

    // Stays the same throughout one test and differs between tests, as in
    // "ZolvaneConformance_MutexConformance_WaitOnAnOwnedMutexTimesOut".
    std::wstring name() const { return L"ZolvaneConformance_" + conformance::currentTestName(); }

    // A handle closed when the test ends; the last error is the one CreateMutexW left.
    HANDLE create(BOOL owned, const std::wstring& mutexName, SECURITY_ATTRIBUTES* attributes = nullptr) {
        HANDLE handle = CreateMutexW(attributes, owned, mutexName.c_str());
        // Saved at once because push_back may allocate and disturb it. Callers read it to tell a
        // new mutex (0) from an existing one (183).
        const DWORD error = GetLastError();
        if (handle != nullptr) handles_.push_back(handle);
        SetLastError(error);
        return handle;
    }

    // TearDown closes what is in here, so a test must not close these handles itself.
    std::vector<HANDLE> handles_;
};

// Runs `work(argument)` on a thread of its own and waits until it has ended; returns its exit code.
DWORD runOnThread(LPTHREAD_START_ROUTINE work, LPVOID argument) {
    HANDLE thread = CreateThread(nullptr, 0, work, argument, 0, nullptr);
    // Marks a thread that never started; no test expects this value.
    if (thread == nullptr) return 0xDEAD;
    // Since the thread has ended before this function returns, `argument` may point to a local
    // variable of the caller.
    WaitForSingleObject(thread, INFINITE);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    CloseHandle(thread);
    return code;
}

// Polls without waiting and gives back what it took. Ending as the owner would leave the mutex
// abandoned and change the result of the next wait.
DWORD WINAPI tryTake(LPVOID mutex) {
    const DWORD result = WaitForSingleObject(static_cast<HANDLE>(mutex), 0);
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) ReleaseMutex(static_cast<HANDLE>(mutex));
    return result;
}

// Waits at most 50 milliseconds and does not release. After a successful take the thread ends as
// owner, so use it last or where the wait is expected to time out.
DWORD WINAPI waitBriefly(LPVOID mutex) { return WaitForSingleObject(static_cast<HANDLE>(mutex), 50); }

// Hands the error back as the exit code because the last error is kept per thread and the caller
// could not read it.
DWORD WINAPI releaseAsStranger(LPVOID mutex) { return ReleaseMutex(static_cast<HANDLE>(mutex)) ? 0 : GetLastError(); }

// Ends without releasing on purpose, which is what makes the mutex abandoned.
DWORD WINAPI takeAndEnd(LPVOID mutex) { return WaitForSingleObject(static_cast<HANDLE>(mutex), INFINITE); }

TEST_F(MutexConformance, SecondCreateOpensTheSameMutexWithAlreadyExists) {
    ASSERT_NE(create(TRUE, name()), nullptr);
    EXPECT_EQ(GetLastError(), 0u);
    HANDLE second = create(FALSE, name());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // The other thread uses the second handle and still times out, so both handles lead to the one
    // mutex this thread took at creation.
    EXPECT_EQ(runOnThread(tryTake, second), static_cast<DWORD>(WAIT_TIMEOUT)) << "the first handle's owner holds it";
}

TEST_F(MutexConformance, OpenFindsOnlyAMutexThatExists) {
    SetLastError(0);
    EXPECT_EQ(OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name().c_str()), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    ASSERT_NE(create(FALSE, name()), nullptr);
    HANDLE opened = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name().c_str());
    ASSERT_NE(opened, nullptr);
    // OpenMutexW does not go through create(), so the handle is given to teardown here.
    handles_.push_back(opened);
}

TEST_F(MutexConformance, NamesAreCaseSensitiveAndLocalIsTheSessionNamespace) {
    ASSERT_NE(create(FALSE, L"Local\\" + name()), nullptr);
    struct Case {
        std::wstring name;
        DWORD lastError;
    };
    // Both names are tried against the "Local\" mutex made above: the one without a prefix finds
    // it, the one in upper case makes a new mutex.
    const Case cases[] = {
        {name(), ERROR_ALREADY_EXISTS},  // no prefix: the session namespace
        {L"Local\\ZOLVANECONFORMANCE_" + conformance::currentTestName(), 0},
    };
    for (const auto& c : cases) {
        ASSERT_NE(create(FALSE, c.name), nullptr) << conformance::narrow(c.name);
        EXPECT_EQ(GetLastError(), c.lastError) << conformance::narrow(c.name);
    }
}

TEST_F(MutexConformance, GlobalNamespaceIsApartFromTheSessionNamespace) {
    ZO_SKIP_UNDER_WINE("\"Global\\\" and \"Local\\\" are links to one directory of objects");
    ASSERT_NE(create(FALSE, L"Global\\" + name()), nullptr);
    ASSERT_NE(create(FALSE, L"Local\\" + name()), nullptr);
    // 0 rather than 183 shows that a second mutex was made although the names after the prefix are
    // equal.
    EXPECT_EQ(GetLastError(), 0u);
}

TEST_F(MutexConformance, OwnerMayTakeAgainAndMustReleaseAsOften) {
    // Creation as owner is the first take and the two waits make three. Two releases leave one, so
    // the other thread times out; the third frees the mutex and a fourth is refused.
    HANDLE mutex = create(TRUE, name());
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(runOnThread(tryTake, mutex), static_cast<DWORD>(WAIT_TIMEOUT)) << "one take is still held";
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(runOnThread(tryTake, mutex), static_cast<DWORD>(WAIT_OBJECT_0));
    SetLastError(0);
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
}

TEST_F(MutexConformance, ThreadThatDoesNotOwnItCannotRelease) {
    HANDLE mutex = create(TRUE, name());
    ASSERT_NE(mutex, nullptr);
    EXPECT_EQ(runOnThread(releaseAsStranger, mutex), static_cast<DWORD>(ERROR_NOT_OWNER));
    EXPECT_TRUE(ReleaseMutex(mutex)) << "the owner still holds it";
}

TEST_F(MutexConformance, WaitOnAnOwnedMutexTimesOut) {
    HANDLE mutex = create(TRUE, name());
    ASSERT_NE(mutex, nullptr);
    // Done on another thread, because a wait by the owner would succeed at once.
    EXPECT_EQ(runOnThread(waitBriefly, mutex), static_cast<DWORD>(WAIT_TIMEOUT));
    ASSERT_TRUE(ReleaseMutex(mutex));
    EXPECT_EQ(runOnThread(waitBriefly, mutex), static_cast<DWORD>(WAIT_OBJECT_0));
}

TEST_F(MutexConformance, MutexOfAnEndedThreadIsAbandonedToTheNextTaker) {
    for (const std::wstring& mutexName : {name(), std::wstring()}) {
        HANDLE mutex = create(FALSE, mutexName);
        ASSERT_NE(mutex, nullptr);
        ASSERT_EQ(runOnThread(takeAndEnd, mutex), static_cast<DWORD>(WAIT_OBJECT_0));
        // This result still grants ownership; it only adds that the former owner ended without
        // releasing.
        EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_ABANDONED))
            << (mutexName.empty() ? "unnamed" : "named");
        EXPECT_TRUE(ReleaseMutex(mutex)) << "the abandoned mutex now belongs to the taker";
        EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_OBJECT_0)) << "abandoned only once";
        EXPECT_TRUE(ReleaseMutex(mutex));
    }
}

TEST_F(MutexConformance, MutexOfAnEndedProcessIsAbandoned) {
    // This handle keeps the mutex in existence after the child has ended; without it the abandoned
    // state would vanish together with the object.
    HANDLE mutex = create(FALSE, name());
    ASSERT_NE(mutex, nullptr);
    // A modifiable string, because CreateProcessW may write into the command line. The program
    // path is quoted since it may contain spaces.
    std::wstring commandLine = L"\"" + conformance::testProgramPath() + L"\" --conformance-abandon " + name();
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    ASSERT_TRUE(
        CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        << GetLastError();
    WaitForSingleObject(process.hProcess, INFINITE);
    // A value abandonMutex cannot return (it gives 0 or 1), so an exit code that was never read
    // fails the check below.
    DWORD code = 99;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    ASSERT_EQ(code, 0u) << "the child did not create the mutex as its owner";
    EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_ABANDONED));
    EXPECT_TRUE(ReleaseMutex(mutex));
}

// The security the installer lock gives its mutexes: one entry that lets Everyone (a group) do
// everything, inherited by subcontainers and objects; no owner, no group.
class EveryoneMayDoAll {
public:
    // Builds from the inside out: the SID, the list that names it, the descriptor that points to
    // the list, the attributes that point to the descriptor. The object must therefore outlive the
    // calls that use attributes().
    EveryoneMayDoAll() {
        SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
        AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone_);
        EXPLICIT_ACCESS_W entry = {};
        entry.grfAccessPermissions = GENERIC_ALL;
        entry.grfAccessMode = SET_ACCESS;
        entry.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
        entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
        entry.Trustee.TrusteeType = TRUSTEE_IS_GROUP;
        // With TRUSTEE_IS_SID this field carries the SID pointer despite its string type.
        entry.Trustee.ptstrName = static_cast<LPWSTR>(everyone_);
        // The chain stops at the first failure, so made_ is true only when both the list and the
        // descriptor are complete.
        made_ = SetEntriesInAclW(1, &entry, nullptr, &acl_) == ERROR_SUCCESS &&
                InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
                SetSecurityDescriptorDacl(&descriptor_, TRUE, acl_, FALSE);
        attributes_ = {sizeof attributes_, &descriptor_, FALSE};
    }
    ~EveryoneMayDoAll() {
        if (acl_) LocalFree(acl_);
        if (everyone_) FreeSid(everyone_);
    }
    // A copy would free the same SID and list twice, and its attributes would still point into the
    // original.
    EveryoneMayDoAll(const EveryoneMayDoAll&) = delete;
    EveryoneMayDoAll& operator=(const EveryoneMayDoAll&) = delete;

    bool made() const { return made_; }
    SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

private:
    PSID everyone_ = nullptr;
    PACL acl_ = nullptr;
    SECURITY_DESCRIPTOR descriptor_ = {};
    SECURITY_ATTRIBUTES attributes_ = {};
    bool made_ = false;
};

// What a thread acting as another account met when it asked for a mutex by name.
struct OpenAsAnother {
    // Borrowed: AnotherAccount closes it and has to outlive the thread that uses it.
    HANDLE token;
    std::wstring name;
    DWORD created = 0xDEAD;  // last error of CreateMutexW: 183 when it opened the existing mutex
    DWORD opened = 0xDEAD;   // OpenMutexW for SYNCHRONIZE: 0 when it gave a handle
};

// Impersonation affects only the calling thread, so this runs on one of its own and the test keeps
// its account. The exit code tells only whether impersonation worked; the findings go into the
// struct.
DWORD WINAPI openAsAnotherAccount(LPVOID argument) {
    auto* attempt = static_cast<OpenAsAnother*>(argument);
    if (!ImpersonateLoggedOnUser(attempt->token)) return GetLastError();
    HANDLE created = CreateMutexW(nullptr, FALSE, attempt->name.c_str());
    // Read before CloseHandle can change it. CreateMutexW asks for full access to an existing
    // mutex, so one that denies this gives 5 instead of 183.
    attempt->created = GetLastError();
    if (created) CloseHandle(created);
    HANDLE opened = OpenMutexW(SYNCHRONIZE, FALSE, attempt->name.c_str());
    attempt->opened = opened ? 0 : GetLastError();
    if (opened) CloseHandle(opened);
    RevertToSelf();
    return 0;
}

// A local account other than the running one, removed again at the end of the test.
class AnotherAccount {
public:
    // The process id keeps runs at the same time apart: process 4242 gives "zoconf4242". At most
    // 16 characters result, within the limit of 20 for a user name.
    AnotherAccount() : name_(L"zoconf" + std::to_wstring(GetCurrentProcessId())) {
        std::wstring password = L"Zo-Conform4nce!";
        USER_INFO_1 info = {};
        info.usri1_name = &name_[0];
        info.usri1_password = &password[0];
        info.usri1_priv = USER_PRIV_USER;
        info.usri1_flags = UF_SCRIPT;
        added_ = NetUserAdd(nullptr, 1, reinterpret_cast<LPBYTE>(&info), nullptr);
        // Logs on only to an account that was really added; otherwise token_ stays null, which the
        // test checks.
        if (added_ == NERR_Success)
            LogonUserW(name_.c_str(), L".", password.c_str(), LOGON32_LOGON_NETWORK, LOGON32_PROVIDER_DEFAULT, &token_);
    }
    ~AnotherAccount() {
        if (token_) CloseHandle(token_);
        // Deletes only what this object added, so an account that already had the name is left
        // alone.
        if (added_ == NERR_Success) NetUserDel(nullptr, name_.c_str());
    }
    AnotherAccount(const AnotherAccount&) = delete;
    AnotherAccount& operator=(const AnotherAccount&) = delete;

    NET_API_STATUS added() const { return added_; }
    HANDLE token() const { return token_; }

private:
    std::wstring name_;
    NET_API_STATUS added_ = 0;
    HANDLE token_ = nullptr;
};

TEST_F(MutexConformance, AnotherAccountOpensTheInstallerLockButNotAMutexOfDefaultSecurity) {
    ZO_SKIP_UNDER_WINE("ImpersonateLoggedOnUser refuses the token LogonUserW gives (6): no other account to act as");
    AnotherAccount other;
    if (other.added() == ERROR_ACCESS_DENIED) GTEST_SKIP() << "adding an account needs an administrator";
    ASSERT_EQ(other.added(), static_cast<NET_API_STATUS>(NERR_Success));
    ASSERT_NE(other.token(), nullptr) << "LogonUserW: " << GetLastError();
    EveryoneMayDoAll everyone;
    ASSERT_TRUE(everyone.made()) << GetLastError();

    const std::wstring lock = L"Global\\" + name() + L"_LOCK_0";
    const std::wstring plain = L"Global\\" + name() + L"_default";
    ASSERT_NE(create(FALSE, lock, everyone.attributes()), nullptr) << GetLastError();
    // Without attributes the mutex gets the default security of the creating account, which does
    // not admit the other one.
    ASSERT_NE(create(FALSE, plain), nullptr) << GetLastError();

    OpenAsAnother toLock{other.token(), lock};
    OpenAsAnother toPlain{other.token(), plain};
    // A result of 0 confirms the impersonation; without it the findings would describe the running
    // account.
    ASSERT_EQ(runOnThread(openAsAnotherAccount, &toLock), 0u);
    ASSERT_EQ(runOnThread(openAsAnotherAccount, &toPlain), 0u);
    EXPECT_EQ(toLock.created, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(toLock.opened, 0u);
    EXPECT_EQ(toPlain.created, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(toPlain.opened, static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(MutexConformance, ClosedHandleCannotBeWaitedOn) {
    // Made without create(), which would store the handle and have teardown close it a second
    // time.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    ASSERT_NE(mutex, nullptr);
    ASSERT_TRUE(CloseHandle(mutex));
    SetLastError(0);
    // Nothing is opened between the close and this wait, because Windows may give a freed handle
    // value to a new object.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_FAILED));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
