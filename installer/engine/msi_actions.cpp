/*
 * Carries out Windows Installer installs and removals for package actions and turns the
 * Installer's messages into log lines. Each Perform first registers the action's message handler
 * through a scoped UserInterface, then expands its texts, calls the Installer and turns the result
 * into the action's own. While that call runs, messages come back through msiExternalUiCallback to
 * MsiAction_EventHandler. A command line lives in two forms from expansion on: the real one for
 * the Installer and the masked one for the log, and the two must not be swapped. A result that
 * only asks for a reboot counts as success.
 */
#include "installer/engine/msi_actions.h"

#include <boost/format.hpp>

#include <cctype>
#include <cstdio>

#include "packages/package.h"
#include "installer/error_report/error_report.h"
#include "system/command_line_masking.h"
#include "system/log.h"
#include "system/secret_masking.h"
#include "system/stopwatch.h"
#include "system/string_functions.h"
#include "system/text.h"
#include "system/tinybind.h"
#include "system/vexception.h"

namespace {

// The control panel's password property, a secret name like any other, but masked by a rule of its
// own that hides more: up to the next double quote rather than the next blank, so that a value
// with blanks the template did not quote is hidden whole.
constexpr const char* kQuorlPasswordMarker = "QUORL_PASSWORD=";

// The cast matters: isalnum is undefined for a negative char, which a letter outside ASCII can be.
bool isNameCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }

// Every NAME=value whose name is a secret name (isSecretName), "QUORL_PASSWORD" aside, with its
// value shown as "*".
std::string maskPasswordProperties(const std::string& text) {
    // If DB_PASSWORD is a secret name, the text A=1 DB_PASSWORD="a b" C=2 becomes A=1
    // DB_PASSWORD=* C=2: A is copied as an ordinary name, the quoted value is skipped with its
    // blank, and copying resumes at the blank before C.
    std::string masked;
    size_t at = 0;
    while (at < text.size()) {
        // A name may start only at the beginning of the text or after a blank, so the 1 in A=1 is
        // copied as part of a value and not tested as a name.
        const bool startsName =
            isNameCharacter(text[at]) && (at == 0 || std::isspace(static_cast<unsigned char>(text[at - 1])));
        if (!startsName) {
            masked += text[at++];
            continue;
        }
        size_t end = at;
        while (end < text.size() && isNameCharacter(text[end])) ++end;
        const std::string name = text.substr(at, end - at);
        masked += name;
        // Moving past the name before the tests below guarantees progress when they continue the
        // loop; the next round then copies the "=" like any other character.
        at = end;
        // QUORL_PASSWORD is left alone because maskMsiCommandLine has already applied its own rule
        // to it before this pass.
        const bool passwordName = isSecretName(name) && toLower(name) != "quorl_password";
        if (at >= text.size() || text[at] != '=' || !passwordName) continue;
        masked += "=*";
        ++at;
        // A quoted value ends with its closing quote; with none, the rest of the text is dropped,
        // since the end of the value is unknown. An unquoted value ends at the next blank, which
        // stays in the output.
        if (at < text.size() && text[at] == '"') {
            const size_t close = text.find('"', at + 1);
            at = close == std::string::npos ? text.size() : close + 1;
        } else {
            while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at]))) ++at;
        }
    }
    return masked;
}

std::wstring wide(const std::string& text) { return wstr(text); }

}  // namespace

// The inner call runs first, so the wider rule for QUORL_PASSWORD sees the original quotes; the
// general pass then handles the other secret names.
std::string maskMsiCommandLine(const std::string& commandLine) {
    return maskPasswordProperties(maskKeyValues(commandLine, kQuorlPasswordMarker, "\""));
}

std::wstring replaceSubstrings(const std::wstring& text, const std::wstring& searched,
                               const std::wstring& replacement) {
    // An empty search text would be found at `from` again and again without moving it forward, so
    // the loop would never end.
    if (searched.empty()) return text;
    std::wstring result;
    size_t from = 0;
    // With CR LF replaced by LF in "a\r\nb", the match at 1 adds "a\n" and sets `from` to 3, and
    // the text after the last match, "b", is added by the return.
    for (size_t found; (found = text.find(searched, from)) != std::wstring::npos; from = found + searched.size())
        result += text.substr(from, found - from) + replacement;
    return result + text.substr(from);
}

unsigned removeMsiProduct(const std::wstring& productCode, const std::wstring& commandLine) {
    return vmsi::RemoveProduct(productCode, commandLine);
}

// The Installer calls this in the middle of an installation or removal, so no exception may leave
// it. The context must be the MsiEventHandler registered with it, still alive.
int msiExternalUiCallback(void* context, unsigned int messageType, const wchar_t* message) {
    const std::wstring text = message ? message : L"";
    // The UserInterface destructor registers the previous handler with a null context, so this
    // case can arise when that handler was this same function.
    if (!context) return 1;
    try {
        // The mask leaves only the message kind, without the button and icon bits, so that handle
        // can compare it with whole constants.
        return static_cast<vmsi::MsiEventHandler*>(context)->handle(messageType & vmsi::kMessageTypeMask, text);
    } catch (...) {  // the Installer must go on: a line that cannot be written is lost
        return 0;
    }
}

int MsiAction_EventHandler::handle(std::uint32_t messageType, const std::wstring& message) {
    char code[8];
    // The kind sits in the top byte, so 0x01000000 is written as "01"; two hex digits and the
    // terminator fit the buffer easily.
    std::snprintf(code, sizeof code, "%02x", static_cast<unsigned>(messageType >> 24));
    // Masking comes before any output, so the level-0 and level-1 lines and the level-2 line all
    // carry the same masked text.
    const std::string text = maskMsiCommandLine(cstr(replaceSubstrings(message, L"\r\n", L"\n")));
    switch (messageType) {
        case vmsi::kMessageFatalExit:
        case vmsi::kMessageOutOfDiskSpace: ReportLog(0) << "MSI: FatalError! " + text << std::endl; break;
        case vmsi::kMessageError: ReportLog(0) << "MSI: Error! " + text << std::endl; break;
        case vmsi::kMessageWarning: ReportLog(1) << "MSI: Warning! " + text << std::endl; break;
        default: break;
    }
    // One piece: an empty message must not be written as the log's mark for an empty text.
    LogLine(2) << "MSI (" + std::string(code) + "): " + text;
    return 0;
}

// The Installer keeps the address of `handler`, which must therefore outlive this object; the
// actions pass their own member handler_. The handler replaced here is kept for the destructor.
MsiAction::UserInterface::UserInterface(MsiAction_EventHandler& handler, std::uint32_t filter) {
    vmsi::SetInternalUiNone();
    previous_ = vmsi::SetExternalUi(msiExternalUiCallback, filter, &handler);
}

// Only the previous function is known, not its filter or context, so it is put back with the
// standard filter and a null context.
MsiAction::UserInterface::~UserInterface() { vmsi::SetExternalUi(previous_, kMsiMessageFilter, nullptr); }

std::uint32_t MsiAction::installFilter() {
    return logThreshold(LogOutput::file) >= 3 ? kMsiDebugMessageFilter : kMsiMessageFilter;
}

// Secrets are hidden in two steps: evaluateCommandLine hides the values of secret settings, and
// maskMsiCommandLine then hides values by property name, which also covers passwords written
// directly in the template. The argument is overwritten, so a second call would expand text that
// is already expanded.
std::string MsiAction::expandCommandLine(std::string& commandLine) const {
    const ExpandedCommandLine command = evaluateCommandLine(commandLine, CommandSyntax::installerProperties);
    commandLine = command.line;
    return maskMsiCommandLine(command.shown);
}

std::int32_t MsiAction::launchInstallation(const char* action, const char* fileField, const std::string& file,
                                           const std::string& commandLine, const std::string& logged) const {
    LogLine(2) << "Launch installation '" + file + "' with command-line '" + logged + "'";
    Stopwatch stopwatch;
    stopwatch.start();
    const unsigned result = vmsi::InstallProduct(wide(file), wide(commandLine));
    // The end line is written before the result is judged, so failed installations are timed in
    // the log as well.
    logFinished(action, stopwatch.elapsed(), std::string(fileField) + "='" + file + "', command-line='" + logged + "'");
    return installResult(result, file);
}

std::int32_t MsiAction::installResult(unsigned result, const std::string& file) const {
    if (result == 0) return 0;
    // The Installer gives these as non-zero results although the installation itself succeeded;
    // without this case they would be reported as failures.
    if (result == vmsi::kResultRebootInitiated || result == vmsi::kResultRebootRequired) {
        LogLine(1) << "Installation of package " << getPackage().getName() << " requests a reboot.";
        return 0;
    }
    ReportLog(0) << boost::format("Failed to install '%s': %s") % file % cstr(systemErrorText(result)) << std::endl;
    return static_cast<std::int32_t>(result);
}

// ---- install-msi-file ----------------------------------------------------------------------------

void Action_InstallMsiFile::loadOwn(const tinybind::Element& element) {
    // Both texts are kept as written and expanded only in Perform, so the getters return
    // unexpanded text until then.
    commandLine_ = element.requiredAttribute("command-line");
    msiPath_ = element.requiredAttribute("msi-path");
}

std::int32_t Action_InstallMsiFile::Perform() {
    // This must be a named local: it keeps the handler registered until the function returns,
    // while an unnamed temporary would be gone before the installation starts.
    UserInterface userInterface(handler_, installFilter());
    const std::string logged = expandCommandLine(commandLine_);
    msiPath_ = evaluateString(msiPath_);
    return launchInstallation("InstallMsiFile", "msi-path", msiPath_, commandLine_, logged);
}

// ---- install-msi-package ---------------------------------------------------------------------------

void Action_InstallMsiPackage::loadOwn(const tinybind::Element& element) {
    commandLine_ = element.requiredAttribute("command-line");
}

std::int32_t Action_InstallMsiPackage::Perform() {
    UserInterface userInterface(handler_, installFilter());
    const std::string logged = expandCommandLine(commandLine_);
    // The file name comes from the package and is used as it is, without the expansion that
    // install-msi-file applies to its path.
    return launchInstallation("InstallMsiPackage", "file", getPackage().getFileName(), commandLine_, logged);
}

// ---- remove-msi-package ------------------------------------------------------------------------------

void Action_RemoveMsi::loadOwn(const tinybind::Element& element) {
    // Unlike in the install actions, the command line may be left out here; only the product code
    // is required.
    commandLine_ = element.attribute("command-line");
    productCode_ = element.requiredAttribute("product-code");
}

std::int32_t Action_RemoveMsi::Perform() {
    // The standard filter is used whatever the log level, so debug logging does not add the
    // Installer's verbose messages to a removal.
    UserInterface userInterface(handler_, kMsiMessageFilter);
    // Masked too: a removal's command line may carry the same passwords as an installation's.
    const std::string logged = expandCommandLine(commandLine_);
    productCode_ = evaluateString(productCode_);
    LogLine(2) << "Launch removing installation '" + productCode_ + "' with command-line '" + logged + "'";
    Stopwatch stopwatch;
    stopwatch.start();
    // The result is judged below rather than by installResult, whose log lines speak of an
    // installation and name a file.
    const unsigned result = removeMsiProduct(wide(productCode_), wide(commandLine_));
    logFinished("RemoveMsi", stopwatch.elapsed(), "product-code='" + productCode_ + "', command-line='" + logged + "'");
    const std::string name = getPackage().getName();
    if (result == vmsi::kResultRebootInitiated || result == vmsi::kResultRebootRequired) {
        LogLine(1) << "Uninstallation of package " << name << " requests a reboot.";
        return 0;
    }
    if (result == 0) return 0;
    ReportLog(0) << boost::format("Unable to remove product '%s' (code '%s') with error %d") % name % productCode_ %
                        result
                 << std::endl;
    return static_cast<std::int32_t>(result);
}
