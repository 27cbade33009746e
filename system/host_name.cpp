/*
 * Returns one name as a constant and asks Windows for the other.
 */
#include "system/host_name.h"

#include "platform/api/windows.h"
#include "system/text.h"

std::string getHostName() { return "localhost"; }

std::string getComputerName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &size)) return std::string();
    // On success `size` is the length without the terminator.
    return cstr(std::wstring(name, size));
}
