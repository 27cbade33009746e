// The resolver benchmark's generated problems by their kind and numbers, and a resolver's log
// kept quiet.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>

#include "messages/messages.h"
#include "system/log.h"
#include "system/translate.h"
#include "tests/support/resolver/universe_generator.h"

namespace resolver_bench {

// The log stays off unless RESOLVER_BENCH_LOG names a host file (with RESOLVER_BENCH_LOG_LEVEL,
// default 1) to study a run.
inline void quietLog() {
    setTranslator(&Messages::translate);
    for (LogOutput output : {LogOutput::console, LogOutput::notify, LogOutput::file, LogOutput::capture})
        setLogThreshold(output, -1);
    static bool opened = false;
    const char* path = std::getenv("RESOLVER_BENCH_LOG");
    if (!path || opened) return;
    const char* level = std::getenv("RESOLVER_BENCH_LOG_LEVEL");
    setLogThreshold(LogOutput::file, level ? std::atoi(level) : 1);
    openLogFile(path, true);
    opened = true;
}

// The problem of a kind ("universe" or "ladder") and its two numbers: a universe's packages and
// workload (a tenth of its packages asked for), a ladder's depth and conflicts.
inline Problem problemOf(const std::string& kind, long first, long second) {
    if (kind == "ladder") return generateLadder(static_cast<int>(first), static_cast<int>(second));
    GeneratorSettings settings;
    settings.packages = static_cast<std::size_t>(first);
    settings.seed = 20150804;
    // A tenth of the universe asked for, as a machine set up with many components asks.
    settings.startPackages = std::max<std::size_t>(30, static_cast<std::size_t>(first) / 10);
    return generateProblem(static_cast<Workload>(second), settings);
}

}  // namespace resolver_bench
