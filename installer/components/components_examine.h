// Examinations: check scripts a build description attaches to a component or to a whole build,
// run before (or after) it is installed or upgraded. `ComponentsExamine` files those that apply
// to the current selection, fetches each script from the update source with the same trust as
// the source's packages, runs it as a child process and records every one that did not pass:
// exit code 0 passes, 2 fails critically, any other fails.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "installer/catalog/build.h"
#include "installer/catalog/examine_entry.h"
#include "installer/components/component_manager.h"

class FileFetcher;

// An examination filed for a run: the component id, or the release name for a build's own.
struct ExamineItem {
    ExamineEntry entry;
    std::string context;
};

// One examination that did not pass.
struct ExamineResult {
    std::string name;
    std::string output;
    // Its standard error, or why it could not be run.
    std::string error;
    bool critical = false;
};

// Whether one of `results` found a critical issue.
bool hasCriticalIssue(const std::vector<ExamineResult>& results);

// Where an examination's script lies on the update source: the location prefix + the script.
std::string examineScriptLocation(const ExamineEntry& entry);
// The same for its launcher; "" without one.
std::string examineLauncherLocation(const ExamineEntry& entry);

class ComponentsExamine {
public:
    class GetComponentForExamine;

    // Files the examinations of every component requested for install (install or upgrade)
    // and, once per build, of its build. Release errors pass out.
    ComponentsExamine(ComponentManager& manager, FileFetcher& fetcher);

    // Files `entry` in the pre or post list when its scope applies to `mode` (a component mode);
    // an equal entry already filed is dropped.
    void add(const ExamineEntry& entry, int mode, const std::string& context);

    // Runs the pre list: true when every examination passed (or there is none).
    bool doPreExamine();
    // Runs the pre list: true when no result is critical.
    bool doPreExamineAndCheckForCriticalIssues();

    const std::vector<ExamineItem>& getPreList() const { return pre_; }
    const std::vector<ExamineItem>& getPostList() const { return post_; }
    // The examinations of the last run that did not pass.
    const std::vector<ExamineResult>& getResults() const { return results_; }

private:
    // Runs `items` in order, replacing the results. A script that cannot be fetched or started
    // (also one refused for a name that leaves the update source) gives a non-critical result,
    // logged, and the next one runs.
    void run(const std::vector<ExamineItem>& items);
    void runOne(const ExamineItem& item);
    bool runPreList(const char* caller);

    std::vector<ExamineItem> pre_;
    std::vector<ExamineItem> post_;
    FileFetcher* fetcher_;
    std::vector<ExamineResult> results_;
};

class ComponentsExamine::GetComponentForExamine : public ComponentManager::Visitor {
public:
    explicit GetComponentForExamine(ComponentsExamine& examine) : examine_(examine) {}
    void visit(ZoComponent& component) override;
    using Visitor::visit;

private:
    ComponentsExamine& examine_;
    std::set<const Build*> filedBuilds_;
};

class ExamineResultFormatter {
public:
    virtual ~ExamineResultFormatter() = default;
    // Per result its name and "\n", then each line of its error text formatted and ended by "\n".
    std::string format(const std::vector<ExamineResult>& results) const;
    // "  " + the line trimmed.
    virtual std::string formatLine(const std::string& line) const;
};
