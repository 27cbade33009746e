/*
 * Checks that the owners of kernel, registry and service manager handles close what they hold when
 * they end, are closed, or take another handle. Each test keeps a raw copy of the handle, acts on
 * the owner, and then asks wasClosed about the copy.
 */
#include "system/handle_owners.h"

#include <utility>

#include "tests/support/machine_root_fixture.h"

namespace {

class HandleOwners : public MachineRootFixture {};

// True when `handle` was closed already: closing it again fails with ERROR_INVALID_HANDLE.
bool wasClosed(HANDLE handle) { return !CloseHandle(handle) && GetLastError() == ERROR_INVALID_HANDLE; }
// RegCloseKey returns its error code instead of setting the last error. When a handle was still
// open, these helpers close it while asking, so ask once per handle.
bool wasClosed(HKEY key) { return RegCloseKey(key) == ERROR_INVALID_HANDLE; }
bool wasClosed(SC_HANDLE handle) { return !CloseServiceHandle(handle) && GetLastError() == ERROR_INVALID_HANDLE; }

// Creates the key or opens the existing one. The caller must close the handle or give it to an
// owner.
HKEY openedKey() {
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Vondrelis\\Owned", 0, nullptr, 0, KEY_READ,
                                             nullptr, &key, nullptr));
    return key;
}

TEST_F(HandleOwners, EachKindOfOwnerClosesItsHandleWhenItGoes) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    HKEY key = openedKey();
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    ASSERT_NE(nullptr, mutex);
    ASSERT_NE(nullptr, key);
    ASSERT_NE(nullptr, manager);
    {
        const KernelHandle ownedMutex(mutex);
        const RegistryKeyHandle ownedKey(key);
        const ServiceHandle ownedManager(manager);
        EXPECT_EQ(mutex, ownedMutex.get());
        EXPECT_EQ(key, ownedKey.get());
        EXPECT_EQ(manager, ownedManager.get());
    }
    EXPECT_TRUE(wasClosed(mutex));
    EXPECT_TRUE(wasClosed(key));
    EXPECT_TRUE(wasClosed(manager));
}

TEST_F(HandleOwners, MovingHandsTheHandleOnAndTheSourceClosesNothing) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    KernelHandle receiver;
    {
        KernelHandle source(mutex);
        receiver = std::move(source);
        EXPECT_FALSE(source);
    }
    // The mutex was created unowned, so a wait of zero succeeds at once on an open handle. The
    // wait takes the mutex, hence the release below.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(receiver.get(), 0)) << "still open after the source went";
    ReleaseMutex(receiver.get());
    receiver.close();
    EXPECT_TRUE(wasClosed(mutex));
}

TEST_F(HandleOwners, ReceiveAndResetCloseTheHeldHandleFirst) {
    HKEY first = openedKey();
    RegistryKeyHandle key(first);
    ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE", 0, KEY_READ, key.receive()));
    EXPECT_TRUE(wasClosed(first));

    HKEY second = key.get();
    key.reset(openedKey());
    EXPECT_TRUE(wasClosed(second));
}

TEST_F(HandleOwners, InvalidHandleValueCountsAsNoHandle) {
    // CreateFileW reports failure as INVALID_HANDLE_VALUE, not as null.
    KernelHandle file(CreateFileW(L"C:\\absent\\file.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(file);
    EXPECT_EQ(nullptr, file.get());
    EXPECT_EQ(nullptr, file.release());
}

}  // namespace
