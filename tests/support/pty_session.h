// A program run on a pseudo-terminal of 80 columns and 24 rows, as an administrator runs it at a
// console: the test reads what the screen shows up to a deadline (a program that hangs fails the
// test, which prints the screen) and types keys, Ctrl-C ("\x03") and the end of input ("\x04")
// included. The destructor kills a program still running and reaps it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class PtySession {
public:
    using Variables = std::vector<std::pair<std::string, std::string>>;  // as PtyVariables

    // Starts `program` with `arguments` (after the program name) and this process's environment
    // with `variables` set on top. Fails the test when it cannot start.
    PtySession(const std::string& program, const std::vector<std::string>& arguments, const Variables& variables = {});
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // Waits until the screen shows `text` after the mark, blanks and line ends matching wherever
    // the program broke its lines; true when it does. At the deadline,
    // or when the program ends without showing it, fails the test with the screen.
    bool waitFor(const std::string& text, std::chrono::milliseconds deadline = std::chrono::seconds(30));
    // Types `keys` as they are.
    void type(const std::string& keys);
    // Hangs the terminal up, as a dropped SSH session does: the program gets SIGHUP, and its
    // reads and writes of the terminal fail from now on. Nothing more is read or typed.
    void hangUp();
    // Waits for the screen to show `text`, marks the screen just after it (what came later
    // stays new), then types `keys`.
    bool answer(const std::string& text, const std::string& keys);
    // As answer, but without failing the test: false when the program ends (or the deadline
    // passes) without showing `text`, for a program that may be killed at any moment.
    bool answerIfShown(const std::string& text, const std::string& keys,
                       std::chrono::milliseconds deadline = std::chrono::seconds(60));
    // What was shown so far is old from now on: waitFor and shown() look after it.
    void mark() { mark_ = screen_.size(); }
    // Everything the program wrote, carriage returns dropped, escape sequences kept.
    const std::string& screen() const { return screen_; }
    // What it wrote since the mark.
    std::string shown() const { return screen_.substr(mark_); }
    // Reads until the program ends and returns its exit code; -1 (the test failed, the program
    // killed) when it does not end by the deadline or ends by a signal.
    int exitCode(std::chrono::milliseconds deadline = std::chrono::seconds(30));
    // Reads until the program ends and returns its status as waitpid gives it (a killed program
    // included); -1 (the test failed, the program killed) when it does not end by the deadline.
    int endStatus(std::chrono::milliseconds deadline = std::chrono::seconds(30));
    pid_t pid() const { return pid_; }
    // The terminal echoes what is typed (as the program left it, once it ended).
    bool echoes() const;
    // Turns the terminal's echo on or off behind the program's back, as a shell does when it
    // takes the terminal back from a stopped program.
    void setEcho(bool on);

private:
    // Waits until the screen shows `text` after the mark; false when the program ends or the
    // deadline passes first, with `why` saying which.
    bool found(const std::string& text, std::chrono::milliseconds deadline, std::string& why);
    // Reads what is there within `wait`; false when the program closed the terminal.
    bool readSome(std::chrono::milliseconds wait);

    pid_t pid_ = -1;
    int master_ = -1;
    bool closed_ = false;
    int status_ = -1;
    std::string screen_;
    std::size_t mark_ = 0;
    std::size_t foundEnd_ = 0;  // just after what waitFor found last
};

}  // namespace testsupport
