// A mark a host file carries once this program has found it to hold the bytes it should (or has
// written them): it names the file as it was then (its inode, size and time of last change of its
// bytes) and this program's own file, so that any later change to either leaves it stale. A check
// that finds the mark current need not read the file again. The mark is an extended attribute of
// the host file; where the file system keeps none, no file carries one and every check reads.
#pragma once

#include <filesystem>

namespace machine {

bool carriesCheckedMark(const std::filesystem::path& host);
// Marks the file as it is now; silently leaves it unmarked where that cannot be done.
void markChecked(const std::filesystem::path& host);

}  // namespace machine
