/*
 * Carries a patch out in two passes over the same item list: the first expands and checks the
 * items, the second runs them and tallies their statuses. An error raised by an item ends its pass
 * at once, whereas an item that merely ends as failed is counted and the next one runs. After a
 * complete second pass the patch is entered in MUInstalledDB, which holds it in memory until it is
 * flushed.
 */
#include "installer/updates/mu_patch.h"

#include <sstream>

#include "packages/macro_expansion.h"
#include "installer/updates/micro_update_host.h"
#include "installer/updates/mu_installed_db.h"
#include "system/error.h"
#include "system/log.h"
#include "system/process_runner.h"

void MUEntityCmd::prepare(const MacroExpander& macros) {
    // The expansion starts from the configured text, not from expanded_, so preparing twice does
    // not expand macros in already expanded values.
    expanded_ = macros.expand(command_);
    status_ = kPrepared;
}

void MUEntityCmd::apply() {
    // The configured form is what the log shows: the expanded one may carry setting values.
    LogLine(2) << "Executing     " << command_;
    std::istringstream input;
    std::ostringstream output;
    std::ostringstream errorOutput;
    POpen command(expanded_, command_, input, output, errorOutput, "");
    DWORD exitCode = command.communicate(false);
    // Both conditions count: a command that exits with 0 but prints a warning to its error output
    // ends as failed.
    status_ = exitCode == 0 && errorOutput.str().empty() ? kApplied : kFailed;
    if (exitCode != 0) LogLine(2) << "The command exited with code " << exitCode;
    LogLine(3) << output.str() << errorOutput.str();
}

MUPatch::MUPatch(std::string productId, std::string productVersion, const std::string& version, std::string timestamp,
                 bool security, bool forced, std::string type)
    : productId_(std::move(productId)),
      productVersion_(std::move(productVersion)),
      version_(version),
      timestamp_(std::move(timestamp)),
      security_(security),
      forced_(forced),
      type_(std::move(type)) {}

std::string MUPatch::name() const { return productId_ + "-" + productVersion_ + "~patch" + version_.toFullString(); }

void MUPatch::prepare(const MacroExpander& macros) {
    for (const auto& item : items_) {
        try {
            item->prepare(macros);
        } catch (error& failure) {
            failure.pushMessage();
            failure << "error during prepare patch " << name();
            throw;
        }
    }
}

void MUPatch::apply(PatchComponent&) {
    int applied = 0, skipped = 0;
    // Reset for each run, so a second apply does not add to the failures of the first.
    failed_ = 0;
    for (const auto& item : items_) {
        try {
            item->apply();
        } catch (error& failure) {
            failure.pushMessage();
            failure << "can't apply patch " << name();
            // Items before this one have already taken effect and are not undone here.
            throw;
        }
        switch (item->getStatus()) {
            case MUEntity::kFailed: ++failed_; break;
            case MUEntity::kApplied: ++applied; break;
            // Besides skipped items, this takes one whose status is still created or prepared.
            default: ++skipped; break;
        }
    }
    LogLine(1) << "Patch " << name() << " installation summary: " << applied << " items applied, " << skipped
               << " items skipped, " << failed_ << " items failed.";
    MUInstalledDB::instance().setInstalled(productId_, productVersion_, version_, timestamp_);
    if (failed_ > 0)
        LogLine(1) << "Warning: patch " << name() << " is recorded as installed although " << failed_
                   << " of its items failed; it will not be applied again unless its reinstallation is forced.";
}

std::ostream& operator<<(std::ostream& out, const MUPatch& patch) { return out << patch.name(); }
