/*
 * Keeps one user interface state for the whole process behind a mutex. Setters change it under the
 * lock; senders take a copy, release the lock and then call the handler.
 */
#include "platform/msi/msi_ui.h"

#include <mutex>

namespace machine::msi {

namespace {

struct UserInterface {
    INSTALLUILEVEL level = INSTALLUILEVEL_DEFAULT;
    INSTALLUI_HANDLERW handler = nullptr;
    DWORD filter = 0;
    LPVOID context = nullptr;
};

std::mutex& uiMutex() {
    static std::mutex mutex;
    return mutex;
}

// Callers must hold uiMutex while using the reference.
UserInterface& ui() {
    static UserInterface state;
    return state;
}

UserInterface snapshot() {
    std::lock_guard<std::mutex> hold(uiMutex());
    return ui();
}

// The top byte of the type picks the filter bit: 0x04000000 gives 4, which tests 0x10. The mask
// keeps the shift below 32.
bool filterHas(DWORD filter, UINT type) { return (filter >> ((type >> 24) & 0x1F)) & 1u; }

// Needs a non-null handler; the text pointer is good only during the call.
int deliver(const UserInterface& state, UINT type, const std::wstring& text) {
    return state.handler(state.context, type, text.c_str());
}

}  // namespace

INSTALLUILEVEL setInternalUiLevel(INSTALLUILEVEL level) {
    std::lock_guard<std::mutex> hold(uiMutex());
    const INSTALLUILEVEL previous = ui().level;
    if (level != INSTALLUILEVEL_NOCHANGE) ui().level = level;
    return previous;
}

INSTALLUI_HANDLERW setExternalUiHandler(INSTALLUI_HANDLERW handler, DWORD filter, LPVOID context) {
    std::lock_guard<std::mutex> hold(uiMutex());
    const INSTALLUI_HANDLERW previous = ui().handler;
    ui().handler = handler;
    // Without a handler, filter and context are cleared too.
    ui().filter = handler ? filter : 0;
    ui().context = handler ? context : nullptr;
    return previous;
}

bool messageReachesHandler(UINT type) {
    const UserInterface state = snapshot();
    return state.handler && filterHas(state.filter, type);
}

int sendMessage(UINT type, const std::wstring& text) {
    // The handler runs without the lock: it may install another handler.
    const UserInterface state = snapshot();
    if (!state.handler || !filterHas(state.filter, type)) return 0;
    return deliver(state, type, text);
}

void post(UINT type, const std::wstring& text) {
    const int answer = sendMessage(type, text);
    // The 0 of an undelivered message is neither answer, so the installation goes on.
    if (answer == IDCANCEL || answer == IDABORT) throw InstallationCancelled();
}

void postVerbose(const std::wstring& text) {
    const UserInterface state = snapshot();
    // Tests the verbose bit itself; going through post would test the info bit instead.
    if (!state.handler || !(state.filter & INSTALLLOGMODE_VERBOSE)) return;
    const int answer = deliver(state, INSTALLMESSAGE_INFO, text);
    if (answer == IDCANCEL || answer == IDABORT) throw InstallationCancelled();
}

void resetUserInterface() {
    std::lock_guard<std::mutex> hold(uiMutex());
    ui() = UserInterface();
}

}  // namespace machine::msi
