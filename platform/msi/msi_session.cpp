/*
 * Holds the state of one installation run: properties merged from several sources, the resolved
 * directory paths, and the chosen features and components. Conditions, formatted texts and
 * directory overrides read their values back through property(), so a changed property affects
 * whatever is evaluated next. Paths of directories and files are incomplete until
 * resolveDirectories has run, and no component counts as selected until selectFeatures has.
 * Lookups by component and file name point into the session's own tables. Command lines and
 * conditions that cannot be read end in an InstallFailure.
 */
#include "platform/msi/msi_session.h"

#include <algorithm>
#include <cwctype>
#include <sstream>

#include "platform/host_info/os_identity.h"
#include "platform/kernel/environment.h"
#include "platform/machine/machine.h"
#include "platform/machine/wide_text.h"
#include "platform/msi/msi_conditions.h"
#include "platform/msi/msi_directories.h"
#include "platform/msi/msi_format.h"

namespace machine::msi {

// Walks the text once with `at`, one pair per turn. `A=1 B="x ""y"""` gives A the value 1 and B
// the value x "y". A repeated name keeps its last value, and `A=` stores an empty one.
std::map<std::wstring, std::wstring> parseCommandLine(const std::wstring& commandLine) {
    std::map<std::wstring, std::wstring> properties;
    const auto invalid = [&] {
        return InstallFailure(ERROR_INVALID_COMMAND_LINE,
                              L"Invalid command line argument. Consult the Windows Installer "
                              L"SDK for detailed command line help.");
    };
    size_t at = 0;
    const size_t size = commandLine.size();
    while (true) {
        while (at < size && std::iswspace(commandLine[at])) ++at;
        if (at == size) return properties;
        const size_t equals = commandLine.find(L'=', at);
        if (equals == std::wstring::npos || equals == at) throw invalid();
        const std::wstring name = commandLine.substr(at, equals - at);
        // The name reaches up to the next equals sign, so a stray word shows up here: `FOO BAR=1`
        // yields the name `FOO BAR`, whose blank makes the line invalid.
        if (std::any_of(name.begin(), name.end(), [](wchar_t c) { return std::iswspace(c) || c == L'"'; }))
            throw invalid();
        at = equals + 1;
        std::wstring value;
        if (at < size && commandLine[at] == L'"') {
            // Only a quote not followed by another one ends the value; reaching the end of the
            // text first means it was never closed.
            for (++at;; ++at) {
                if (at >= size) throw invalid();
                if (commandLine[at] != L'"') {
                    value += commandLine[at];
                } else if (at + 1 < size && commandLine[at + 1] == L'"') {
                    value += L'"';
                    ++at;
                } else {
                    ++at;
                    break;
                }
            }
        } else {
            while (at < size && !std::iswspace(commandLine[at])) value += commandLine[at++];
        }
        properties[name] = value;
    }
}

// Compares up to four parts as numbers, the first difference deciding: for 1.10.0 and 1.9 the
// second parts give 10 > 9, so the answer is 1. A fifth part is ignored, and 1.0 equals 1.0.0.0.
int compareVersions(const std::wstring& left, const std::wstring& right) {
    std::wistringstream a(left), b(right);
    for (int part = 0; part < 4; ++part) {
        // Fresh strings each turn: once a version has run out of parts its string stays empty,
        // which converts to 0.
        std::wstring x, y;
        std::getline(a, x, L'.');
        std::getline(b, y, L'.');
        const unsigned long vx = std::wcstoul(x.c_str(), nullptr, 10), vy = std::wcstoul(y.c_str(), nullptr, 10);
        if (vx != vy) return vx < vy ? -1 : 1;
    }
    return 0;
}

namespace {

// The properties Windows sets for every run from the machine itself.
std::map<std::wstring, std::wstring> machineProperties() {
    std::map<std::wstring, std::wstring> properties = systemFolders();
    const std::optional<OsIdentity> identity = osIdentity();
    if (identity) {
        // Major and minor share one number, so version 6.3 becomes 603.
        properties[L"VersionNT"] = std::to_wstring(identity->major * 100 + identity->minor);
        properties[L"WindowsBuild"] = std::to_wstring(identity->build);
        properties[L"ServicePackLevel"] = std::to_wstring(identity->servicePack);
        properties[L"MsiNTProductType"] = std::to_wstring(identity->productType);
        if (identity->nativeIs64Bit()) {
            // Set on 64-bit Windows only; elsewhere the name reads as empty, so a condition can
            // test for it.
            properties[L"VersionNT64"] = properties[L"VersionNT"];
            properties[L"Msix64"] = L"6";
        } else {
            properties[L"Intel"] = L"6";
        }
    }
    properties[L"ComputerName"] = platform::fromUtf8(config("computer_name", "ZOLVANE-SRV"));
    properties[L"LogonUser"] = platform::fromUtf8(config("user_name", "Administrator"));
    properties[L"Privileged"] = L"1";
    properties[L"AdminUser"] = L"1";
    properties[L"VersionMsi"] = L"5.00";
    return properties;
}

}  // namespace

namespace {

// A package named by a drive path is registered by its full path ("." and ".." resolved), as the
// source that maintenance runs go back to.
std::wstring fullPath(const std::wstring& path) {
    // Anything not starting with a drive, colon and slash (a relative path, a network share) is
    // returned unchanged.
    if (path.size() < 3 || path[1] != L':' || (path[2] != L'\\' && path[2] != L'/')) return path;
    std::vector<std::wstring> parts;
    std::wstring part;
    // Runs one step past the last character so that the final part is handled like the others.
    // `C:\a\.\b\..\p.msi` collects a, drops the dot, adds b, removes it again and adds p.msi,
    // giving `C:\a\p.msi`.
    for (size_t i = 3; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != L'\\' && path[i] != L'/') {
            part += path[i];
            continue;
        }
        if (part == L"..") {
            // At the root there is nothing to go up from, so the ".." is dropped.
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != L".") {
            parts.push_back(part);
        }
        part.clear();
    }
    std::wstring full = path.substr(0, 2);
    for (const std::wstring& name : parts) full += L"\\" + name;
    // A bare root keeps its backslash, since `C:` alone would mean the drive's current directory.
    return parts.empty() ? full + L"\\" : full;
}

}  // namespace

Session::Session(PackageTables tables, std::filesystem::path packageHostPath, std::wstring packagePath,
                 const std::map<std::wstring, std::wstring>& commandLine, std::optional<InstalledProduct> previous)
    : tables_(std::move(tables)),
      packageHostPath_(std::move(packageHostPath)),
      packagePath_(fullPath(std::move(packagePath))),
      previous_(std::move(previous)),
      properties_(machineProperties()),
      systemFolders_(systemFolders()) {
    // Later sources overwrite earlier ones: machine, then package, then command line. The values
    // set below come last, so neither the package nor the command line can replace them.
    for (const auto& [name, value] : tables_.properties) properties_[name] = value;
    for (const auto& [name, value] : commandLine) properties_[name] = value;
    properties_[L"OriginalDatabase"] = packagePath_;
    const size_t slash = packagePath_.find_last_of(L"\\/");
    // Keeps the trailing slash, so a file name can be appended directly: `C:\pkg\app.msi` gives
    // `C:\pkg\`.
    properties_[L"SourceDir"] = slash == std::wstring::npos ? L"" : packagePath_.substr(0, slash + 1);
    if (previous_) {
        properties_[L"Installed"] = L"1";
        properties_[L"ProductState"] = std::to_wstring(5);
    } else {
        properties_[L"ProductState"] = L"-1";
    }
    // The maps hold addresses of rows inside tables_, the member and not the moved-from argument.
    // Adding or removing rows later would leave these pointers dangling.
    for (const ComponentRow& row : tables_.components) componentsByName_[row.component] = &row;
    for (const FileRow& row : tables_.files) filesByKey_[row.file] = &row;
}

// A leading percent sign selects an environment variable: `%TEMP` reads TEMP. An unknown name
// gives an empty text, the same as a property set to nothing.
std::wstring Session::property(const std::wstring& name) const {
    // The process's environment block: the host's is not read here, on any thread.
    if (!name.empty() && name[0] == L'%') return machine::environmentVariable(name.substr(1)).value_or(L"");
    auto found = properties_.find(name);
    return found == properties_.end() ? std::wstring() : found->second;
}

// An empty value removes the property. Directory paths already resolved do not follow a change
// made here until resolveDirectories runs again.
void Session::setProperty(const std::wstring& name, const std::wstring& value) {
    if (value.empty())
        properties_.erase(name);
    else
        properties_[name] = value;
}

bool Session::condition(const std::wstring& text) const {
    ConditionNames names;
    names.property = [this](const std::wstring& name) { return property(name); };
    names.installedState = [this](const std::wstring& name) { return installedState(name); };
    names.actionState = [this](const std::wstring& name) { return actionState(name); };
    try {
        return evaluateCondition(text, names);
    } catch (const ConditionError& bad) {
        // Callers deal with InstallFailure, so the evaluator's own exception is translated here.
        throw InstallFailure(ERROR_INSTALL_FAILURE, L"The condition cannot be read: " + platform::fromUtf8(bad.what()));
    }
}

std::wstring Session::format(const std::wstring& text) const {
    FormatNames names;
    names.property = [this](const std::wstring& name) { return property(name); };
    names.filePath = [this](const std::wstring& key) { return filePath(key); };
    names.componentDirectory = [this](const std::wstring& name) { return componentDirectory(name); };
    return formatText(text, names);
}

void Session::resolveDirectories() {
    // Values this resolution set earlier give way, so that a directory a custom action moved
    // takes its subdirectories along.
    for (const auto& [name, path] : directories_) {
        // Only a property still equal to the path resolved last time is removed; one that a custom
        // action changed differs and stays. If INSTALLDIR was `C:\A\` and is now `D:\B\`, it
        // survives, while a subdirectory still at `C:\A\bin\` is cleared and resolved afresh.
        auto set = properties_.find(name);
        if (set != properties_.end() && set->second == path) properties_.erase(set);
    }
    // The qualified name reaches the free function; inside the class the plain name would find
    // this method. directories_ keeps its earlier content until the call returns.
    directories_ = machine::msi::resolveDirectories(tables_.directories, [this](const std::wstring& name) {
        const std::wstring value = format(property(name));
        if (!value.empty()) return value;
        // The fallback also restores system folders whose properties the loop above has just
        // removed.
        auto folder = systemFolders_.find(name);
        return folder == systemFolders_.end() ? std::wstring() : folder->second;
    });
    for (const auto& [name, path] : directories_) properties_[name] = path;
}

const ComponentRow* Session::component(const std::wstring& name) const {
    auto found = componentsByName_.find(name);
    return found == componentsByName_.end() ? nullptr : found->second;
}

std::wstring Session::directoryPath(const std::wstring& directory) const {
    auto found = directories_.find(directory);
    return found == directories_.end() ? std::wstring() : found->second;
}

std::wstring Session::componentDirectory(const std::wstring& name) const {
    const ComponentRow* row = component(name);
    return row ? directoryPath(row->directory) : std::wstring();
}

// Joins without a separator because a directory path already ends in a backslash.
std::wstring Session::filePath(const std::wstring& fileKey) const {
    auto found = filesByKey_.find(fileKey);
    if (found == filesByKey_.end()) return {};
    std::wstring name = found->second->fileName;
    // A name may hold a short and a long form, as in `README~1.TXT|Read me first.txt`; the part
    // after the bar is used.
    const size_t bar = name.find(L'|');
    if (bar != std::wstring::npos) name = name.substr(bar + 1);
    return componentDirectory(found->second->component) + name;
}

// Looks the name up as a component first, then as a feature. The previous record lists components
// by their id but features by name, hence the two different comparisons.
int Session::installedState(const std::wstring& name) const {
    if (!previous_) return INSTALLSTATE_ABSENT;
    const auto has = [](const std::vector<std::wstring>& list, const std::wstring& item) {
        return std::find(list.begin(), list.end(), item) != list.end();
    };
    const ComponentRow* row = component(name);
    if (row) return has(previous_->components, row->componentId) ? INSTALLSTATE_LOCAL : INSTALLSTATE_ABSENT;
    return has(previous_->features, name) ? INSTALLSTATE_LOCAL : INSTALLSTATE_ABSENT;
}

// Same lookup order as installedState, but answers from the current selection; whatever is not
// selected is reported as unknown, not absent.
int Session::actionState(const std::wstring& name) const {
    if (component(name)) return componentSelected(name) ? INSTALLSTATE_LOCAL : INSTALLSTATE_UNKNOWN;
    return featureSelected(name) ? INSTALLSTATE_LOCAL : INSTALLSTATE_UNKNOWN;
}

std::set<std::wstring> Session::featuresByLevel() const {
    const std::wstring levelText = property(L"INSTALLLEVEL");
    const int installLevel = levelText.empty() ? 1 : std::stoi(levelText);
    std::map<std::wstring, int> levels;
    for (const FeatureRow& row : tables_.features) levels[row.feature] = row.level;
    // A condition that holds replaces the feature's level, the last matching row winning. With
    // INSTALLLEVEL 3, a feature of level 3 is chosen, but not if a matching row sets it to 0. The
    // count check keeps rows for unlisted features from adding entries.
    for (const FeatureConditionRow& row : tables_.featureConditions)
        if (levels.count(row.feature) && condition(row.condition)) levels[row.feature] = row.level;
    std::set<std::wstring> chosen;
    for (const auto& [feature, level] : levels)
        if (level > 0 && level <= installLevel) chosen.insert(feature);
    return chosen;
}

// A feature stays only while its parent is chosen too.
void Session::dropOrphanFeatures() {
    // Repeats until a pass removes nothing, since a child may be listed before its parent. With
    // rows C, B, A, where A is the parent of B and B of C, and A not chosen, the first pass drops
    // B and only the second drops C.
    for (bool changed = true; changed;) {
        changed = false;
        for (const FeatureRow& row : tables_.features) {
            if (selectedFeatures_.count(row.feature) && !row.parent.empty() && !selectedFeatures_.count(row.parent)) {
                selectedFeatures_.erase(row.feature);
                changed = true;
            }
        }
    }
}

namespace {

// Empty items are skipped, so `A,,B` gives A and B; blanks around an item are kept as part of it.
std::vector<std::wstring> commaList(const std::wstring& text) {
    std::vector<std::wstring> items;
    std::wistringstream in(text);
    for (std::wstring item; std::getline(in, item, L',');)
        if (!item.empty()) items.push_back(item);
    return items;
}

}  // namespace

void Session::selectFeatures() {
    const std::wstring addLocal = property(L"ADDLOCAL");
    const std::wstring remove = property(L"REMOVE");
    // A maintenance run starts from the installed features. On a first install the levels decide
    // only when ADDLOCAL is empty.
    if (previous_)
        selectedFeatures_ = std::set<std::wstring>(previous_->features.begin(), previous_->features.end());
    else if (addLocal.empty())
        selectedFeatures_ = featuresByLevel();
    for (const FeatureRow& row : tables_.features) {
        if (addLocal == L"ALL") selectedFeatures_.insert(row.feature);
        if (remove == L"ALL") selectedFeatures_.erase(row.feature);
    }
    for (const std::wstring& feature : commaList(addLocal))
        if (feature != L"ALL") selectedFeatures_.insert(feature);
    // Removal comes after addition and so wins: `ADDLOCAL=ALL REMOVE=Docs` leaves every listed
    // feature but Docs, provided their parents stay chosen.
    for (const std::wstring& feature : commaList(remove))
        if (feature != L"ALL") selectedFeatures_.erase(feature);
    dropOrphanFeatures();
    selectedComponents_.clear();
    // Runs after the features are final, because a component's condition may ask for their action
    // state. A component shared by several features needs just one of them selected.
    for (const FeatureComponentRow& row : tables_.featureComponents) {
        const ComponentRow* componentRow = component(row.component);
        if (featureSelected(row.feature) && componentRow && condition(componentRow->condition))
            selectedComponents_.insert(row.component);
    }
}

}  // namespace machine::msi
