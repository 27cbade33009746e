// Bootstrapper actions: the command lines a build description attaches to its build and to its
// components, to run before the packages are installed ("prep"), after them ("post"), after a
// failed package installation ("pkgs", stage "rollback") or after a micro-update
// ("post-patch"). Read with the build description, kept by the build and each component, and
// collected into sequences by the installation engine.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class MacroExpander;

namespace tinybind {
class Element;
}

namespace Bootstrapper {

// The names the system runs and the defaults of an `action` element.
constexpr const char* kSequencePrep = "prep";
constexpr const char* kSequencePost = "post";
constexpr const char* kSequencePkgs = "pkgs";
constexpr const char* kSequencePostPatch = "post-patch";
constexpr const char* kStageExecute = "execute";
constexpr const char* kStageCommit = "commit";
constexpr const char* kStageRollback = "rollback";
constexpr const char* kOperationInstall = "install";
constexpr const char* kOperationRemove = "remove";

class Action {
public:
    virtual ~Action() = default;

    // Runs the action, its texts expanded by the run's macros `macros`; true for success. A
    // failure raises nothing.
    virtual bool execute(const MacroExpander& macros) = 0;
    // A new action of the same kind with the same members.
    virtual std::unique_ptr<Action> clone() const = 0;
    // Replaces, left to right, every occurrence of `from` in the command by `to`; the inserted
    // text is not searched again.
    virtual void substitute(const std::string& from, const std::string& to) = 0;

    std::string sequence;
    std::string stage = kStageExecute;
    std::int32_t sequenceOrder = 0;
    std::string operation = kOperationInstall;
    // The id of the component for component actions, of the release for build actions.
    std::string parentName;
    // Only "critical" "false" makes an action's failure pass.
    bool critical = true;
};

// A command line run through the command interpreter; the only kind of bootstrapper action.
class Action_ExecCmd : public Action {
public:
    // Skipped (false) on 64-bit Windows when arch is exactly "x86", on 32-bit Windows when it is
    // exactly "x64". Otherwise runs the command with its macro references expanded as single
    // arguments, in the installer home directory, its output echoed to the console: true for
    // exit code 0. A command that cannot be started, or whose values cannot be passed to the
    // interpreter, is a failure. Logs the command with its passwords masked.
    bool execute(const MacroExpander& macros) override;
    std::unique_ptr<Action> clone() const override;
    void substitute(const std::string& from, const std::string& to) override;

    std::string execCmd;
    std::string arch;

private:
    bool skippedOnThisSystem() const;
    std::string description() const;
};

// Owned actions, in the order they were read; the lists the engine collects point into them.
using ActionOwners = std::vector<std::unique_ptr<Action>>;
using ActionList = std::vector<Action*>;

// The actions of `owners`, in their order.
ActionList listOf(const ActionOwners& owners);

// Appends one Action_ExecCmd per `action` child of `bootstrapper`, in document order, for
// `parentName`. A missing "sequence" or "exec-cmd" raises tinybind::err; a "sequence-order"
// that is no 32-bit decimal number raises the number error ("err_non_digit").
void readActions(ActionOwners& out, const tinybind::Element& bootstrapper, const std::string& parentName);

}  // namespace Bootstrapper
