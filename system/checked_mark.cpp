/*
 * Forwards both calls unchanged to the machine layer, which does the work.
 */
#include "system/checked_mark.h"

#include "platform/machine/checked_mark.h"

bool carriesCheckedMark(const std::filesystem::path& host) { return machine::carriesCheckedMark(host); }

void markChecked(const std::filesystem::path& host) { machine::markChecked(host); }
