// Registry access: the owner of one open key, one-call reads and writes, and the choice of the
// 32-bit or 64-bit registry. Names and values are wide text; failures raise the Windows-layer
// exceptions (system/vexception.h), except the reads that return a Win32 code (2: absent).
#pragma once

#include <list>
#include <map>
#include <string>

#include "platform/api/windows.h"
#include "system/handle_owners.h"

// Which registry a caller wants: the process's default, the 32-bit one, the 64-bit one, or the
// native one of the running Windows. A value outside these counts as the default.
enum class RegistryView { processDefault = 0, bits32 = 1, bits64 = 2, native = 3 };

// True when this is a 32-bit process on 64-bit Windows.
bool runsUnderWow64();

class registry {
public:
    // No key open.
    registry() = default;
    // Opens root\subKey (openExisting) or creates it with its missing parents; raises on failure.
    registry(HKEY root, const std::wstring& subKey, REGSAM accessMask, bool openExisting);
    registry(HKEY root, const wchar_t* subKey, REGSAM accessMask, bool openExisting);
    // Closes the key when one is still open.
    ~registry() = default;

    registry(const registry&) = delete;
    registry& operator=(const registry&) = delete;

    // Opens an existing key, closing the one held before; raises by the Win32 code.
    void open(HKEY root, const std::wstring& subKey, REGSAM accessMask);
    // Opens the key, creating it and its missing parents; raises by the Win32 code.
    void create(HKEY root, const std::wstring& subKey, REGSAM accessMask);
    // Closes the key and clears the handle; does nothing when none is open.
    void close() { key_.close(); }
    // The open handle, null when none.
    HKEY handle() const { return key_.get(); }

    // Writes a REG_SZ of the text up to its first NUL, with one terminating NUL; raises on failure.
    void set(const std::wstring& name, const std::wstring& text);
    // Writes a 4-byte REG_DWORD; raises on failure.
    void set(const std::wstring& name, DWORD number);

    // Appends the names of the key's values in enumeration order; raises when the key cannot
    // be queried.
    void subValues(std::list<std::wstring>& names) const;
    // Appends the names of the key's subkeys in enumeration order; never raises.
    void subKeys(std::list<std::wstring>& names) const;

    // Reads a 4-byte REG_DWORD of root\subKey; returns the Win32 code (0 success, 2 absent,
    // 234 longer data). Raises `vexception` for another type or another size.
    static LONG lookup(HKEY root, const std::wstring& subKey, const std::wstring& valueName, DWORD& number,
                       RegistryView view = RegistryView::processDefault);
    // Reads a string value; REG_SZ and REG_EXPAND_SZ stand for each other, REG_EXPAND_SZ data
    // comes back expanded. Returns the Win32 code; raises `vexception` for another type.
    static LONG lookup(HKEY root, const std::wstring& subKey, const std::wstring& valueName, std::wstring& text,
                       DWORD expectedType, RegistryView view = RegistryView::processDefault);
    // `lookup` of a string in the default view that raises by the returned code instead.
    static std::wstring getstr(HKEY root, const std::wstring& subKey, const std::wstring& valueName,
                               DWORD expectedType);
    // Any value as text: strings (expanded for REG_EXPAND_SZ), REG_DWORD in unsigned decimal,
    // REG_MULTI_SZ joined by line feeds, other types empty. Returns the Win32 code.
    static LONG getValueAsText(HKEY root, const std::wstring& subKey, const std::wstring& valueName, std::wstring& text,
                               RegistryView view = RegistryView::processDefault);
    // Any value's data as stored, read as wide text up to its first NUL: nothing expanded, whatever
    // its type. Returns the Win32 code.
    static LONG getStoredText(HKEY root, const std::wstring& subKey, const std::wstring& valueName, std::wstring& text);
    // Creates or opens root\subKey in the default view and writes the text as `set` does;
    // returns the Win32 code and never raises for a Windows failure.
    static LONG write(HKEY root, const std::wstring& subKey, const std::wstring& valueName, const std::wstring& text);
    // Every string value of every direct subkey of HKLM\keyPath, as UTF-8: subkey name ->
    // (value name -> text). Creates an absent key; a value that is no string raises.
    static void readAllValues(const std::wstring& keyPath,
                              std::map<std::string, std::map<std::string, std::string>>& values);
    // The access flag that selects the view: 0 (the default), KEY_WOW64_32KEY or KEY_WOW64_64KEY.
    static REGSAM viewFlags(RegistryView view);

private:
    RegistryKeyHandle key_;
};
