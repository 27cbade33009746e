// A Windows Installer package as the engine reads it: the rows of the tables it acts on, read
// whole with libmsi when the package is opened, and the files of its cabinets, extracted one by
// one as the cabinet is read. No GLib type leaves this file's implementation.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace machine::msi {

// A package that cannot be used, with the Installer's code: 1619 when the file cannot be opened,
// 1620 when it is no package or its tables cannot be read.
class PackageError : public std::runtime_error {
public:
    PackageError(unsigned code, const std::string& what) : std::runtime_error(what), code_(code) {}
    unsigned code() const { return code_; }

private:
    unsigned code_;
};

struct DirectoryRow {
    std::wstring directory, parent, defaultDir;
};

struct ComponentRow {
    std::wstring component, componentId, directory, condition, keyPath;
    int attributes = 0;
};

struct FileRow {
    std::wstring file, component, fileName;
    std::int64_t fileSize = 0;
    int attributes = 0;
    int sequence = 0;
};

struct FeatureRow {
    std::wstring feature, parent, title;
    int level = 0;
    int attributes = 0;
};

struct FeatureComponentRow {
    std::wstring feature, component;
};

// A feature's level changed when the condition holds (Condition table).
struct FeatureConditionRow {
    std::wstring feature, condition;
    int level = 0;
};

struct RegistryRow {
    std::wstring registry;
    int root = 0;
    std::wstring key, name, value, component;
    bool hasName = false, hasValue = false;
};

struct ServiceInstallRow {
    std::wstring id, name, displayName, loadOrderGroup, dependencies, startName, arguments, component, description;
    int serviceType = 0, startType = 0, errorControl = 0;
};

struct ServiceControlRow {
    std::wstring id, name, arguments, component;
    int event = 0;
    bool wait = false;
};

struct UpgradeRow {
    std::wstring upgradeCode, versionMin, versionMax, language, remove, actionProperty;
    int attributes = 0;
};

struct LaunchConditionRow {
    std::wstring condition, description;
};

struct CustomActionRow {
    std::wstring action, source, target;
    int type = 0;
};

struct SequenceRow {
    std::wstring action, condition;
    int sequence = 0;
};

struct MediaRow {
    int diskId = 0, lastSequence = 0;
    std::wstring cabinet;
};

// The Error table: message templates by error number.
using ErrorTable = std::map<int, std::wstring>;

// A package as the reader opened it (defined where the reader is).
struct OpenedPackage;

struct PackageTables {
    // The package the tables were read from, kept open so that its embedded cabinets are read
    // without opening it again; null for tables made otherwise.
    std::shared_ptr<OpenedPackage> opened;
    std::map<std::wstring, std::wstring> properties;  // the Property table
    std::wstring packageCode;                         // the summary's revision number
    std::vector<DirectoryRow> directories;
    std::vector<ComponentRow> components;
    std::vector<FileRow> files;  // by sequence
    std::vector<FeatureRow> features;
    std::vector<FeatureComponentRow> featureComponents;
    std::vector<FeatureConditionRow> featureConditions;
    std::vector<RegistryRow> registry;
    std::vector<ServiceInstallRow> serviceInstalls;
    std::vector<ServiceControlRow> serviceControls;
    std::vector<UpgradeRow> upgrades;
    std::vector<LaunchConditionRow> launchConditions;
    std::vector<CustomActionRow> customActions;
    std::vector<SequenceRow> executeSequence;  // by sequence number
    std::vector<MediaRow> media;               // by last sequence
    std::vector<std::wstring> binaryNames;     // the Binary table's keys
    ErrorTable errors;

    // The property's value, "" when the table has none.
    std::wstring property(const std::wstring& name) const;
};

// Loads one more of the package readers' libraries, ahead of the first package read, which
// otherwise loads them all at once (some milliseconds): a run about to install can load them
// while it waits for the programs it starts. False once all are loaded. Thread-safe; a library
// that cannot be loaded is passed over (the first read reports what is missing).
bool loadReaderAhead();

// Reads the tables of the package at `hostPath`. Raises PackageError (1619, 1620, and 1603 when
// the package reader cannot be loaded).
PackageTables readPackage(const std::filesystem::path& hostPath);

// What extraction does with one file of a cabinet: the host path to write it to, or nothing to
// skip it. Called with the file's name in the cabinet (the File table key).
using ExtractionTarget = std::function<std::optional<std::filesystem::path>(const std::wstring& cabinetName)>;

// Extracts the files of the media's cabinet: an embedded one ("#name", a stream of the package at
// `packagePath`, read through `opened` when that is the package readPackage opened) or a file
// beside the package. The cabinet is read as a stream, so memory does not grow with its size.
// Raises PackageError (1620) for a cabinet that is missing or damaged, 1603 when the cabinet
// reader cannot be loaded, and std::system_error for a file that cannot be written.
void extractCabinet(const std::filesystem::path& packagePath, const MediaRow& media, const ExtractionTarget& target,
                    const std::shared_ptr<OpenedPackage>& opened = nullptr);

}  // namespace machine::msi
