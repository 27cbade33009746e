// `MUPatch`: one patch (micro-update) of one product version, an ordered list of items that are
// all prepared before any is applied. Items derive from `MUEntity`; `MUEntityCmd` runs one
// command line through the command interpreter (the file item is in mu_entity_file.h).
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "system/version.h"

class MacroExpander;
class PatchComponent;

// One item of a patch. Its status moves from created to prepared, then to skipped, failed or
// applied; a file item skipped while preparing stays skipped.
class MUEntity {
public:
    enum Status { kCreated = 0, kPrepared = 1, kSkipped = 2, kFailed = 3, kApplied = 4 };

    virtual ~MUEntity() = default;
    // Checks and completes the item before any item of its patch is applied, its texts expanded by
    // the run's macros `macros`; raises `error`.
    virtual void prepare(const MacroExpander& macros) = 0;
    // Carries the item out, leaving the status skipped, failed or applied; raises `error`.
    virtual void apply() = 0;

    int getStatus() const { return status_; }

protected:
    int status_ = kCreated;
};

using MUEntityPtr = std::shared_ptr<MUEntity>;

// A `shell` item: one command line run through the command interpreter.
class MUEntityCmd : public MUEntity {
public:
    explicit MUEntityCmd(std::string command) : command_(std::move(command)), expanded_(command_) {}

    // Expands the "[name]" macro references of the command.
    void prepare(const MacroExpander& macros) override;
    // Runs the command in the installer home directory with empty input and waits for it. The
    // item fails when the command exits with a non-zero code or writes to its error output.
    // Raises `error` when the command interpreter cannot be started.
    void apply() override;

    // The command as configured, and as it runs (macros expanded once prepared).
    const std::string& getCommand() const { return command_; }
    const std::string& getExpandedCommand() const { return expanded_; }

private:
    std::string command_;
    std::string expanded_;
};

class MUPatch {
public:
    // Parses `version`; an empty text raises the `Version` error "err_empty_version".
    MUPatch(std::string productId, std::string productVersion, const std::string& version, std::string timestamp,
            bool security, bool forced, std::string type);

    void addItem(MUEntityPtr item) { items_.push_back(std::move(item)); }

    // Prepares every item in order with the run's macros `macros`. An `error` of an item gets the
    // line "error during prepare patch " + name() on top and leaves; the items after it are not
    // prepared.
    void prepare(const MacroExpander& macros);
    // Applies every item in order, logs the summary and records the patch as installed (whatever
    // the items' statuses). An `error` of an item gets the line "can't apply patch " + name() on
    // top and leaves: the items after it are not applied and nothing is recorded. `base` is the
    // product's base component, for whom the patch is applied.
    void apply(PatchComponent& base);

    // productId + "-" + productVersion + "~patch" + the full version ("panel-12.0.18~patch12").
    std::string name() const;

    const std::string& getProductId() const { return productId_; }
    const std::string& getProductVersion() const { return productVersion_; }
    const Version& getVersion() const { return version_; }
    const std::string& getTimestamp() const { return timestamp_; }
    bool isSecurity() const { return security_; }
    bool isForced() const { return forced_; }
    const std::string& getType() const { return type_; }
    const std::vector<MUEntityPtr>& getItems() const { return items_; }
    // The items that failed in the last apply (0 before any).
    int failedItems() const { return failed_; }

private:
    std::string productId_;
    std::string productVersion_;
    Version version_;
    std::string timestamp_;
    bool security_;
    bool forced_;
    std::string type_;
    std::vector<MUEntityPtr> items_;
    int failed_ = 0;
};

using MUPatchPtr = std::shared_ptr<MUPatch>;

// Writes name().
std::ostream& operator<<(std::ostream& out, const MUPatch& patch);
