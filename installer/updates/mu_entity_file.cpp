#include "installer/updates/mu_entity_file.h"

#include <cctype>
#include <random>

#include "packages/macro_expansion.h"
#include "installer/error_report/error_report.h"
#include "installer/home/unfinished_work.h"
#include "installer/net/file_fetcher.h"
#include "system/acl_buffer.h"
#include "system/error.h"
#include "system/file_name.h"
#include "system/file_system_ops.h"
#include "system/forced_removal.h"
#include "system/log.h"
#include "system/log_manager.h"
#include "system/md5.h"
#include "system/message_format.h"
#include "system/object_security.h"
#include "system/security_descriptor.h"
#include "system/text.h"
#include "system/tinybind.h"
#include "system/vexception.h"
#include "system/vfile.h"
#include "system/vsid.h"

namespace {

error configurationError() { return error(kErrorRepository, kAgainNoAdvice, kStateStable, kSupportNeeded); }

error replacementError() { return error(kErrorSystem, kAgainLater, kStateUnsure, kSupportMaybe); }

bool isDriveAbsolute(const std::string& path) {
    return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
           (path[2] == '\\' || path[2] == '/');
}

// A "[name]" reference the expansion did not know stays in the text.
bool holdsMacro(const std::string& path) {
    std::size_t open = path.find('[');
    return open != std::string::npos && path.find(']', open) != std::string::npos;
}

// The rights a `user`, `group` or `others` entry grants.
std::uint32_t accessMask(const tinybind::Element& entry) {
    std::uint32_t mask = 0;
    if (entry.attribute("read") == "true") mask |= GENERIC_READ;
    if (entry.attribute("write") == "true") mask |= GENERIC_WRITE;
    if (entry.attribute("exec") == "true") mask |= GENERIC_EXECUTE;
    return mask;
}

AccountSid accountSid(const std::string& name) {
    if (name.empty()) return AccountSid::everyone();
    AccountSid sid;
    sid.lookupAccountSid(L"", wstr(name), true);
    return sid;
}

bool isInUse(DWORD code) {
    return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
}

// Only Administrators and LocalSystem may look into the directory that holds a file on its way
// in: nobody else can change the new copy before it takes the target's place.
ExplicitAccessList administratorsOnly() {
    VSID admins = VSID::admins();
    VSID system = VSID::system();
    ExplicitAccessList grants;
    grants.grant(admins.get(), GENERIC_ALL, false).grant(system.get(), GENERIC_ALL, false);
    return grants;
}

// The decimal number in a temporary directory's name. It only has to meet no other directory
// (the creation proves it does not): no secret, so it is drawn without the cryptographic
// library, which an install would otherwise load for this alone.
std::wstring randomDecimalNumber(int digits) {
    std::random_device device;
    std::uniform_int_distribution<int> digit(0, 9);
    std::wstring number;
    for (int i = 0; i < digits; ++i) number += static_cast<wchar_t>(L'0' + digit(device));
    return number;
}

// The failure being handled, as the one line the replacement's `error` carries.
std::string caughtFailureText() {
    try {
        throw;
    } catch (const vexception& failure) {
        return failure.narrowText();
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (const error& failure) {
        return failure.messages().back();
    } catch (...) {
        return "Unexpected error";
    }
}

}  // namespace

std::wstring createTempDirectory(const std::wstring& directory, const std::wstring& prefix,
                                 const std::function<void(const std::wstring&)>& beforeMaking) {
    SecurityDescriptor descriptor(administratorsOnly(), false);
    descriptor.protectDacl();
    int deniedAttemptsLeft = -1;  // counts down once access was denied
    for (int attempt = 1000; attempt >= 0 && deniedAttemptsLeft != 0; --attempt) {
        if (deniedAttemptsLeft > 0) --deniedAttemptsLeft;
        std::wstring candidate = VFileName::combine(directory, prefix + randomDecimalNumber(9));
        if (beforeMaking) beforeMaking(candidate);
        try {
            makeDir(candidate, descriptor.attributes());
            setFileAttributes(candidate, getFileAttributes(candidate) | FILE_ATTRIBUTE_HIDDEN);
            return candidate;
        } catch (const VAlreadyExistsException&) {
        } catch (const VFileExistsException&) {
        } catch (const VAccessDeniedException& failure) {
            ReportLog(3) << "Unable to create temporary directory for MU file: " << cstr(failure.fullText());
            if (deniedAttemptsLeft < 0) deniedAttemptsLeft = 1;
        }
    }
    return std::wstring();
}

void removeTempDirectory(const std::wstring& directory) {
    bool isDirectory = false;
    if (fileExist(directory, &isDirectory) && isDirectory) removeDir(directory, true, std::wstring());
}

namespace {

// The replacements whose temporary directory exists: "target<TAB>temporary directory" (no
// Windows name holds a tab).
UnfinishedWork pendingReplacements() { return UnfinishedWork("replacements-in-progress.txt"); }

std::string replacementEntry(const std::wstring& target, const std::wstring& temporary) {
    return cstr(target) + "\t" + cstr(temporary);
}

// Puts back the target a killed replacement took away, from its old copy, and removes the
// temporary directory. Whatever the kill interrupted, the target then holds its old content or
// (the swap done) its new one; a file to be made anew is not there.
void settleReplacement(const std::wstring& target, const std::wstring& temporary) {
    const std::wstring oldPath = temporary + L"\\" + VFileName::fileName(target) + L".old";
    if (!fileExist(target) && fileExist(oldPath)) {
        LogLine(1) << "Restoring " << cstr(target) << ", whose replacement was interrupted";
        renameFile(oldPath, target);
    }
    removeTempDirectory(temporary);
}

}  // namespace

void settleInterruptedReplacements() {
    try {
        UnfinishedWork replacements = pendingReplacements();
        for (const std::string& entry : replacements.entries()) {
            const std::size_t tab = entry.find('\t');
            try {
                if (tab != std::string::npos) settleReplacement(wstr(entry.substr(0, tab)), wstr(entry.substr(tab + 1)));
                replacements.drop(entry);
            } catch (const vexception& failure) {
                LogLine(1) << "Unable to settle the interrupted replacement " << entry << ": " << failure.narrowText();
            }
        }
    } catch (const error& failure) {
        LogLine(1) << "Unable to settle interrupted replacements: " << failure.text();
    }
}

MUEntityFile::MUEntityFile(FileFetcher* fetcher, std::string url, std::string target, std::string md5, bool createNew)
    : fetcher_(fetcher),
      url_(std::move(url)),
      target_(std::move(target)),
      md5_(std::move(md5)),
      createNew_(createNew) {}

void MUEntityFile::setPermissions(const tinybind::Element& permissions) {
    const std::string inherit = permissions.attribute("inherit");
    if (!inherit.empty() && inherit != "true") inherit_ = false;
    for (auto child = permissions.children(); child != permissions.childrenEnd(); ++child) {
        const tinybind::Element entry = *child;
        const std::string kind = entry.name();
        std::string account;
        if (kind == "user" || kind == "group") {
            account = entry.requiredAttribute("name");
            if (entry.attribute("owner") == "true") (kind == "user" ? ownerName_ : groupName_) = account;
        } else if (kind != "others") {
            throw configurationError() << "incorrect file windows permissions: unknown entry type " << kind;
        }
        access_[account] = accessMask(entry);
    }
}

void MUEntityFile::prepare(const MacroExpander& macros) {
    const std::string expanded = macros.expand(target_);
    // The target comes from the update source and the file is written as administrator: it must
    // name one definite file, whatever the macros gave.
    if (!isDriveAbsolute(expanded) || holdsMacro(expanded))
        throw configurationError() << "The target '" << expanded
                                   << "' of a patch file is not an absolute path with a drive and no macro left.";
    try {
        target_ = VFileName::canonicalizeUtf8(expanded);
    } catch (const vexception& failure) {
        throw configurationError() << failure.narrowText();
    }
    try {
        if (!targetIsThere()) {
            status_ = kSkipped;
            return;
        }
    } catch (const vexception& failure) {
        status_ = kSkipped;
        LogLine(1) << failure.narrowText();
        return;
    }
    localFile_ = fetcher_->fetch(url_, md5_);
    status_ = kPrepared;
}

bool MUEntityFile::targetIsThere() const {
    const std::wstring target = wstr(target_);
    if (createNew_) {
        bool isDirectory = false;
        if (fileExist(VFileName::removeFileSpec(target), &isDirectory) && isDirectory) return true;
        LogLine(3) << "Skip '" << target_ << "' creation, directory does not exist";
        return false;
    }
    if (fileExist(target)) return true;
    LogLine(3) << "Skip '" << target_ << "' replacement, it does not exist";
    return false;
}

void MUEntityFile::moveFile(const std::wstring& from, const std::wstring& to) const { renameFile(from, to); }

void MUEntityFile::apply() {
    if (localFile_.empty()) {
        LogLine(3) << "Skipping file " << target_;
        status_ = kSkipped;
        return;
    }
    LogLine(2) << "Patching file " << target_;
    status_ = kFailed;
    replace_file(localFile_);
    status_ = kApplied;
}

void MUEntityFile::applySecurity(const std::wstring& file, const std::wstring& reference) const {
    AclBuffer dacl;
    AccountSid owner, group;
    getObjectSecurity(reference, SE_FILE_OBJECT, dacl, owner, group);
    for (const auto& [account, mask] : access_) {
        AccountSid sid = accountSid(account);
        AceBuffer ace = AceBuffer::create(ACCESS_ALLOWED_ACE_TYPE, OBJECT_INHERIT_ACE, mask, sid.sid());
        dacl.addAces(&ace, 1);  // an equal entry already there is kept as it is
    }
    setObjectDacl(file, SE_FILE_OBJECT, dacl.get());
    if (!ownerName_.empty())
        setObjectOwner(file, SE_FILE_OBJECT, accountSid(ownerName_).sid());
    else if (!sameSid(owner.sid(), AccountSid::nullSid().sid()))
        setObjectOwner(file, SE_FILE_OBJECT, owner.sid());
    if (!groupName_.empty())
        setObjectGroup(file, SE_FILE_OBJECT, accountSid(groupName_).sid());
    else if (!sameSid(group.sid(), AccountSid::nullSid().sid()))
        setObjectGroup(file, SE_FILE_OBJECT, group.sid());
}

void MUEntityFile::replace_file(const std::string& source) {
    const std::wstring target = wstr(target_);
    UnfinishedWork replacements = pendingReplacements();
    std::string recorded;
    // On record before the directory is made: a kill at any moment leaves nothing the next run
    // does not find.
    const auto record = [&](const std::wstring& candidate) {
        if (!recorded.empty()) replacements.drop(recorded);
        recorded.clear();
        replacements.add(replacementEntry(target, candidate));
        recorded = replacementEntry(target, candidate);
    };
    std::wstring temporary, oldPath;
    bool settled = true;  // the temporary directory is gone or left to the next restart
    try {
        temporary = createTempDirectory(VFileName::removeFileSpec(target), L".zoupd_", record);
        if (temporary.empty()) throw vexception(L"No temporary directory could be made beside " + target);
        const std::wstring name = VFileName::fileName(target);
        const std::wstring newPath = temporary + L"\\" + name + L".new";
        oldPath = temporary + L"\\" + name + L".old";
        const bool existed = fileExist(target);
        copyFile(wstr(source), newPath, true);
        // The copy is what takes the target's place: its bytes are the ones to check.
        if (getFileMd5String(cstr(newPath)) != md5_) throw error() << (messageFormat("err_mk5check") % cstr(newPath));
        applySecurity(newPath, existed && !inherit_ ? target : newPath);
        if (existed) {
            settled = swapIn(newPath, oldPath, temporary);
        } else {
            moveFile(newPath, target);
            removeTempDirectory(temporary);
        }
    } catch (...) {
        std::string message = caughtFailureText();
        LogLine(3) << "MUEntityFile::replace_file: Unable to replace file " << target_ << " with " << source;
        // Unless the old content waits there to be put back (by the next run), nothing of the
        // attempt stays.
        if (!temporary.empty()) {
            try {
                if (oldPath.empty() || !fileExist(oldPath)) removeTempDirectory(temporary);
            } catch (const vexception& failure) {
                LogLine(2) << "Unable to remove " << cstr(temporary) << ": " << failure.narrowText();
            }
        }
        if (!recorded.empty() && (temporary.empty() || !fileExist(temporary))) replacements.drop(recorded);
        if (!message.empty()) throw replacementError() << message;
    }
    if (settled || !fileExist(temporary)) replacements.drop(recorded);
}

// Moves the target aside, the new copy in, and removes the old copy, now or at the next restart.
// False when the temporary directory stays for no restart to remove.
bool MUEntityFile::swapIn(const std::wstring& newPath, const std::wstring& oldPath, const std::wstring& temporary) {
    const std::wstring target = wstr(target_);
    try {
        moveFile(target, oldPath);
    } catch (const vosexception& failure) {
        if (failure.code() != ERROR_SHARING_VIOLATION && failure.code() != ERROR_LOCK_VIOLATION) throw;
        // Held open without sharing: Windows swaps it in when nothing holds it any more.
        LogLine(2) << "The file " << target_ << " is in use; it will be replaced at the next restart of Windows";
        VFile::replaceAtRestart(newPath, target);
        VFile::removeAtRestart(temporary);
        return true;
    }
    try {
        moveFile(newPath, target);
    } catch (...) {
        moveFile(oldPath, target);  // the old file goes back where it was
        throw;
    }
    VFile::setFileTimesToNow(target);
    try {
        removeFile(oldPath, false);
    } catch (const vosexception& failure) {
        if (!isInUse(failure.code())) {
            LogManager::instance().log(1, L"Unable to delete temporary file '%s' with error %d", oldPath.c_str(),
                                       static_cast<int>(failure.code()));
            return false;
        }
        VFile::removeAtRestart(oldPath);
        VFile::removeAtRestart(temporary);
        return true;
    }
    removeTempDirectory(temporary);
    return true;
}
