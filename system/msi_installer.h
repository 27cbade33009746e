// The Windows Installer's installing calls, as the installation engine uses them: installations
// and removals without the Installer's own user interface, and an external handler that receives
// its messages for the time of one call.
#pragma once

#include <cstdint>
#include <string>

namespace vmsi {

// Message types (the top byte of a message type) and the filter bits that let them through.
constexpr std::uint32_t kMessageTypeMask = 0xFF000000;
constexpr std::uint32_t kMessageFatalExit = 0x00000000;
constexpr std::uint32_t kMessageError = 0x01000000;
constexpr std::uint32_t kMessageWarning = 0x02000000;
constexpr std::uint32_t kMessageInfo = 0x04000000;
constexpr std::uint32_t kMessageOutOfDiskSpace = 0x07000000;
// The filter bit of a message type: 1 << (type >> 24).
constexpr std::uint32_t filterBitOf(std::uint32_t type) { return 1u << (type >> 24); }
// The filter bit of the detailed (verbose) log lines.
constexpr std::uint32_t kFilterVerbose = 0x1000;

// Results of installations that count as success with a reboot.
constexpr int kResultRebootInitiated = 1641;
constexpr int kResultRebootRequired = 3010;

// A receiver of the Installer's messages. `handle` gets the message type (its top byte only)
// and the text, and returns the answer given back to the Installer (0: go on).
class MsiEventHandler {
public:
    virtual ~MsiEventHandler() = default;
    virtual int handle(std::uint32_t messageType, const std::wstring& message) = 0;
};

// The function type of an external user-interface handler: context, message type, text.
using UiHandler = int (*)(void* context, unsigned int messageType, const wchar_t* message);

// MsiSetInternalUI(INSTALLUILEVEL_NONE): the Installer shows nothing itself.
void SetInternalUiNone();

// MsiSetExternalUIW: installs `handler` with `filter` and `context`; returns the previous handler.
UiHandler SetExternalUi(UiHandler handler, std::uint32_t filter, void* context);

// MsiInstallProductW: the Installer's result code.
unsigned InstallProduct(const std::wstring& packagePath, const std::wstring& commandLine);

// MsiConfigureProductExW (product, INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT, command line): the
// Installer's result code.
unsigned RemoveProduct(const std::wstring& productCode, const std::wstring& commandLine);

// MsiQueryFeatureStateW: the INSTALLSTATE number (3 installed, 2 absent, -1 unknown).
int QueryFeatureState(const std::wstring& productCode, const std::wstring& feature);

// Loads one more piece of what the Installer needs to read a package, ahead of the first
// installation, which otherwise loads it all at once (some milliseconds); false once nothing is
// left. A run about to install has it done while it waits for the programs it starts
// (setWorkWhileWaiting).
bool LoadPackageReaderPiece();

}  // namespace vmsi
