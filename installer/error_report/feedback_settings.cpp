#include "installer/error_report/feedback_settings.h"

#include "system/error.h"
#include "system/process_state.h"
#include "system/registry.h"
#include "system/string_functions.h"
#include "system/text.h"
#include "system/vexception.h"

namespace {

const wchar_t* const kConfigKey = L"SOFTWARE\\Quorl\\KRV Config\\Config";

// The process's two switches, set by the main thread before any report can be sent; no lock.
struct FeedbackSwitches {
    bool allowedByBuild = false;  // the selected build permits feedback
    bool defaultOn = false;       // an undecided "SendFeedback" counts as allowed
};

FeedbackSwitches& switches() {
    static FeedbackSwitches instance;
    return instance;
}

bool feedbackAllowedByBuild() { return switches().allowedByBuild; }
bool feedbackDefaultOn() { return switches().defaultOn; }

// The value's text; nothing when it is absent or cannot be read.
bool readConfigText(const wchar_t* name, std::wstring& text) {
    try {
        return registry::lookup(HKEY_LOCAL_MACHINE, kConfigKey, name, text, REG_SZ) == ERROR_SUCCESS;
    } catch (...) {
        return false;  // a value of another type or a broken store counts as absent
    }
}

// An administrator's setting that did not reach the registry must not pass for a stored one.
void writeConfigText(const wchar_t* name, const std::string& text) {
    LONG code = registry::write(HKEY_LOCAL_MACHINE, kConfigKey, name, wstr(text));
    if (code != ERROR_SUCCESS)
        throw error(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe)
            << "Unable to write the registry value HKEY_LOCAL_MACHINE\\" << cstr(kConfigKey) << "\\" << cstr(name)
            << ": " << trim(cstr(win32MessageText(static_cast<DWORD>(code))));
}

}  // namespace

int getSendFeedbackState() {
    std::wstring text;
    if (!readConfigText(L"SendFeedback", text)) return 2;
    return text == L"true" ? 0 : 1;
}

bool isFeedbackUnset() { return getSendFeedbackState() == 2; }

bool isFeedbackEnabled() {
    if (!feedbackAllowedByBuild()) return false;
    int state = getSendFeedbackState();
    return state == 0 || (state == 2 && feedbackDefaultOn());
}

void setSendFeedback(bool allowed) { writeConfigText(L"SendFeedback", allowed ? "true" : "false"); }

void setFeedbackProduct(const std::string& product) { writeConfigText(L"SendFeedbackProduct", product); }

void setFeedbackGroupId(const std::string& groupId) { writeConfigText(L"SendFeedbackGroupId", groupId); }

std::string getFeedbackProduct() {
    std::wstring text;
    if (!readConfigText(L"SendFeedbackProduct", text) || text.empty()) return "panel";
    return cstr(text);
}

void setFeedbackAllowed(bool allowed) { switches().allowedByBuild = allowed; }

void setFeedbackDefaultOn() { switches().defaultOn = true; }

void resetFeedbackSwitches() { switches() = FeedbackSwitches(); }

namespace {
const ProcessStateReset switchesReset(ResetLayer::installer, "feedback switches", &resetFeedbackSwitches);
}
