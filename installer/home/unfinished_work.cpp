/*
 * Stores lists of pending work as text files, one entry a line, and clears temporary files out of
 * the home directory. A change reads the lines through entries(), alters them in memory and hands
 * them to write(), which replaces the file or removes it. An object keeps just the path, so two
 * objects made for the same file name see the same entries.
 */
#include "installer/home/unfinished_work.h"

#include <algorithm>
#include <mutex>
#include <cstdio>
#include <cwctype>

#include "installer/home/installer_home.h"
#include "system/atomic_file.h"
#include "system/error.h"
#include "system/file_ops.h"
#include "system/forced_removal.h"
#include "system/log.h"
#include "system/removal_access.h"
#include "system/stdio_file.h"
#include "system/text.h"
#include "system/vexception.h"

namespace {

// The lists are read, changed and written whole: one change at a time in the process (the
// installer lock keeps other processes out).
std::mutex listMutex;

// Compares backwards from the last character, ignoring case: "A.TMP" ends with ".tmp". The length
// check comes first because the walk over a shorter text, such as "tmp", would run past its
// beginning.
bool endsWithNoCase(const std::wstring& text, const std::wstring& suffix) {
    return text.size() >= suffix.size() &&
           std::equal(suffix.rbegin(), suffix.rend(), text.rbegin(),
                      [](wchar_t a, wchar_t b) { return std::towlower(a) == std::towlower(b); });
}

}  // namespace

UnfinishedWork::UnfinishedWork(std::string fileName) : path_(getInstallerHomeDir() + "\\" + fileName) {}

std::vector<std::string> UnfinishedWork::entries() const {
    std::lock_guard<std::mutex> hold(listMutex);
    std::vector<std::string> lines;
    if (!fileops::is_file(path_)) return lines;
    try {
        StdioFile file(path_, "rb");
        std::string line;
        // The character stays an int until it is compared with EOF: as a char, a byte 0xFF could
        // be taken for the end of the file.
        for (int c = std::fgetc(file.handle()); c != EOF; c = std::fgetc(file.handle())) {
            if (c != '\n') {
                line += static_cast<char>(c);
                continue;
            }
            // Empty lines are no entries: "a", a blank line and "b" give two entries.
            if (!line.empty()) lines.push_back(line);
            line.clear();
        }
        // A last line without a line break still counts as an entry.
        if (!line.empty()) lines.push_back(line);
    } catch (const error& failure) {
        LogLine(1) << "Unable to read " << path_ << ": " << failure.text();
    }
    return lines;
}

void UnfinishedWork::add(const std::string& entry) { add(entry, [](const std::string&) { return false; }); }

void UnfinishedWork::add(const std::string& entry, const std::function<bool(const std::string&)>& replaced) {
    std::vector<std::string> lines = entries();
    std::lock_guard<std::mutex> hold(listMutex);
    // The replaced entries go before the new one is appended, so a predicate that also accepts the
    // new entry cannot drop it.
    std::erase_if(lines, replaced);
    lines.push_back(entry);
    write(lines);
}

void UnfinishedWork::drop(const std::string& entry) {
    std::vector<std::string> lines = entries();
    std::lock_guard<std::mutex> hold(listMutex);
    const auto found = std::find(lines.begin(), lines.end(), entry);
    // An entry that is not listed leaves the file untouched.
    if (found == lines.end()) return;
    lines.erase(found);
    try {
        write(lines);
    } catch (const error& failure) {
        LogLine(1) << "Unable to update " << path_ << ": " << failure.text();
    }
}

void UnfinishedWork::write(const std::vector<std::string>& lines) const {
    // entries() reads a missing file as an empty list, so no empty file has to be kept.
    if (lines.empty()) {
        fileops::remove(path_);
        return;
    }
    std::string text;
    // The line break is the only separator: an entry with one inside would come back as two.
    for (const std::string& line : lines) text += line + "\n";
    // The entries name files that hold passwords while they exist: the list is the
    // administrators' alone, as the rest of the home directory is.
    writePrivateFileAtomically(path_, text);
}

// Files are chosen by name alone, and nothing here tells a leftover from a file that is still
// being written; hence the caller's duty to hold installer lock 0.
void removeLeftoverTemporaryFiles() {
    try {
        const std::wstring home = wstr(getInstallerHomeDir());
        walkFileTree(
            home, true, L"*.*",
            [](const std::wstring& path, bool isDirectory) {
                // The pattern above does not single out temporary files, so the ending is checked
                // here. A directory stays even when its own name ends in ".tmp".
                if (isDirectory || !endsWithNoCase(path, L".tmp")) return;
                LogLine(2) << "Removing " << cstr(path) << ", left by a run that did not end";
                removeFile(path, false);
            },
            [](const std::wstring& path, const std::string& why) {
                LogLine(1) << "Unable to remove " << cstr(path) << ": " << why;
            });
    } catch (const vexception& failure) {
        LogLine(1) << "Unable to look for files left by a run that did not end: " << failure.narrowText();
    } catch (const error& failure) {
        LogLine(1) << "Unable to look for files left by a run that did not end: " << failure.text();
    }
}
