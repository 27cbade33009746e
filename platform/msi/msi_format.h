// The Installer's formatted text: "[NAME]" is a property's value, "[%NAME]" an environment
// variable, "[#file]" and "[!file]" the full path of a file of the package, "[$component]" the
// directory of a component, "[\c]" the character c, "[~]" a null character. Brackets nest:
// "[[NAME]]" is the property named by NAME's value.
#pragma once

#include <functional>
#include <string>

namespace machine::msi {

struct FormatNames {
    std::function<std::wstring(const std::wstring&)> property;            // "" when not set
    std::function<std::wstring(const std::wstring&)> filePath;            // "" when unknown
    std::function<std::wstring(const std::wstring&)> componentDirectory;  // "" when unknown
};

// `text` with every bracketed reference replaced; unmatched brackets and "[]" stay as written.
std::wstring formatText(const std::wstring& text, const FormatNames& names);

}  // namespace machine::msi
