// The end of a run: the exit functions throw SystemExit with the exit code, and only `main`
// (and a background job, which hands it to the main thread) catches it.
#pragma once

namespace driver {

// Carries the exit code to `main`; no error handler catches it.
struct SystemExit {
    int code;
};

}  // namespace driver
