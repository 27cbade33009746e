// The Installer's user interface in this process: the internal level and the external handler
// with its filter and context, and the routing of an installation's messages to that handler.
#pragma once

#include <exception>
#include <string>

#include "platform/api/win_msi.h"

namespace machine::msi {

// Raised by `post` when the handler answers IDCANCEL or IDABORT: the installation stops with 1602.
class InstallationCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled by the user interface"; }
};

// MsiSetInternalUI: the previous level; INSTALLUILEVEL_NOCHANGE keeps the level.
INSTALLUILEVEL setInternalUiLevel(INSTALLUILEVEL level);

// MsiSetExternalUIW: installs handler, filter and context, returns the previous handler.
INSTALLUI_HANDLERW setExternalUiHandler(INSTALLUI_HANDLERW handler, DWORD filter, LPVOID context);

// True when a message of `type` reaches the handler: one is installed and the filter has the
// type's bit (1 << (type >> 24)).
bool messageReachesHandler(UINT type);

// Hands the message to the handler when it reaches it; returns the handler's answer, 0 when it
// does not reach one.
int sendMessage(UINT type, const std::wstring& text);

// sendMessage, raising InstallationCancelled for a cancelling answer.
void post(UINT type, const std::wstring& text);

// A detail line of the verbose log: reaches the handler as an info message only when its filter
// has INSTALLLOGMODE_VERBOSE.
void postVerbose(const std::wstring& text);

// No handler, filter 0, level INSTALLUILEVEL_DEFAULT, as in a fresh process. Part of
// resetEmulatedProcess (platform/msi/emulated_process.h).
void resetUserInterface();

}  // namespace machine::msi
