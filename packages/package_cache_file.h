// The package cache file: a text file of tagged lines ("T:value") describing installed packages,
// one package after another, each ended by an "X:" line. `Package::createFromCache` reads one
// package; these helpers read its lines and write packages in the same form.
#pragma once

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

class Package;

namespace package_cache {

// Reads one whole line of `file`, however long, without its "\n". False at the end of the file
// when nothing was read.
bool readLine(std::FILE* file, std::string& line);

// The characters of a cache file being read: taken from the open file one at a time, or from the
// rest of the file read into memory at once, which a whole cache of a hundred thousand lines
// is read from. Both give the same characters, lines and end.
class CharacterSource {
public:
    // Reads from `file` as it goes: the file stands after the last character taken.
    explicit CharacterSource(std::FILE* file) : file_(file) {}
    // The rest of `file`, read now up to its end; a read failure ends it as the end does.
    static CharacterSource restOf(std::FILE* file);

    // The next character as an unsigned char, or EOF at the end.
    int get();
    // Gives back `c`, the character get() just returned (not EOF).
    void unget(int c);
    // As readLine of a file.
    bool readLine(std::string& line);

private:
    explicit CharacterSource(std::string text) : text_(std::move(text)) {}

    std::FILE* file_ = nullptr;
    std::string text_;
    std::size_t at_ = 0;
};

// Reads one package from `source` as Package::createFromCache does from a file.
std::unique_ptr<Package> readPackage(CharacterSource& source, int& lineNumber);

// `line` without every "(none)", nested ones included ("(no(none)ne)" goes too).
std::string removeNone(const std::string& line);

// Writes `package` as the cache file describes it: N, E (when the version has an epoch), V, L
// (when it has a release), A, F, B, f, s, M (when known), then R, P (a file provide followed by
// its "m:" mode and "5:" MD5 lines), C and O lines, then "X:". Values are written as they are:
// a text with a line end or with blanks at its ends does not read back the same.
void writePackage(std::ostream& out, const Package& package);

}  // namespace package_cache
