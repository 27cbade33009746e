#include "installer/catalog/source_path.h"

#include <string_view>

#include "system/error.h"
#include "system/file_name.h"
#include "system/tinybind.h"

namespace source_path {

namespace {

// By hand: find_first_not_of asks memchr once for every character, for every part of every path.
bool isParentPart(std::string_view part) {
    std::size_t dots = 0;
    for (char c : part) {
        if (c == '.')
            ++dots;
        else if (c != ' ')
            return false;
    }
    return dots >= 2;
}

}  // namespace

bool staysInside(std::string_view path) {
    if (path.empty()) return true;
    if (path[0] == '/' || path[0] == '\\') return false;
    if (path.find(':') != std::string::npos || path.find('\0') != std::string::npos) return false;
    // Split by hand: find_first_of asks memchr once for every character it passes.
    std::size_t start = 0;
    for (std::size_t end = 0; end <= path.size(); ++end) {
        if (end < path.size() && path[end] != '/' && path[end] != '\\') continue;
        const std::string_view part(path.data() + start, end - start);
        // A device name opens the device wherever it stands, so it leaves the directory too.
        if (isParentPart(part) || isDeviceName(part)) return false;
        start = end + 1;
    }
    return true;
}

std::string position(const tinybind::Element& element) {
    return " (row " + std::to_string(element.row()) + ", col " + std::to_string(element.column()) + ")";
}

std::string position(const std::string& file, const tinybind::Element& element) {
    return " (" + file + ": row " + std::to_string(element.row()) + ", col " + std::to_string(element.column()) + ")";
}

void check(const std::string& path, const std::string& what, const std::string& where) {
    if (staysInside(path)) return;
    std::string shown = path;
    for (char& c : shown)
        if (c == '\0') c = '?';
    throw error(kErrorRepository, kAgainNoAdvice, kStateStable, kSupportNeeded)
        << "The path '" << shown << "' of " << what << " does not stay inside the update source" << where;
}

std::string join(const std::string& base, std::string_view relative) {
    if (base.empty()) return std::string(relative);
    // One allocation: a catalogue joins a path for each of its thousands of builds.
    std::string path;
    path.reserve(base.size() + 1 + relative.size());
    path.append(base).push_back('/');
    path.append(relative);
    return path;
}

std::string normalise(const std::string& path) {
    std::string result;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        if (!part.empty() && part != ".") result += (result.empty() ? "" : "/") + part;
        start = end + 1;
    }
    return result;
}

}  // namespace source_path
