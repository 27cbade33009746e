// The three package actions that work through the Windows Installer: "install-msi-file" installs
// an MSI file named in the action, "install-msi-package" the package's own MSI file, and
// "remove-msi-package" an installed product by its code. Each runs the Installer without its own
// user interface and, for the time of the call, with an external handler that turns the
// Installer's messages into log lines (fatal errors and errors at level 0, warnings at level 1,
// every message at level 2).
#pragma once

#include <cstdint>
#include <string>

#include "installer/engine/package_action.h"
#include "system/msi_installer.h"

// The message filters the actions pass: fatal exit, error, warning, user, info, out of disk
// space, action start and action data, and the three bits 0x07000000; with debug logging the
// install actions add the verbose bit.
constexpr std::uint32_t kMsiMessageFilter = 0x0700031F | vmsi::filterBitOf(vmsi::kMessageOutOfDiskSpace);
constexpr std::uint32_t kMsiDebugMessageFilter = kMsiMessageFilter | vmsi::kFilterVerbose;

// The external user-interface handler of the actions: copies the message (none: the empty
// text) and hands it with the type's top byte to the handler given as context; answers 1
// without a context, 0 when the handler fails.
int msiExternalUiCallback(void* context, unsigned int messageType, const wchar_t* message);

// A copy of `text` with every occurrence of `searched` replaced, left to right, the inserted
// replacement not searched again.
std::wstring replaceSubstrings(const std::wstring& text, const std::wstring& searched, const std::wstring& replacement);

// Removes the installed product (INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT); the Installer's result.
unsigned removeMsiProduct(const std::wstring& productCode, const std::wstring& commandLine);

// A Windows Installer command line as it may be logged: the value after "QUORL_PASSWORD=" up to
// the next double quote (searched from the second character after the marker) becomes "*"
// (without a closing quote the rest is dropped), and every other property whose name is a secret
// name (isSecretName) has its value, quoted or not, shown as "*".
std::string maskMsiCommandLine(const std::string& commandLine);

// Turns the Installer's messages into log lines: "MSI: FatalError! " (fatal exit, out of disk
// space) and "MSI: Error! " at level 0 into the error report too, "MSI: Warning! " at level 1,
// and "MSI (TYPE): " + message at level 2 for every message; CR LF becomes LF, password values
// are masked. Always answers 0.
class MsiAction_EventHandler : public vmsi::MsiEventHandler {
public:
    int handle(std::uint32_t messageType, const std::wstring& message) override;
};

// The common part of the three actions: the message handler, and the Installer's user interface
// taken over for the time of one call.
class MsiAction : public BaseAction {
protected:
    // Holds the user interface: internal level none and the action's handler with `filter`; the
    // destructor puts the previous handler back, also when the action fails by an exception.
    class UserInterface {
    public:
        UserInterface(MsiAction_EventHandler& handler, std::uint32_t filter);
        ~UserInterface();
        UserInterface(const UserInterface&) = delete;
        UserInterface& operator=(const UserInterface&) = delete;

    private:
        vmsi::UiHandler previous_;
    };

    // The filter of the install actions: with the verbose bit when the log file takes debug lines
    // ("--debug").
    static std::uint32_t installFilter();
    // Expands `commandLine` in place (installer property syntax); answers its text for the log,
    // passwords masked.
    std::string expandCommandLine(std::string& commandLine) const;
    // Installs `file` with the expanded `commandLine`: the launch line (`logged` standing for the
    // command line), the Installer's call, the action's end line as `action` with `fileField`
    // naming the file, and installResult's answer.
    std::int32_t launchInstallation(const char* action, const char* fileField, const std::string& file,
                                    const std::string& commandLine, const std::string& logged) const;
    // 0 for success and the reboot results (logging the reboot line); otherwise the level-0
    // line "Failed to install '%s': %s" with `file` and the system text, and the result.
    std::int32_t installResult(unsigned result, const std::string& file) const;

    MsiAction_EventHandler handler_;
};

class Action_InstallMsiFile : public MsiAction {
public:
    std::int32_t Perform() override;

    const std::string& getCommandLine() const { return commandLine_; }
    const std::string& getMsiPath() const { return msiPath_; }

protected:
    void loadOwn(const tinybind::Element& element) override;

private:
    std::string commandLine_;
    std::string msiPath_;
};

class Action_InstallMsiPackage : public MsiAction {
public:
    std::int32_t Perform() override;

    const std::string& getCommandLine() const { return commandLine_; }

protected:
    void loadOwn(const tinybind::Element& element) override;

private:
    std::string commandLine_;
};

class Action_RemoveMsi : public MsiAction {
public:
    std::int32_t Perform() override;

    const std::string& getCommandLine() const { return commandLine_; }
    const std::string& getProductCode() const { return productCode_; }

protected:
    void loadOwn(const tinybind::Element& element) override;

private:
    std::string commandLine_;
    std::string productCode_;
};
