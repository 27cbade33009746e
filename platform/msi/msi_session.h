// One run of the Installer over one package: its properties (machine, package, command line),
// the directories, features and components it chose, and the texts and conditions it evaluates.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/msi/msi_package.h"
#include "platform/msi/msi_product_state.h"

namespace machine::msi {

// The properties of a command line: NAME=value pairs separated by blanks, a value in double
// quotes where it holds blanks ("" inside stands for one quote). Raises InstallFailure 1639 for a
// text that is no such list.
std::map<std::wstring, std::wstring> parseCommandLine(const std::wstring& commandLine);

// Orders two dotted versions ("1.10.0" > "1.9"); parts missing or not numbers count as 0.
int compareVersions(const std::wstring& left, const std::wstring& right);

class Session {
public:
    // `previous` is the record of the same product when it is installed (a maintenance run).
    Session(PackageTables tables, std::filesystem::path packageHostPath, std::wstring packagePath,
            const std::map<std::wstring, std::wstring>& commandLine, std::optional<InstalledProduct> previous);

    const PackageTables& tables() const { return tables_; }
    const std::filesystem::path& packageHostPath() const { return packageHostPath_; }
    const std::wstring& packagePath() const { return packagePath_; }
    const std::optional<InstalledProduct>& previous() const { return previous_; }

    std::wstring property(const std::wstring& name) const;
    void setProperty(const std::wstring& name, const std::wstring& value);
    // Raises InstallFailure (1603) for a condition that cannot be read.
    bool condition(const std::wstring& text) const;
    std::wstring format(const std::wstring& text) const;

    // Resolves the Directory table and sets each directory's property (CostFinalize); again after
    // a custom action set a directory.
    void resolveDirectories();
    // Chooses the features and their components (CostFinalize).
    void selectFeatures();

    // The directory's path ending in "\"; "" for an unknown directory.
    std::wstring directoryPath(const std::wstring& directory) const;
    // The full path a file of the package is installed to; "" for an unknown file.
    std::wstring filePath(const std::wstring& fileKey) const;
    std::wstring componentDirectory(const std::wstring& component) const;
    bool componentSelected(const std::wstring& component) const { return selectedComponents_.count(component) > 0; }
    bool featureSelected(const std::wstring& feature) const { return selectedFeatures_.count(feature) > 0; }
    const std::set<std::wstring>& selectedFeatures() const { return selectedFeatures_; }
    const ComponentRow* component(const std::wstring& name) const;

private:
    int installedState(const std::wstring& name) const;
    int actionState(const std::wstring& name) const;
    std::set<std::wstring> featuresByLevel() const;
    void dropOrphanFeatures();

    PackageTables tables_;
    std::filesystem::path packageHostPath_;
    std::wstring packagePath_;
    std::optional<InstalledProduct> previous_;
    std::map<std::wstring, std::wstring> properties_;
    std::map<std::wstring, std::wstring> systemFolders_;
    std::map<std::wstring, std::wstring> directories_;
    std::set<std::wstring> selectedFeatures_;
    std::set<std::wstring> selectedComponents_;
    std::map<std::wstring, const ComponentRow*> componentsByName_;
    std::map<std::wstring, const FileRow*> filesByKey_;
};

}  // namespace machine::msi
