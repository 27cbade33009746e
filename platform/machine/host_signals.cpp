/*
 * Makes writing to a pipe without readers fail with EPIPE instead of ending the process.
 */
#include "platform/machine/host_signals.h"

#include <csignal>
#include <mutex>

namespace machine {

void ignoreBrokenPipeSignal() {
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

}  // namespace machine
