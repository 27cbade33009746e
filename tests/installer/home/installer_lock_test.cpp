#include "installer/home/installer_lock.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "messages/messages.h"
#include "platform/api/windows.h"
#include "system/error.h"
#include "system/translate.h"
#include "tests/support/local_user.h"
#include "tests/support/machine_root_fixture.h"
#include "tests/support/mutex_holder_process.h"
#include "tests/support/raised_error.h"

namespace {

using testsupport::raisedBy;

const char kLock0[] = "Global\\VondrelisZOMutexLOCK_0";
const char kLock2[] = "Global\\VondrelisZOMutexLOCK_2";

class InstallerLock : public MachineRootFixture {
protected:
    void SetUp() override {
        MachineRootFixture::SetUp();
        setTranslator(&Messages::translate);
        Messages::setLocale("en_US");
    }
    void TearDown() override {
        EXPECT_EQ(0, Lock::heldCount()) << "every test gives its locks back";
        MachineRootFixture::TearDown();
    }
};

// Lock::getLock as another thread of this process sees it.
int getLockOnOtherThread(int semnum) {
    int state = -1;
    std::thread([&] { state = Lock::getLock(semnum); }).join();
    return state;
}

TEST_F(InstallerLock, StatusOfAFreeSemaphoreIsZeroAndLeavesItFree) {
    EXPECT_EQ(0, Lock::getLock(kRunLock));
    EXPECT_EQ(0, getLockOnOtherThread(kRunLock)) << "the test did not keep it";
    EXPECT_EQ(0, Lock::heldCount());
}

TEST_F(InstallerLock, SemaphoreHeldByAnotherProcessIsBusy) {
    MutexHolderProcess holder(kLock0);
    ASSERT_EQ(std::string("holding ") + kLock0, holder.firstLine());

    EXPECT_EQ(1, Lock::getLock(kRunLock));
    const error busy = raisedBy([] { Lock lock(kRunLock, false); });
    EXPECT_EQ("Quorl Installer is already running.\n", busy.text());
    EXPECT_EQ(kErrorSystem, busy.getClass());
    EXPECT_EQ(2, busy.getAgain());
    EXPECT_EQ(1, busy.getState());
    EXPECT_EQ(1, busy.getSupport());
    EXPECT_EQ(0, Lock::heldCount());
    EXPECT_EQ(0, Lock::getLock(kSpareLock)) << "the other semaphores are free";
}

TEST_F(InstallerLock, SemaphoreOfAKilledProcessIsTakenByTheNextRun) {
    MutexHolderProcess holder(kLock0);
    ASSERT_EQ(std::string("holding ") + kLock0, holder.firstLine());
    holder.stop(SIGKILL);
    Lock lock(kRunLock, false);
    EXPECT_EQ(1, getLockOnOtherThread(kRunLock));
}

TEST_F(InstallerLock, SemaphoreHeldHereIsBusyForAnotherProcess) {
    Lock lock(kRunLock, false);
    MutexHolderProcess other(kLock0, "0");
    EXPECT_EQ(std::string("busy ") + kLock0, other.firstLine());
}

TEST_F(InstallerLock, AProcessOfAnotherAccountOpensTheLockAndFindsItBusy) {
    testsupport::addUser(L"operator");
    Lock lock(kRunLock, false);
    // The processes started from here on run as the operator; this one keeps its token.
    std::ofstream(root_ / "machine.conf", std::ios::app) << "user_name = operator\n";
    MutexHolderProcess other(kLock0, "0");
    EXPECT_EQ(std::string("busy ") + kLock0, other.firstLine());
}

TEST_F(InstallerLock, WaitingLockBlocksUntilTheOtherProcessReleases) {
    MutexHolderProcess holder(kLock2);
    ASSERT_EQ(std::string("holding ") + kLock2, holder.firstLine());

    std::promise<void> taken;
    std::promise<void> mayRelease;
    auto takenFuture = taken.get_future();
    std::thread waiter([&] {
        Lock lock(kProgressLock, true);
        taken.set_value();
        mayRelease.get_future().wait();
    });
    EXPECT_EQ(std::future_status::timeout, takenFuture.wait_for(std::chrono::milliseconds(100)));
    holder.stop(SIGTERM);
    takenFuture.wait();
    EXPECT_EQ(1, Lock::getLock(kProgressLock)) << "the waiting thread owns it now";
    mayRelease.set_value();
    waiter.join();
    EXPECT_EQ(0, Lock::getLock(kProgressLock));
}

TEST_F(InstallerLock, NumbersOutsideTheThreeSemaphoresAreInternalErrors) {
    const std::function<void(int)> operations[] = {
        [](int n) { Lock lock(n, false); },
        [](int n) { Lock lock(n, true); },
        [](int n) { Lock::getLock(n); },
        [](int n) { Lock::sem_unlock(n); },
    };
    for (int semnum : {-1, 3, 100}) {
        for (const auto& operation : operations) {
            const error rejected = raisedBy([&] { operation(semnum); });
            EXPECT_EQ("An error occurred during attempt to lock a file. Error in Lock, line ..\n", rejected.text());
            EXPECT_EQ(kErrorInternal, rejected.getClass());
            EXPECT_EQ(1, rejected.getAgain());
            EXPECT_EQ(1, rejected.getState());
            EXPECT_EQ(3, rejected.getSupport());
        }
    }
    EXPECT_EQ(0, Lock::heldCount());
}

TEST_F(InstallerLock, LastLockGoneClosesTheMutexesAndTheNextUseMakesThemAgain) {
    {
        std::optional<Lock> run(std::in_place, kRunLock, false);
        {
            Lock progress(kProgressLock, true);
            EXPECT_EQ(2, Lock::heldCount());
            EXPECT_EQ(3u, Lock::openMutexCount());
        }
        EXPECT_EQ(3u, Lock::openMutexCount()) << "a Lock is still alive";
        run.reset();
    }
    EXPECT_EQ(0u, Lock::openMutexCount());
    EXPECT_EQ(nullptr, OpenMutexW(SYNCHRONIZE, FALSE, L"Global\\VondrelisZOMutexLOCK_1"))
        << "no handle of the process keeps the mutexes";

    Lock again(kSpareLock, false);
    EXPECT_EQ(3u, Lock::openMutexCount());
    HANDLE opened = OpenMutexW(SYNCHRONIZE, FALSE, L"Global\\VondrelisZOMutexLOCK_1");
    EXPECT_NE(nullptr, opened);
    CloseHandle(opened);
}

TEST_F(InstallerLock, HoldingThreadTakesItsSemaphoreAgain) {
    std::optional<Lock> first(std::in_place, kRunLock, false);
    {
        Lock second(kRunLock, false);
        EXPECT_EQ(0, Lock::getLock(kRunLock)) << "free for the thread that holds it";
        EXPECT_EQ(1, getLockOnOtherThread(kRunLock));
    }
    EXPECT_EQ(1, getLockOnOtherThread(kRunLock)) << "one take is still held";
    first.reset();
    EXPECT_EQ(0, getLockOnOtherThread(kRunLock));
}

TEST_F(InstallerLock, UnlockingASemaphoreTheThreadDoesNotHoldChangesNothing) {
    EXPECT_NO_THROW(Lock::sem_unlock(kRunLock)) << "nothing created yet";
    std::promise<void> held;
    std::promise<void> mayEnd;
    std::thread holder([&] {
        Lock lock(kRunLock, false);
        held.set_value();
        mayEnd.get_future().wait();
    });
    held.get_future().wait();
    EXPECT_NO_THROW(Lock::sem_unlock(kRunLock));
    EXPECT_EQ(1, Lock::getLock(kRunLock));
    mayEnd.set_value();
    holder.join();
}

TEST_F(InstallerLock, EarlyUnlockBeforeTheEndOfTheLockIsHarmless) {
    Lock run(kRunLock, false);
    Lock::sem_unlock(kRunLock);  // as before starting a new executable
    EXPECT_EQ(0, getLockOnOtherThread(kRunLock));
}

TEST_F(InstallerLock, ThreadsTakeTheWaitingSemaphoreOneAtATime) {
    int inside = 0;
    int mostInside = 0;
    int entries = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                Lock lock(kProgressLock, true);
                mostInside = std::max(mostInside, ++inside);
                ++entries;
                std::this_thread::yield();
                --inside;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(1, mostInside);
    EXPECT_EQ(100, entries);
    EXPECT_EQ(0u, Lock::openMutexCount());
}

TEST_F(InstallerLock, FailureToCreateTheMutexesIsASystemErrorAndLeavesNothingOpen) {
    const auto kernel = root_ / "kernel";
    std::filesystem::remove_all(kernel);
    std::ofstream(kernel) << "not a directory";

    const error failed = raisedBy([] { Lock lock(kRunLock, false); });
    EXPECT_EQ(kErrorSystem, failed.getClass());
    EXPECT_EQ(1, failed.getAgain());
    EXPECT_EQ(1, failed.getState());
    EXPECT_EQ(2, failed.getSupport());
    EXPECT_NE(std::string::npos, failed.text().find("at Create mutex with name 'Global\\VondrelisZOMutexLOCK_0'"))
        << failed.text();
    EXPECT_NE(std::string::npos, failed.text().find("\n   at (VMutex::VMutex line ")) << failed.text();
    EXPECT_NE(std::string::npos, failed.text().find("\n   at Creating ZO lock mutex(Lock::init_sem line "))
        << failed.text();
    EXPECT_EQ(0, Lock::heldCount());
    EXPECT_EQ(0u, Lock::openMutexCount());

    std::filesystem::remove(kernel);
    Lock lock(kRunLock, false);
    EXPECT_EQ(3u, Lock::openMutexCount());
}

}  // namespace
