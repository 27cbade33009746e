/*
 * Runs VMutex and the VSyncObject waits against mutexes that are free, owned by another thread,
 * process or account, or left behind by an owner that ended. A mutex belongs to the thread that
 * took it, and that thread can take it again, so contention shows only from a second thread or
 * process. Unlocking has to happen on the owning thread, as often as it locked. Threads are joined
 * before their results are read.
 */
#include "system/vmutex.h"

#include <future>
#include <thread>

#include "system/vexception.h"
#include "tests/support/local_user.h"
#include "tests/support/machine_root_fixture.h"
#include "tests/support/mutex_holder_process.h"

namespace {

class VMutexTest : public MachineRootFixture {};

// VSyncObject::lock on another thread with its own VMutex of that name; what it took it gives back.
bool lockOnOtherThread(const std::wstring& name, DWORD timeout) {
    bool taken = false;
    std::thread([&] {
        VMutex mutex(false, name);
        taken = mutex.lock(timeout);
        // Given back on this thread, since no other can release it, so the probe leaves the mutex
        // as it found it.
        if (taken) mutex.unlock();
    }).join();
    return taken;
}

TEST_F(VMutexTest, LockTakesAFreeMutexAndTimesOutOnAnOwnedOne) {
    VMutex mutex(false, L"Global\\Plain");
    EXPECT_TRUE(mutex.lock(0));
    // A probe from this thread would succeed, as the owner may lock again; 0 only polls, while 20
    // waits out the milliseconds first.
    for (DWORD timeout : {DWORD{0}, DWORD{20}}) EXPECT_FALSE(lockOnOtherThread(L"Global\\Plain", timeout)) << timeout;
    mutex.unlock();
    EXPECT_TRUE(lockOnOtherThread(L"Global\\Plain", 0));
}

TEST_F(VMutexTest, TwoObjectsOfOneNameShareTheMutex) {
    VMutex first(false, L"Global\\Twice");
    VMutex second(true, L"Global\\Twice");  // exists already: no initial ownership
    EXPECT_TRUE(first.lock(INFINITE));
    EXPECT_NE(first.handle(), second.handle());
    EXPECT_TRUE(second.lock(0)) << "the owning thread takes it again through any handle";
    second.unlock();
    first.unlock();
    // Had second counted as an initial owner, the thread would hold three locks against two
    // unlocks and this probe would fail.
    EXPECT_TRUE(lockOnOtherThread(L"Global\\Twice", 0)) << "released as often as taken";
}

TEST_F(VMutexTest, UnlockOfAMutexTheThreadDoesNotOwnIsHarmless) {
    VMutex mutex(false, L"Global\\NotMine");
    EXPECT_NO_THROW(mutex.unlock());
    ASSERT_TRUE(mutex.lock(0));
    std::thread([] {
        VMutex other(false, L"Global\\NotMine");
        EXPECT_NO_THROW(other.unlock());
    }).join();
    EXPECT_FALSE(lockOnOtherThread(L"Global\\NotMine", 0)) << "the owner still holds it";
    mutex.unlock();
}

TEST_F(VMutexTest, MutexOfAnEndedOwnerCountsAsTaken) {
    std::thread([] {
        VMutex mutex(false, L"Global\\Ended");
        ASSERT_TRUE(mutex.lock(0));
    }).join();
    VMutex mutex(false, L"Global\\Ended");
    EXPECT_TRUE(mutex.lock(0));
    mutex.unlock();
}

TEST_F(VMutexTest, DestroyingTheObjectKeepsItsOwnership) {
    std::promise<void> destroyed;
    std::promise<void> mayEnd;
    std::thread owner([&] {
        {
            VMutex mutex(false, L"Global\\Kept");
            mutex.lock(0);
        }
        // Signalled after the inner block, so the main thread probes once the object is gone; the
        // thread itself lives on until mayEnd, because its end would abandon the mutex.
        destroyed.set_value();
        mayEnd.get_future().wait();
    });
    destroyed.get_future().wait();
    VMutex mutex(false, L"Global\\Kept");
    EXPECT_FALSE(mutex.lock(0));
    mayEnd.set_value();
    owner.join();
    EXPECT_TRUE(mutex.lock(0)) << "abandoned when the owning thread ended";
    mutex.unlock();
}

TEST_F(VMutexTest, MutexHeldByAnotherProcessIsNotTakenWithoutWaiting) {
    MutexHolderProcess holder("Global\\Elsewhere");
    ASSERT_EQ("holding Global\\Elsewhere", holder.firstLine());
    VMutex mutex(false, L"Global\\Elsewhere");
    EXPECT_FALSE(mutex.lock(0));
    // The kill leaves the holder no chance to release the mutex, and lock(0) does not wait, so the
    // mutex must be free to take by the time stop returns.
    holder.stop(SIGKILL);
    EXPECT_TRUE(mutex.lock(0));
    mutex.unlock();
}

TEST_F(VMutexTest, AnotherAccountOpensTheMutexAndWaitsForItsOwner) {
    testsupport::addUser(L"visitor");
    VMutex mutex(false, L"Global\\Shared");
    ASSERT_TRUE(mutex.lock(0));
    // Starts as true so that a thread which never reaches the lock fails the check below.
    bool taken = true;
    std::thread([&] {
        HANDLE token = nullptr;
        ASSERT_TRUE(LogonUserW(L"visitor", nullptr, L"", LOGON32_LOGON_INTERACTIVE, LOGON32_PROVIDER_DEFAULT, &token));
        ASSERT_TRUE(ImpersonateLoggedOnUser(token));
        // An exception leaving a thread function ends the whole program, so it is recorded here,
        // and the thread still reverts and closes its token.
        try {
            VMutex visitors(false, L"Global\\Shared");
            taken = visitors.lock(0);
        } catch (const vexception& failure) {
            ADD_FAILURE() << failure.narrowText();
        }
        RevertToSelf();
        CloseHandle(token);
    }).join();
    EXPECT_FALSE(taken) << "the visitor's handle is to the mutex this thread owns";
    mutex.unlock();
}

TEST_F(VMutexTest, UnnamedMutexIsOwnedByTheThreadThatTookIt) {
    VMutex mutex(false, std::nullopt);
    ASSERT_TRUE(mutex.lock(0));
    bool taken = true;
    std::thread([&] { taken = mutex.lock(0); }).join();
    EXPECT_FALSE(taken);
    mutex.unlock();
}

TEST_F(VMutexTest, CreationFailureRaisesTheCodeWithTheName) {
    try {
        VMutex mutex(false, L"Global\\");
        FAIL() << "a prefix without a name is no mutex name";
    } catch (const vosexception& failure) {
        EXPECT_EQ(DWORD{ERROR_INVALID_NAME}, failure.code());
        EXPECT_NE(std::wstring::npos, failure.text().find(L"(Error code 123) at Create mutex with name 'Global\\'"))
            << failure.narrowText();
        ASSERT_EQ(1u, failure.frames().size());
        EXPECT_EQ("VMutex::VMutex", failure.frames().front().function);
        EXPECT_EQ(L"", failure.frames().front().context);
    }
}

TEST_F(VMutexTest, WaitOnAClosedHandleRaises) {
    HANDLE handle = CreateMutexW(nullptr, FALSE, nullptr);
    CloseHandle(handle);
    try {
        // Nothing may create a handle between the close and this wait, as Windows can give the
        // same value out again.
        VSyncObject::waitForSingleObject(handle, 0);
        FAIL() << "a closed handle cannot be waited on";
    } catch (const vosexception& failure) {
        EXPECT_EQ(DWORD{ERROR_INVALID_HANDLE}, failure.code());
        EXPECT_NE(std::wstring::npos, failure.text().find(L"at Wait for single object")) << failure.narrowText();
        EXPECT_EQ("VSyncObject::waitForSingleObject", failure.frames().front().function);
    }
}

TEST_F(VMutexTest, WaitResultsAreTheSystemCodes) {
    VMutex mutex(false, L"Global\\Codes");
    // This wait takes the mutex, which is why the test ends with an unlock; the other thread uses
    // the same handle and still times out, as ownership goes by thread.
    EXPECT_EQ(DWORD{WAIT_OBJECT_0}, VSyncObject::waitForSingleObject(mutex.handle(), 0));
    DWORD other = 0;
    std::thread([&] { other = VSyncObject::waitForSingleObject(mutex.handle(), 10); }).join();
    EXPECT_EQ(DWORD{WAIT_TIMEOUT}, other);
    mutex.unlock();
}

}  // namespace
