/*
 * Turns a package's directory rows into full paths in two parts. One builds the machine's named
 * system folders from its configuration and bitness; the other walks each directory up through its
 * parents, letting the caller's preset values win over the table. Every finished path ends in
 * exactly one backslash, which is what lets a child be formed by simply appending its name to the
 * parent's path.
 */
#include "platform/msi/msi_directories.h"

#include <set>

#include "platform/host_info/os_identity.h"
#include "platform/machine/machine.h"
#include "platform/machine/wide_text.h"

namespace machine::msi {

// Strips every separator at the end, of either kind, before adding one, so "C:\App\/" and "C:\App"
// both give "C:\App\". An empty path comes back as a lone "\".
std::wstring withTrailingSeparator(std::wstring path) {
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    return path + L"\\";
}

std::map<std::wstring, std::wstring> systemFolders() {
    const std::optional<OsIdentity> identity = osIdentity();
    // An unknown system identity counts as 32-bit.
    const bool native64 = identity && identity->nativeIs64Bit();
    const std::wstring profile = L"C:\\Users\\" + platform::fromUtf8(config("user_name", "Administrator")) + L"\\";
    const std::wstring programFiles32 = native64 ? L"C:\\Program Files (x86)\\" : L"C:\\Program Files\\";
    const std::wstring roaming = profile + L"AppData\\Roaming\\";
    const std::wstring commonStart = L"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\";
    std::map<std::wstring, std::wstring> folders = {
        {L"ROOTDRIVE", L"C:\\"},
        {L"WindowsVolume", L"C:\\"},
        {L"WindowsFolder", L"C:\\Windows\\"},
        {L"SystemFolder", native64 ? L"C:\\Windows\\SysWOW64\\" : L"C:\\Windows\\System32\\"},
        {L"FontsFolder", L"C:\\Windows\\Fonts\\"},
        {L"TempFolder", L"C:\\Windows\\Temp\\"},
        {L"ProgramFilesFolder", programFiles32},
        {L"CommonFilesFolder", programFiles32 + L"Common Files\\"},
        {L"CommonAppDataFolder", L"C:\\ProgramData\\"},
        {L"AppDataFolder", roaming},
        {L"LocalAppDataFolder", profile + L"AppData\\Local\\"},
        {L"PersonalFolder", profile + L"Documents\\"},
        {L"DesktopFolder", L"C:\\Users\\Public\\Desktop\\"},
        {L"StartMenuFolder", commonStart},
        {L"ProgramMenuFolder", commonStart + L"Programs\\"},
        {L"StartupFolder", commonStart + L"Programs\\Startup\\"},
    };
    // On a 32-bit machine these names are absent from the map, not present with an empty value.
    if (native64) {
        folders[L"ProgramFiles64Folder"] = L"C:\\Program Files\\";
        folders[L"CommonFiles64Folder"] = L"C:\\Program Files\\Common Files\\";
        folders[L"System64Folder"] = L"C:\\Windows\\System32\\";
    }
    return folders;
}

namespace {

// The target name of a DefaultDir value: "target:source", each "short|long".
std::wstring targetName(const std::wstring& defaultDir) {
    // Without a colon, find gives npos and the whole text is the target. "MYAPP|My App:src"
    // becomes "MYAPP|My App", then "My App".
    std::wstring target = defaultDir.substr(0, defaultDir.find(L':'));
    const size_t bar = target.find(L'|');
    if (bar != std::wstring::npos) target = target.substr(bar + 1);
    return target;
}

// Depth-first resolution with a memo. It keeps pointers into the caller's rows, so it must not
// outlive them; resolveDirectories creates one for a single call.
class Resolver {
public:
    Resolver(const std::vector<DirectoryRow>& rows, const std::function<std::wstring(const std::wstring&)>& preset)
        : preset_(preset) {
        // When two rows name the same directory, the later one wins.
        for (const DirectoryRow& row : rows) rows_[row.directory] = &row;
    }

    std::map<std::wstring, std::wstring> all() {
        for (const auto& [name, row] : rows_) resolve(name);
        return resolved_;
    }

private:
    const std::wstring& resolve(const std::wstring& name) {
        if (auto done = resolved_.find(name); done != resolved_.end()) return done->second;
        // Holds the names on the current path of recursion: with A under B and B under A, the
        // second visit to A stops here instead of recursing without end.
        if (!visiting_.insert(name).second)
            throw PackageError(1620, "the Directory table has a cycle at " + platform::toUtf8(name));
        const DirectoryRow& row = *rows_.at(name);
        // A preset value ends the walk, so the parent of such a directory is not looked at and may
        // even be missing.
        std::wstring path = preset_ ? preset_(name) : std::wstring();
        if (path.empty()) {
            // A row that names itself as parent is a root, not a cycle. A root's own DefaultDir is
            // not used.
            const bool isRoot = row.parent.empty() || row.parent == name;
            if (isRoot) {
                path = preset_ ? preset_(L"ROOTDRIVE") : std::wstring();
                if (path.empty()) path = L"C:\\";
            } else {
                if (!rows_.count(row.parent))
                    throw PackageError(1620, "the directory " + platform::toUtf8(name) + " has no parent " +
                                                 platform::toUtf8(row.parent));
                path = resolve(row.parent);
                const std::wstring own = targetName(row.defaultDir);
                if (!own.empty() && own != L".") path += own;
            }
        }
        visiting_.erase(name);
        // The reference returned stays valid while further directories are added, because std::map
        // does not move its elements.
        return resolved_[name] = withTrailingSeparator(path);
    }

    std::function<std::wstring(const std::wstring&)> preset_;
    std::map<std::wstring, const DirectoryRow*> rows_;
    std::map<std::wstring, std::wstring> resolved_;
    std::set<std::wstring> visiting_;
};

}  // namespace

std::map<std::wstring, std::wstring> resolveDirectories(
    const std::vector<DirectoryRow>& rows, const std::function<std::wstring(const std::wstring&)>& preset) {
    return Resolver(rows, preset).all();
}

}  // namespace machine::msi
