// Paths that the catalogue and the build descriptions name are relative to the update source,
// and become local paths under the source or the download directory. Each is checked before it
// is used, so that a description cannot make the installer read or write outside them.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

namespace tinybind {
class Element;
}

namespace source_path {

// True when `path` stays inside the directory it is relative to: not absolute ("/", "\"), no
// drive or stream prefix (any ":"), no NUL, no ".." part ("\" and "/" both separate; a part
// of only dots and blanks with two or more dots counts as "..", as Windows trims them), and no
// part that Windows opens as a device (isDeviceName: "NUL", "con.txt", "COM1", ...).
bool staysInside(std::string_view path);

// " (row R, col C)" for the element.
std::string position(const tinybind::Element& element);
// " (file: row R, col C)" for the element of `file`.
std::string position(const std::string& file, const tinybind::Element& element);

// Raises `error` (kErrorRepository, kAgainNoAdvice, kStateStable, kSupportNeeded) "The path '<path>' of
// <what> does not stay inside the update source" + `where` unless staysInside(path).
void check(const std::string& path, const std::string& what, const std::string& where);
// As above, with the text of `where()` made only for the error: descriptions name many paths.
template <typename Where>
requires std::is_invocable_r_v<std::string, Where>
void check(std::string_view path, const char* what, Where where) {
    if (!staysInside(path)) check(std::string(path), what, where());
}

// `base` + "/" + `relative`, or `relative` alone when `base` is empty.
std::string join(const std::string& base, std::string_view relative);

// `path` with "/" separators and without empty or "." parts: one spelling for one file of the
// update source, so that a file named twice is recognised.
std::string normalise(const std::string& path);

}  // namespace source_path
