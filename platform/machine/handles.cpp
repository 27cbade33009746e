/*
 * Maps handle values to shared kernel objects and answers the general wait and close calls through
 * them. registerHandle gives an object a number, objectOf finds the object again, and
 * duplicateHandle gives the same object a further number. The table's mutex covers only the lookup
 * or change itself; calls on the objects are made after it is released.
 */
#include "platform/machine/handles.h"

#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/machine/host_errors.h"

namespace machine {

namespace {

struct HandleTable {
    std::mutex mutex;
    std::map<uintptr_t, std::shared_ptr<KernelObject>> objects;
    // Handles are multiples of 4 as on Windows, and never reused within a process.
    uintptr_t next = 0x100;
};

HandleTable& table() {
    static auto* instance = new HandleTable;  // outlives static destructors of other objects
    return *instance;
}

}  // namespace

// The base versions of wait, read and write refuse with an invalid handle error, which is what a
// kind of object gets for an operation it does not override.
DWORD KernelObject::wait(DWORD) { return platform::fail<DWORD>(WAIT_FAILED, ERROR_INVALID_HANDLE); }

BOOL KernelObject::read(void*, DWORD, DWORD*) { return platform::fail(FALSE, ERROR_INVALID_HANDLE); }

BOOL KernelObject::write(const void*, DWORD, DWORD*) { return platform::fail(FALSE, ERROR_INVALID_HANDLE); }

HANDLE registerHandle(std::shared_ptr<KernelObject> object) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    uintptr_t value = t.next;
    t.next += 4;
    t.objects[value] = std::move(object);
    return reinterpret_cast<HANDLE>(value);
}

// The caller shares ownership, so the object outlives a close of its handle by another thread
// while it is in use.
std::shared_ptr<KernelObject> objectOf(HANDLE handle) {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    auto found = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    return found == t.objects.end() ? nullptr : found->second;
}

HANDLE duplicateHandle(HANDLE handle) {
    auto object = objectOf(handle);
    return object ? registerHandle(std::move(object)) : nullptr;
}

bool closeHandle(HANDLE handle) {
    std::shared_ptr<KernelObject> object;
    bool last = false;
    {
        auto& t = table();
        std::lock_guard lock(t.mutex);
        auto found = t.objects.find(reinterpret_cast<uintptr_t>(handle));
        if (found == t.objects.end()) return false;
        // Moved out so that the object survives the erase and can still be told about it below.
        object = std::move(found->second);
        t.objects.erase(found);
        last = true;
        // Duplicates are separate entries pointing at the same object, so the close is the last
        // one only if no other entry holds it.
        for (const auto& [value, other] : t.objects)
            if (other == object) last = false;
    }
    // Called with the mutex released, so the object may use the handle table itself without
    // deadlock.
    if (last) object->lastHandleClosed();
    return true;
}

}  // namespace machine

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    auto object = machine::objectOf(handle);
    if (!object) return platform::fail<DWORD>(WAIT_FAILED, ERROR_INVALID_HANDLE);
    return object->wait(milliseconds);
}

DWORD WINAPI WaitForSingleObjectEx(HANDLE handle, DWORD milliseconds, BOOL) {
    return WaitForSingleObject(handle, milliseconds);
}

// Polls the objects in turn: the emulation has no common wait primitive across object types,
// and the system waits on few handles at a time.
DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS) return platform::fail<DWORD>(WAIT_FAILED, ERROR_INVALID_PARAMETER);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::vector<bool> signalled(count, false);
    for (;;) {
        DWORD done = 0;
        for (DWORD i = 0; i < count; ++i) {
            // A wait that succeeded in an earlier round is not repeated, since it may have
            // consumed the object's signal.
            if (signalled[i]) {
                ++done;
                continue;
            }
            DWORD result = WaitForSingleObject(handles[i], 0);
            if (result == WAIT_FAILED) return WAIT_FAILED;
            if (result == WAIT_TIMEOUT) continue;
            // Waiting for any one: the result carries the index of the lowest signalled handle.
            if (!waitAll) return result + i;
            signalled[i] = true;
            ++done;
        }
        if (done == count) return WAIT_OBJECT_0;
        // Checked after a full round, so a time-out of 0 still polls every handle once.
        if (milliseconds != INFINITE && std::chrono::steady_clock::now() >= deadline) {
            // A wait for all that times out must take nothing, so the waits already satisfied are
            // given back.
            for (DWORD i = 0; i < count; ++i)
                if (signalled[i])
                    if (auto object = machine::objectOf(handles[i])) object->undoSatisfiedWait();
            return WAIT_TIMEOUT;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

BOOL WINAPI CloseHandle(HANDLE handle) {
    if (!machine::closeHandle(handle)) return platform::fail(FALSE, ERROR_INVALID_HANDLE);
    return TRUE;
}
