/*
 * Prints the component listing as indented text or as an XML tree, chosen by the output mode when
 * it is written. The text form walks the component tree once and writes each line straight to the
 * stream; when settings are wanted, it walks the setting tree again for each component with a
 * fresh printer that picks out that component's settings. The XML form builds an element for each
 * selected release in memory, fills it by walking all components and keeping those of that
 * release, and writes the finished tree last.
 */
#include "installer/report/components_reporter.h"

#include <tinyxml.h>

#include <boost/algorithm/string/case_conv.hpp>

#include <iomanip>

#include "installer/catalog/build_manager.h"
#include "installer/components/component_manager.h"
#include "installer/components/param.h"
#include "installer/report/report_error_places.h"
#include "installer/updates/mu_installed_db.h"
#include "system/error.h"

namespace {

// The flat text list: one line per component, with its settings under it on request.
class TextComponentsReporter : public ComponentManager::Visitor {
public:
    // `params` is used only `withOptions`.
    TextComponentsReporter(std::ostream& out, checked_pointer<ParamManager> params, bool withOptions)
        : out_(out), params_(params), withOptions_(withOptions) {}

    void visit(ZoComponent& component) override {
        // The width applies to the id alone and is a minimum: "core" gets 14 spaces before the
        // bracket, while an id of 18 characters or more is not cut and touches it.
        out_ << "  " << std::left << std::setw(18) << component.id << "[" << component.getModeName() << "]"
             << " - " << component.description << "\n";
        if (!withOptions_) return;
        // A new printer for each component starts at the base indentation and with no setting
        // visited yet.
        ComponentsReporter::OptionsPrinter printer(component, out_);
        params_->accept(printer);
    }
    using Visitor::visit;

private:
    std::ostream& out_;
    checked_pointer<ParamManager> params_;
    bool withOptions_;
};

// An empty list adds nothing, so a component without relations still gets an empty "dependencies"
// element.
void addDependencies(TiXmlElement& parent, const std::vector<std::string>& ids, const char* type) {
    for (const std::string& id : ids) {
        TiXmlElement dependency("dependency");
        dependency.SetAttribute("id", id);
        dependency.SetAttribute("type", type);
        parent.InsertEndChild(dependency);
    }
}

TiXmlElement componentElement(const ZoComponent& component) {
    // The element's name depends on the component's format, so whoever reads the XML must accept
    // both names.
    TiXmlElement element(component.secondFormat ? "component_1" : "component");
    // Like "required" below, this attribute is written only when true; its absence means false.
    if (component.legacy) element.SetAttribute("legacy", "true");
    element.SetAttribute("id", component.id);
    element.SetAttribute("action", component.getModeName());
    element.SetAttribute("serverbuildtime", component.getServerBuildTime());
    element.SetAttribute("localbuildtime", component.getLocalBuildTime());
    element.SetAttribute("serverversion", component.getServerVersion());
    element.SetAttribute("localversion", component.getLocalVersion());
    element.SetAttribute("kernelupdate", "false");
    if (component.isRequired()) element.SetAttribute("required", "true");
    TiXmlElement description("description");
    description.InsertEndChild(TiXmlText(component.description));
    element.InsertEndChild(description);
    TiXmlElement dependencies("dependencies");
    addDependencies(dependencies, component.hardwiredWith, "hardwired");
    addDependencies(dependencies, component.requiredComponents, "required");
    addDependencies(dependencies, component.conflicts, "conflict");
    // InsertEndChild stores a copy, so the element must be complete by now: later changes to the
    // local one would not reach the tree.
    element.InsertEndChild(dependencies);
    return element;
}

// Fills the "components" element of one release with the components of its builds.
class CompNodeInserter : public ComponentManager::Visitor {
public:
    CompNodeInserter(TiXmlElement& components, const Release& release, bool withOptions)
        : components_(components), release_(release), withOptions_(withOptions) {}

    void visit(ZoComponent& component) override {
        const std::shared_ptr<Release> owner = component.getBuild()->getRelease();
        // Releases are matched by id, not by address; a component whose build has no release is
        // left out of the XML.
        if (!owner || owner->getId() != release_.getId()) return;
        components_.InsertEndChild(componentElement(component));
        if (withOptions_)
            throw error(kErrorInternal, kAgainNoAdvice, kStateStable, kSupportNeeded)
                << "ComponentsReporter: --show-options with --enable-xml-output is not implemented.";
    }
    using Visitor::visit;

private:
    TiXmlElement& components_;
    const Release& release_;
    bool withOptions_;
};

TiXmlElement releaseElement(const Release& release, ComponentManager& components, bool withOptions) {
    TiXmlElement element("release");
    element.SetAttribute("id", release.getId());
    const std::string version = release.getVersion().toString();
    element.SetAttribute("version", version);
    // A null result means that no patch is recorded for this product and version, and the
    // attribute is then omitted.
    if (const MUInstalledDB::PatchEntry* patch =
            MUInstalledDB::instance().getLastInstalledPatch(release.getProduct()->getId(), version))
        element.SetAttribute("installed_patch", patch->version.toString());
    TiXmlElement description("description");
    description.InsertEndChild(TiXmlText(release.getName()));
    element.InsertEndChild(description);
    TiXmlElement list("components");
    CompNodeInserter inserter(list, release, withOptions);
    // The walk must come before the list is inserted below, as the insertion copies what the list
    // holds at that moment.
    components.accept(inserter);
    element.InsertEndChild(list);
    return element;
}

// The value as the listing shows it: booleans as "yes" and "no", secrets as one "*" per character.
// A boolean's default is kept as the build description wrote it, so it may be any word the
// setting accepts.
std::string shownValue(const Param& param, const std::string& value) {
    // Case is ignored: "YES" and "Y" both give "yes". A word outside the two lists, the empty one
    // included, raises the internal error.
    if (dynamic_cast<const ParamBool*>(&param)) {
        const std::string word = boost::algorithm::to_lower_copy(value);
        if (word == "true" || word == "yes" || word == "y") return "yes";
        if (word == "false" || word == "no" || word == "n") return "no";
        throw internalError(internal_errors::kOptionsPrinterBadBoolean);
    }
    if (param.isSecret()) return std::string(value.size(), '*');
    return value;
}

}  // namespace

void ComponentsReporter::OptionsPrinter::visit(const ParamPtr& param) {
    // Ownership is decided by address against the first component of the setting's list, which
    // must not be empty. A setting shared by several components is therefore printed once, under
    // the first of them.
    if (param->getComponents().front() != &component_) {
        ownSetting_ = false;
        return;
    }
    // Set before the early return because enterBranch needs it for a subgroup too: a subgroup's
    // heading is printed there, not here.
    ownSetting_ = true;
    if (param->getId() == "__SUBGROUP" || dynamic_cast<const ParamHidden*>(param.get())) return;
    const std::string indent(indent_, ' ');
    out_ << indent << "Option: " << param->getId() << " - " << param->getDescription() << "\n";
    if (const auto* choices = dynamic_cast<const ParamEnum*>(param.get()))
        for (const auto& [id, text] : choices->getChoices()) out_ << indent << "  " << id << " - " << text << "\n";
    putValueLine(*param);
}

void ComponentsReporter::OptionsPrinter::putValueLine(const Param& param) {
    std::string line;
    // A set value hides the default. A set but empty text still prints "Current: ", while a
    // setting with neither value nor default prints no line.
    if (param.isSet())
        line = "Current: " + shownValue(param, param.getValue());
    else if (param.hasDefault())
        line = "Default: " + shownValue(param, param.getDefault());
    if (!line.empty()) out_ << std::string(indent_ + 2, ' ') << line << "\n";
}

void ComponentsReporter::OptionsPrinter::enterBranch(const ParamPtr& param, const std::string& branchId) {
    if (!ownSetting_) return;
    out_ << std::string(indent_, ' ');
    // A boolean's branch is labelled "yes" whatever its branch id.
    if (param->getId() == "__SUBGROUP")
        out_ << "=== " << param->getDescription() << " ===\n";
    else
        out_ << "For variant '" << (dynamic_cast<const ParamBool*>(param.get()) ? "yes" : branchId)
             << "' following sub-options available:\n";
    // Settings inside the branch move two columns right, from 4 to 6 at the first level;
    // leaveBranch takes the step back.
    indent_ += 2;
}

void ComponentsReporter::OptionsPrinter::leaveBranch(const ParamPtr& /*param*/, const std::string& /*branchId*/) {
    if (ownSetting_) indent_ -= 2;
}

ComponentsReporter::ComponentsReporter(Repository* repository, BuildManager* buildManager,
                                       ComponentManager* componentManager, ParamManager* paramManager,
                                       bool withSettings)
    : Reporter(STATUS_OK, ""),
      repository_(repository),
      buildManager_(buildManager),
      componentManager_(componentManager),
      paramManager_(paramManager),
      withSettings_(withSettings) {}

std::ostream& ComponentsReporter::put(std::ostream& out) const {
    if (!xmlOutputMode()) {
        TextComponentsReporter lister(out, paramManager_, withSettings_);
        componentManager_->accept(lister);
        out.flush();
        return out;
    }
    TiXmlElement releases("releases");
    // Each selected release walks the whole component tree again.
    for (const ReleasePtr& release : buildManager_->getReleases())
        if (release->isSelected()) releases.InsertEndChild(releaseElement(*release, *componentManager_, withSettings_));
    // The stream is first touched here, so an exception raised while the tree is built leaves no
    // partial XML in it.
    return putXml(out, &releases);
}
