// The console the program talks to its administrator through: the standard input read in pieces
// that a Ctrl-C can end, the screen cleared, keys read one by one without echo, and the handler
// of the console's stop events. Each works on a plain file or pipe as well, doing what can be
// done there.
#pragma once

#include <cstddef>
#include <string>

// How a read of the standard input ended.
enum class ConsoleRead {
    data,         // some bytes were read
    end,          // the input is at its end (or cannot be read any more)
    interrupted,  // a Ctrl-C, handed to the handler, ended the wait
};

// Appends what the standard input has ready (at most `limit` bytes, waiting for at least one) to
// `text`. Never raises.
ConsoleRead readStandardInput(std::string& text, std::size_t limit = 4096);

// Clears the screen of the console behind the standard output and puts the cursor at its top
// left, after what std::cout holds was written. False, writing nothing, when the standard output
// is no console.
bool clearConsoleScreen();

// While it lives, the console delivers keys as they are typed, without echo, Enter as a carriage
// return; Ctrl-C stays the handler's. Leaves an input that is no console as it is. Its
// destructor restores the mode it found.
class ConsoleKeyInput {
public:
    ConsoleKeyInput();
    ~ConsoleKeyInput();
    ConsoleKeyInput(const ConsoleKeyInput&) = delete;
    ConsoleKeyInput& operator=(const ConsoleKeyInput&) = delete;

private:
    unsigned long savedMode_ = 0;
    bool changed_ = false;
};

// What the administrator's console asked the process to do: stop, each time.
enum class ConsoleStop {
    interrupt,  // Ctrl-C or Ctrl-Break typed
    close,      // the console went away (its window closed, the terminal hung up)
    shutdown,   // the system ends the process (log-off, shutdown, a termination request)
};

// From now on a Ctrl-C, the console's close and the system's shutdown call `onStop` (on a thread
// of its own, so it must only record the request) and end a read of the standard input that
// waits; the process is not ended. Raises `error` when the handler cannot be set.
void setConsoleStopHandler(void (*onStop)(ConsoleStop));
