// The package cache file: a text file of tagged lines ("T:value") describing installed packages,
// one package after another, each ended by an "X:" line. `Package::createFromCache` reads one
// package; these helpers read its lines and write packages in the same form.
#pragma once

#include <cstdio>
#include <ostream>
#include <string>

class Package;

namespace package_cache {

// Reads one whole line of `file`, however long, without its "\n". False at the end of the file
// when nothing was read.
bool readLine(std::FILE* file, std::string& line);

// `line` without every "(none)", nested ones included ("(no(none)ne)" goes too).
std::string removeNone(const std::string& line);

// Writes `package` as the cache file describes it: N, E (when the version has an epoch), V, L
// (when it has a release), A, F, B, f, s, M (when known), then R, P (a file provide followed by
// its "m:" mode and "5:" MD5 lines), C and O lines, then "X:". Values are written as they are:
// a text with a line end or with blanks at its ends does not read back the same.
void writePackage(std::ostream& out, const Package& package);

}  // namespace package_cache
