#include "platform/msi/msi_format.h"

#include "platform/kernel/environment.h"

namespace machine::msi {

namespace {

// From the process's environment block: the host's is not read here, on any thread.
std::wstring environmentValue(const std::wstring& name) { return environmentVariable(name).value_or(L""); }

std::wstring lookUp(const std::wstring& reference, const FormatNames& names) {
    const auto ask = [](const std::function<std::wstring(const std::wstring&)>& source, const std::wstring& key) {
        return source ? source(key) : std::wstring();
    };
    switch (reference[0]) {
        case L'\\': return reference.substr(1, 1);
        case L'~': return reference.size() == 1 ? std::wstring(1, L'\0') : ask(names.property, reference);
        case L'%': return environmentValue(reference.substr(1));
        case L'#':
        case L'!': return ask(names.filePath, reference.substr(1));
        case L'$': return ask(names.componentDirectory, reference.substr(1));
        default: return ask(names.property, reference);
    }
}

// Formats text[from, end) where `end` is the bracket that closes the caller's reference (or the
// end of the text); returns the position after what it read.
size_t formatSpan(const std::wstring& text, size_t from, bool nested, const FormatNames& names, std::wstring& out) {
    size_t at = from;
    while (at < text.size()) {
        const wchar_t c = text[at];
        if (c == L']' && nested) return at;
        if (c != L'[') {
            out += c;
            ++at;
            continue;
        }
        // "[\x]" takes the next character literally, brackets included.
        if (at + 3 < text.size() && text[at + 1] == L'\\' && text[at + 3] == L']') {
            out += text[at + 2];
            at += 4;
            continue;
        }
        std::wstring inner;
        const size_t close = formatSpan(text, at + 1, true, names, inner);
        if (close >= text.size()) {  // unmatched: the bracket stays as written
            out += L'[';
            out += inner;
            return close;
        }
        if (inner.empty())
            out += L"[]";
        else
            out += lookUp(inner, names);
        at = close + 1;
    }
    return at;
}

}  // namespace

std::wstring formatText(const std::wstring& text, const FormatNames& names) {
    std::wstring out;
    formatSpan(text, 0, false, names, out);
    return out;
}

}  // namespace machine::msi
