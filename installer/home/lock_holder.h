// Which run holds installer lock 0, for the status query: a wizard left at a prompt holds it for
// as long as the administrator takes, and whoever finds the installer busy must be able to tell
// which process to look at.
#pragma once

#include <string>

// Writes this process's id and the time now into "lock-holder.txt" of the installer home
// directory. Call right after taking installer lock 0. A failure is logged: the run goes on.
void recordRunLockHolder();

// The line that names the holder recorded last ("The installer lock is held by process 1234
// since Tue Aug  4 14:44:38 2015."); "" when none is recorded. Meaningful only while another
// process holds lock 0: a killed holder leaves its record behind. Never raises.
std::string runLockHolderText();
