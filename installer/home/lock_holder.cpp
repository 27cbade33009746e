/*
 * Keeps a one-line file in the installer home directory that says which process took the run lock
 * and when, and turns that line back into a sentence for a status query. The record object writes
 * the file when it is made and removes it when it is destroyed. The reader shares nothing with it
 * but the file, so it also works from another process.
 */
#include "installer/home/lock_holder.h"

#include <cstdio>
#include <sstream>

#include "installer/home/installer_home.h"
#include "system/atomic_file.h"
#include "system/error.h"
#include "system/file_ops.h"
#include "system/local_time.h"
#include "system/log.h"
#include "system/process_start.h"
#include "system/stdio_file.h"
#include "system/string_functions.h"
#include "system/vexception.h"

namespace {

// Looking up the home directory can raise, so the callers build this path inside their try blocks.
std::string holderFile() { return getInstallerHomeDir() + "\\lock-holder.txt"; }

}  // namespace

RunLockHolderRecord::RunLockHolderRecord() {
    try {
        // One line: the process id, a blank, the time it took the lock.
        writeFileAtomically(holderFile(), std::to_string(currentProcessId()) + " " + trim(localTimeText()) + "\n",
                            false);
    } catch (const error& failure) {
        LogLine(1) << "Unable to record the holder of the installer lock: " << failure.text();
    } catch (const vexception& failure) {
        LogLine(1) << "Unable to record the holder of the installer lock: " << failure.narrowText();
    }
}

RunLockHolderRecord::~RunLockHolderRecord() {
    // An exception that left a destructor would end the process, so a failed removal stops at the
    // log.
    try {
        fileops::remove(holderFile());
    } catch (const error& failure) {
        LogLine(1) << "Unable to remove the record of the installer lock's holder: " << failure.text();
    } catch (const vexception& failure) {
        LogLine(1) << "Unable to remove the record of the installer lock's holder: " << failure.narrowText();
    }
}

std::string runLockHolderText() {
    try {
        const std::string path = holderFile();
        if (!fileops::is_file(path)) return "";
        StdioFile file(path, "rb");
        char line[256] = {};
        if (!std::fgets(line, sizeof line, file.handle())) return "";
        std::istringstream fields(trim(line));
        unsigned long process = 0;
        std::string since;
        // "1234 Tue Aug  4 14:44:38 2015" gives process 1234; a line that starts with no number,
        // or with 0, counts as no record.
        if (!(fields >> process) || process == 0) return "";
        // The rest of the line is the time, inner blanks included; for "1234" alone it stays empty
        // and the sentence leaves out "since".
        std::getline(fields >> std::ws, since);
        return "The installer lock is held by process " + std::to_string(process) +
               (since.empty() ? "" : " since " + since) + ".";
    } catch (const error& failure) {
        LogLine(2) << "Unable to read the holder of the installer lock: " << failure.text();
    } catch (const vexception& failure) {
        LogLine(2) << "Unable to read the holder of the installer lock: " << failure.narrowText();
    }
    return "";
}
