/*
 * Drives a child program through the master side of a pseudo-terminal. There is no reader thread:
 * output reaches screen_ only while found or endStatus calls readSome, and found searches that
 * text from mark_. A successful search leaves its end in foundEnd_, which answer and answerIfShown
 * make the new mark before typing, so a later wait cannot match the same text again. closed_
 * records that the terminal is gone, and status_ stays negative until waitpid has reaped the
 * child.
 */
#include "tests/support/pty_session.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "tests/support/pty_start.h"

namespace testsupport {

PtySession::PtySession(const std::string& program, const std::vector<std::string>& arguments,
                       const Variables& variables) {
    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    pid_ = startOnPseudoTerminal(words, variables, master_);
    EXPECT_GT(pid_, 0) << "forkpty: " << std::strerror(errno);
    // Non-blocking, so that readSome can drain the terminal until EAGAIN instead of hanging in
    // read; writes can then report EAGAIN too.
    if (master_ >= 0) ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtySession::~PtySession() {
    // A status_ of 0 or more means endStatus has already reaped the child, and its pid may by now
    // belong to another process.
    if (pid_ > 0 && status_ < 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
}

bool PtySession::readSome(std::chrono::milliseconds wait) {
    if (closed_ || master_ < 0) return false;
    pollfd ready{master_, POLLIN, 0};
    // True means the terminal is still open, not that something was read: a timeout also returns
    // true.
    if (::poll(&ready, 1, static_cast<int>(wait.count())) <= 0) return true;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(master_, buffer, sizeof buffer);
        if (got > 0) {
            for (ssize_t i = 0; i < got; ++i)
                if (buffer[i] != '\r') screen_ += buffer[i];
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) return true;
        closed_ = true;  // EIO: every slave end is closed
        return false;
    }
}

namespace {

bool isBlank(char c) { return c == ' ' || c == '\n' || c == '\t'; }

// Where `text` ends when `screen` shows it at `at`; npos when it does not. The wizard breaks its
// lines to fit the terminal, so any run of blanks and line ends in `text` matches any such run on
// the screen, and the rest matches as it is.
std::size_t endOfMatch(const std::string& screen, std::size_t at, const std::string& text) {
    // For example, the text "a b" tried at 1 on the screen "xa\n  b" returns 6: one blank matches
    // the line end and both spaces. Text that has only partly arrived gives npos and is tried
    // again after the next read.
    std::size_t i = 0;
    while (i < text.size()) {
        if (at >= screen.size()) return std::string::npos;
        if (isBlank(text[i])) {
            if (!isBlank(screen[at])) return std::string::npos;
            while (i < text.size() && isBlank(text[i])) ++i;
            while (at < screen.size() && isBlank(screen[at])) ++at;
        } else if (text[i++] != screen[at++]) {
            return std::string::npos;
        }
    }
    return at;
}

}  // namespace

bool PtySession::found(const std::string& text, std::chrono::milliseconds deadline, std::string& why) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        // Each pass starts again at the mark, since a match may span two reads. The second
        // condition lets an empty text match even when nothing follows the mark.
        for (std::size_t at = mark_; at < screen_.size() || (text.empty() && at == mark_); ++at) {
            const std::size_t matchEnd = endOfMatch(screen_, at, text);
            if (matchEnd == std::string::npos) continue;
            foundEnd_ = matchEnd;
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // Checked after the search, so output from the last read still counts, and a zero deadline
        // still searches once.
        if (closed_ || left.count() <= 0) {
            why = closed_ ? "the program ended" : "the deadline passed";
            return false;
        }
        readSome(std::min(left, std::chrono::milliseconds(200)));
    }
}

bool PtySession::waitFor(const std::string& text, std::chrono::milliseconds deadline) {
    std::string why;
    if (found(text, deadline, why)) return true;
    ADD_FAILURE() << why << " without showing \"" << text << "\"; the screen:\n" << screen_;
    return false;
}

void PtySession::type(const std::string& keys) {
    std::size_t done = 0;
    while (done < keys.size()) {
        // A short write advances `done` and the rest follows; EINTR and EAGAIN repeat the same
        // write.
        const ssize_t wrote = ::write(master_, keys.data() + done, keys.size() - done);
        if (wrote > 0) {
            done += static_cast<std::size_t>(wrote);
        } else if (wrote < 0 && errno != EINTR && errno != EAGAIN) {
            ADD_FAILURE() << "typing failed: " << std::strerror(errno);
            return;
        }
    }
}

void PtySession::hangUp() {
    // The last close of the master side is the hang-up.
    if (master_ >= 0) ::close(master_);
    // Keeps the destructor from closing the descriptor twice; with closed_ set, readSome returns
    // at once, while endStatus can still reap the program.
    master_ = -1;
    closed_ = true;
}

bool PtySession::answer(const std::string& text, const std::string& keys) {
    if (!waitFor(text)) return false;
    mark_ = foundEnd_;
    type(keys);
    return true;
}

bool PtySession::answerIfShown(const std::string& text, const std::string& keys, std::chrono::milliseconds deadline) {
    std::string why;
    if (!found(text, deadline, why)) return false;
    // The mark moves even if the write then fails; a partial write also returns false.
    mark_ = foundEnd_;
    // The program may be gone by now: a failed write tells nothing more than the next wait will.
    return ::write(master_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
}

int PtySession::exitCode(std::chrono::milliseconds deadline) {
    if (endStatus(deadline) < 0) return -1;
    if (!WIFEXITED(status_)) {
        ADD_FAILURE() << "the program ended by signal " << WTERMSIG(status_) << "; the screen:\n" << screen_;
        return -1;
    }
    return WEXITSTATUS(status_);
}

int PtySession::endStatus(std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (status_ < 0) {
        // Reading goes on during the wait because a program blocked on a full terminal would never
        // exit. Once the terminal is closed readSome returns immediately, and the sleep keeps the
        // loop from spinning.
        if (!readSome(std::chrono::milliseconds(50))) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // Kept so that a second call returns it without another waitpid.
            status_ = status;
            // Collects what the program wrote just before it ended. If another process still holds
            // the terminal open, readSome keeps returning true, so the poll is what ends this
            // loop.
            while (readSome(std::chrono::milliseconds(0))) {
                if (closed_) break;
                pollfd ready{master_, POLLIN, 0};
                if (::poll(&ready, 1, 0) <= 0) break;
            }
            break;
        }
        if (std::chrono::steady_clock::now() > end) {
            ADD_FAILURE() << "the program did not end within the deadline; the screen:\n" << screen_;
            return -1;
        }
    }
    return status_;
}

bool PtySession::echoes() const {
    termios settings{};
    // On Linux the master side reports the settings the program's side uses. After hangUp, or when
    // the query fails, the answer is false.
    return master_ >= 0 && ::tcgetattr(master_, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
}

void PtySession::setEcho(bool on) {
    termios settings{};
    ASSERT_EQ(::tcgetattr(master_, &settings), 0);
    // Turning echo on also restores line-wise input (ICANON); turning it off leaves that mode as
    // it was.
    settings.c_lflag = on ? (settings.c_lflag | ECHO | ICANON) : (settings.c_lflag & ~ECHO);
    ASSERT_EQ(::tcsetattr(master_, TCSANOW, &settings), 0);
}

}  // namespace testsupport
