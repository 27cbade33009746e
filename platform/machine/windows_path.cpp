#include "platform/machine/windows_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "platform/machine/host_descriptor.h"
#include "platform/machine/machine_root.h"
#include "platform/machine/start_variables.h"
#include "platform/machine/wide_text.h"

namespace platform {

namespace {

std::mutex currentDirectoryMutex;

bool isDriveLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

bool hasDrive(const std::wstring& text) { return text.size() >= 2 && isDriveLetter(text[0]) && text[1] == L':'; }

// Appends the components of `rest` to `path`, dropping "." and resolving ".." without leaving the root.
void appendComponents(WindowsPath& path, const std::wstring& rest) {
    size_t at = 0;
    while (at < rest.size()) {
        size_t end = at;
        while (end < rest.size() && !isSeparator(rest[end])) ++end;
        std::wstring part = rest.substr(at, end - at);
        if (part == L"..") {
            if (!path.components.empty()) path.components.pop_back();
        } else if (!part.empty() && part != L".") {
            path.components.push_back(part);
        }
        at = end + 1;
    }
    path.trailingSeparator = !rest.empty() && isSeparator(rest.back()) && !path.components.empty();
}

WindowsPath rootOf(const WindowsPath& path) {
    WindowsPath root = path;
    root.components.clear();
    root.trailingSeparator = false;
    return root;
}

WindowsPath driveRoot(wchar_t letter) {
    WindowsPath root;
    letter = static_cast<wchar_t>(letter | 0x20);
    if (letter == L'z') {
        root.form = WindowsPath::Form::Host;  // the host's own file system
    } else {
        root.drive = letter;
    }
    return root;
}

// "\\server\share\rest": the server and share become the root.
WindowsPath uncPath(const std::wstring& text) {
    size_t at = 2;
    auto nextPart = [&]() {
        size_t end = at;
        while (end < text.size() && !isSeparator(text[end])) ++end;
        std::wstring part = text.substr(at, end - at);
        at = std::min(end + 1, text.size());
        return part;
    };
    WindowsPath path;
    path.form = WindowsPath::Form::Unc;
    path.server = nextPart();
    path.share = nextPart();
    if (path.server.empty()) throw std::invalid_argument("UNC path without a server");
    appendComponents(path, text.substr(at));
    return path;
}

// Drops the "\\?\" and "\\.\" prefixes; "\\?\UNC\server\share" becomes "\\server\share".
std::wstring withoutDevicePrefix(const std::wstring& text) {
    bool prefixed = text.size() >= 4 && text[0] == L'\\' && text[1] == L'\\' && (text[2] == L'?' || text[2] == L'.') &&
                    isSeparator(text[3]);
    if (!prefixed) return text;
    std::wstring rest = text.substr(4);
    if (rest.size() >= 4 && equalsNoCase(rest.substr(0, 3), L"UNC") && isSeparator(rest[3]))
        return L"\\\\" + rest.substr(4);
    return rest;
}

// The directory a program of this machine starts in: the one its parent named (CreateProcessW
// passes it on in ZOLVANE_CURRENT_DIRECTORY, a full path), else the system directory.
WindowsPath defaultCurrentDirectory() {
    if (auto inherited = machine::startVariable("ZOLVANE_CURRENT_DIRECTORY")) {
        const std::wstring text = withoutDevicePrefix(fromUtf8(*inherited));
        try {
            WindowsPath path;
            if (text.size() >= 2 && text[0] == L'\\' && isSeparator(text[1])) return uncPath(text);
            if (!text.empty() && text[0] == L'/') {
                path.form = WindowsPath::Form::Host;
                appendComponents(path, text.substr(1));
                path.trailingSeparator = false;
                return path;
            }
            if (hasDrive(text) && text.size() >= 3 && isSeparator(text[2])) {
                path = driveRoot(text[0]);
                appendComponents(path, text.substr(3));
                path.trailingSeparator = false;
                return path;
            }
        } catch (const std::exception&) {
            // not a full path: start where every other program starts
        }
    }
    WindowsPath path;
    path.components = {L"Windows", L"System32"};
    return path;
}

WindowsPath& currentDirectoryState() {
    static WindowsPath state = defaultCurrentDirectory();
    return state;
}

}  // namespace

std::wstring WindowsPath::text() const {
    std::wstring out;
    wchar_t sep = separator();
    switch (form) {
        case Form::Drive: out = std::wstring(1, static_cast<wchar_t>(drive & ~0x20)) + L":\\"; break;
        case Form::Host: out = L"/"; break;
        case Form::Unc: out = L"\\\\" + server + L"\\" + share + (components.empty() ? L"" : L"\\"); break;
    }
    for (size_t i = 0; i < components.size(); ++i) {
        if (i > 0) out += sep;
        out += components[i];
    }
    if (trailingSeparator && !components.empty()) out += sep;
    return out;
}

wchar_t WindowsPath::separator() const { return form == Form::Host ? L'/' : L'\\'; }

WindowsPath fullPath(const std::wstring& given) {
    if (given.empty()) throw std::invalid_argument("empty path");
    std::wstring text = withoutDevicePrefix(given);
    if (text.size() >= 2 && text[0] == L'\\' && isSeparator(text[1])) return uncPath(text);

    WindowsPath path;
    std::wstring rest;
    if (text[0] == L'/') {
        path.form = WindowsPath::Form::Host;
        rest = text.substr(1);
    } else if (hasDrive(text)) {
        rest = text.substr(2);
        WindowsPath current = currentDirectory();
        bool sameDrive = current.form == WindowsPath::Form::Drive && current.drive == (text[0] | 0x20);
        bool driveRelative = rest.empty() || !isSeparator(rest[0]);
        path = driveRelative && sameDrive ? current : driveRoot(text[0]);
    } else if (text[0] == L'\\') {
        path = rootOf(currentDirectory());
        rest = text.substr(1);
    } else {
        path = currentDirectory();
        rest = text;
    }
    path.trailingSeparator = false;
    appendComponents(path, rest);
    return path;
}

namespace {

// True when `path` names an entry, a dangling link included. Its text is looked up as it is: a
// path made of it would be taken apart into its components first, at every look-up.
bool entryExists(const char* path) {
    struct stat status {};
    return ::lstat(path, &status) == 0;
}

// Hands `visit` the name of each entry of `directory` ("." and ".." left out) until it returns
// false; nothing when `directory` cannot be read, and no more once reading it fails. Only names
// are read: a name is matched without the status of the directory or of its entries, which a
// directory stream would look up as well.
template <typename Visit>
void forEachName(const std::filesystem::path& directory, Visit visit) {
    const HostDescriptor opened(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened) return;
    alignas(dirent64) char buffer[32768];
    for (;;) {
        const ssize_t length = ::getdents64(opened.get(), buffer, sizeof buffer);
        if (length <= 0) return;
        for (ssize_t at = 0; at < length;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            const std::string_view listed(entry->d_name);
            if (listed != "." && listed != ".." && !visit(listed)) return;
        }
    }
}

// The entry of `directory` named `name` ignoring case, found by listing `directory`: the exact
// name when it is listed, else the first match in name order; empty when there is none or
// `directory` cannot be read.
std::filesystem::path listedEntryNoCase(const std::filesystem::path& directory, const std::string& name) {
    std::wstring wanted = fromUtf8(name);
    std::vector<std::wstring> matches;
    bool exact = false;
    forEachName(directory, [&](std::string_view listed) {
        exact = listed == name;
        if (!exact) {
            std::wstring candidate = fromUtf8(std::string(listed));
            if (equalsNoCase(candidate, wanted)) matches.push_back(std::move(candidate));
        }
        return !exact;
    });
    if (exact) return name;
    if (matches.empty()) return {};
    std::sort(matches.begin(), matches.end());
    return toUtf8(matches.front());
}

// As listedEntryNoCase, but the exact name is looked up first, which spares the listing when it
// exists.
std::filesystem::path findEntryNoCase(const std::filesystem::path& directory, const std::string& name) {
    if (entryExists((directory / name).c_str())) return name;
    return listedEntryNoCase(directory, name);
}

// `path` with every link followed, as std::filesystem::canonical makes it. The kernel names the file
// it opened in three calls, where resolving the path's text costs a call for each component; where
// it cannot (no /proc, a name too long), canonical does it.
std::filesystem::path linksFollowed(const std::filesystem::path& path, std::error_code& error) {
    // The kernel takes ".." after a link from the link's target, as canonical does.
    const platform::HostDescriptor opened(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (opened) {
        char target[PATH_MAX];
        const std::string link = "/proc/self/fd/" + std::to_string(opened.get());
        const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
        const std::string_view named(target, length > 0 ? static_cast<size_t>(length) : 0);
        const bool whole = length > 0 && static_cast<size_t>(length) < sizeof target && named.front() == '/';
        // A file unlinked since it was opened is named with " (deleted)" after it.
        if (whole && !named.ends_with(" (deleted)")) {
            error.clear();
            return std::filesystem::path(std::string(named));
        }
    }
    return std::filesystem::canonical(path, error);
}

std::filesystem::path machineBase(const WindowsPath& path) {
    auto root = machine::root();
    if (path.form == WindowsPath::Form::Unc) {
        auto base = root / "unc";
        for (const auto& part : {path.server, path.share}) {
            if (part.empty()) break;
            auto found = findEntryNoCase(base, toUtf8(part));
            base /= found.empty() ? std::filesystem::path(toUtf8(part)) : found;
        }
        return base;
    }
    return root / "drives" / std::string(1, static_cast<char>(path.drive));
}

}  // namespace

std::filesystem::path hostPathOf(const WindowsPath& path) {
    if (path.form == WindowsPath::Form::Host) {
        // Joined as text and made a path once: appending to a path splits it again each time.
        std::string host;
        for (const auto& component : path.components) host += '/' + toUtf8(component);
        return host.empty() ? std::filesystem::path("/") : std::filesystem::path(std::move(host));
    }
    std::filesystem::path host = machineBase(path);
    std::vector<std::string> names;
    names.reserve(path.components.size());
    for (const auto& component : path.components) names.push_back(toUtf8(component));
    // The longest leading part that exists as written: every shorter one exists too, so looking
    // from the whole path back costs one look-up for a path that exists as written, where going
    // forward would cost one per component.
    std::vector<size_t> ends;  // where each leading part ends in `written`
    std::string written = host.string();
    for (const auto& name : names) {
        written += '/' + name;
        ends.push_back(written.size());
    }
    size_t exact = names.size();
    while (exact > 0 && !entryExists(written.substr(0, ends[exact - 1]).c_str())) --exact;
    if (exact == names.size()) return written;
    if (exact > 0) host = written.substr(0, ends[exact - 1]);
    bool resolving = true;  // once a component is missing, the rest keep their given case
    for (size_t next = exact; next < names.size(); ++next) {
        if (resolving) {
            // The first component after `exact` was just looked up as written and missing: only
            // another case of it can be there, which takes the listing. A name made meanwhile is
            // listed as well.
            auto found = next == exact ? listedEntryNoCase(host, names[next]) : findEntryNoCase(host, names[next]);
            resolving = !found.empty();
            host /= resolving ? found : std::filesystem::path(names[next]);
        } else {
            host /= names[next];
        }
    }
    return host;
}

WindowsPath withLinksFollowed(const WindowsPath& path) {
    if (path.form != WindowsPath::Form::Drive) return path;
    return withLinksFollowed(path, hostPathOf(path));
}

WindowsPath withLinksFollowed(const WindowsPath& path, const std::filesystem::path& host) {
    if (path.form != WindowsPath::Form::Drive) return path;
    std::error_code error;
    const std::filesystem::path target = linksFollowed(host, error);
    if (error) return path;
    // A target named as the path was mapped went through no link: the drives directory on its
    // way is reached through none either, and needs no look-up of its own.
    const std::filesystem::path drives =
        target == host ? machine::root() / "drives" : linksFollowed(machine::root() / "drives", error);
    if (error) return path;
    WindowsPath followed;
    const std::filesystem::path relative = target.lexically_relative(drives);
    const bool onADrive = !relative.empty() && relative.begin()->string().size() == 1 &&
                          isDriveLetter(static_cast<wchar_t>(relative.begin()->string()[0]));
    if (onADrive) {
        followed.drive = static_cast<wchar_t>(relative.begin()->string()[0] | 0x20);
        for (auto part = std::next(relative.begin()); part != relative.end(); ++part)
            followed.components.push_back(fromUtf8(part->string()));
    } else {
        followed.form = WindowsPath::Form::Host;
        for (auto part = std::next(target.begin()); part != target.end(); ++part)
            followed.components.push_back(fromUtf8(part->string()));
    }
    return followed;
}

WindowsPath currentDirectory() {
    std::lock_guard lock(currentDirectoryMutex);
    return currentDirectoryState();
}

void setCurrentDirectory(const WindowsPath& directory) {
    std::lock_guard lock(currentDirectoryMutex);
    currentDirectoryState() = directory;
    currentDirectoryState().trailingSeparator = false;
}

void resetCurrentDirectory() { setCurrentDirectory(defaultCurrentDirectory()); }

}  // namespace platform
