/*
 * Answers a status query with the base status text followed by the progress of the run, or with
 * the status document holding that progress. The record is read once, and both forms print from
 * that one copy.
 */
#include "installer/report/status_reporter.h"

#include <tinyxml.h>

#include "installer/run/progress.h"

namespace {

// Long enough for any single update of the record, short enough for a script that asks.
constexpr std::chrono::seconds kProgressLockBound{3};

// Stage and step are written even when they are zero, unlike in the text form. The "error" child
// exists only for a failed record.
TiXmlElement progressElement(const ProgressRecord& record) {
    TiXmlElement progress("progress");
    if (record.finished) progress.SetAttribute("finished", "true");
    if (record.failed) {
        progress.SetAttribute("failed", "true");
        TiXmlElement error("error");
        error.InsertEndChild(TiXmlText(record.error));
        progress.InsertEndChild(error);
    }
    TiXmlElement stage("stage");
    stage.SetAttribute("stage", record.stage);
    stage.SetAttribute("stage_n", record.stage_n);
    stage.SetAttribute("id", record.stageId);
    stage.SetAttribute("title", record.stageTitle);
    progress.InsertEndChild(stage);
    TiXmlElement step("step");
    step.SetAttribute("step", record.step);
    step.SetAttribute("step_n", record.step_n);
    step.SetAttribute("id", record.stepId);
    step.SetAttribute("title", record.stepTitle);
    progress.InsertEndChild(step);
    return progress;
}

void putProgressText(std::ostream& out, const ProgressRecord& record) {
    if (record.finished) {
        if (record.failed)
            out << "Zolvane failed: " << record.error << "\n";
        else
            out << "Zolvane finished. "
                << "\n";
        out << "\n";
    }
    // At stage 0 both lines are left out, so an unfinished record without a stage adds nothing to
    // the text. Stage 2 of 5 starts with "Overall progress: 2/5".
    if (record.stage != 0) {
        out << "Overall progress: " << record.stage << "/" << record.stage_n << ": - " << record.stageTitle << "\n";
        out << "Current step: " << record.step << "/" << record.step_n << ": - " << record.stepTitle << "\n";
    }
}

}  // namespace

StatusReporter::StatusReporter(int status, const std::string& message) : Reporter(status, message, nullptr) {}

std::ostream& StatusReporter::put(std::ostream& out) const {
    // Read before the first write, so that a wait for the lock delays the whole answer and does
    // not split it.
    const ProgressRecord record = Progress::snapshot(kProgressLockBound);
    if (xmlOutputMode()) {
        const TiXmlElement payload = progressElement(record);
        return putXml(out, &payload);
    }
    // The qualified name calls the base version; a plain put would call this function again
    // without end.
    Reporter::put(out);
    out << "\n";
    putProgressText(out, record);
    out.flush();
    return out;
}
