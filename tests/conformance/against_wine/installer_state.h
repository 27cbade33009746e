// What programs see of installed packages on a Windows machine, as sorted lines of text: the
// files of some directories, the values of some keys in both registry views, some services, and
// the Installer's registration as its calls answer. Written once against the Windows calls, so
// that the same lines come from our emulation and from a Windows implementation (under Wine).
#pragma once

#include <string>
#include <vector>

namespace conformance {

struct InstallerStateRequest {
    std::vector<std::wstring> directories;   // listed with every file's content, recursively
    std::vector<std::wstring> keys;          // under HKEY_LOCAL_MACHINE, recursively, both views
    std::vector<std::wstring> services;      // their configuration, or "absent"
    std::vector<std::wstring> products;      // product codes: properties and Add/Remove Programs entry
    std::vector<std::wstring> upgradeCodes;  // their related products
    std::vector<std::wstring> features;      // the state of each in every product asked for
};

// The request as command-line arguments ("--directory X", "--key X", ...) and back; the parse
// ignores what it does not know.
std::vector<std::wstring> requestArguments(const InstallerStateRequest& request);
InstallerStateRequest parseRequest(const std::vector<std::wstring>& arguments);

// One line per fact, sorted; texts in UTF-8 with control characters escaped.
std::vector<std::string> describeInstallerState(const InstallerStateRequest& request);

}  // namespace conformance
