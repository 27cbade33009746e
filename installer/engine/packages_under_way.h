// The packages whose installation or removal a run has begun and not brought to a good end, listed
// in "packages-under-way.txt" of the installer home directory (UnfinishedWork). A package's value
// that tells later runs it is installed is written last by its "install" sequence and cleared
// last by its "remove" one: a kill or a failure in between leaves a package half installed that
// later runs do not see, or half removed that a second removal cannot take away. Each entry
// carries the package's own "remove" sequence, so that the next run takes the package away
// before anything else, whatever of it is there, with the package's properties but those that
// may hold a secret (a password setting's value): the list is a plain file. An upgrade or update
// keeps the package on record at its old version until its value is written, and later runs take
// it up again: it is not listed.
#pragma once

#include <string>

class MacroExpander;
class Package;

// Lists `package` before its sequence `word` runs ("install" and "remove" only; any other word
// lists nothing), replacing an entry of the same name; a property that a secret setting of the
// run's macros `macros` may fill stays out. Raises `error` (kErrorSystem) when the list
// cannot be written: the sequence must not start unrecorded.
class PackageUnderWay {
public:
    PackageUnderWay(const Package& package, const std::string& word, const MacroExpander& macros);
    // The entry stays unless succeeded() was called.
    ~PackageUnderWay() = default;
    PackageUnderWay(const PackageUnderWay&) = delete;
    PackageUnderWay& operator=(const PackageUnderWay&) = delete;

    // The sequence ended well: the entry goes.
    void succeeded();

private:
    std::string entry_;
};

// Takes away every package the list holds, oldest first, by its recorded "remove" sequence: every
// step is tried whatever the one before it answered (a product already gone, a value never
// written), with nothing shown on the console, and each entry goes once it was tried. Failures are
// logged; nothing raises.
void settleInterruptedPackages();
