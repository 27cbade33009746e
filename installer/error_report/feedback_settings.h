// Whether error reports may go to the feedback service: the administrator's choice in HKLM
// "SOFTWARE\Quorl\KRV Config\Config" (shared with the installed control panel and read by the
// sender program too), the selected build's permission, and the work mode's default.
#pragma once

#include <string>

// 0 when "SendFeedback" reads exactly "true", 1 for any other text, 2 when it cannot be read
// (absent: the administrator has not decided yet). Never raises.
int getSendFeedbackState();

// True when the administrator has not decided yet (state 2). Never raises.
bool isFeedbackUnset();

// True when the selected build permits feedback and either "SendFeedback" is "true" or it is
// undecided and the work mode counts undecided as allowed. Never raises.
bool isFeedbackEnabled();

// Write "SendFeedback" ("true" or "false"), "SendFeedbackProduct" and "SendFeedbackGroupId".
// Raise `error` (kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe) naming the value and the Windows text when
// the write fails.
void setSendFeedback(bool allowed);
void setFeedbackProduct(const std::string& product);
void setFeedbackGroupId(const std::string& groupId);

// The "SendFeedbackProduct" text, or "panel" when it is absent, empty or unreadable.
std::string getFeedbackProduct();

// Whether the selected build permits feedback (false at start).
void setFeedbackAllowed(bool allowed);
// Makes an undecided "SendFeedback" count as allowed, for the rest of the process.
void setFeedbackDefaultOn();

// Both process-wide switches back to false. Part of resetProcessState (system/process_state.h);
// a test calls it alone between its cases.
void resetFeedbackSwitches();
