// The Windows program that prints what programs see of installed packages (installer_state.h),
// run under Wine by the comparison with our emulation. Arguments: the request's options.
#include <windows.h>  // before the other Windows headers, which need its declarations
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/conformance/against_wine/installer_state.h"

int main() {
    _setmode(_fileno(stdout), _O_BINARY);  // the lines end in "\n" on both sides
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> options(arguments + (count > 0 ? 1 : 0), arguments + count);
    LocalFree(arguments);
    for (const std::string& line : conformance::describeInstallerState(conformance::parseRequest(options)))
        std::printf("%s\n", line.c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
}
