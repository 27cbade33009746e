// `ParamManager`: the settings of every component loaded for a run. It reads each component's
// settings section of the build description into a tree of `Param` objects, walks them with
// visitors in a fixed order, counts configured components for the front ends, and expands
// "[name]" macros (global names, "LOCALE", and the ids of top-level settings) in the texts used
// all over the system: the run hands the manager of its loaded builds, as its macros
// (packages/macro_expansion.h), to what expands.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "packages/macro_expansion.h"
#include "installer/components/param.h"

class PackageEngine;
class ZoComponent;

namespace tinybind {
class Element;
}

// Component option values: product id to setting id to value.
using OptionValues = std::map<std::string, std::map<std::string, std::string>>;

class ParamManager : public MacroExpander {
public:
    class Visitor {
    public:
        virtual void begin() {}
        virtual void visit(const ParamPtr& param) = 0;
        virtual void enterSubParams(const ParamPtr& /*param*/) {}
        virtual void enterBranch(const ParamPtr& /*param*/, const std::string& /*branchId*/) {}
        virtual void leaveBranch(const ParamPtr& /*param*/, const std::string& /*branchId*/) {}
        virtual void leaveSubParams(const ParamPtr& /*param*/) {}
        virtual void end() {}
        // A setting with a value is walked into the branch of its value alone, unless the visitor
        // shows every branch: a page that lets the value change shows what each value brings.
        virtual bool walksEveryBranch() const { return false; }
        virtual ~Visitor() = default;
    };

    class ParamLoader;
    class ParamFileExport;

    // Empty.
    ParamManager();
    // Removes the files of the exports (removeExportedFiles).
    ~ParamManager() override;

    ParamManager(const ParamManager&) = delete;
    ParamManager& operator=(const ParamManager&) = delete;

    // Creates the settings of every child of a component's `settings` element, in order.
    // Raises repository errors for an unsupported element, id, type or behaviour (the settings
    // made before stay) and the XML binding's errors.
    void loadSettings(ZoComponent* component, const tinybind::Element& settings);
    // Builds one setting or group from `element` with its nested settings, appended to
    // `parent`'s branch `branchId`, or to the top level without a parent.
    ParamPtr create(ZoComponent* component, const tinybind::Element& element, const ParamPtr& parent,
                    const std::string& branchId);
    // Builds one setting from a `setting` element.
    ParamPtr createSetting(ZoComponent* component, const tinybind::Element& element);
    // The text of the last child `name` whose `lang` is the catalogue's language, else of the
    // first; "" without one.
    static std::string get_localized_text_from_subnode(const tinybind::Element& element, const std::string& name);

    // Walks the settings: begin; each top-level setting (with `skipUneditable`, those read-only
    // or not for install are passed over whole) with its nested settings; end. With `start`,
    // nothing is reported before `start` is met.
    void accept(Visitor& visitor, const ParamPtr& start = nullptr, bool skipUneditable = false);

    // Applies component option values (the command line's and the registry's,
    // Options::componentOptions); raises a user error listing every rejected value.
    void loadFromOptions(const OptionValues& values);
    // Raises a user error listing, as loadFromOptions does, every setting of the components to be
    // installed (the chosen branches of those with branches) whose value in force (answered, else
    // the default) breaks its own rules; without either, a text or password setting whose limits
    // refuse the empty text. Read-only settings are not asked.
    void checkValues();
    // Writes one export file per product with answered settings, for Administrators and SYSTEM
    // alone, and remembers their paths for removal, on record in the installer home first (see
    // removeStaleSettingsExports). Raises `error` when the record cannot be written.
    void exportToFiles();
    const std::vector<std::string>& getExportedFiles() const { return exportedFiles_; }
    // Removes the files of the exports so far and forgets them (a failure is logged and the next
    // one tried): the answers they hold, passwords among them, must not outlive the installation
    // that needed them. Never raises.
    void removeExportedFiles();

    // Components whose editable settings are answered, at least 100 for each unanswered one.
    int countConfiguredComponents() const;
    // Components that own at least one editable setting.
    int countComponentsWithParams() const;

    // `text` with its global macros expanded, then the ids of top-level settings. A setting whose
    // default refers back to itself, directly or through other settings, raises a repository
    // error naming the cycle.
    std::string expand(const std::string& text) const override;
    // Whether a top-level setting with the id `name` is secret (Param::isSecret).
    bool isSecret(const std::string& name) const override;

    const ParamList& getParams() const { return params_; }

    // The installation engine the detection rules of detectable settings run through, handed to
    // each setting made afterwards; it must outlive the manager. Without one, detecting a
    // default raises an internal error.
    void setEngine(PackageEngine& engine) { engine_ = &engine; }

private:
    void visitParam(Visitor& visitor, const ParamPtr& param, const ParamPtr& start, bool& visiting);
    // Takes the removed export `path` off the record.
    static void forgetExport(const std::string& path);
    void checkValue(Param& param, std::ostringstream& problems);
    bool isEditable(const Param& param) const;

    ParamList params_;
    PackageEngine* engine_ = nullptr;
    std::vector<std::string> exportedFiles_;
    // The setting ids being expanded, innermost last; one thread expands at a time.
    mutable std::vector<std::string> expanding_;
    mutable std::recursive_mutex expansionGuard_;
};

// Removes the settings exports a killed run left (they hold passwords in clear), with what
// their interrupted writes left beside them, and takes them off the record. For runs that hold
// installer lock 0, before anything else. Failures are logged, nothing raises.
void removeStaleSettingsExports();

// Expands the global macros of `text` in place: "GLOBAL.Path.System", "GLOBAL.Path.Windows",
// "GLOBAL.Path.ProgramFiles", "GLOBAL.Path.ProgramFilesCommon", "GLOBAL.Path.SystemDrive",
// "GLOBAL.Path.ProgramFilesNative" and "LOCALE". Usable without a manager.
void expandGlobalMacros(std::string& text);

// Forgets the global macro table, so the next expansion reads the machine again. Part of
// resetProcessState (system/process_state.h); a test calls it alone within a test.
void resetGlobalMacros();

// `readBoolAttribute`: "true" and "yes" give true, "false" and "no" false. Raises the XML
// binding's error for an absent attribute or another word.
bool readBoolAttribute(const tinybind::Element& element, const std::string& name);
