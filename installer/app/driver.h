// The program's entry: sets up the run, answers the queries that need no lock, dispatches to a
// work mode, and ends every run through one of the two exit functions.
#pragma once

#include <optional>
#include <string>

#include "installer/run/system_exit.h"

namespace driver {

// Runs the program and returns its exit code; every exception ends here.
int main(int argc, char** argv);

// The driver: never returns normally, ends by throwing SystemExit. `machineNote`, when not
// empty, is logged after the start banner (it names a default machine).
[[noreturn]] void run(int argc, char** argv, const std::string& machineNote = "");

// The start banner logged at level 1: program, version, build, time zone, local time and every
// argument (passwords masked).
std::string startBanner(int argc, char** argv);

}  // namespace driver

// End the run with exit code 0, or 1 (0 under "--enable-xml-output", whose document states the
// failure). Do not return.
[[noreturn]] void exitWithSuccess();
[[noreturn]] void exitWithError();

// The end-of-run notification as the administrator would receive it.
struct NotifyMail {
    std::string address;
    std::string subject;  // what happened, and on which host
    std::string body;     // the run's level 0 and 1 log text, then a signature
};

// Composes the end-of-run notification when a notification address is set, logs that it was
// sent and returns it; nothing when no address is set. Nothing leaves the machine: delivery is
// not part of the installer.
std::optional<NotifyMail> sendNotifyMail(bool success);

// Only with "--remove-everything" and "--interactive-uninstall": asks for Enter before exit.
void pressEnterToExit();

// Writes the usage text (texts of "usage10", "usage20", "usage30") to standard output.
void printUsage();
