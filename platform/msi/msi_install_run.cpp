/*
 * Carries out the installation of a package by walking its execute sequence and working directly
 * on the machine's files, registry and services. run() hands an action whose condition holds to
 * perform(), which tries the package's custom actions first and the standard names after them;
 * finish() closes the run at InstallFinalize or after the last row. Two members gather state on
 * the way: journal_ is told of a change before it is made, and installed_ collects what this
 * product owns. File, registry and service steps depend on cost() and call it when it has not run
 * yet. An earlier installation and replaced products are taken back in finish(), not when
 * RemoveExistingProducts is reached, and registerProduct() then writes the records from the
 * completed installed_.
 */
#include "platform/msi/msi_install_run.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <ctime>
#include <map>

#include "platform/api/win_file.h"
#include "platform/api/win_handles.h"
#include "platform/api/win_process.h"
#include "platform/machine/machine.h"
#include "platform/machine/store_file.h"
#include "platform/machine/wide_text.h"
#include "platform/msi/msi_database.h"
#include "platform/msi/msi_registration.h"
#include "platform/msi/msi_removal.h"
#include "platform/msi/msi_ui.h"

namespace machine::msi {

namespace fs = std::filesystem;

namespace {

// Upgrade table attributes.
constexpr int kUpgradeOnlyDetect = 0x2;
// Without the matching inclusive bit a version bound is exclusive: an installed version equal to
// it does not match the row.
constexpr int kUpgradeMinInclusive = 0x100;
constexpr int kUpgradeMaxInclusive = 0x200;
// Component attributes.
constexpr int kComponent64Bit = 0x100;
// ServiceControl events.
constexpr int kEventStart = 0x1, kEventStop = 0x2, kEventDelete = 0x8;
// Custom action bits.
constexpr int kCustomContinue = 0x40, kCustomAsync = 0x80;

// The map is built on the first call and the same object is returned afterwards, so perform() may
// compare an iterator from one call with end() from another. An action missing here is announced
// with an empty description.
const std::map<std::wstring, std::wstring>& actionDescriptions() {
    static const std::map<std::wstring, std::wstring> descriptions = {
        {L"FindRelatedProducts", L"Searching for related applications"},
        {L"LaunchConditions", L"Evaluating launch conditions"},
        {L"CostInitialize", L"Computing space requirements"},
        {L"FileCost", L"Computing space requirements"},
        {L"CostFinalize", L"Computing space requirements"},
        {L"InstallValidate", L"Validating install"},
        {L"RemoveExistingProducts", L"Removing applications"},
        {L"InstallInitialize", L""},
        {L"StopServices", L"Stopping services"},
        {L"DeleteServices", L"Deleting services"},
        {L"RemoveRegistryValues", L"Removing system registry values"},
        {L"RemoveFiles", L"Removing files"},
        {L"InstallFiles", L"Copying new files"},
        {L"WriteRegistryValues", L"Writing system registry values"},
        {L"InstallServices", L"Installing new services"},
        {L"StartServices", L"Starting services"},
        {L"RegisterProduct", L"Registering product"},
        {L"PublishFeatures", L"Publishing Product Features"},
        {L"PublishProduct", L"Publishing product information"},
        {L"InstallFinalize", L""},
    };
    return descriptions;
}

// A file name column may hold "SHORT|long": "NOTES~1.TXT|Release notes.txt" gives "Release
// notes.txt". A name without a bar is returned whole.
std::wstring longName(const std::wstring& fileName) {
    const size_t bar = fileName.find(L'|');
    return bar == std::wstring::npos ? fileName : fileName.substr(bar + 1);
}

// The separator is dropped with the last part: "C:\Acme\a.txt" gives "C:\Acme", but "C:\a.txt"
// gives "C:" without its backslash. A text without a separator gives an empty path.
std::wstring parentOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// The noreturn mark is what lets performCustomAction() end some of its cases with this call and
// have neither a return nor a fall into the next case.
[[noreturn]] void failWith(const std::wstring& message) { throw InstallFailure(ERROR_INSTALL_FAILURE, message); }

// Empty pieces are dropped, so doubled or trailing NULs do no harm: "a", NUL, NUL, "b", NUL gives
// the two items "a" and "b". An empty text gives an empty list.
std::vector<std::wstring> splitAtNul(const std::wstring& text) {
    std::vector<std::wstring> items;
    size_t start = 0;
    for (size_t end; (end = text.find(L'\0', start)) != std::wstring::npos; start = end + 1)
        if (end > start) items.push_back(text.substr(start, end - start));
    // The last item needs no NUL after it; this picks up what follows the final separator.
    if (start < text.size()) items.push_back(text.substr(start));
    return items;
}

// Root -1 follows the kind of installation: the machine's hive when ALLUSERS is exactly "1",
// otherwise the user's. Root 2 and values not listed here end in HKEY_LOCAL_MACHINE.
DWORD predefinedRoot(int root, const Session& session) {
    switch (root) {
        case 0: return 0x80000000;  // HKEY_CLASSES_ROOT
        case 1: return 0x80000001;  // HKEY_CURRENT_USER
        case 3: return 0x80000003;  // HKEY_USERS
        case -1: return session.property(L"ALLUSERS") == L"1" ? 0x80000002 : 0x80000001;
        default: return 0x80000002;  // HKEY_LOCAL_MACHINE
    }
}

// The registry data a Registry table value stands for: "#x" binary, "#%" expandable text, "#"
// a number ("##" a text starting with "#"), a text with "[~]" a list of texts, else a text.
RegistryValueData registryData(const std::wstring& raw, const Session& session) {
    RegistryValueData value;
    value.exists = true;
    // The stored bytes include the terminating NUL, hence the size plus one; an empty text still
    // gives one NUL character of data.
    const auto asText = [&](DWORD type, const std::wstring& text) {
        value.type = type;
        const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
        value.data.assign(bytes, bytes + (text.size() + 1) * sizeof(wchar_t));
    };
    // The order of these tests matters. The longer prefixes "#x", "#%" and "##" must be tried
    // before the single "#", which would match them all and read them as numbers.
    if (raw.rfind(L"#x", 0) == 0 || raw.rfind(L"#X", 0) == 0) {
        const std::wstring hex = session.format(raw.substr(2));
        value.type = REG_BINARY;
        // Two digits make one byte, so "#x0AFF" becomes the bytes 0A and FF. A last digit without
        // a partner is left out.
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            value.data.push_back(static_cast<BYTE>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    } else if (raw.rfind(L"#%", 0) == 0) {
        asText(REG_EXPAND_SZ, session.format(raw.substr(2)));
    } else if (raw.rfind(L"##", 0) == 0) {
        // Just the first "#" is cut off, so "##5" is stored as the text "#5".
        asText(REG_SZ, session.format(raw.substr(1)));
    } else if (raw.rfind(L"#", 0) == 0) {
        const std::wstring number = session.format(raw.substr(1));
        // wcstol stops at the first character that is not a digit, so a text without a leading
        // number is stored as 0. "#-1" is stored as 0xFFFFFFFF through the cast.
        const DWORD dword = static_cast<DWORD>(std::wcstol(number.c_str(), nullptr, 10));
        value.type = REG_DWORD;
        const auto* bytes = reinterpret_cast<const BYTE*>(&dword);
        value.data.assign(bytes, bytes + sizeof dword);
    } else {
        const std::wstring text = session.format(raw);
        // The test is made on the formatted text, since a NUL that separates list items appears
        // only after formatting.
        if (text.find(L'\0') == std::wstring::npos) {
            asText(REG_SZ, text);
        } else {
            // Each item gets its own NUL and the block one more at its end: "a" and "b" become a,
            // NUL, b, NUL, NUL. An empty item would look like that end, which is why splitAtNul()
            // leaves empty ones out.
            std::wstring block;
            for (const std::wstring& item : splitAtNul(text)) block += item + L'\0';
            block += L'\0';
            value.type = REG_MULTI_SZ;
            const auto* bytes = reinterpret_cast<const BYTE*>(block.c_str());
            value.data.assign(bytes, bytes + block.size() * sizeof(wchar_t));
        }
    }
    return value;
}

// What the registry registration says beyond the product database's record: the installed
// features with their components, each component's key path, and the entry's ARP* properties.
RegistrationFacts registrationFacts(const Session& session, const std::vector<std::wstring>& features) {
    // With this attribute bit a component's key path names a row of the Registry table; without
    // it, a row of the File table.
    constexpr int kRegistryKeyPath = 0x4;
    RegistrationFacts facts;
    facts.features = features;
    // A component is listed under a feature when both are selected, so a component shared by two
    // selected features appears under both.
    for (const FeatureComponentRow& row : session.tables().featureComponents) {
        const ComponentRow* component = session.component(row.component);
        if (component && session.featureSelected(row.feature) && session.componentSelected(row.component))
            facts.featureComponents[row.feature].push_back(component->componentId);
    }
    unsigned long long bytes = 0;
    for (const FileRow& row : session.tables().files)
        if (session.componentSelected(row.component)) bytes += static_cast<unsigned long long>(row.fileSize);
    // The size is given in KB and rounded up: 1 byte counts as 1 KB and 1025 bytes as 2 KB.
    facts.estimatedSize = static_cast<DWORD>((bytes + 1023) / 1024);
    for (const ComponentRow& row : session.tables().components) {
        // Components without an id are passed over; they would all land on the same empty key of
        // the map.
        if (!session.componentSelected(row.component) || row.componentId.empty()) continue;
        // The component's directory is the key path unless the row names a registry value or a
        // file below.
        std::wstring keyPath = session.componentDirectory(row.component);
        if (row.attributes & kRegistryKeyPath) {
            for (const RegistryRow& value : session.tables().registry)
                if (value.registry == row.keyPath)
                    keyPath = L"0" + std::to_wstring(value.root < 0 ? 2 : value.root) + L":\\" +
                              session.format(value.key) + L"\\" + session.format(value.name);
        } else if (!row.keyPath.empty()) {
            keyPath = session.filePath(row.keyPath);
        }
        facts.componentKeyPaths[row.componentId] = keyPath;
    }
    const std::pair<const wchar_t*, const wchar_t*> texts[] = {
        {L"ARPCOMMENTS", L"Comments"},         {L"ARPCONTACT", L"Contact"},     {L"ARPHELPLINK", L"HelpLink"},
        {L"ARPHELPTELEPHONE", L"HelpTelephone"}, {L"ARPREADME", L"Readme"},     {L"ARPURLINFOABOUT", L"URLInfoAbout"},
        {L"ARPURLUPDATEINFO", L"URLUpdateInfo"}};
    // The texts are entered even when the property is empty, unlike the switches below, which are
    // entered only when set.
    for (const auto& [property, name] : texts) facts.entryTexts[name] = session.format(session.property(property));
    const std::pair<const wchar_t*, const wchar_t*> switches[] = {{L"ARPNOMODIFY", L"NoModify"},
                                                                  {L"ARPNOREPAIR", L"NoRepair"},
                                                                  {L"ARPNOREMOVE", L"NoRemove"},
                                                                  {L"ARPSYSTEMCOMPONENT", L"SystemComponent"}};
    // A switch is on when its property has any value at all; the value itself is not looked at,
    // and the entry gets the number 1.
    for (const auto& [property, name] : switches)
        if (!session.property(property).empty()) facts.entryNumbers[name] = 1;
    return facts;
}

// The low three bits tell what sort of code an action runs, whatever its source: 38 & 7 is 6, a
// VBScript. The result serves only the message about a type that cannot be performed.
std::wstring customActionKind(int type) {
    switch (type & 0x7) {
        case 1: return L"DLL";
        case 2: return L"EXE";
        case 3: return L"text";
        case 5: return L"JScript";
        case 6: return L"VBScript";
        case 7: return L"nested installation";
        default: return L"unknown";
    }
}

// Windows runs any program file; the host needs the execute bits for it.
void markRunnable(const fs::path& host, const std::wstring& target) {
    // Both sides of the comparison are in upper case, so "setup.exe" and "Setup.EXE" are treated
    // alike.
    const std::wstring upper = platform::upperCased(target);
    const auto endsWith = [&](const wchar_t* suffix) {
        const size_t length = std::wcslen(suffix);
        return upper.size() >= length && upper.compare(upper.size() - length, length, suffix) == 0;
    };
    if (!endsWith(L".EXE") && !endsWith(L".BAT") && !endsWith(L".CMD")) return;
    std::error_code ignored;
    // The bits are added to those the file has. A failure is ignored here, so it shows itself only
    // when something tries to run the file.
    fs::permissions(host, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add,
                    ignored);
}

// The cached copy of a package: a second name of the same file where the file system allows it,
// since a package is replaced, never written in place; a copy elsewhere.
void cachePackage(const fs::path& package, const fs::path& copy) {
    std::error_code failure;
    // A hard link cannot be made over an existing name, so a copy left by an earlier run has to go
    // first.
    fs::remove(copy, failure);
    fs::create_hard_link(package, copy, failure);
    // This overload throws when the copy fails as well, so the caller does not go on without a
    // cached package.
    if (failure) fs::copy_file(package, copy, fs::copy_options::overwrite_existing);
}

// Keeps the order of first addition, which for directories means a parent stands before its
// children. The search is linear, and T needs an equality operator.
template <class T>
void addOnce(std::vector<T>& list, const T& item) {
    if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

}  // namespace

// A condition is evaluated just before its action, not up front, so it sees the properties that
// earlier actions have set. A failure leaves through an exception, and then neither the remaining
// rows nor finish() run.
void InstallRun::run() {
    for (const SequenceRow& row : session_.tables().executeSequence) {
        if (!session_.condition(row.condition)) continue;
        perform(row.action);
    }
    // Does nothing when InstallFinalize has already been performed; it is needed for a sequence
    // that lacks that action or whose condition for it was false.
    finish();
    if (session_.property(L"REBOOT") == L"Force") reboot_ = true;
}

// The action is announced before it is looked up, so even one that does nothing here is reported.
// A custom action row takes precedence over a standard action of the same name.
void InstallRun::perform(const std::wstring& action) {
    auto description = actionDescriptions().find(action);
    announceAction(action, description == actionDescriptions().end() ? L"" : description->second);
    if (performCustomAction(action)) return;
    if (action == L"LaunchConditions")
        checkLaunchConditions();
    else if (action == L"FindRelatedProducts")
        findRelatedProducts();
    else if (action == L"CostFinalize")
        cost();
    else if (action == L"InstallValidate")
        checkDiskSpace();
    else if (action == L"RemoveExistingProducts")
        removeRelated_ = true;
    else if (action == L"StopServices")
        controlServices(kEventStop, false, false);
    else if (action == L"DeleteServices")
        controlServices(kEventDelete, false, true);
    else if (action == L"InstallFiles")
        installFiles();
    else if (action == L"WriteRegistryValues")
        writeRegistryValues();
    else if (action == L"InstallServices")
        installServices();
    else if (action == L"StartServices")
        controlServices(kEventStart, true, false);
    else if (action == L"ScheduleReboot")
        reboot_ = true;
    else if (action == L"InstallFinalize")
        finish();
    // Any other standard action has nothing to do on this machine.
}

// A condition that does not hold ends the installation with the row's own text. Actions placed
// earlier in the sequence, such as findRelatedProducts(), can set the properties tested here.
void InstallRun::checkLaunchConditions() {
    for (const LaunchConditionRow& row : session_.tables().launchConditions)
        if (!session_.condition(row.condition)) failWith(session_.format(row.description));
}

// Matches the installed products against the Upgrade rows by upgrade code and version range.
// Matches are written to the row's property and, unless the row only detects, queued for finish()
// to remove if RemoveExistingProducts was performed.
void InstallRun::findRelatedProducts() {
    const std::wstring ownCode = session_.property(L"ProductCode");
    const std::vector<ProductRecord> products = listProducts();
    for (const UpgradeRow& row : session_.tables().upgrades) {
        if (!isGuid(row.upgradeCode)) continue;
        const std::wstring upgradeCode = canonicalGuid(row.upgradeCode);
        for (const ProductRecord& product : products) {
            // The product being installed is not related to itself; an earlier installation under
            // the same product code is handled through session_.previous() in finish().
            if (product.upgradeCode != upgradeCode || product.productCode == canonicalGuid(ownCode)) continue;
            const std::wstring* version = product.property(L"VersionString");
            const std::wstring installed = version ? *version : L"";
            // An empty bound leaves that side of the range open. With a minimum of 1.0.0, a
            // maximum of 2.0.0 and only the 0x100 bit set, an installed 1.0.0 matches and 2.0.0
            // does not.
            if (!row.versionMin.empty()) {
                const int order = compareVersions(installed, row.versionMin);
                if (order < 0 || (order == 0 && !(row.attributes & kUpgradeMinInclusive))) continue;
            }
            if (!row.versionMax.empty()) {
                const int order = compareVersions(installed, row.versionMax);
                if (order > 0 || (order == 0 && !(row.attributes & kUpgradeMaxInclusive))) continue;
            }
            // Several products, or several rows with the same property, build up one list with
            // semicolons between the product codes.
            const std::wstring found = session_.property(row.actionProperty);
            session_.setProperty(row.actionProperty,
                                 found.empty() ? product.productCode : found + L";" + product.productCode);
            if (!(row.attributes & kUpgradeOnlyDetect)) addOnce(relatedToRemove_, product.productCode);
        }
    }
}

// The flag is set last, so a step that throws does not count as done. Steps that find it unset
// call this themselves, which makes them work in a sequence without CostFinalize.
void InstallRun::cost() {
    session_.resolveDirectories();
    session_.selectFeatures();
    costed_ = true;
}

// Adds up the full sizes of the selected files. Space that replaced files would give back is not
// subtracted, so an update needs room for the whole set.
void InstallRun::checkDiskSpace() {
    if (!costed_) cost();
    unsigned long long required = 0;
    for (const FileRow& row : session_.tables().files)
        if (session_.componentSelected(row.component)) required += static_cast<unsigned long long>(row.fileSize);
    // machine.conf's "drive_c_free_bytes", when set, is the free space of drive C: a machine can
    // be made short of space without filling the host's disk.
    unsigned long long available = 0;
    const std::string configured = machine::config("drive_c_free_bytes");
    if (!configured.empty()) {
        available = std::stoull(configured);
    } else {
        struct statvfs drive = {};
        // When the host cannot tell the free space, the check is skipped rather than failing the
        // installation.
        if (::statvfs(machine::hostPath(std::string("C:\\")).c_str(), &drive) != 0) return;
        available = static_cast<unsigned long long>(drive.f_bavail) * drive.f_frsize;
    }
    if (required <= available) return;
    post(INSTALLMESSAGE_OUTOFDISKSPACE, L"");
    // The required size is rounded up and the available size down, so the message cannot show
    // equal figures: 2049 bytes needed with 2048 free reads as 3 KB against 2 KB.
    failWith(L"Out of disk space -- Volume: 'C:'; required space: " + std::to_wstring((required + 1023) / 1024) +
             L" KB; available space: " + std::to_wstring(available / 1024) + L" KB. Free some disk space and retry.");
}

// Creates the missing part of a path and records only the directories made here, so that those
// found on the machine are not counted as this product's.
void InstallRun::ensureDirectory(const std::wstring& directory) {
    std::wstring path = directory;
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    std::vector<std::wstring> missing;
    // Walks upwards until something exists or the drive is reached. For "C:\Acme\bin" it tries
    // that path and "C:\Acme", then stops at "C:", whose length is not above 3.
    for (std::wstring at = path; at.size() > 3; at = parentOf(at)) {
        if (GetFileAttributesW(at.c_str()) != INVALID_FILE_ATTRIBUTES) break;
        missing.push_back(at);
    }
    // The list runs from the deepest directory up, so it is worked through backwards to have each
    // parent in place before its child.
    for (auto made = missing.rbegin(); made != missing.rend(); ++made) {
        journal_.directoryCreated(machine::hostPath(*made));
        if (!CreateDirectoryW(made->c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            failWith(L"Error 1303. The installer has insufficient privileges to access this directory: " + *made +
                     L".");
        addOnce(installed_.directories, *made);
    }
}

// Moves an extracted file to its target and records it as installed. The two ways differ in the
// call that moves it, and in telling the journal of a new file or of one being replaced.
void InstallRun::placeFile(const fs::path& staged, const std::wstring& target) {
    ensureDirectory(parentOf(target));
    const fs::path host = machine::hostPath(target);
    std::error_code missing;
    if (!fs::exists(host, missing)) {
        // Nothing in the way: nothing of the machine's rules on replacing files to apply.
        journal_.fileCreated(host);
        std::error_code failure;
        fs::rename(staged, host, failure);
        if (failure)
            failWith(L"Error 1304. Error writing to file: " + target +
                     L". Verify that you have access to that directory.");
        markRunnable(host, target);
        addOnce(installed_.files, target);
        return;
    }
    journal_.fileReplaced(host);
    if (!MoveFileExW(staged.wstring().c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        // The code is read at once, because later calls may overwrite the last error.
        const DWORD code = GetLastError();
        if (code == ERROR_SHARING_VIOLATION)
            failWith(L"Error 1306. Another application has exclusive access to the file '" + target +
                     L"'. Please shut down all other applications, then click Retry.");
        failWith(L"Error 1304. Error writing to file: " + target +
                 L". Verify that you have access to that directory. (system error " + std::to_wstring(code) + L")");
    }
    markRunnable(host, target);
    addOnce(installed_.files, target);
}

// Works media by media: the files wanted from a cabinet are first extracted to the staging
// directory and then moved into place one at a time.
void InstallRun::installFiles() {
    if (!costed_) cost();
    std::map<std::wstring, std::wstring> targets;  // file key -> Windows path
    for (const FileRow& row : session_.tables().files)
        if (session_.componentSelected(row.component)) targets[row.file] = session_.filePath(row.file);
    if (targets.empty()) return;
    const fs::path staging = machine::root() / "msi" / "staging";
    fs::create_directories(staging);
    // A media row covers the sequence numbers after the previous row's last one: with last
    // sequences 10 and 25, the second holds files 11 to 25. This relies on the media rows coming
    // in ascending order.
    int firstSequence = 0;
    for (const MediaRow& media : session_.tables().media) {
        std::vector<const FileRow*> wanted;
        for (const FileRow& row : session_.tables().files)
            if (row.sequence > firstSequence && row.sequence <= media.lastSequence && targets.count(row.file))
                wanted.push_back(&row);
        firstSequence = media.lastSequence;
        if (wanted.empty()) continue;
        std::map<std::wstring, fs::path> stagedFiles;
        extractCabinet(
            session_.packageHostPath(), media,
            [&](const std::wstring& name) -> std::optional<fs::path> {
                // Files of components that are not selected get no staging path.
                if (!targets.count(name)) return std::nullopt;
                // The right side of an assignment is evaluated first, so size() does not yet count
                // the new entry and the first staged file is named "0", the next "1".
                return stagedFiles[name] = staging / std::to_string(stagedFiles.size());
            },
            session_.tables().opened);
        for (const FileRow* row : wanted) {
            auto staged = stagedFiles.find(row->file);
            // The media row promised this file by its sequence number, so its absence means a
            // broken package and not a failure of the machine.
            if (staged == stagedFiles.end())
                throw PackageError(ERROR_INSTALL_PACKAGE_INVALID,
                                   "the cabinet lacks the file " + platform::toUtf8(row->file));
            const std::wstring& target = targets[row->file];
            post(INSTALLMESSAGE_ACTIONDATA, L"File: " + longName(row->fileName) + L",  Directory: " + parentOf(target) +
                                                L"\\,  Size: " + std::to_wstring(row->fileSize));
            placeFile(staged->second, target);
        }
    }
}

// Writes the rows of the selected components, creating keys as needed. Keys that were missing and
// values written go into installed_, so a key that was there before is not listed as this
// product's.
void InstallRun::writeRegistryValues() {
    if (!costed_) cost();
    for (const RegistryRow& row : session_.tables().registry) {
        if (!session_.componentSelected(row.component)) continue;
        // The component decides between the 64-bit and 32-bit registry view; the view is part of
        // the place, so the same key in the other view is a different entry.
        const ComponentRow* component = session_.component(row.component);
        const REGSAM view =
            (component && (component->attributes & kComponent64Bit)) ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
        const RegistryKeyPlace place{predefinedRoot(row.root, session_), view, session_.format(row.key)};
        const std::wstring name = row.hasName ? session_.format(row.name) : L"";
        // A row without a value speaks of the key itself when its name is empty, "+", "*" or "-".
        // If a value is present, the same characters are an ordinary value name, and an empty name
        // means the key's default value.
        const bool keyOnly = !row.hasValue && (name.empty() || name == L"+" || name == L"*" || name == L"-");
        if (keyOnly && name == L"-") continue;  // a key removed with the product, nothing to write
        // This has to come before the key or value is written, since writing creates the missing
        // parents and they could no longer be told from older ones.
        for (const std::wstring& key : missingRegistryKeys(place)) {
            const RegistryKeyPlace made{place.root, place.view, key};
            journal_.registryKeyCreated(made);
            addOnce(installed_.registryKeys, made);
        }
        if (keyOnly) {
            createRegistryKey(place);
            continue;
        }
        const RegistryValueData data = registryData(row.value, session_);
        post(INSTALLMESSAGE_ACTIONDATA,
             L"Key: " + place.key + L", Name: " + name + L", Value: " + session_.format(row.value));
        journal_.registryValueChanged(place, name);
        putRegistryValue(place, name, data);
        const InstalledRegistryValue written{place, name};
        // Two rows can write the same value. The write happens again, but the value is listed
        // once.
        if (std::none_of(installed_.registryValues.begin(), installed_.registryValues.end(),
                         [&](const InstalledRegistryValue& v) { return v.place == written.place && v.name == name; }))
            installed_.registryValues.push_back(written);
    }
}

// Builds a service's configuration from its row and the key file of its component, then applies
// it.
void InstallRun::installServices() {
    if (!costed_) cost();
    for (const ServiceInstallRow& row : session_.tables().serviceInstalls) {
        if (!session_.componentSelected(row.component)) continue;
        const ComponentRow* component = session_.component(row.component);
        ServiceState state;
        state.name = session_.format(row.name);
        state.displayName = session_.format(row.displayName);
        // The quotes keep a path with spaces in one piece when arguments follow, as in "C:\Program
        // Files\Acme\svc.exe" -run.
        state.binaryPath = L"\"" + session_.filePath(component ? component->keyPath : L"") + L"\"";
        const std::wstring arguments = session_.format(row.arguments);
        if (!arguments.empty()) state.binaryPath += L" " + arguments;
        state.loadOrderGroup = session_.format(row.loadOrderGroup);
        state.account = session_.format(row.startName);
        state.dependencies = splitAtNul(session_.format(row.dependencies));
        state.serviceType = static_cast<DWORD>(row.serviceType);
        state.startType = static_cast<DWORD>(row.startType);
        // Only the low byte is passed on: 0x8001 becomes 1.
        state.errorControl = static_cast<DWORD>(row.errorControl) & 0xFF;
        post(INSTALLMESSAGE_ACTIONDATA, L"Service: " + state.name);
        journal_.serviceChanged(state.name);
        configureService(state);
        addOnce(installed_.services, state.name);
    }
}

// Handles the ServiceControl rows that have the given event bit; a row with 0x3 is met once for
// stopping and again for starting. With start false, remove chooses between deleting and stopping.
void InstallRun::controlServices(int installEvent, bool start, bool remove) {
    if (!costed_) cost();
    for (const ServiceControlRow& row : session_.tables().serviceControls) {
        if (!session_.componentSelected(row.component) || !(row.event & installEvent)) continue;
        const std::wstring name = session_.format(row.name);
        // A service that does not exist needs no stopping or deleting, so a first installation
        // passes over it. A start is attempted regardless and fails if it cannot be done.
        if (!start && !queryService(name)) continue;
        post(INSTALLMESSAGE_ACTIONDATA, L"Service: " + name);
        journal_.serviceChanged(name);
        if (start) {
            try {
                startService(name);
            } catch (const InstallFailure&) {
                failWith(L"Error 1920. Service '" + name + L"' (" + name +
                         L") failed to start. Verify that you have sufficient privileges to start system services.");
            }
        } else if (remove) {
            deleteService(name);
        } else {
            stopService(name);
        }
    }
}

// Returns false when the package has no custom action of this name, which sends perform() on to
// the standard actions. An action found here either returns true or throws.
bool InstallRun::performCustomAction(const std::wstring& action) {
    const auto& actions = session_.tables().customActions;
    auto found =
        std::find_if(actions.begin(), actions.end(), [&](const CustomActionRow& row) { return row.action == action; });
    if (found == actions.end()) return false;
    const CustomActionRow& row = *found;
    // The low six bits select the kind and the bits above are options: type 98 is 34 plus 0x40, a
    // command line whose failing exit code is tolerated.
    switch (row.type & 0x3F) {
        case 51:  // a property set from formatted text
            session_.setProperty(row.source, session_.format(row.target));
            return true;
        case 35:  // a directory set from formatted text
            session_.setProperty(row.source, session_.format(row.target));
            // Once directories have been resolved, others may rest on the old value, so they are
            // worked out again. Before that, cost() will pick up the new property.
            if (costed_) session_.resolveDirectories();
            return true;
        case 19:  // an error message that ends the installation
            failWith(session_.format(row.target));
        case 18:  // a program the package installed
            runProgram(action, row.type, L"\"" + session_.filePath(row.source) + L"\" " + session_.format(row.target),
                       L"");
            return true;
        case 34:  // a command line run in a directory
            // The directory path is not known until directories are resolved, and this action may
            // come before CostFinalize.
            if (!costed_) cost();
            runProgram(action, row.type, session_.format(row.target), session_.directoryPath(row.source));
            return true;
        case 50:  // a program named by a property
            runProgram(action, row.type,
                       L"\"" + session_.format(session_.property(row.source)) + L"\" " + session_.format(row.target),
                       L"");
            return true;
        default:
            failWith(L"Custom action " + action + L" of type " + std::to_wstring(row.type) + L" (" +
                     customActionKind(row.type) + L") cannot be performed on this machine.");
    }
}

void InstallRun::runProgram(const std::wstring& action, int type, const std::wstring& command,
                            const std::wstring& directory) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write into its command line, so it gets a modifiable copy with its own
    // terminator instead of the string's buffer.
    std::vector<wchar_t> commandLine(command.begin(), command.end());
    commandLine.push_back(L'\0');
    // With no directory given, the program inherits the current directory of this process.
    const wchar_t* workingDirectory = directory.empty() ? nullptr : directory.c_str();
    postVerbose(L"Custom action " + action + L" runs: " + command);
    // A program that cannot be started ends the installation even if the action carries the
    // continue bit, which excuses only a failing exit code.
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, workingDirectory, &startup,
                        &process))
        failWith(
            L"Error 1721. There is a problem with this Windows Installer package. A program required for this "
            L"install to complete could not be run. Contact your support personnel or package vendor. Action " +
            action + L", location: " + directory + L", command: " + command);
    DWORD exitCode = 0;
    // An asynchronous action is not waited for, so its exit code stays 0 here and its outcome
    // affects nothing below.
    if (!(type & kCustomAsync)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &exitCode);
    }
    // Closing the handles does not end the process; one started asynchronously runs on.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (exitCode != 0 && (type & kCustomContinue)) {
        post(INSTALLMESSAGE_WARNING, L"Custom action " + action + L" returned " + std::to_wstring(exitCode) +
                                         L"; the package lets the installation go on.");
        return;
    }
    if (exitCode != 0)
        failWith(
            L"Error 1722. There is a problem with this Windows Installer package. A program run as part of the "
            L"setup did not finish as expected. Contact your support personnel or package vendor. Action " +
            action + L", location: " + directory + L", command: " + command);
}

// Completes installed_, takes back what the new installation supersedes, and registers the
// product. The order matters: the claims are made from the finished list of what is installed, and
// the records are written after the leftovers have been adopted.
void InstallRun::finish() {
    if (finished_) return;
    // Set before the work starts, so the call at the end of run() does not repeat what
    // InstallFinalize has done.
    finished_ = true;
    if (!costed_) cost();
    // Features left out are recorded too, in a list of their own, so the record tells both states
    // apart.
    for (const FeatureRow& row : session_.tables().features)
        (session_.featureSelected(row.feature) ? installed_.features : installed_.absentFeatures)
            .push_back(row.feature);
    for (const ComponentRow& row : session_.tables().components)
        if (session_.componentSelected(row.component)) installed_.components.push_back(row.componentId);
    installed_.packageCode = session_.tables().packageCode;

    // Both kinds of removal below are given these claims, which name what the new installation
    // uses in place of the old one.
    const Claims claims(installed_);
    const std::wstring productCode = canonicalGuid(session_.property(L"ProductCode"));
    if (session_.previous()) {
        takeBackProduct(productCode, *session_.previous(), journal_, &claims, false);
        adoptLeftovers(*session_.previous());
    }
    // The products this one replaces go once it is in place; what it took over stays.
    for (const std::wstring& related : removeRelated_ ? relatedToRemove_ : std::vector<std::wstring>()) {
        // A related product without a readable record is treated as having nothing listed, and its
        // removal still goes ahead.
        const InstalledProduct old = readInstalledProduct(related).value_or(InstalledProduct());
        takeBackProduct(related, old, journal_, &claims, true);
        adoptLeftovers(old);
    }
    registerProduct();
}

// Directories and keys a replaced product made that still hold what this one installed there
// become this product's, so that its removal takes them away too.
void InstallRun::adoptLeftovers(const InstalledProduct& replaced) {
    // For example, the old product made "C:\Acme" and this one put a file there. ensureDirectory()
    // found the directory present and did not record it, so without this step no product would own
    // it any more.
    for (const std::wstring& directory : replaced.directories)
        if (GetFileAttributesW(directory.c_str()) != INVALID_FILE_ATTRIBUTES)
            addOnce(installed_.directories, directory);
    for (const RegistryKeyPlace& key : replaced.registryKeys)
        if (registryKeyExists(key)) addOnce(installed_.registryKeys, key);
}

// Caches the package, writes the product record and the registry registration, and stores the list
// of what was installed. It needs the features, components and leftovers that finish() has put
// into installed_.
void InstallRun::registerProduct() {
    const std::wstring productCode = canonicalGuid(session_.property(L"ProductCode"));
    announceAction(L"RegisterProduct", L"Registering product");
    const fs::path package = cachedPackageFile(productCode);
    const fs::path record = installedProductFile(productCode);
    fs::create_directories(package.parent_path());
    fs::create_directories(record.parent_path());
    // Both files are announced before either is touched, as new or as replaced, depending on what
    // is there now.
    for (const fs::path& own : {package, record}) {
        std::error_code missing;
        if (fs::exists(own, missing))
            journal_.fileReplaced(own);
        else
            journal_.fileCreated(own);
    }
    // The new copy is completed under another name and then renamed, so the cached package is not
    // missing or half written in between. It also keeps the source intact when the cached package
    // itself is being installed.
    const fs::path copy = package.string() + ".new";
    cachePackage(session_.packageHostPath(), copy);
    fs::rename(copy, package);
    // Renaming a link onto another link of the same file (the cached package installed again)
    // does nothing: the copy would stay.
    std::error_code ignored;
    fs::remove(copy, ignored);

    ProductRecord product;
    product.productCode = productCode;
    const std::wstring upgradeCode = session_.property(L"UpgradeCode");
    if (isGuid(upgradeCode)) product.upgradeCode = canonicalGuid(upgradeCode);
    // Empty values are not stored, so a reader finds such a property absent rather than blank.
    const auto set = [&](const wchar_t* name, const std::wstring& value) {
        if (!value.empty()) product.properties[name] = value;
    };
    std::wstring location = session_.property(L"ARPINSTALLLOCATION");
    // The first non-empty path wins: ARPINSTALLLOCATION, then the three directories in this order.
    // If none has a path, no location is recorded.
    for (const wchar_t* directory : {L"INSTALLDIR", L"INSTALLFOLDER", L"APPLICATIONFOLDER"})
        if (location.empty()) location = session_.directoryPath(directory);
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);
    wchar_t date[16];
    // The date becomes eight digits, year, month and day in local time, which fits the buffer with
    // its terminator.
    std::wcsftime(date, 16, L"%Y%m%d", &local);
    set(INSTALLPROPERTY_PRODUCTNAME, session_.property(L"ProductName"));
    set(INSTALLPROPERTY_INSTALLEDPRODUCTNAME, session_.property(L"ProductName"));
    set(INSTALLPROPERTY_VERSIONSTRING, session_.property(L"ProductVersion"));
    set(INSTALLPROPERTY_PUBLISHER, session_.property(L"Manufacturer"));
    set(INSTALLPROPERTY_LANGUAGE, session_.property(L"ProductLanguage"));
    set(INSTALLPROPERTY_INSTALLLOCATION, location);
    set(INSTALLPROPERTY_INSTALLSOURCE, session_.property(L"SourceDir"));
    set(INSTALLPROPERTY_PACKAGENAME, session_.packageHostPath().filename().wstring());
    set(INSTALLPROPERTY_PACKAGECODE, session_.tables().packageCode);
    set(INSTALLPROPERTY_LOCALPACKAGE, package.wstring());
    set(INSTALLPROPERTY_INSTALLDATE, date);
    set(INSTALLPROPERTY_URLINFOABOUT, session_.property(L"ARPURLINFOABOUT"));
    set(INSTALLPROPERTY_HELPLINK, session_.property(L"ARPHELPLINK"));
    set(INSTALLPROPERTY_ASSIGNMENTTYPE, session_.property(L"ALLUSERS") == L"1" ? L"1" : L"0");
    // The registry registration is written from the record, in the same journal: a run that dies
    // leaves both or neither.
    journal_.productChanged(productCode);
    // The old registration has to be erased before the new record is stored, because this lookup
    // would then return the new one. The name is qualified since the local variable hides the
    // function.
    if (const std::optional<ProductRecord> replaced = machine::msi::product(productCode))
        eraseRegistration(*replaced, session_.previous().value_or(InstalledProduct()), journal_);
    // Qualified to reach the namespace's function; the bare name would mean this member function.
    machine::msi::registerProduct(product);
    installed_.registrationKeys = writeRegistration(product, registrationFacts(session_, installed_.features), journal_);
    // What removal has to do with services is stored now, worked out from the package's tables and
    // the installed components.
    installed_.removalControls = removalServiceControls(session_.tables(), installed_.components);
    // Written last, because the registration keys and removal controls have only just been added
    // to installed_; an earlier write would leave them out of the record.
    replaceStoreFile(record, formatInstalledProduct(installed_));
}

}  // namespace machine::msi
