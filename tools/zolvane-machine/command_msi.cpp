// zolvane-machine msi: the machine's Windows Installer products.
//   msi register CODE --name N --version V [--upgrade-code U] [--property NAME=VALUE ...]
//                [--advertised] [--broken]
//                         registers (or replaces) a product; --name and --version give its
//                         "ProductName" and "VersionString"; prints the code as stored
//   msi list              "CODE<TAB>STATE<TAB>VERSION<TAB>NAME" per product, in registration order;
//                         STATE is installed, advertised or broken
//   msi show CODE         "key=value" lines: product_code, upgrade_code, state, then
//                         "property.NAME=VALUE" per property, by name
//   msi remove CODE       unregisters the product
//   msi install FILE [NAME=VALUE ...]
//                         installs the package through the machine's Windows Installer with those
//                         properties; the Installer's errors and warnings go to stderr, and the
//                         last line on stdout is "result=N" (0 success, 3010 reboot required)
//   msi uninstall CODE [NAME=VALUE ...]
//                         removes the installed product the same way
// Codes are GUIDs in braces, any case. Exit 0 success (3010 included), 1 failure (unknown
// product, a failing installation), 2 usage.
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/api/win_msi.h"
#include "platform/machine/wide_text.h"
#include "platform/msi/msi_database.h"
#include "tools/zolvane-machine/commands.h"

namespace zmachine {

namespace {

namespace msi = machine::msi;

constexpr const char* kPropertyOption = "--property";

// The "--property NAME=VALUE" options may repeat, which the common parser refuses: take them out
// first. Returns the other arguments; the NAME=VALUE texts go to `properties`.
std::vector<std::string> takePropertyOptions(const std::vector<std::string>& arguments,
                                             std::vector<std::string>& properties) {
    const std::string withValue = std::string(kPropertyOption) + "=";
    std::vector<std::string> rest;
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (!optionsEnded && argument == kPropertyOption) {
            if (i + 1 == arguments.size()) throw UsageError("option --property needs NAME=VALUE");
            properties.push_back(arguments[++i]);
        } else if (!optionsEnded && argument.compare(0, withValue.size(), withValue) == 0) {
            properties.push_back(argument.substr(withValue.size()));
        } else {
            optionsEnded = optionsEnded || argument == "--";
            rest.push_back(argument);
        }
    }
    return rest;
}

std::wstring codeArgument(const std::string& text, const std::string& what) {
    const std::wstring code = platform::fromUtf8(text);
    if (!msi::isGuid(code)) throw UsageError(what + " must be a GUID in braces, not '" + text + "'");
    return msi::canonicalGuid(code);
}

std::wstring singleCode(const ParsedArguments& parsed, const std::string& action) {
    if (parsed.positional.size() != 2) throw UsageError("msi " + action + " takes one product code");
    return codeArgument(parsed.positional[1], "the product code");
}

void addProperty(msi::ProductRecord& product, const std::string& name, const std::string& value) {
    if (name.empty()) throw UsageError("a property needs a name: --property NAME=VALUE");
    if (!product.properties.emplace(platform::fromUtf8(name), platform::fromUtf8(value)).second)
        throw UsageError("property " + name + " given twice");
}

int registerCommand(const ParsedArguments& parsed, const std::vector<std::string>& properties) {
    msi::ProductRecord product;
    product.productCode = singleCode(parsed, "register");
    if (!parsed.has("name") || !parsed.has("version")) throw UsageError("msi register needs --name and --version");
    if (parsed.has("upgrade-code")) product.upgradeCode = codeArgument(parsed.get("upgrade-code"), "--upgrade-code");
    product.advertised = parsed.has("advertised");
    product.broken = parsed.has("broken");
    addProperty(product, "ProductName", parsed.get("name"));
    addProperty(product, "VersionString", parsed.get("version"));
    for (const std::string& property : properties) {
        const size_t equals = property.find('=');
        if (equals == std::string::npos) throw UsageError("--property takes NAME=VALUE, not '" + property + "'");
        addProperty(product, property.substr(0, equals), property.substr(equals + 1));
    }
    msi::registerProduct(product);
    std::cout << platform::toUtf8(product.productCode) << "\n";
    return kSuccess;
}

const char* stateName(const msi::ProductRecord& product) {
    if (product.broken) return "broken";
    return product.advertised ? "advertised" : "installed";
}

std::string propertyText(const msi::ProductRecord& product, const std::wstring& name) {
    const std::wstring* value = product.property(name);
    return value ? platform::toUtf8(*value) : std::string();
}

int listCommand(const ParsedArguments& parsed) {
    if (parsed.positional.size() != 1) throw UsageError("msi list takes no argument");
    for (const msi::ProductRecord& product : msi::listProducts())
        std::cout << platform::toUtf8(product.productCode) << "\t" << stateName(product) << "\t"
                  << propertyText(product, L"VersionString") << "\t" << propertyText(product, L"ProductName") << "\n";
    return kSuccess;
}

msi::ProductRecord registeredProduct(const std::wstring& code) {
    std::optional<msi::ProductRecord> product = msi::product(code);
    if (!product) throw std::runtime_error("no product " + platform::toUtf8(code) + " is registered");
    return std::move(*product);
}

int showCommand(const ParsedArguments& parsed) {
    const msi::ProductRecord product = registeredProduct(singleCode(parsed, "show"));
    std::cout << "product_code=" << platform::toUtf8(product.productCode) << "\n"
              << "upgrade_code=" << platform::toUtf8(product.upgradeCode) << "\n"
              << "state=" << stateName(product) << "\n";
    for (const auto& [name, value] : product.properties)
        std::cout << "property." << platform::toUtf8(name) << "=" << platform::toUtf8(value) << "\n";
    return kSuccess;
}

int removeCommand(const ParsedArguments& parsed) {
    const std::wstring code = singleCode(parsed, "remove");
    if (!msi::removeProduct(code)) throw std::runtime_error("no product " + platform::toUtf8(code) + " is registered");
    return kSuccess;
}

// The Installer's errors and warnings as lines on stderr.
INT WINAPI printProblems(LPVOID, UINT type, LPCWSTR message) {
    const UINT kind = type & 0xFF000000;
    const char* label = kind == INSTALLMESSAGE_WARNING ? "warning" : "error";
    if (message && *message) std::cerr << "msi: " << label << ": " << platform::toUtf8(message) << "\n";
    return 0;
}

// The properties as an Installer command line: each value in double quotes (quotes doubled).
std::wstring installerCommandLine(const std::vector<std::string>& properties) {
    std::wstring line;
    for (const std::string& property : properties) {
        const size_t equals = property.find('=');
        if (equals == std::string::npos || equals == 0)
            throw UsageError("properties are NAME=VALUE, not '" + property + "'");
        std::wstring value = platform::fromUtf8(property.substr(equals + 1)), quoted;
        for (wchar_t c : value) quoted += c == L'"' ? std::wstring(L"\"\"") : std::wstring(1, c);
        line += (line.empty() ? L"" : L" ") + platform::fromUtf8(property.substr(0, equals)) + L"=\"" + quoted + L"\"";
    }
    return line;
}

int installerRun(const std::function<UINT()>& call) {
    MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
    MsiSetExternalUIW(printProblems, INSTALLLOGMODE_FATALEXIT | INSTALLLOGMODE_ERROR | INSTALLLOGMODE_WARNING, nullptr);
    const UINT result = call();
    std::cout << "result=" << result << "\n";
    return result == ERROR_SUCCESS || result == ERROR_SUCCESS_REBOOT_REQUIRED ? kSuccess : kFailure;
}

int installCommand(const ParsedArguments& parsed) {
    if (parsed.positional.size() < 2) throw UsageError("msi install takes a package file");
    const std::wstring properties = installerCommandLine({parsed.positional.begin() + 2, parsed.positional.end()});
    // A relative name is a file of the host's working directory, as for every other tool.
    std::string file = parsed.positional[1];
    const bool windowsPath = file.size() > 1 && (file[1] == ':' || file[0] == '\\');
    if (!windowsPath) file = std::filesystem::absolute(file).string();
    const std::wstring package = platform::fromUtf8(file);
    return installerRun([&] { return MsiInstallProductW(package.c_str(), properties.c_str()); });
}

int uninstallCommand(const ParsedArguments& parsed) {
    if (parsed.positional.size() < 2) throw UsageError("msi uninstall takes a product code");
    const std::wstring code = codeArgument(parsed.positional[1], "the product code");
    const std::wstring properties = installerCommandLine({parsed.positional.begin() + 2, parsed.positional.end()});
    return installerRun([&] {
        return MsiConfigureProductExW(code.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT, properties.c_str());
    });
}

int runMsi(const std::vector<std::string>& arguments) {
    std::vector<std::string> properties;
    const auto parsed = parseArguments(takePropertyOptions(arguments, properties),
                                       {"root", "name", "version", "upgrade-code"}, {"advertised", "broken"});
    if (parsed.positional.empty()) throw UsageError("give an action: register, list, show, remove, install, uninstall");
    machineOption(parsed);
    const std::string action = parsed.positional[0];
    if (action != "register") {
        for (const char* option : {"name", "version", "upgrade-code", "advertised", "broken"})
            if (parsed.has(option)) throw UsageError(std::string("--") + option + " belongs to msi register");
        if (!properties.empty()) throw UsageError("--property belongs to msi register");
    }
    if (action == "register") return registerCommand(parsed, properties);
    if (action == "list") return listCommand(parsed);
    if (action == "show") return showCommand(parsed);
    if (action == "remove") return removeCommand(parsed);
    if (action == "install") return installCommand(parsed);
    if (action == "uninstall") return uninstallCommand(parsed);
    throw UsageError("unknown action '" + action + "'");
}

const CommandRegistration registration({
    "msi",
    "msi [--root DIR] register CODE --name N --version V [--upgrade-code U] [--property NAME=VALUE ...]"
    " [--advertised] [--broken] | list | show CODE | remove CODE | install FILE [NAME=VALUE ...]"
    " | uninstall CODE [NAME=VALUE ...]",
    "register, list, show, remove, install and uninstall Windows Installer products",
    runMsi,
});

}  // namespace

}  // namespace zmachine
