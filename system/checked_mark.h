// A mark a host file carries once this program has found it to hold the bytes it should (or has
// written them), so that a later check need not read it again while neither the file nor this
// program changed (see platform/machine/checked_mark.h).
#pragma once

#include <filesystem>

bool carriesCheckedMark(const std::filesystem::path& host);
// Marks the file as it is now; silently leaves it unmarked where that cannot be done.
void markChecked(const std::filesystem::path& host);
