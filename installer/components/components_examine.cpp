/*
 * Collects the check scripts that apply to the components marked for install, runs them as child
 * processes and turns the failures into results and printable text. Construction walks the
 * component manager with a visitor, which hands entries to add, and add sorts them into the pre
 * and post lists by scope and mode. The doPre methods run the pre list only and share one results
 * vector, so hasCriticalIssue and the formatter judge the latest run.
 */
#include "installer/components/components_examine.h"

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>
#include <sstream>

#include "installer/catalog/release.h"
#include "installer/net/file_fetcher.h"
#include "installer/run/progress.h"
#include "system/error.h"
#include "system/file_ops.h"
#include "system/log.h"
#include "system/message_format.h"
#include "system/process_runner.h"
#include "system/string_functions.h"
#include "system/translate.h"

namespace {

// The context plays no part here, so the same check attached to two components is filed, and run,
// once.
bool sameExamination(const ExamineEntry& a, const ExamineEntry& b) {
    return a.scope == b.scope && a.name == b.name && a.launcher == b.launcher && a.script == b.script &&
           a.options == b.options;
}

// The component mode that a release's update mode stands for.
int modeOfRelease(const Release& release) {
    // Update and upgrade both count as upgrade. Any other mode becomes the error mode, which no
    // scope in add accepts, so the build's own examinations are then not filed.
    switch (release.getUpdateMode()) {
        case Release::kModeInstall: return kComponentModeInstall;
        case Release::kModeUpdate:
        case Release::kModeUpgrade: return kComponentModeUpgrade;
        case Release::kModeUp2date: return kComponentModeUp2date;
        default: return kComponentModeError;
    }
}

// A path the command interpreter reads as one argument and nothing else: always quoted, and
// refused when it holds what would end the quotes or expand inside them.
std::string quotedPath(const std::string& path) {
    // Percent signs expand even between quotes, and a line break ends the command, so quoting
    // alone does not cover them. runOne catches this error, so a refused path costs only its own
    // examination.
    if (path.find_first_of("\"%\r\n") != std::string::npos)
        throw error(kErrorRepository, kAgainNoAdvice, kStateStable, kSupportMaybe)
            << "The path " << path << " cannot be given to the command interpreter.";
    return "\"" + path + "\"";
}

// The update source is read without encryption: anyone on the way could change the script.
bool isUnencrypted(const FileFetcher& fetcher) {
    const std::string& source = fetcher.getMainSource();
    return boost::algorithm::istarts_with(source, "http://") || boost::algorithm::istarts_with(source, "ftp://");
}

// No separator is added, so a prefix must bring its own slash: "iis/" and "check.bat" give
// "iis/check.bat", while "/" and "check.bat" give "check.bat".
std::string location(const std::string& prefix, const std::string& name) {
    // A description at the source's root has the prefix "/": its names stay relative.
    return prefix == "/" ? name : prefix + name;
}

}  // namespace

bool hasCriticalIssue(const std::vector<ExamineResult>& results) {
    return std::any_of(results.begin(), results.end(), [](const ExamineResult& result) { return result.critical; });
}

std::string examineScriptLocation(const ExamineEntry& entry) { return location(entry.locationPrefix, entry.script); }

// The empty launcher is caught first, because joining it would return the bare prefix as if that
// were a file.
std::string examineLauncherLocation(const ExamineEntry& entry) {
    return entry.launcher.empty() ? "" : location(entry.locationPrefix, entry.launcher);
}

// --- Collecting ---

void ComponentsExamine::GetComponentForExamine::visit(ZoComponent& component) {
    if (!component.isMarkedForInstall()) return;
    const BuildPtr& build = component.getBuild();
    // insert tells whether the build is new to this walk. Its own examinations are filed with its
    // first marked component, and later components of the same build add only theirs.
    if (filedBuilds_.insert(build.get()).second) {
        ReleasePtr release = build->getRelease();
        const int mode = release ? modeOfRelease(*release) : kComponentModeError;
        const std::string context = release ? release->getName() : "";
        for (const ExamineEntry& entry : build->getExaminations()) examine_.add(entry, mode, context);
    }
    // The component's own mode decides here, not the release's: a component newly installed from
    // an upgrade release gets its pre_install scripts.
    for (const ExamineEntry& entry : component.examinations) examine_.add(entry, component.getMode(), component.id);
}

ComponentsExamine::ComponentsExamine(ComponentManager& manager, FileFetcher& fetcher) : fetcher_(&fetcher) {
    // The members are already constructed at this point, so the collector can file into the lists
    // during the walk. The fetcher is kept as a pointer and must outlive this object.
    GetComponentForExamine collector(*this);
    manager.accept(collector);
}

void ComponentsExamine::add(const ExamineEntry& entry, int mode, const std::string& context) {
    std::vector<ExamineItem>* target = nullptr;
    const std::string& scope = entry.scope;
    // For example, a pre_upgrade entry goes to the pre list in upgrade mode and is dropped in
    // install mode. An unknown scope leaves the target null and is dropped too.
    if ((scope == "pre_upgrade" && mode == kComponentModeUpgrade) ||
        (scope == "pre_install" && mode == kComponentModeInstall) ||
        (scope == "pre_any" && mode != kComponentModeError))
        target = &pre_;
    else if ((scope == "post_upgrade" && mode == kComponentModeUpgrade) ||
             (scope == "post_install" && mode == kComponentModeInstall) ||
             (scope == "post_any" && mode != kComponentModeError))
        target = &post_;
    if (!target) return;
    // The first filing wins and keeps its context. List order is also the order in which run
    // starts the scripts.
    for (const ExamineItem& filed : *target)
        if (sameExamination(filed.entry, entry)) return;
    target->push_back(ExamineItem{entry, context});
    // One piece: an empty launcher or options reads as nothing.
    LogLine(2) << ("Examination added: " + entry.name + ", context=" + context +
                   ", script=" + examineScriptLocation(entry) + ", launcher=" + examineLauncherLocation(entry) +
                   ", options=" + entry.options);
}

// --- Running ---

void ComponentsExamine::runOne(const ExamineItem& item) {
    const ExamineEntry& entry = item.entry;
    const std::string scriptLocation = examineScriptLocation(entry);
    // Declared outside the try block so that the handler can see how far things got: while it is
    // empty the fetch has not succeeded, and the message names the script by its location instead
    // of its local path.
    std::string script;
    try {
        if (isUnencrypted(*fetcher_))
            LogLine(0) << "Warning: the checking script " << scriptLocation
                       << " comes over an unencrypted connection without a checksum and runs with administrator "
                          "rights.";
        script = fetcher_->fetch(scriptLocation, "");
        std::string command = quotedPath(script) + " " + entry.options;
        // The launcher goes in front, giving launcher, script, options; without one the script
        // itself is the command.
        if (!entry.launcher.empty())
            command = quotedPath(fetcher_->fetch(examineLauncherLocation(entry), "")) + " " + command;
        std::istringstream input;
        std::ostringstream output;
        std::ostringstream errors;
        POpen process(command, input, output, errors);
        const DWORD code = process.communicate(false);
        LogLine(2) << ("Examination executed [" + command + "] with code " + std::to_string(code) + "\n Output:\n" +
                       output.str() + "\n Error:\n" + errors.str());
        // A pass leaves no entry, which is why doPreExamine can take an empty list for success.
        // Code 1 is recorded with critical false, code 2 with critical true.
        if (code != 0) results_.push_back(ExamineResult{entry.name, output.str(), errors.str(), code == 2});
    } catch (const error& failure) {
        const std::string shown = script.empty() ? fileops::url_basename(scriptLocation) : script;
        const std::string why = (messageFormat("err_examine_launch_failed") % shown).str() + "\n" + failure.text();
        // Nothing ran: only this line and the result tell that the check was not made.
        LogLine(1) << "Examination " << entry.name << " was not run: " << why;
        // A check that could not be made fails doPreExamine but does not count as critical for the
        // other entry point.
        results_.push_back(ExamineResult{entry.name, "", why, false});
    }
}

void ComponentsExamine::run(const std::vector<ExamineItem>& items) {
    results_.clear();
    for (const ExamineItem& item : items) runOne(item);
}

bool ComponentsExamine::runPreList(const char* caller) {
    // False means that nothing was run, and both callers turn it into success. The caller's name
    // serves the log only.
    if (pre_.empty()) {
        LogLine(1) << "ComponentsExamine::" << caller << ": no components for examination";
        return false;
    }
    progressStep("examine_presetup", translate("examine_perform"));
    run(pre_);
    return true;
}

bool ComponentsExamine::doPreExamine() {
    if (!runPreList("doPreExamine")) return true;
    return results_.empty();
}

bool ComponentsExamine::doPreExamineAndCheckForCriticalIssues() {
    if (!runPreList("doPreExamineAndCheckForCriticalIssues")) return true;
    return !hasCriticalIssue(results_);
}

// --- Formatting ---

std::string ExamineResultFormatter::format(const std::vector<ExamineResult>& results) const {
    std::string text;
    for (const ExamineResult& result : results) {
        text += result.name + "\n";
        if (result.error.empty()) continue;
        // The error text "a\n\nb\n" gives three lines, the middle one just the indent; the final
        // line break adds none.
        std::istringstream lines(result.error);
        for (std::string line; std::getline(lines, line);) text += formatLine(line) + "\n";
    }
    return text;
}

std::string ExamineResultFormatter::formatLine(const std::string& line) const { return "  " + trim(line); }
