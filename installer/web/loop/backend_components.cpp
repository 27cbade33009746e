// The component tree, the dependency report, the patch question and the settings tree of the web
// protocol, and the readers of the component selection and the setting values.
#include <tinyxml.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "installer/catalog/build.h"
#include "installer/catalog/product.h"
#include "installer/catalog/release.h"
#include "installer/components/component_manager.h"
#include "installer/components/components_changeset.h"
#include "installer/components/param.h"
#include "installer/components/zo_component.h"
#include "installer/web/loop/backend_protocol.h"
#include "installer/web/web_error_places.h"
#include "system/error.h"
#include "system/escaping.h"
#include "system/log.h"
#include "system/message_format.h"
#include "system/text_parsing.h"

namespace {

// Callers pass __LINE__, so the error tells which of the checks in this source failed.
error componentsError(int line) { return internalError(internal_errors::kBackendProtocolSource, line); }

const char* boolText(bool value) { return value ? "true" : "false"; }

// Looks through the direct children only and returns the first match, or null. A child without the
// attribute is passed over before the comparison, because a std::string must not be compared with
// a null pointer. The element found still belongs to its parent.
TiXmlElement* childWith(TiXmlElement* parent, const char* tag, const char* attribute, const std::string& value) {
    for (TiXmlElement* child = parent->FirstChildElement(tag); child; child = child->NextSiblingElement(tag)) {
        const char* found = child->Attribute(attribute);
        if (found && value == found) return child;
    }
    return nullptr;
}

// LinkEndChild gives the new element to the parent and returns it, so the caller gets a pointer it
// must not delete.
TiXmlElement* childOrNew(TiXmlElement* parent, const char* tag) {
    TiXmlElement* child = parent->FirstChildElement(tag);
    return child ? child : static_cast<TiXmlElement*>(parent->LinkEndChild(new TiXmlElement(tag)));
}

// Writes the component tree: groups, radio groups and the components shown to the user.
class ComponentSender : public ComponentManager::Visitor {
public:
    // The "products" element is linked at once, so the answer has one even when no component is
    // written.
    ComponentSender(TiXmlElement& root, const std::vector<std::string>& leaveOut)
        : products_(static_cast<TiXmlElement*>(root.LinkEndChild(new TiXmlElement("products")))),
          leaveOut_(leaveOut.begin(), leaveOut.end()) {}

    // The element is linked before its name goes onto open_. In the other order container() would
    // look for the radio group inside itself, find nothing and throw. The entry stays open until
    // leaveRadioGroup, so the components visited in between land inside this element.
    void visit(ZoRadioGroup& group) override {
        TiXmlElement* element = new TiXmlElement("alternative_components");
        element->SetAttribute("name", group.getName());
        element->SetAttribute("description", group.getDescription());
        element->SetAttribute("selected", boolText(group.hasSelected()));
        container(group.getBuild())->LinkEndChild(element);
        open_.emplace_back("alternative_components", group.getName());
    }
    void visit(ZoComponent& component) override {
        if (leaveOut_.count(component.getProductId())) return;
        // A hidden component is written when it is both installed and marked showInstalledHidden;
        // with one of the two missing it stays out.
        if (component.hidden && !(component.showInstalledHidden && component.isInstalled())) return;
        // The container is found before the element is built, and release() then hands the element
        // to the tree, which deletes it from there on.
        container(component.getBuild())->LinkEndChild(componentElement(component).release());
    }
    // Works as for a radio group: link first, then push, and leaveSubGroup takes the entry off
    // again. Each entry pushed needs its matching leave call, or later components would be nested
    // too deep.
    void enterSubGroup(ZoSubGroup& group) override {
        TiXmlElement* element = new TiXmlElement("group");
        element->SetAttribute("name", group.getName());
        // The plain description: the sub-group's own adds the console's marker and a selection
        // count, which the page keeps up to date itself beside the heading.
        element->SetAttribute("description", group.ZoGroup::getDescription());
        container(group.getBuild())->LinkEndChild(element);
        open_.emplace_back("group", group.getName());
    }
    void leaveSubGroup(ZoSubGroup&) override { close(); }
    void leaveRadioGroup(ZoRadioGroup&) override { close(); }

private:
    void close() {
        if (!open_.empty()) open_.pop_back();
    }

    static std::unique_ptr<TiXmlElement> componentElement(ZoComponent& component) {
        auto element = std::make_unique<TiXmlElement>("component");
        const std::string mode = component.getModeName();
        element->SetAttribute("id", component.id);
        element->SetAttribute("action", mode);
        element->SetAttribute("serverbuildtime", std::to_string(component.getServerBuildTime()));
        element->SetAttribute("localbuildtime", std::to_string(component.getLocalBuildTime()));
        element->SetAttribute("serverversion", component.getServerVersion());
        element->SetAttribute("localversion", component.getLocalVersion());
        element->SetAttribute("kernelupdate", "false");
        // Both marks come from the one request of the component, so at most one of them is "true";
        // with any other request both are "false".
        element->SetAttribute("markedForInstall", boolText(component.getRequest() == REQ_INSTALL));
        element->SetAttribute("markedForRemove", boolText(component.getRequest() == REQ_REMOVE));
        // Derived from the mode name, not from isInstalled(): "upgrade" and "up2date" give "true",
        // any other name gives "false". A new mode for an installed component has to be added
        // here.
        element->SetAttribute("installed", boolText(mode == "upgrade" || mode == "up2date"));
        element->SetAttribute("uninstall_support", boolText(component.uninstallSupport));
        // Written only when it holds, unlike the other flags: a reader must take a missing
        // "required" as no.
        if (component.isRequired()) element->SetAttribute("required", "true");
        element->SetAttribute("description", component.description);
        return element;
    }

    // The element that receives a node of `build`: its product's components, then the open groups.
    TiXmlElement* container(const BuildPtr& build) {
        if (!build) throw componentsError(__LINE__);
        const std::shared_ptr<Release> release = build->getRelease();
        if (!release) throw componentsError(__LINE__);
        const ProductPtr& product = release->getProduct();
        // The product element is made when the first of its nodes arrives, so "action" and
        // "uninstall_support" come from that node's release and build; later nodes of the product
        // leave them as they are.
        TiXmlElement* element = childWith(products_, "product", "id", product->getId());
        if (!element) {
            element = new TiXmlElement("product");
            element->SetAttribute("id", product->getId());
            element->SetAttribute("name", product->getName());
            element->SetAttribute("action", release->getUpdateModeName());
            element->SetAttribute("uninstall_support", boolText(build->getUninstallSupport()));
            element->LinkEndChild(new TiXmlElement("components"));
            products_->LinkEndChild(element);
        }
        TiXmlElement* place = element->FirstChildElement("components");
        if (!place) throw componentsError(__LINE__);
        // Walks down from the product's components, outermost group first. With open_ holding
        // group "A" and then alternative_components "B", the place is components / group A /
        // alternative_components B. Each step takes the first child of that tag and name, so
        // groups side by side need different names. A node of another product than the open groups
        // throws, as its product has no such path.
        for (const auto& [tag, name] : open_) {
            place = childWith(place, tag, "name", name);
            if (!place) throw componentsError(__LINE__);
        }
        return place;
    }

    // Owned by the answer's tree, so the sender must not be used after that tree is gone.
    TiXmlElement* products_;
    std::set<std::string> leaveOut_;
    // The groups now open, outermost first. The tags are string literals, so keeping bare pointers
    // to them is enough.
    std::vector<std::pair<const char*, std::string>> open_;
};

// The components whose requests conflict with another one.
class ConflictingComponentsCollector : public ComponentManager::Visitor {
public:
    // Keeps a reference, so the changeset must live as long as the collector.
    explicit ConflictingComponentsCollector(const ComponentsChangeset& changeset) : changeset_(changeset) {}
    void visit(ZoComponent& component) override {
        if (changeset_.isConflicting(&component)) found.push_back(&component);
    }
    using Visitor::visit;
    // In the order of the walk. The components belong to the manager; the pointers hold only while
    // it keeps them.
    std::vector<const ZoComponent*> found;

private:
    const ComponentsChangeset& changeset_;
};

void addComponentElement(TiXmlElement& info, const ZoComponent& component, const char* type) {
    // The first type written for an id stays. A component already listed as "install" is not
    // listed again as "conflict", so the order of the calls decides which word the page gets.
    if (childWith(&info, "component", "id", component.id)) return;
    TiXmlElement* element = new TiXmlElement("component");
    element->SetAttribute("id", component.id);
    element->SetAttribute("description", component.description);
    element->SetAttribute("type", type);
    info.LinkEndChild(element);
}

// Writes the settings tree: each setting under its product, or under its component when it has
// one owner; groups, boolean and enumeration branches nest their settings. Every branch, whatever
// the value answered: the page shows a branch's settings when its box is ticked or its choice made,
// also when it comes back with a refused value.
class ParamSender : public ParamManager::Visitor {
public:
    explicit ParamSender(TiXmlElement& root)
        : root_(root), products_(static_cast<TiXmlElement*>(root.LinkEndChild(new TiXmlElement("products")))) {}

    bool walksEveryBranch() const override { return true; }

    // A group is skipped because enterSubParams writes it, as an element without an id. Any other
    // setting is remembered in written_, where enterSubParams finds it again, so a setting must be
    // visited before its nested ones are entered.
    void visit(const ParamPtr& param) override {
        if (unshownDepth_ > 0 || dynamic_cast<const ParamGroup*>(param.get())) return;
        TiXmlElement* element = settingElement(*param);
        written_[param.get()] = element;
        container(*param)->LinkEndChild(element);
    }
    // Opens the element that takes the nested settings. A group or an enumeration adds one entry
    // to open_; any other setting adds two, itself and its "settings" child. leaveSubParams takes
    // off the same number by the same type tests, so a change to one needs the same change to the
    // other.
    void enterSubParams(const ParamPtr& param) override {
        if (unshownDepth_ > 0) return;
        if (dynamic_cast<const ParamGroup*>(param.get())) {
            TiXmlElement* group = new TiXmlElement("group");
            TiXmlElement* description = new TiXmlElement("description");
            description->LinkEndChild(new TiXmlText(param->getDescription()));
            group->LinkEndChild(description);
            container(*param)->LinkEndChild(group);
            open_.push_back(group);
        } else if (dynamic_cast<const ParamEnum*>(param.get())) {
            // The enumeration's own element goes on top, since enterBranch looks there for the
            // choice that the branch belongs to.
            open_.push_back(writtenSetting(*param));
        } else {
            TiXmlElement* setting = writtenSetting(*param);
            open_.push_back(setting);
            open_.push_back(static_cast<TiXmlElement*>(setting->LinkEndChild(new TiXmlElement("settings"))));
        }
    }
    // Only a choice's branch has an element of its own: a boolean's settings and a group's
    // children go straight into the element enterSubParams opened. The settings nested under an
    // address belong to no choice, and an address answered passes them over: the page leaves
    // them out.
    void enterBranch(const ParamPtr& param, const std::string& branchId) override {
        if (!dynamic_cast<const ParamEnum*>(param.get())) return;
        // Once inside a branch left out, further enumeration branches are counted too, so that
        // only the leave of the outermost one brings writing back. An address branch without a
        // choice sets the depth to 1, an enumeration branch within it to 2; the two leaves bring
        // it to 1 and then 0. Nothing goes onto open_ meanwhile.
        if (unshownDepth_ > 0 || (dynamic_cast<const ParamLocalIP*>(param.get()) && !hasChoice(*param, branchId))) {
            ++unshownDepth_;
            return;
        }
        // settingElement wrote the choices when the setting was visited, so a missing one means
        // that the walk and the setting's list of choices disagree.
        TiXmlElement* choice = open_.empty() ? nullptr : childWith(open_.back(), "choice", "id", branchId);
        if (!choice)
            throw error(kErrorInternal, kAgainNoAdvice, kStateStable, kSupportNeeded)
                << "in iterate tag stack: can't find node <choice[id]='" << branchId << "'>";
        open_.push_back(choice);
        // The settings go into this inner element, but the choice is pushed as well; that makes
        // two entries, which leaveBranch pops together.
        open_.push_back(static_cast<TiXmlElement*>(choice->LinkEndChild(new TiXmlElement("settings"))));
    }
    void leaveBranch(const ParamPtr& param, const std::string&) override {
        if (!dynamic_cast<const ParamEnum*>(param.get())) return;
        // Undoes what enterBranch did: a branch left out pushed nothing, so only its count goes
        // down. Popping here as well would close elements that are still in use.
        if (unshownDepth_ > 0)
            --unshownDepth_;
        else
            pop(2);
    }
    void leaveSubParams(const ParamPtr& param) override {
        if (unshownDepth_ > 0) return;
        // Two for a setting such as a boolean, which opened itself and its "settings"; one for a
        // group or an enumeration.
        const bool twoLevels = !dynamic_cast<const ParamGroup*>(param.get()) && !dynamic_cast<const ParamEnum*>(param.get());
        pop(twoLevels ? 2 : 1);
    }

private:
    static bool hasChoice(const Param& param, const std::string& id) {
        // The static cast holds because enterBranch has already tested that the setting is a
        // ParamEnum; a new caller must do the same.
        const auto& choices = static_cast<const ParamEnum&>(param).getChoices();
        return std::any_of(choices.begin(), choices.end(), [&](const auto& choice) { return choice.first == id; });
    }

    // Finds the element visit() made for the setting. Throws when the setting was entered without
    // having been visited, as there is nothing to nest its settings in.
    TiXmlElement* writtenSetting(const Param& param) const {
        const auto found = written_.find(&param);
        if (found == written_.end())
            throw error(kErrorInternal, kAgainNoAdvice, kStateStable, kSupportNeeded)
                << "in iterate tag stack: can't find node <setting[id]='" << param.getId() << "'>";
        return found->second;
    }

    void pop(int count) {
        for (int i = 0; i < count && !open_.empty(); ++i) open_.pop_back();
    }

    TiXmlElement* settingElement(const Param& param) {
        auto* element = new TiXmlElement("setting");
        element->SetAttribute("id", param.getId());
        element->SetAttribute("type", param.getType());
        const bool rejected = !param.isValid();
        // A refused value goes back as it was entered, so that the user can correct it; otherwise
        // the value in force or the default is sent.
        const std::string value = rejected ? param.getEnteredValue() : param.getValueOrDefault();
        element->SetAttribute("value", value);
        appendText(*element, "name", param.getName());
        appendText(*element, "description", param.getDescription());
        appendText(*element, "error-message", param.getErrorMessage());
        if (rejected) {
            // One refused setting is enough to mark the whole answer; the settings after it are
            // still written, so all refusals reach the page together.
            root_.SetAttribute("status", "bad_values");
            appendText(*element, "error", refusalText(param));
        }
        if (const auto* choices = dynamic_cast<const ParamEnum*>(&param)) {
            // Repeats the text of "value", so for a refused setting it is what was entered, which
            // need not be the id of a choice.
            if (!choices->getChoices().empty()) element->SetAttribute("default", value);
            for (const auto& [id, name] : choices->getChoices()) {
                TiXmlElement* choice = new TiXmlElement("choice");
                choice->SetAttribute("id", id);
                appendText(*choice, "name", name);
                element->LinkEndChild(choice);
            }
        }
        return element;
    }

    // Bounds and formats (an integer's, an address's) give no text of their own; the page marks
    // a field only beside a text.
    static std::string refusalText(const Param& param) {
        const std::string text = param.getErrorText();
        if (!text.empty()) return text;
        // A setting without a name is called by its id in the message.
        const std::string name = param.getName().empty() ? param.getId() : param.getName();
        return (messageFormat("err_param_invalid") % name % param.shownValue(param.getEnteredValue())).str();
    }

    static void appendText(TiXmlElement& parent, const char* tag, const std::string& text) {
        TiXmlElement* child = new TiXmlElement(tag);
        child->LinkEndChild(new TiXmlText(text));
        parent.LinkEndChild(child);
    }

    // Inside the innermost open element, or the setting's own place under its product.
    TiXmlElement* container(const Param& param) {
        // While something is open, its innermost element takes the setting and the owners are not
        // looked at; nested settings therefore follow their parent, whichever component they
        // belong to.
        if (!open_.empty()) return open_.back();
        const std::vector<ZoComponent*>& owners = param.getComponents();
        // A setting outside any branch must have at least one owner, since front() of an empty
        // list is undefined. The first owner also decides the product under which a shared setting
        // appears.
        const ZoComponent& first = *owners.front();
        const std::shared_ptr<Release> release = first.getBuild() ? first.getBuild()->getRelease() : nullptr;
        if (!release) throw componentsError(__LINE__);
        const ProductPtr& productRecord = release->getProduct();
        TiXmlElement* product = childWith(products_, "product", "id", productRecord->getId());
        if (!product) {
            product = new TiXmlElement("product");
            product->SetAttribute("id", productRecord->getId());
            product->SetAttribute("name", productRecord->getName());
            products_->LinkEndChild(product);
        }
        TiXmlElement* place = product;
        // With one owner the place is product / components / component / settings; with two or
        // more it is product / settings, so a shared setting is shown once and not under each
        // owner.
        if (owners.size() == 1) {
            TiXmlElement* components = childOrNew(product, "components");
            place = childWith(components, "component", "id", first.id);
            if (!place) {
                place = new TiXmlElement("component");
                place->SetAttribute("id", first.id);
                place->SetAttribute("description", first.description);
                components->LinkEndChild(place);
            }
        }
        return childOrNew(place, "settings");
    }

    TiXmlElement& root_;
    TiXmlElement* products_;
    // The elements themselves, innermost last, where ComponentSender keeps names and searches for
    // them. They belong to the answer's tree.
    std::vector<TiXmlElement*> open_;
    // Keyed by the address of the setting, so the settings must stay in place during the walk.
    std::map<const Param*, TiXmlElement*> written_;
    // Above 0 inside a branch the page leaves out, counting the branches entered there.
    int unshownDepth_ = 0;
};

}  // namespace

void BackendProtocol::sendComponents(ComponentManager* components, const std::vector<std::string>& leaveOut) {
    // Tested first, so that the list of ids is not put together when no output would take it.
    if (logLevelReachesAnyOutput(3)) {
        LogLine line(3);
        line << "DEBUG: BackendProtocol::sendComponents: show_prod_ids: ";
        for (const std::string& id : leaveOut) line << " '" << id << "'";
    }
    if (!components) throw componentsError(__LINE__);
    ComponentSender sender(getRoot(), leaveOut);
    components->accept(sender);
}

void BackendProtocol::sendComponentsDependenciesInfo(ComponentManager* components,
                                                     const ComponentsChangeset& changeset) {
    if (!components) throw componentsError(__LINE__);
    setStatus("warning");
    auto info = std::make_unique<TiXmlElement>("dependencies_info");
    // Lists what would change without being requested: entries that the changeset counts as
    // requested are passed over, the rest are written by their request. Conflicts are added after
    // this loop, so a component that is listed here keeps "install" or "remove".
    for (const auto& [component, request] : changeset.requests) {
        if (changeset.isRequested(component)) continue;
        if (request == REQ_INSTALL) addComponentElement(*info, *component, "install");
        if (request == REQ_REMOVE) addComponentElement(*info, *component, "remove");
    }
    ConflictingComponentsCollector conflicts(changeset);
    components->accept(conflicts);
    for (const ZoComponent* component : conflicts.found) addComponentElement(*info, *component, "conflict");
    // Linked last: if the walk above throws, the unique_ptr deletes the unfinished element and the
    // answer does not get it.
    getRoot().LinkEndChild(info.release());
}

void BackendProtocol::sendConfirmReinstallOldPatch(bool needsConfirm) {
    LogLine(3) << "DEBUG : BackendProtocol::sendConfirmReinstallOldPatch : " << needsConfirm;
    auto* element = new TiXmlElement("reinstall_old_patch");
    element->SetAttribute("needs_confirm", boolText(needsConfirm));
    getRoot().LinkEndChild(element);
}

std::vector<ComponentChoice> BackendProtocol::parseComponentSelection(const tinybind::Element& request) {
    std::vector<ComponentChoice> choices;
    const tinybind::Element products = request.child("products");
    for (auto product = products.children("product"); product != products.childrenEnd(); ++product) {
        ComponentChoice choice;
        choice.productId = (*product).attribute("id");
        const tinybind::Element components = (*product).child("components");
        for (auto it = components.children("component"); it != components.childrenEnd(); ++it) {
            const std::string id = (*it).attribute("id");
            // Only "install" and "remove" count. Any other state, an empty one too, is logged and
            // leaves the component out of both lists. Id and state come from the request, so they
            // are escaped for the log.
            const std::string state = (*it).attribute("state");
            if (state == "install")
                choice.install.push_back(id);
            else if (state == "remove")
                choice.remove.push_back(id);
            else
                LogLine(3) << "DEBUG: BackendProtocol::parseComponentSelection : ignored state (" << escapeForLog(state)
                           << ") of component " << escapeForLog(id);
        }
        // Added even when both lists are empty, so the caller learns of each product named in the
        // request.
        choices.push_back(choice);
    }
    return choices;
}

bool BackendProtocol::parseReinstallOldPatch(const tinybind::Element& request, bool& confirm) {
    const tinybind::Element element = request.findChild("reinstall_old_patch");
    // Without the element `confirm` keeps the value the caller gave it; look at it only after a
    // true result.
    if (element.empty()) return false;
    confirm = toBool(element.attribute("confirm"));
    return true;
}

void BackendProtocol::sendComponentParams(ParamManager* settings) {
    LogLine(3) << "DEBUG: BackendProtocol::sendComponentParams entry";
    if (!settings) throw componentsError(__LINE__);
    // The walk may also set the status of the answer to "bad_values", when it meets a refused
    // setting.
    ParamSender sender(getRoot());
    settings->accept(sender, nullptr, true);
}

OptionValues BackendProtocol::parseComponentParams(const tinybind::Element& request) {
    const tinybind::Element products = request.findChild("products");
    if (products.empty()) throw componentsError(__LINE__);
    OptionValues values;
    for (auto product = products.children("product"); product != products.childrenEnd(); ++product) {
        // A product without "settings" fails the whole request, while an empty "settings" is
        // accepted and adds no values.
        const tinybind::Element settings = (*product).findChild("settings");
        if (settings.empty()) throw componentsError(__LINE__);
        // Two product elements with the same id fill the same entry; when a setting id comes
        // twice, the later value stays.
        auto& productValues = values[(*product).attribute("id")];
        for (auto it = settings.children("setting"); it != settings.childrenEnd(); ++it)
            productValues[(*it).attribute("id")] = (*it).attribute("value");
    }
    return values;
}
