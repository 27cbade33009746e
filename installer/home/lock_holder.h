// Which run holds installer lock 0, for the status query: a wizard left at a prompt holds it for
// as long as the administrator takes, and whoever finds the installer busy must be able to tell
// which process to look at.
#pragma once

#include <string>

// While it lives, "lock-holder.txt" of the installer home directory names this process and the
// time it was made. Make it right after taking installer lock 0 and let it go with the lock.
// Failures are logged: the run goes on.
class RunLockHolderRecord {
public:
    RunLockHolderRecord();
    ~RunLockHolderRecord();
    RunLockHolderRecord(const RunLockHolderRecord&) = delete;
    RunLockHolderRecord& operator=(const RunLockHolderRecord&) = delete;
};

// The line that names the holder recorded last ("The installer lock is held by process 1234
// since Tue Aug  4 14:44:38 2015."); "" when none is recorded. Meaningful only while another
// process holds lock 0: a killed holder leaves its record behind. Never raises.
std::string runLockHolderText();
