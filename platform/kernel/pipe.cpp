// Anonymous pipes over host pipes. Writing to a pipe whose reader is gone must fail with a
// result code, as on Windows, rather than end the process: SIGPIPE is ignored at the latest when
// the first pipe is made (children get the default back, see process.cpp).
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/api/win_process.h"
#include "platform/kernel/pipe_end.h"
#include "platform/machine/host_errors.h"
#include "platform/machine/host_signals.h"

namespace machine {

// Creates host pipes and moves bytes through them behind the Win32 handle calls. CreatePipe wraps
// each host descriptor in a PipeEnd and registers it as a handle. ReadFile and WriteFile look the
// handle up as a general kernel object and go through its virtual read and write, while
// PeekNamedPipe and the inherit flag need an actual PipeEnd. Host errno values come back as Win32
// codes, and a vanished peer gets its own code on each side: ERROR_BROKEN_PIPE for reading,
// ERROR_NO_DATA for writing.
PipeEnd::PipeEnd(int descriptor, bool inheritable) : descriptor_(descriptor), inheritable_(inheritable) {}

PipeEnd::~PipeEnd() = default;

BOOL PipeEnd::read(void* buffer, DWORD size, DWORD* done) {
    if (done) *done = 0;
    for (;;) {
        ssize_t got = ::read(descriptor_.get(), buffer, size);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return platform::fail(FALSE, platform::win32FromErrno(errno));
        // Zero bytes from the host means every writer is gone, but only if bytes were asked for: a
        // read of size 0 also gets 0 and succeeds.
        if (got == 0 && size > 0) return platform::fail(FALSE, ERROR_BROKEN_PIPE);
        if (done) *done = static_cast<DWORD>(got);
        return TRUE;
    }
}

BOOL PipeEnd::write(const void* buffer, DWORD size, DWORD* done) {
    if (done) *done = 0;
    size_t written = 0;
    const bool complete = platform::writeAll(descriptor_.get(), buffer, size, &written);
    // Set before the result is checked, so a caller whose write fails partway still learns the
    // count reported.
    if (done) *done = static_cast<DWORD>(written);
    if (!complete) return platform::fail(FALSE, errno == EPIPE ? ERROR_NO_DATA : platform::win32FromErrno(errno));
    return TRUE;
}

BOOL PipeEnd::peek(DWORD* available) {
    if (available) *available = 0;
    // FIONREAD alone gives 0 both for a pipe that is empty for now and for one that has ended; the
    // poll, with timeout 0 so it never waits, tells them apart. With 5 bytes left and the writers
    // gone, the peek still reports 5, and fails only once they are read.
    pollfd state{descriptor_.get(), POLLIN, 0};
    while (::poll(&state, 1, 0) < 0)
        if (errno != EINTR) return platform::fail(FALSE, platform::win32FromErrno(errno));
    int held = 0;
    if ((state.revents & POLLIN) && ::ioctl(descriptor_.get(), FIONREAD, &held) != 0)
        return platform::fail(FALSE, platform::win32FromErrno(errno));
    // Empty with every writer gone: the end of the pipe, as a read would find it.
    if (held == 0 && (state.revents & (POLLHUP | POLLERR))) return platform::fail(FALSE, ERROR_BROKEN_PIPE);
    if (available) *available = static_cast<DWORD>(held);
    return TRUE;
}

}  // namespace machine

BOOL WINAPI CreatePipe(PHANDLE readPipe, PHANDLE writePipe, LPSECURITY_ATTRIBUTES attributes, DWORD size) {
    if (readPipe == nullptr || writePipe == nullptr) return platform::fail(FALSE, ERROR_INVALID_PARAMETER);
    return platform::guarded<BOOL>(FALSE, [&]() -> BOOL {
        machine::ignoreBrokenPipeSignal();
        int ends[2];
        // Close-on-exec keeps both ends out of children by default; a child gets one only where
        // process.cpp duplicates an inheritable end onto a standard stream.
        if (::pipe2(ends, O_CLOEXEC) != 0) return platform::fail(FALSE, platform::win32FromErrno(errno));
        if (size > 0) ::fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(size));  // a hint, as on Windows
        bool inheritable = attributes != nullptr && attributes->bInheritHandle;
        *readPipe = machine::registerHandle(std::make_shared<machine::PipeEnd>(ends[0], inheritable));
        *writePipe = machine::registerHandle(std::make_shared<machine::PipeEnd>(ends[1], inheritable));
        return TRUE;
    });
}

BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read, LPOVERLAPPED overlapped) {
    if (overlapped != nullptr) return platform::fail(FALSE, ERROR_INVALID_PARAMETER);
    auto object = machine::objectOf(file);
    if (!object) return platform::fail(FALSE, ERROR_INVALID_HANDLE);
    return platform::guarded<BOOL>(FALSE, [&] { return object->read(buffer, size, read); });
}

BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
    if (overlapped != nullptr) return platform::fail(FALSE, ERROR_INVALID_PARAMETER);
    auto object = machine::objectOf(file);
    if (!object) return platform::fail(FALSE, ERROR_INVALID_HANDLE);
    return platform::guarded<BOOL>(FALSE, [&] { return object->write(buffer, size, written); });
}

BOOL WINAPI PeekNamedPipe(HANDLE pipe, LPVOID buffer, DWORD size, LPDWORD read, LPDWORD totalAvailable,
                          LPDWORD leftThisMessage) {
    auto end = machine::objectAs<machine::PipeEnd>(pipe);
    if (!end) return platform::fail(FALSE, ERROR_INVALID_HANDLE);
    // A host pipe cannot hand out bytes without taking them.
    if (buffer != nullptr && size > 0) return platform::fail(FALSE, ERROR_INVALID_PARAMETER);
    // No bytes are ever copied out here, and a host pipe is a plain byte stream with no message
    // remainder, so both counts are 0.
    if (read) *read = 0;
    if (leftThisMessage) *leftThisMessage = 0;
    return platform::guarded<BOOL>(FALSE, [&] { return end->peek(totalAvailable); });
}

BOOL WINAPI SetHandleInformation(HANDLE object, DWORD mask, DWORD flags) {
    auto found = machine::objectOf(object);
    if (!found) return platform::fail(FALSE, ERROR_INVALID_HANDLE);
    // Only a bit named in `mask` changes: mask HANDLE_FLAG_INHERIT with flags 0 clears it, mask 0
    // leaves it alone. Other kinds of object accept the call unchanged.
    if (auto end = std::dynamic_pointer_cast<machine::PipeEnd>(found); end && (mask & HANDLE_FLAG_INHERIT))
        end->setInheritable((flags & HANDLE_FLAG_INHERIT) != 0);
    return TRUE;
}
