// What a package entering the necessary list does to installed packages: the searches and mode
// solutions are `PkgManager` operations (pkg_manager.h); this file holds the rule they share.
#pragma once

#include <string>

// True when two architecture texts are the same, or both are four characters long with "i"
// first, "8" third and "6" fourth ("i386", "i586" and "i686" are equal to each other).
bool architecturesEqual(const std::string& first, const std::string& second);
