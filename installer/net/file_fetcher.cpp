#include "installer/net/file_fetcher.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#include "installer/net/downloader.h"
#include "installer/options/option_masking.h"
#include "installer/options/source_url.h"
#include "system/error.h"
#include "system/escaping.h"
#include "system/file_name.h"
#include "system/file_ops.h"
#include "system/log.h"
#include "system/md5.h"
#include "system/message_format.h"
#include "system/stdio_file.h"
#include "system/string_functions.h"
#include "system/text.h"
#include "system/translate.h"
#include "system/vexception.h"

namespace {

constexpr const char* kUnsafeCharacters = ":*?<>|";

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool isLocalLocation(const std::string& location) {
    return !location.empty() &&
           ((location.size() >= 3 && location[1] == ':' && location[2] == '\\') || location[0] == '/');
}

// The location's directory, ended with "\" for a local path or "/" for a URL; a local path that
// ends with a separator of either kind is its own directory.
std::string directoryForm(const std::string& location) {
    if (isLocalLocation(location)) {
        std::size_t last = location.find_last_of("\\/");
        if (last + 1 == location.size()) return location;
        return (last == std::string::npos ? std::string() : location.substr(0, last)) + "\\";
    }
    std::size_t last = location.rfind('/');
    return (last == std::string::npos ? std::string() : location.substr(0, last)) + "/";
}

constexpr std::size_t kMaxPath = 260;  // MAX_PATH: a longer path cannot be canonicalised

// The canonical form of a path that needs nothing but its separators made its form's own ('/'
// for a host path, '\' for a drive path): ASCII, shorter than MAX_PATH, and every component a
// name (not empty, "." or ".."). Nearly every path of a source is such a path, and this spares
// it the wide round trip. nullopt for any other path.
std::optional<std::string> plainCanonicalPath(const std::string& path) {
    const bool host = !path.empty() && path[0] == '/';
    const bool drive =
        path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && isSeparator(path[2]);
    if ((!host && !drive) || path.size() >= kMaxPath) return std::nullopt;
    if (std::any_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return std::nullopt;
    const char separator = host ? '/' : '\\';
    std::string canonical = path;
    std::size_t start = host ? 1 : 3;
    if (drive) canonical[2] = separator;
    for (;;) {
        const std::size_t end = std::min(canonical.find_first_of("\\/", start), canonical.size());
        const std::string_view part(canonical.data() + start, end - start);
        if (part.empty() || part == "." || part == "..") return std::nullopt;
        if (end == canonical.size()) return canonical;
        canonical[end] = separator;
        start = end + 1;
    }
}

// Canonical form of a Windows path or a host path ("/..."), which keeps its "/" separators so
// that it still names the host file.
std::string canonicalPath(const std::string& path) {
    if (auto plain = plainCanonicalPath(path)) return *plain;
    std::string canonical = VFileName::canonicalizeUtf8(path);
    if (!path.empty() && path[0] == '/') {
        std::replace(canonical.begin(), canonical.end(), '\\', '/');
        if (canonical.empty() || canonical[0] != '/') canonical.insert(canonical.begin(), '/');
    }
    return canonical;
}

// A component that Windows reads as the parent directory: "..", and with the trailing dots and
// blanks it drops, "...", ".. " and the like.
bool isParentComponent(const std::string& component) {
    std::size_t dots = std::count(component.begin(), component.end(), '.');
    return dots >= 2 && component.find_first_not_of(". ") == std::string::npos;
}

[[noreturn]] void rejectName(const std::string& name, const std::string& directory) {
    throw error(kErrorRepository, kAgainNoAdvice, kStateStable, kSupportMaybe)
        << "The file name " << quoteCString(name) << " of the update source does not stay inside " << directory << ".";
}

// The documented refusal of a name that is no file name Windows can make.
[[noreturn]] void rejectUnusableName(const std::string& name, const std::string& why) {
    throw error(kErrorRepository, kAgainNoAdvice, kStateStable, kSupportMaybe)
        << "The file name " << quoteCString(name) << " of the update source " << why << ".";
}

// Names from the update source are data: `name` must name a file, in text the system can
// convert, that is not one of the devices Windows opens in place of a file of that name.
// Refusals show `shown`, the name as the source wrote it.
void checkFileName(const std::string& name, const std::string& shown) {
    try {
        wstr(name);
    } catch (const vexception&) {
        rejectUnusableName(shown, "is no UTF-8 text");
    }
    const std::size_t separator = name.find_last_of("\\/");
    const std::string last = separator == std::string::npos ? name : name.substr(separator + 1);
    if (last.empty() || last == ".") rejectUnusableName(shown, "names no file");
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("\\/", start);
        if (end == std::string::npos) end = name.size();
        if (isDeviceName(name.substr(start, end - start))) rejectUnusableName(shown, "names a Windows device");
        start = end + 1;
    }
}

// The canonical form of `directory` + `relativePath`; a path longer than Windows allows is
// refused in the name of `name`, not left to the Windows layer's exception.
std::string canonicalLocalPath(const std::string& directory, const std::string& relativePath, const std::string& name) {
    try {
        return canonicalPath(directory + relativePath);
    } catch (const vexception&) {
        rejectUnusableName(name, "makes a path longer than Windows allows");
    }
}

// Names from the update source are data: they may only name something below `directory`.
void checkStaysInside(const std::string& name, const std::string& directory) {
    if (name.find('\0') != std::string::npos) rejectName(name, directory);
    if (!name.empty() && isSeparator(name[0])) rejectName(name, directory);
    if (name.size() >= 2 && name[1] == ':') rejectName(name, directory);
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("\\/", start);
        if (end == std::string::npos) end = name.size();
        if (isParentComponent(name.substr(start, end - start))) rejectName(name, directory);
        start = end + 1;
    }
}

// The canonical form of `directory`, ended with its separator, that the paths below it start with.
std::string canonicalBase(const std::string& directory) {
    std::string base = canonicalPath(directory);
    if (!base.empty() && !isSeparator(base.back())) base += (base[0] == '/' ? '/' : '\\');
    return base;
}

// The last line of defence: the canonical `path` must lie below `base`, the canonical form of
// `directory`.
void checkBelow(const std::string& path, const std::string& base, const std::string& directory,
                const std::string& name) {
    if (path.size() <= base.size() || toLower(path.substr(0, base.size())) != toLower(base))
        rejectName(name, directory);
}

void checkPresent(const std::string& path) {
    if (!fileops::is_file(path))
        throw error(kErrorSystem, kAgainLater, kStateStable, kSupportNone) << (messageFormat("err_misfile") % path);
}

// `actual` is the MD5 of `path`'s content, empty when it could not be read.
void checkMd5(const std::string& path, const std::string& actual, const std::string& expected) {
    if (!actual.empty() && actual == expected) return;
    LogLine(2) << "MD5 mismatch: " << actual;
    throw error(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe) << (messageFormat("err_mk5check") % path);
}

std::string withUnsafeCharactersReplaced(std::string name) {
    for (char& c : name)
        if (std::char_traits<char>::find(kUnsafeCharacters, 6, c)) c = '_';
    return name;
}

}  // namespace

FileFetcher::FileFetcher(const std::string& mainSource, const std::string& targetDirectory)
    : mainSource_(mainSource), targetDir_(targetDirectory) {
    if (!endsWith(targetDir_, "/")) targetDir_ += "/";
    sources_.push_back(directoryForm(mainSource));
    LogLine(2) << "FileFetcher new object: "
               << "target_dir=" << targetDir_ << ", "
               << "main_source_url=" << maskLocationPassword(sources_.front());
}

FileFetcher::FileFetcher(const SourceUrl& location, const std::string& targetDirectory)
    : FileFetcher(location.getBaseDirectory(), targetDirectory) {}

FileFetcher::FileFetcher(const FileFetcher& other, const std::string& targetDirectory) : FileFetcher(other) {
    targetDir_ = targetDirectory;
    if (!endsWith(targetDir_, "/")) targetDir_ += "/";
    // The base the original confined its downloads to is its own target's.
    targetBase_.clear();
}

void FileFetcher::setSubdirsOffset(const std::string& subdirectory) {
    if (subdirectory.empty()) return;
    offset_ += subdirectory;
    if (!endsWith(offset_, "/")) offset_ += "/";
    LogLine(3) << "FileFetcher: current subdirs offset is " << offset_;
}

void FileFetcher::setAuth(const std::string& user, const std::string& password) {
    user_ = user;
    password_ = password;
}

bool FileFetcher::isLocalSource() const { return isLocalLocation(mainSource_); }

std::string FileFetcher::fetch(const std::string& name, const std::string& md5) {
    return getFile(name, md5, std::nullopt);
}

std::string FileFetcher::fetch(const std::string& name, const std::string& md5, std::int64_t declaredSize) {
    if (declaredSize <= 0) return getFile(name, md5, std::nullopt);
    return getFile(name, md5, static_cast<std::uint64_t>(declaredSize));
}

std::string FileFetcher::localSourcePath(const std::string& name, const std::string& relativePath) const {
    checkStaysInside(name, sources_.front());
    checkStaysInside(relativePath, sources_.front());
    checkFileName(relativePath, relativePath);
    std::string path = canonicalLocalPath(sources_.front(), relativePath, relativePath);
    if (sourceBase_.empty()) sourceBase_ = canonicalBase(sources_.front());
    checkBelow(path, sourceBase_, sources_.front(), relativePath);
    return path;
}

std::string FileFetcher::targetPath(const std::string& name, const std::string& relativePath) const {
    checkStaysInside(withUnsafeCharactersReplaced(name), targetDir_);
    std::string localName = withUnsafeCharactersReplaced(relativePath);
    checkStaysInside(localName, targetDir_);
    checkFileName(localName, relativePath);
    std::string path = canonicalLocalPath(targetDir_, localName, relativePath);
    if (targetBase_.empty()) targetBase_ = canonicalBase(targetDir_);
    checkBelow(path, targetBase_, targetDir_, relativePath);
    return path;
}

std::string FileFetcher::download(const std::string& destination, const std::string& relativePath, bool withMd5,
                                  std::optional<std::uint64_t> declaredSize) const {
    auto downloader = createDownloader(destination, relativePath);
    if (declaredSize) downloader->limitSize(*declaredSize);
    for (const auto& source : sources_) downloader->addSource(source);
    if (!user_.empty()) {
        LogLine(3) << "FileFetcher: set auth for downloader: user=" << user_;
        downloader->setAuth(user_, password_);
    }
    if (!quiet_) downloader->enableProgress();
    if (withMd5) downloader->enableMd5();
    downloader->run();
    return downloader->md5();
}

std::string FileFetcher::getFile(const std::string& name, const std::string& md5,
                                 std::optional<std::uint64_t> declaredSize) {
    LogLine(2) << "FileFetcher: get file (" << offset_ << ")/" << name;
    const std::string relativePath = offset_ + name;
    if (!isLocalSource()) return downloadedFile(name, relativePath, md5, declaredSize);

    std::string localPath = localSourcePath(name, relativePath);
    checkPresent(localPath);
    if (!md5.empty()) checkMd5(localPath, getFileMd5String(localPath), md5);
    return localPath;
}

std::vector<unsigned char> FileFetcher::readDocument(const std::string& name) const {
    LogLine(2) << "FileFetcher: read document (" << offset_ << ")/" << name;
    const std::string relativePath = offset_ + name;
    if (!isLocalSource()) {
        // Checked as a local name would be: a name that climbs out of the source's directory on
        // the server is refused here as it is there.
        checkStaysInside(name, sources_.front());
        checkStaysInside(relativePath, sources_.front());
        checkFileName(relativePath, relativePath);
        // A file the source lacks is missing, not a document made of the server's error page.
        return downloadUrl(sources_.front() + relativePath, ErrorPage::kFails);
    }
    const std::string localPath = localSourcePath(name, relativePath);
    checkPresent(localPath);
    StdioFile file(localPath, "rb");
    std::vector<unsigned char> bytes;
    unsigned char buffer[65536];
    for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, file.handle())) > 0;) {
        if (bytes.size() + count > kDocumentLimit)
            throw error(kErrorRepository, kAgainNoAdvice, kStateStable, kSupportMaybe)
                << "The file " << localPath << " is longer than the " << kDocumentLimit
                << " bytes a document of the update source may have.";
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
    if (std::ferror(file.handle()))
        throw error(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe)
            << (messageFormat("err_fileread2") % localPath % std::strerror(errno));
    return bytes;
}

std::string FileFetcher::downloadedFile(const std::string& name, const std::string& relativePath,
                                        const std::string& md5, std::optional<std::uint64_t> declaredSize) const {
    std::string localPath = targetPath(name, relativePath);
    if (!quiet_) LogLine(0, false) << translate("download_file") << relativePath << ": ";
    if (!md5.empty()) {
        LogLine(3) << "FileFetcher: calculate md5sum of " << localPath;
        std::string existing = getFileMd5String(localPath);
        if (!existing.empty() && existing == md5) {
            LogLine(0) << translate("download_completed");
            return localPath;
        }
    }
    std::string temporary = localPath + ".tmp";
    // The download's MD5 is taken from its bytes as they arrive: no second read of the file.
    std::string actual = download(temporary, relativePath, !md5.empty(), declaredSize);
    checkPresent(temporary);
    if (!md5.empty()) checkMd5(temporary, actual, md5);
    fileops::remove(localPath);
    fileops::rename(temporary, localPath);
    return localPath;
}
