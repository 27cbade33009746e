// The installer's machine-wide locks ("semaphores" 0, 1 and 2) on the named mutexes
// "Global\VondrelisZOMutexLOCK_<n>", shared by every run of the installer on the machine.
#pragma once

#include <chrono>
#include <cstddef>

// The numbers of the three locks, as Lock takes them.
enum InstallerLockNumber : int {
    kRunLock = 0,       // the run that changes the system, taken without waiting
    kSpareLock = 1,     // created with the others, never taken
    kProgressLock = 2,  // the shared progress record, taken with waiting for each single access
};

class Lock {
public:
    // Takes semaphore `semnum` (0..2) for the calling thread, waiting without limit when `wait`,
    // else trying once. Raises `error`: err_bad_semnum (internal) for another number,
    // err_lock_locked (system, try again later) when not waiting and someone else holds it, a
    // system error with the Windows failure's text otherwise. The held count is unchanged on failure.
    Lock(int semnum, bool wait);
    // As above, but waits at most `bound` for another holder to let go; raises err_lock_locked
    // when it still holds the semaphore then.
    Lock(int semnum, std::chrono::milliseconds bound);
    // Releases the semaphore on the thread that took it; the last Lock of the process closes the
    // three mutexes, which the next use creates again. A failure to release is logged, never raised.
    ~Lock();

    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    // 1 when another thread or process holds semaphore `semnum`, 0 when it is free (or held by
    // the calling thread); leaves it as it was. Raises err_bad_semnum or the system error.
    static int getLock(int semnum);
    // Releases semaphore `semnum` once; nothing happens when the calling thread does not hold it
    // or no Lock of the process has the mutexes open. Raises err_bad_semnum or the system error.
    static void sem_unlock(int semnum);

    // The Lock objects alive in the process (those being taken included).
    static int heldCount();
    // The mutexes the process has open for the semaphores (0 or 3).
    static std::size_t openMutexCount();
    // Closes the mutexes left open by getLock (for the next test's machine). Raises
    // std::logic_error while a Lock is alive. Part of resetProcessState.
    static void reset();

private:
    // Counts this Lock and runs `take`, which returns false when another holder kept the
    // semaphore (err_lock_locked); the count is undone on any failure.
    template <typename Take>
    void acquire(Take take);
    static void init_sem();
    static void sem_lock(int semnum);
    static bool sem_lock_nonblock(int semnum);
    static bool sem_lock_bounded(int semnum, std::chrono::milliseconds bound);

    int semnum_;
};
