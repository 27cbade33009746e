/*
 * Holds posix_spawn's actions and attributes from constructor to destructor; callers add their own
 * in between, and start appends the closing of further descriptors before it spawns.
 */
#include "platform/machine/program_spawn.h"

#include <signal.h>

#include "platform/machine/started_program_signals.h"

namespace machine {

ProgramSpawn::ProgramSpawn() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attributes_);
    const sigset_t defaults = signalsAtDefaultInStartedPrograms();
    posix_spawnattr_setsigdefault(&attributes_, &defaults);
    // Without this flag posix_spawn ignores the signal set given above.
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF);
}

ProgramSpawn::~ProgramSpawn() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
}

void ProgramSpawn::addFlags(short flags) {
    short current = 0;
    posix_spawnattr_getflags(&attributes_, &current);
    // Setting flags replaces the old ones, so they are merged in; otherwise the constructor's
    // POSIX_SPAWN_SETSIGDEF would be lost.
    posix_spawnattr_setflags(&attributes_, static_cast<short>(current | flags));
}

int ProgramSpawn::start(pid_t& pid, const char* program, char* const argv[], char* const envp[]) {
    // Last, after the actions that copy descriptors onto the standard ones.
    posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
    return posix_spawn(&pid, program, &actions_, &attributes_, argv, envp);
}

}  // namespace machine
