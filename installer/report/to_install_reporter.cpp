/*
 * Prints the summary in two sections. For each, a manager walks its own items and hands them to a
 * visitor, which writes its lines to the stream given to `put`. A visitor builds a line in a
 * string before writing it, so an `error` raised halfway leaves no torn line: the part already
 * built is printed with the error text behind it. The visitors keep a reference to the stream and
 * live only as long as the call of `put`.
 */
#include "installer/report/to_install_reporter.h"

#include <iomanip>
#include <sstream>

#include "installer/catalog/build_manager.h"
#include "installer/components/component_manager.h"
#include "system/error.h"

namespace {

// Left-aligned in a field of `width`; a longer value is printed whole.
std::string padded(const std::string& value, int width) {
    std::ostringstream field;
    field << std::left << std::setw(width) << value;
    return field.str();
}

// One line per selected or installed release.
class BuildReporter : public BuildManager::Visitor {
public:
    explicit BuildReporter(std::ostream& out) : out_(out) {}

    void visit(Build&) override {}
    void visit(Addon&) override {}
    void visit(const ReleasePtr& release) override {
        // Selected wins over installed when a release is both. Both words fill ten characters, so
        // the ids behind them line up.
        const std::string state = release->isSelected() ? "Selected  " : release->isInstalled() ? "Installed " : "";
        if (state.empty()) return;
        // Built outside the try because the catch prints it too.
        const std::string ids =
            state + padded(release->getProduct()->getId(), 15) + " " + padded(release->getId(), 15) + " ";
        std::string line;
        try {
            line = ids + "[" + release->getUpdateModeText() + "]" +
                   (release->isActual() ? "" : " (release not installable!)");
        } catch (const error& failure) {
            line = ids + "< " + failure.text() + " >";
        }
        out_ << line << std::endl;
    }

private:
    std::ostream& out_;
};

// Every request other than install and remove gives 'L'.
char requestLetter(int request) {
    if (request == REQ_INSTALL) return 'I';
    if (request == REQ_REMOVE) return 'R';
    return 'L';
}

// What will happen to the component: its mode name as the request changes it.
std::string actionWord(const ZoComponent& component) {
    const std::string mode = component.getModeName();
    // With a remove request the mode "install" gives an empty word. With neither request,
    // "install" and "upgrade" are blanked, since nothing asks for them to be carried out, while
    // other modes still show.
    switch (component.getRequest()) {
        case REQ_REMOVE: return mode == "install" ? "" : "remove";
        case REQ_INSTALL: return mode;
        default: return mode == "install" || mode == "upgrade" ? "" : mode;
    }
}

// One line per component, in tree order.
class ComponentsReporter : public ComponentManager::Visitor {
public:
    explicit ComponentsReporter(std::ostream& out) : out_(out) {}

    void visit(ZoComponent& component) override {
        const std::string head = std::string(1, requestLetter(component.getRequest())) + " [" + component.getMark() +
                                 "] " + padded(component.id, 25);
        std::string line;
        try {
            const std::string versions =
                "'" + component.getLocalVersion() + " => " + component.getServerVersion() + "'";
            // The widths are minimums: '1.0 => 1.1' with its quotes has 12 characters and gets 58
            // blanks, while a pair longer than 70 pushes the description to the right.
            line = head + "[" + padded(actionWord(component), 7) + "] " + padded(versions, 70) + " - " +
                   component.description;
        } catch (const error& failure) {
            line = head + "< " + failure.text() + " >";
        }
        out_ << line << std::endl;
    }
    using Visitor::visit;

private:
    std::ostream& out_;
};

}  // namespace

ToInstallReporter::ToInstallReporter(BuildManager* buildManager, ComponentManager* componentManager)
    : Reporter(STATUS_OK, ""), buildManager_(buildManager), componentManager_(componentManager) {}

std::ostream& ToInstallReporter::put(std::ostream& out) const {
    out << "==== Releases ======================" << std::endl;
    BuildReporter releases(out);
    buildManager_->accept(releases);
    out << "==== Components ====================" << std::endl;
    // The widths follow the component lines: 6 covers the request letter and a one-character mark
    // with its brackets and blanks, 10 covers the seven-character action word with its brackets
    // and blank.
    out << padded("chked", 6) << padded("component", 25) << padded("mode", 10)
        << padded("'from => to' versions (use only as a hint)", 70) << "   description" << std::endl;
    ComponentsReporter components(out);
    componentManager_->accept(components);
    return out;
}
