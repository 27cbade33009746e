// `ProgramSpawn`: how the emulation starts a host program (a process, a service's program, what
// the shell opens).
#pragma once

#include <spawn.h>
#include <sys/types.h>

namespace machine {

// posix_spawn's file actions and attributes for one program, released on every path out. The
// program begins with the signals a fresh program expects (the defaults, SIGPIPE among them,
// which this process ignores for its pipes) and with no descriptor of this process but the
// standard three its actions set up: on Windows a new process receives only the handles it
// inherits, and a program that outlives this one (a browser, a service) would otherwise keep its
// port, log and locks.
class ProgramSpawn {
public:
    ProgramSpawn();
    ~ProgramSpawn();
    ProgramSpawn(const ProgramSpawn&) = delete;
    ProgramSpawn& operator=(const ProgramSpawn&) = delete;

    // For the standard streams, the working directory and further attributes.
    posix_spawn_file_actions_t* actions() { return &actions_; }
    posix_spawnattr_t* attributes() { return &attributes_; }
    // Adds POSIX_SPAWN_* flags to those already set.
    void addFlags(short flags);

    // Starts `program` with `argv` and `envp` (both ending with a null pointer) after the actions
    // added; 0 with its id in `pid`, else posix_spawn's error number.
    int start(pid_t& pid, const char* program, char* const argv[], char* const envp[]);

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
};

}  // namespace machine
