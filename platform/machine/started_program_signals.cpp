#include "platform/machine/started_program_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/machine/host_descriptor.h"

namespace machine {

namespace {

// The mask of the signals this process ignores, from the "SigIgn:" line of its status; false
// where that cannot be read.
bool ignoredSignals(unsigned long long& mask) {
    platform::HostDescriptor status(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
    if (!status) return false;
    char text[8192];
    size_t length = 0;
    while (length < sizeof text - 1) {
        const ssize_t got = ::read(status.get(), text + length, sizeof text - 1 - length);
        if (got == 0) break;
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        length += static_cast<size_t>(got);
    }
    text[length] = '\0';
    const char* line = std::strstr(text, "\nSigIgn:");
    if (line == nullptr) return false;
    char* end = nullptr;
    mask = std::strtoull(line + std::strlen("\nSigIgn:"), &end, 16);
    return end != line + std::strlen("\nSigIgn:");
}

}  // namespace

sigset_t signalsAtDefaultInStartedPrograms() {
    sigset_t defaults;
    sigemptyset(&defaults);
    unsigned long long ignored = 0;
    if (ignoredSignals(ignored)) {
        // sigfillset leaves out the signals the C library keeps for itself.
        sigfillset(&defaults);
        sigdelset(&defaults, SIGKILL);  // their action cannot be set
        sigdelset(&defaults, SIGSTOP);
        for (int signal = 1; signal <= 64; ++signal)
            if ((ignored >> (signal - 1)) & 1) sigdelset(&defaults, signal);
    }
    sigaddset(&defaults, SIGPIPE);
    return defaults;
}

}  // namespace machine
