// What a failed run leaves behind, whichever face ran it.
#pragma once

#include "system/error.h"

// Unless the user stopped the run or `failure` needs no report (kTagNoReport): its report text
// goes to the error report's log only, and the report is handed to the sender (when feedback is
// enabled). Always: the progress record is marked failed with the report text. Never raises.
void recordRunFailure(const error& failure);
