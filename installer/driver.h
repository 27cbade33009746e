// The program's entry: reads the command line, answers or dispatches, and ends every run with an
// exit code.
#pragma once

namespace driver {

// Thrown by the exit functions to carry the exit code to `main`; no error handler catches it.
struct SystemExit {
    int code;
};

// Runs the program and returns its exit code.
int main(int argc, char** argv);

}  // namespace driver
