/*
 * Carries out installations, removals and feature queries by joining the package reader, the
 * product database, the journal and the message handler. Each entry point first recovers an
 * interrupted run, then checks its input, and only then starts a transaction, in which the machine
 * is changed. Failures before that point send at most an error message; later ones roll the
 * journal back and also send the closing messages. Reinstalling goes through installPackage with
 * the cached package, and an installation asked to remove everything turns into a removal.
 */
#include "platform/msi/msi_engine.h"

#include <algorithm>
#include <optional>

#include "platform/machine/machine.h"
#include "platform/machine/wide_text.h"
#include "platform/msi/msi_database.h"
#include "platform/msi/msi_install_run.h"
#include "platform/msi/msi_journal.h"
#include "platform/msi/msi_removal.h"
#include "platform/msi/msi_session.h"
#include "platform/msi/msi_ui.h"

namespace machine::msi {

namespace {

// Buttons and icon of the error messages (MB_OK | MB_ICONERROR), as the Installer sends them.
constexpr UINT kErrorStyle = 0x10;

const wchar_t* const kOpenFailedText =
    L"This installation package could not be opened. Verify that the package exists and that you can access it, or "
    L"contact the application vendor to verify that this is a valid Windows Installer package.";
const wchar_t* const kInvalidPackageText =
    L"This installation package could not be opened. Contact the application vendor to verify that this is a valid "
    L"Windows Installer package.";
const wchar_t* const kOtherVersionText =
    L"Another version of this product is already installed. Installation of this version cannot continue. To "
    L"configure or remove the existing version of this product, use Add/Remove Programs on the Control Panel.";

// The outcome of a run: its code, with the failure's message shown to the handler, and the
// closing info line.
UINT closeRun(const std::wstring& productName, UINT code, const std::wstring& failure, const wchar_t* what) {
    // The text is empty on success and on cancellation, so a cancelled run shows no error but
    // still gets the " failed." line below.
    if (!failure.empty()) sendMessage(INSTALLMESSAGE_ERROR | kErrorStyle, failure);
    // A required reboot is a success: the work is done and committed.
    const bool succeeded = code == ERROR_SUCCESS || code == ERROR_SUCCESS_REBOOT_REQUIRED;
    sendMessage(INSTALLMESSAGE_INFO,
                L"Product: " + productName + L" -- " + what + (succeeded ? L" completed successfully." : L" failed."));
    sendMessage(INSTALLMESSAGE_INSTALLEND, productName + L" " + std::to_wstring(code));
    return code;
}

// Runs `body` as one transaction: its failures roll the journal back and become the result.
template <class Body>
UINT transaction(const std::wstring& productName, const wchar_t* what, Body&& body) {
    // Declared outside the try so that the handlers can reach it; it is still empty when creating
    // the journal is what failed.
    std::optional<Journal> journal;
    try {
        journal.emplace();
        sendMessage(INSTALLMESSAGE_INSTALLSTART, productName);
        const UINT code = body(*journal);
        // Whatever code the body returns is committed, so a body must throw to have its changes
        // undone. The commit comes before the closing messages, which therefore report a finished
        // run.
        journal->commit();
        return closeRun(productName, code, L"", what);
    } catch (const InstallFailure& failure) {
        if (journal) journal->rollback();
        return closeRun(productName, failure.code(), failure.message(), what);
    } catch (const InstallationCancelled&) {
        if (journal) journal->rollback();
        return closeRun(productName, ERROR_INSTALL_USEREXIT, L"", what);
    } catch (const PackageError& failure) {
        if (journal) journal->rollback();
        // The package error's own code is dropped here: a directory cycle raised as 1620 during
        // the run is returned as ERROR_INSTALL_FAILURE, with its text sent to the handler.
        return closeRun(productName, ERROR_INSTALL_FAILURE, platform::fromUtf8(failure.what()), what);
    } catch (const std::exception& failure) {
        if (journal) journal->rollback();
        return closeRun(productName, ERROR_INSTALL_FAILURE, L"Error: " + platform::fromUtf8(failure.what()), what);
    }
}

// A property that is not set and one set to an empty value look the same to the caller.
std::wstring valueOf(const std::map<std::wstring, std::wstring>& properties, const wchar_t* name) {
    auto found = properties.find(name);
    return found == properties.end() ? std::wstring() : found->second;
}

// Expects a canonical code and an earlier recovery, both of which its callers see to. The
// product's name is read before the transaction, since the closing messages need it after the
// registration is gone.
UINT removal(const std::wstring& productCode, const std::map<std::wstring, std::wstring>& properties) {
    const std::optional<ProductRecord> registered = product(productCode);
    if (!registered) return ERROR_UNKNOWN_PRODUCT;
    const std::wstring* name = registered->property(INSTALLPROPERTY_PRODUCTNAME);
    return transaction(name ? *name : productCode, L"Removal", [&](Journal& journal) {
        const std::optional<InstalledProduct> installed = readInstalledProduct(productCode);
        // A product that is registered but has no installation record is still taken back, with an
        // empty record in its place.
        takeBackProduct(productCode, installed.value_or(InstalledProduct()), journal, nullptr, true);
        return valueOf(properties, L"REBOOT") == L"Force" ? ERROR_SUCCESS_REBOOT_REQUIRED : ERROR_SUCCESS;
    });
}

// For failures outside a transaction: nothing needs rolling back, and no start, info or end
// message is sent.
UINT failedBeforeStart(UINT code, const std::wstring& message) {
    sendMessage(INSTALLMESSAGE_ERROR | kErrorStyle, message);
    return code;
}

}  // namespace

UINT installPackage(const std::wstring& packagePath, const std::wstring& commandLine) {
    recoverInterruptedInstallation();
    std::map<std::wstring, std::wstring> properties;
    PackageTables tables;
    std::filesystem::path hostPackage;
    try {
        // Parsed before the package is read, so a bad command line is reported even when the
        // package is missing as well.
        properties = parseCommandLine(commandLine);
        hostPackage = machine::hostPath(packagePath);
        tables = readPackage(hostPackage);
    } catch (const InstallFailure& failure) {
        return failedBeforeStart(failure.code(), failure.message());
    } catch (const PackageError& failure) {
        return failedBeforeStart(failure.code(), failure.code() == ERROR_INSTALL_PACKAGE_OPEN_FAILED
                                                     ? kOpenFailedText
                                                     : kInvalidPackageText);
    } catch (const std::exception&) {
        return failedBeforeStart(ERROR_INSTALL_PACKAGE_OPEN_FAILED, kOpenFailedText);
    }
    const std::wstring code = tables.property(L"ProductCode");
    if (!isGuid(code)) return failedBeforeStart(ERROR_INSTALL_PACKAGE_INVALID, kInvalidPackageText);
    // The canonical form makes the lookups below independent of the case in which the package
    // writes its code.
    const std::wstring productCode = canonicalGuid(code);
    const std::wstring productName = tables.property(L"ProductName");

    std::optional<InstalledProduct> previous;
    try {
        if (product(productCode)) {
            // Only the exact value "ALL" leads to removal; any other REMOVE value goes on into the
            // installation run.
            if (valueOf(properties, L"REMOVE") == L"ALL") return removal(productCode, properties);
            previous = readInstalledProduct(productCode);
            // False also when the product has no installation record, so such a product can be run
            // again only with "v" in REINSTALLMODE.
            const bool samePackage = previous && previous->packageCode == tables.packageCode;
            const bool recache = valueOf(properties, L"REINSTALLMODE").find(L'v') != std::wstring::npos;
            // A package with the same product code but another package code is refused unless
            // recaching is asked for: REINSTALLMODE=vomus passes, omus does not.
            if (!samePackage && !recache) return failedBeforeStart(ERROR_PRODUCT_VERSION, kOtherVersionText);
            // An empty record keeps a registered product distinct from a new one, for which the
            // session gets no value at all.
            if (!previous) previous = InstalledProduct();
        }
    } catch (const std::exception& failure) {
        return failedBeforeStart(ERROR_INSTALL_FAILURE, platform::fromUtf8(failure.what()));
    }
    return transaction(productName, L"Installation", [&](Journal& journal) {
        // The tables are moved into the session and must not be read afterwards; the product's
        // code and name were copied out above for this reason.
        Session session(std::move(tables), hostPackage, packagePath, parseCommandLine(commandLine), previous);
        InstallRun run(session, journal);
        run.run();
        return run.rebootRequested() ? ERROR_SUCCESS_REBOOT_REQUIRED : ERROR_SUCCESS;
    });
}

UINT removeInstalledProduct(const std::wstring& productCode, const std::wstring& commandLine) {
    recoverInterruptedInstallation();
    try {
        const std::map<std::wstring, std::wstring> properties = parseCommandLine(commandLine);
        if (!isGuid(productCode)) return ERROR_INVALID_PARAMETER;
        const std::wstring code = canonicalGuid(productCode);
        // Answers for an unregistered product without sending any message.
        if (!product(code)) return ERROR_UNKNOWN_PRODUCT;
        return removal(code, properties);
    } catch (const InstallFailure& failure) {
        return failedBeforeStart(failure.code(), failure.message());
    } catch (const std::exception& failure) {
        return failedBeforeStart(ERROR_INSTALL_FAILURE, platform::fromUtf8(failure.what()));
    }
}

UINT reinstallProduct(const std::wstring& productCode, const std::wstring& commandLine) {
    recoverInterruptedInstallation();
    if (!isGuid(productCode)) return ERROR_INVALID_PARAMETER;
    const std::wstring code = canonicalGuid(productCode);
    try {
        if (!product(code)) return ERROR_UNKNOWN_PRODUCT;
        const std::filesystem::path cached = cachedPackageFile(code);
        std::error_code missing;
        // With the error code argument, a path that cannot be examined counts as absent instead of
        // throwing.
        if (!std::filesystem::exists(cached, missing))
            return failedBeforeStart(ERROR_INSTALL_SOURCE_ABSENT,
                                     L"The installation source for this product is not available. Verify that the "
                                     L"source exists and that you can access it.");
        // From here the cached file is treated like any other package, including the package code
        // check and REMOVE=ALL.
        return installPackage(cached.wstring(), commandLine);
    } catch (const std::exception& failure) {
        return failedBeforeStart(ERROR_INSTALL_FAILURE, platform::fromUtf8(failure.what()));
    }
}

INSTALLSTATE featureState(const std::wstring& productCode, const std::wstring& feature) {
    recoverInterruptedInstallation();
    if (!isGuid(productCode) || feature.empty()) return INSTALLSTATE_INVALIDARG;
    try {
        const std::wstring code = canonicalGuid(productCode);
        if (!product(code)) return INSTALLSTATE_UNKNOWN;
        // Being registered is not enough: without an installation record the feature lists are not
        // known.
        const std::optional<InstalledProduct> installed = readInstalledProduct(code);
        if (!installed) return INSTALLSTATE_UNKNOWN;
        const auto has = [&](const std::vector<std::wstring>& list) {
            return std::find(list.begin(), list.end(), feature) != list.end();
        };
        // Names are compared exactly, case included. The installed list is asked first, so it
        // decides for a name in both lists.
        if (has(installed->features)) return INSTALLSTATE_LOCAL;
        if (has(installed->absentFeatures)) return INSTALLSTATE_ABSENT;
        return INSTALLSTATE_UNKNOWN;
    } catch (const std::exception&) {
        // A query has no message to send, so a database or record that cannot be read is answered
        // as unknown.
        return INSTALLSTATE_UNKNOWN;
    }
}

}  // namespace machine::msi
