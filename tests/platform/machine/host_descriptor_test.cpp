/*
 * Checks on real pipes that HostDescriptor closes what it owns once, and that writeAll copes with
 * short, interrupted and failing writes. The signal tests change process-wide actions and put the
 * previous ones back at the end.
 */
#include "platform/machine/host_descriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <string>
#include <thread>

namespace {

struct Pipe {
    Pipe() {
        int ends[2];
        EXPECT_EQ(0, ::pipe(ends));
        read.reset(ends[0]);
        write.reset(ends[1]);
    }
    platform::HostDescriptor read;
    platform::HostDescriptor write;
};

// True when `descriptor` is no longer open in this process.
bool isClosed(int descriptor) { return ::fcntl(descriptor, F_GETFD) == -1 && errno == EBADF; }

// Does nothing, but has to be a real handler: an ignored signal would not interrupt a blocked
// write.
extern "C" void ignoreSignal(int) {}

TEST(HostDescriptor, OwnerClosesOnceAndKeepsErrnoForTheReport) {
    Pipe pipe;
    // The number is noted before the move, because pipe.read is empty afterwards.
    const int readEnd = pipe.read.get();
    platform::HostDescriptor moved(std::move(pipe.read));
    EXPECT_FALSE(pipe.read);
    EXPECT_FALSE(isClosed(readEnd)) << "moving hands it on";

    errno = ENOSPC;
    moved.reset();
    // Compared before isClosed runs, whose failing fcntl sets errno to EBADF.
    EXPECT_EQ(ENOSPC, errno) << "the reason of a failure being reported survives the close";
    EXPECT_TRUE(isClosed(readEnd));

    const int writeEnd = pipe.write.release();
    EXPECT_FALSE(isClosed(writeEnd)) << "a released descriptor stays open";
    platform::HostDescriptor again(writeEnd);
    EXPECT_EQ(0, again.close());
    EXPECT_TRUE(isClosed(writeEnd));
    EXPECT_EQ(0, again.close()) << "nothing left to close";
}

TEST(HostDescriptor, WriteAllDeliversEveryByteThroughShortWritesAndInterruptions) {
    // No SA_RESTART: a signal interrupts the blocked write with EINTR or cuts it short.
    struct sigaction action {};
    action.sa_handler = ignoreSignal;
    struct sigaction previous {};
    ASSERT_EQ(0, ::sigaction(SIGUSR1, &action, &previous));

    Pipe pipe;
    const std::string data(1 << 20, 'z');  // many times a pipe's buffer
    std::atomic<bool> done{false};
    bool complete = false;
    size_t written = 0;
    std::thread writer([&] {
        complete = platform::writeAll(pipe.write.get(), data.data(), data.size(), &written);
        // Closing the write end gives the reader its end of file; without it the read loop would
        // wait forever.
        pipe.write.reset();
        done = true;
    });
    std::string received;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipe.read.get(), buffer, sizeof buffer)) != 0;) {
        if (got < 0) continue;  // EINTR
        received.append(buffer, static_cast<size_t>(got));
        // One signal for each chunk read: 1 MiB in pieces of at most 4096 bytes takes at least 256
        // reads, so there are many chances to hit a blocked write. The thread is joined only after
        // the loop, so its handle is still valid here.
        if (!done) ::pthread_kill(writer.native_handle(), SIGUSR1);
    }
    writer.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_TRUE(complete);
    EXPECT_EQ(data.size(), written);
    EXPECT_EQ(data, received);
}

TEST(HostDescriptor, WriteAllToAPipeWithoutReaderFailsWithTheReason) {
    // By default SIGPIPE would end the test process; ignored, it lets the write fail with EPIPE.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ASSERT_EQ(0, ::sigaction(SIGPIPE, &ignore, &previous));
    Pipe pipe;
    pipe.read.reset();
    // Starts at 99 to show that writeAll stores the 0 itself when nothing was written.
    size_t written = 99;
    errno = 0;
    EXPECT_FALSE(platform::writeAll(pipe.write.get(), "abc", 3, &written));
    EXPECT_EQ(EPIPE, errno);
    EXPECT_EQ(0u, written);
    ::sigaction(SIGPIPE, &previous, nullptr);
}

}  // namespace
