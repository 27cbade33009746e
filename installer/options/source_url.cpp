#include "installer/options/source_url.h"

#include "installer/options/option_masking.h"
#include "installer/options/options_error_places.h"
#include "system/error.h"
#include "system/file_name.h"
#include "system/file_ops.h"
#include "system/log.h"
#include "system/string_functions.h"
#include "system/text.h"

namespace {

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

bool hasDriveForm(const std::string& text) { return text.size() >= 3 && text[1] == ':' && text[2] == '\\'; }

// Whether a file or directory of that path exists. Not asked through fileops::exists, whose debug
// line would show a location that lost its scheme with its password.
bool existsLocally(const std::string& path) { return fileops::is_directory(path) || fileops::is_file(path); }

// The complete path of an existing path, through the file-system code page as the C runtime's
// file calls see it. The text unchanged when the system cannot complete it.
std::string completePath(const std::string& path) { return cstr(VFileName::fullPath(wstr(path, CP_ACP)), CP_ACP); }

}  // namespace

SourceUrl::SourceUrl(const std::string& location) { assign(location); }

void SourceUrl::assign(const std::string& location) {
    LogLine(2) << "SourceUrl: original source url is " << maskLocationPassword(location);
    text_ = location;
    lostFileScheme_ = false;
    if (text_.empty()) return;

    if (startsWith(text_, "file://")) {
        text_.erase(0, 7);
        lostFileScheme_ = true;
        LogLine(3) << "DEBUG: SourceUrl: process as local source, 'file://' proto specified.";
        applyLocalFix();
    } else if (startsWith(text_, "http://") || startsWith(text_, "ftp://")) {
        LogLine(3) << "DEBUG: SourceUrl: process as network source, 'http://' or 'ftp://' proto specified.";
        applyNetworkFix();
    } else if (text_[0] == '/') {
        LogLine(3) << "DEBUG: SourceUrl: process as local, '/' at begin is unix path.";
        applyLocalFix();
    } else if (hasDriveForm(text_)) {
        LogLine(3) << "DEBUG: SourceUrl: process as local, <drive> letter and ':\\' at begin, seems windows path.";
        applyLocalFix();
    } else if (existsLocally(text_)) {
        LogLine(3) << "DEBUG: SourceUrl: process as local because 'url' exist in filesystem.";
        applyLocalFix();
    } else {
        LogLine(3) << "DEBUG: SourceUrl: process as network with hope on success.";
        applyNetworkFix();
    }
    LogLine(2) << "SourceUrl: fixed url is " << shown();
}

std::string SourceUrl::shown() const {
    // Without its "file://" the user information would lead a local path, read as no location.
    if (lostFileScheme_) return maskLocationPassword("file://" + text_).substr(7);
    return maskLocationPassword(text_);
}

void SourceUrl::applyLocalFix() {
    if (text_.empty() || !existsLocally(text_)) return;
    text_ = completePath(text_);
    // A separator of either kind already ends the directory: another would become part of every
    // path below it ("/srv/updates/\quorl/...").
    if (fileops::is_directory(text_) && !endsWith(text_, "\\") && !endsWith(text_, "/")) text_ += "\\";
}

void SourceUrl::applyNetworkFix() {
    if (text_.find("://") == std::string::npos) text_.insert(0, "http://");
    std::size_t scheme = text_.find("://");
    if (scheme == std::string::npos) throw internalError(internal_errors::kSourceUrlWithoutScheme);
    std::size_t rest = scheme + 3;
    if (rest == text_.size()) {
        text_.clear();
        return;
    }
    if (text_.find('/', rest) != std::string::npos && endsWith(text_, ".inf3")) return;
    if (!endsWith(text_, "/")) text_ += "/";
}

bool SourceUrl::isAbsolutePath() const { return !text_.empty() && (hasDriveForm(text_) || text_[0] == '/'); }

std::string SourceUrl::getBaseDirectory() const {
    if (isAbsolutePath()) {
        std::size_t last = text_.find_last_of("\\/");
        if (last + 1 == text_.size()) return text_;
        return (last == std::string::npos ? std::string() : text_.substr(0, last)) + "\\";
    }
    std::size_t last = text_.rfind('/');
    return (last == std::string::npos ? std::string() : text_.substr(0, last)) + "/";
}

std::string SourceUrl::getFileName() const {
    std::size_t last = isAbsolutePath() ? text_.find_last_of("\\/") : text_.rfind('/');
    return last == std::string::npos ? text_ : text_.substr(last + 1);
}

std::ostream& operator<<(std::ostream& out, const SourceUrl& location) { return out << location.text(); }
