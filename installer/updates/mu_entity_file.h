// `MUEntityFile`: the patch item that puts a new version of one file on the server. Preparing
// expands and checks the target and fetches the new content, checksummed; applying swaps the file
// in through a hidden temporary directory beside the target, with the access list, owner and
// group the patch configuration asks for. A target in use is replaced, or its old copy removed,
// at the next restart of Windows.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "installer/updates/mu_patch.h"

class FileFetcher;

namespace tinybind {
class Element;
}

class MUEntityFile : public MUEntity {
public:
    // `fetcher` (not owned) must outlive the item; `url` is relative to the update source.
    MUEntityFile(FileFetcher* fetcher, std::string url, std::string target, std::string md5, bool createNew);
    ~MUEntityFile() override = default;

    // Reads a `permissions` element: the inherit flag, the owner and group names and the access
    // of each `user`, `group` and `others` entry. Raises `error` (kErrorRepository, kAgainNoAdvice,
    // kStateStable, kSupportNeeded) for an unknown entry, tinybind::err for a missing name.
    void setPermissions(const tinybind::Element& permissions);

    // Expands the target's macros and makes it canonical; it must then be an absolute path with a
    // drive and no macro left, else `error` (kErrorRepository, kAgainNoAdvice, kStateStable,
    // kSupportNeeded). A missing target (or, to create one, a missing directory) skips the item
    // without fetching; otherwise fetches the content, raising the fetcher's `error`.
    void prepare(const MacroExpander& macros) override;
    // Replaces the target with the fetched content (replace_file); a skipped item stays skipped.
    // The item is failed while the replacement runs and applied once it is done.
    void apply() override;

    // Replaces the target with the file at `source` and gives it the configured security. The new
    // content must still have the configured MD5 once copied beside the target. The target is
    // never lost: a failed swap puts the old file back, and the replacement is on record in the
    // installer home while its temporary directory exists, so that a kill leaves nothing the next
    // run does not settle (settleInterruptedReplacements). A target that cannot be moved now
    // (held open) is replaced at the next restart; an old copy that cannot be deleted (running)
    // is removed then. Raises `error` (kErrorSystem, kAgainLater, kStateUnsure, kSupportMaybe).
    void replace_file(const std::string& source);

    const std::string& getUrl() const { return url_; }
    const std::string& getTarget() const { return target_; }
    const std::string& getMd5() const { return md5_; }
    const std::string& getLocalFile() const { return localFile_; }
    bool isCreateNew() const { return createNew_; }
    // Account name ("" for everyone) to the generic rights granted.
    const std::map<std::string, std::uint32_t>& getAccess() const { return access_; }
    const std::string& getOwnerName() const { return ownerName_; }
    const std::string& getGroupName() const { return groupName_; }
    bool isInherit() const { return inherit_; }

protected:
    // MoveFileW; tests make it fail to show what a failed swap leaves.
    virtual void moveFile(const std::wstring& from, const std::wstring& to) const;

private:
    bool targetIsThere() const;
    void applySecurity(const std::wstring& file, const std::wstring& reference) const;
    bool swapIn(const std::wstring& newPath, const std::wstring& oldPath, const std::wstring& temporary);

    FileFetcher* fetcher_;
    std::string url_;
    std::string localFile_;
    std::string target_;
    std::string md5_;
    bool createNew_;
    std::map<std::string, std::uint32_t> access_;
    std::string ownerName_;
    std::string groupName_;
    bool inherit_ = true;
};

// A new hidden directory `directory`\`prefix`<random digits> that only Administrators and
// LocalSystem may use, made exclusively (an existing name is passed over); "" when none could be
// made. `beforeMaking`, when given, is told each name before it is tried. Raises the
// Windows-layer exceptions of failures other than an existing name or denied access, and what
// `beforeMaking` raises.
std::wstring createTempDirectory(const std::wstring& directory, const std::wstring& prefix,
                                 const std::function<void(const std::wstring&)>& beforeMaking = nullptr);

// Removes the directory tree when it exists.
void removeTempDirectory(const std::wstring& directory);

// Settles every file replacement a killed run left half done, before this run does anything
// else: a target that is gone gets its old content back from the temporary directory, and the
// temporary directory goes. The patch was not recorded, so it is applied again. For runs that
// hold installer lock 0. Failures are logged (the replacement stays on record), nothing raises.
void settleInterruptedReplacements();
