/*
 * Builds the settings that components declare in their XML build description, walks them for
 * visitors and expands "[name]" macros in texts. loadSettings hands child elements to create,
 * which hangs each new setting under its parent's branch, or on params_ without a parent, and then
 * recurses into nested settings. accept walks that tree, following the branch an answer chose.
 * expand first applies a process-wide table of machine macros, kept under its own mutex, then
 * setting ids, whose defaults may lead back into expand. Settings keep a pointer to the manager,
 * so it must outlive them.
 */
#include "installer/components/param_manager.h"

#include <tinyxml.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "installer/components/zo_component.h"
#include "messages/messages.h"
#include "system/environment.h"
#include "system/error.h"
#include "system/file_name.h"
#include "system/file_ops.h"
#include "system/log.h"
#include "system/process_state.h"
#include "system/text.h"
#include "system/tinybind.h"
#include "system/well_known_paths.h"

namespace {

error settingsError() { return error(kErrorRepository, kAgainNoAdvice, kStateStable, kSupportNeeded); }

// The catalogue locale up to its first ".", such as "de_DE".
std::string catalogueLanguage() { return Messages::languageOf(Messages::getLocale()); }

// --- Macros ---

constexpr int kSystemFolder = 37;
constexpr int kProgramFilesFolder = 38;
constexpr int kCommonFilesFolder = 43;

// A null pointer means the table has not been read yet. Callers hold globalTableGuard() while they
// use the slot.
std::unique_ptr<std::map<std::string, std::string>>& globalTableSlot() {
    static std::unique_ptr<std::map<std::string, std::string>> table;
    return table;
}

// The web mode's installation job expands on its thread while the page thread may expand too.
std::mutex& globalTableGuard() {
    // Not recursive: nothing that runs under this guard may expand global macros again.
    // ParamManager::expand takes it while holding expansionGuard_, so taking the two in the
    // opposite order could deadlock.
    static std::mutex guard;
    return guard;
}

std::map<std::string, std::string> readGlobalMacros() {
    std::map<std::string, std::string> table;
    const std::wstring windows = getSystemRootDir();
    table["GLOBAL.Path.System"] = cstr(getWellKnownPath(kSystemFolder, false));
    table["GLOBAL.Path.Windows"] = cstr(windows);
    table["GLOBAL.Path.ProgramFiles"] = cstr(getWellKnownPath(kProgramFilesFolder, false));
    table["GLOBAL.Path.ProgramFilesCommon"] = cstr(getWellKnownPath(kCommonFilesFolder, false));
    // The system drive is derived as the parent of the Windows directory, without the trailing
    // separator.
    table["GLOBAL.Path.SystemDrive"] =
        cstr(VFileName::removeTrailingSeparators(VFileName::canonicalize(VFileName::combine(windows, L".."))));
    // 64-bit Windows sets this variable to the native Program Files folder, which a 32-bit process
    // does not get from the folder lookup. Where it is absent, both macros name the same folder.
    const std::string native = getEnv("ProgramW6432");
    table["GLOBAL.Path.ProgramFilesNative"] = native.empty() ? table["GLOBAL.Path.ProgramFiles"] : native;
    return table;
}

// The table, read from the machine on first use, with the catalogue's language of this moment as
// "LOCALE". The caller holds globalTableGuard().
const std::map<std::string, std::string>& globalTable(const std::string& language) {
    std::string locale = language;
    // Turns "de_DE" into "de-DE". Only an underscore after a two-letter language is changed; a
    // bare "de" stays as it is, and the size check keeps the index in range.
    if (locale.size() >= 4 && locale[2] == '_') locale[2] = '-';
    auto& table = globalTableSlot();
    // If reading the folders throws, the slot stays null and the next call tries again. Once read,
    // the folders are kept until resetGlobalMacros, while "LOCALE" is written anew on each call
    // because the catalogue language can change.
    if (!table) table = std::make_unique<std::map<std::string, std::string>>(readGlobalMacros());
    (*table)["LOCALE"] = locale;
    // The reference is good only while the caller holds the guard, since a reset destroys the
    // table.
    return *table;
}

// Replaces each "[name]" that `lookup` knows; the scan goes on from the last character of the
// inserted value, so a value ending with "[" opens a new macro.
template <typename Lookup>
void replaceMacros(std::string& text, Lookup lookup) {
    std::size_t position = 0;
    for (;;) {
        const std::size_t open = text.find('[', position);
        if (open == std::string::npos) return;
        const std::size_t close = text.find(']', open + 1);
        if (close == std::string::npos) return;
        std::string value;
        if (!lookup(text.substr(open + 1, close - open - 1), value)) {
            // An unknown name stays in the text with its brackets, and the scan resumes at its
            // "]". The name runs from the first "[" to the next "]", so "[a[b]" is looked up as
            // "a[b" and the inner "[b]" is not tried on its own.
            position = close;
            continue;
        }
        text.replace(open, close - open + 1, value);
        // With A = "x[", the text "[A]B]" becomes "x[B]" and the scan resumes at index 1, where it
        // finds "[B]". Apart from its last character an inserted value is not scanned again. For
        // an empty value at index 0 the position must stay 0: the unsigned subtraction would wrap,
        // end the scan and leave later macros unexpanded.
        position = value.empty() ? (open == 0 ? 0 : open - 1) : open + value.size() - 1;
    }
}

// Pops the setting id pushed for one expansion, also when it fails.
class ExpansionFrame {
public:
    // The frame keeps a reference to the stack, so the stack must outlive it. Frames have to end
    // in reverse order of creation, because the destructor pops whatever is on top.
    ExpansionFrame(std::vector<std::string>& stack, const std::string& id) : stack_(stack) { stack_.push_back(id); }
    ~ExpansionFrame() { stack_.pop_back(); }

private:
    std::vector<std::string>& stack_;
};

// Separates nested settings from the other children of a setting, such as its name and description
// texts, which create would refuse as unsupported tags.
bool isSettingChild(const tinybind::Element& child) { return child.name() == "group" || child.name() == "setting"; }

// The lambda takes an unsigned char because std::isalnum is undefined for negative values, which
// bytes above 127 can be as plain char. As "." is refused, no setting id can equal a
// "GLOBAL.Path." macro name.
bool isValidSettingId(const std::string& id) {
    return !id.empty() &&
           std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '-'; });
}

}  // namespace

// --- Global macros ---

void expandGlobalMacros(std::string& text) {
    // The language is fetched before locking, which keeps the call into the message catalogue
    // outside the guard.
    const std::string language = catalogueLanguage();
    std::lock_guard lock(globalTableGuard());
    // Read for every text, so that a machine whose folders cannot be told fails on any text as
    // it always has; only a text with a reference needs the lookups (detection expands thousands
    // of plain attribute texts).
    const std::map<std::string, std::string>& table = globalTable(language);
    if (text.find('[') == std::string::npos) return;
    // Names missing from the table stay in the text, so that ParamManager::expand can look them up
    // as setting ids afterwards.
    replaceMacros(text, [&](const std::string& name, std::string& value) {
        auto entry = table.find(name);
        if (entry == table.end()) return false;
        value = entry->second;
        return true;
    });
}

// The next expansion reads the folders from the machine again.
void resetGlobalMacros() {
    std::lock_guard lock(globalTableGuard());
    globalTableSlot().reset();
}

namespace {
const ProcessStateReset globalMacrosReset(ResetLayer::installer, "global macros", &resetGlobalMacros);
}

// The words are compared exactly, so "True" or "y" raises the error, unlike the answers a boolean
// setting takes. The message gives row and column to locate the element in the description.
bool readBoolAttribute(const tinybind::Element& element, const std::string& name) {
    const std::string value = element.requiredAttribute(name);
    if (value == "true" || value == "yes") return true;
    if (value == "false" || value == "no") return false;
    throw tinybind::err(1, "There is incorrect boolean attribute '" + name + "' in element " + element.name() +
                               " (row:" + std::to_string(element.row()) + " col:" + std::to_string(element.column()) +
                               "). Must be 'true' or 'false'.");
}

// --- ParamManager ---

ParamManager::ParamManager() = default;

ParamManager::~ParamManager() { removeExportedFiles(); }

// Each path has its own try block, so one file that cannot be removed does not keep the others
// from being removed. forgetExport runs only after a successful removal. The list is cleared at
// the end in either case, so a second call does not try the same paths again.
void ParamManager::removeExportedFiles() {
    for (const std::string& path : exportedFiles_) {
        try {
            fileops::remove(path);
            forgetExport(path);
        } catch (const error& failure) {
            LogLine(0) << failure.text();
        } catch (...) {
            LogLine(0) << "Unable to remove the file " << path;
        }
    }
    exportedFiles_.clear();
}

// The first non-empty text is the fallback, and a child whose "lang" equals the catalogue language
// replaces it. With "Port" under en_US and "Anschluss" under de_DE, the language de_DE gives
// "Anschluss" and fr_FR gives "Port". The comparison is exact: "de" does not match "de_DE".
std::string ParamManager::get_localized_text_from_subnode(const tinybind::Element& element, const std::string& name) {
    const std::string lang = catalogueLanguage();
    LogLine(3) << "DEBUG: ParamManager::get_localized_text_from_subnode. Find for lang=" << lang;
    std::string text;
    for (auto child = element.children(name); child != element.childrenEnd(); ++child) {
        if (text.empty()) text = tinybind::getElementText(*child);
        if ((*child).attribute("lang") == lang) text = tinybind::getElementText(*child);
    }
    return text;
}

// Every child is passed on unfiltered, so a tag other than "group" or "setting" raises the
// repository error. Settings created before the failing one remain in params_.
void ParamManager::loadSettings(ZoComponent* component, const tinybind::Element& settings) {
    for (auto child = settings.children(); child != settings.childrenEnd(); ++child)
        create(component, *child, nullptr, "");
}

ParamPtr ParamManager::create(ZoComponent* component, const tinybind::Element& element, const ParamPtr& parent,
                              const std::string& branchId) {
    const std::string tag = element.name();
    ParamPtr param;
    if (tag == "group") {
        param = std::make_shared<ParamGroup>(component);
        param->setTexts("__group_cant_have_name__", get_localized_text_from_subnode(element, "description"),
                        "__group_cant_have_errmsg__");
    } else if (tag == "setting") {
        // The setting is complete before it joins the tree. Detection rules run inside this call,
        // so their macros can name only top-level settings declared earlier; a fixed default is
        // expanded later, when it is asked for, and can name later ones too.
        param = createSetting(component, element);
    } else {
        throw settingsError() << "Unsupported tag <" << tag << "> in config.";
    }

    if (parent) {
        auto branches = std::dynamic_pointer_cast<SubParams>(parent);
        if (!branches) throw ZO_INTERNAL_ERROR();
        branches->addToBranch(branchId, param);
    } else {
        params_.push_back(param);
        LogLine(3) << "ParamManager::create: push back " << param->getId();
    }

    if (std::dynamic_pointer_cast<SubParams>(param)) {
        const std::string type = element.attribute("type");
        // The branch ids of an enum are the ids of its choices, the same texts validate accepts as
        // answers, so an answer leads straight to its branch.
        if (type == "enum") {
            for (auto choice = element.children("choice"); choice != element.childrenEnd(); ++choice)
                for (auto child = (*choice).children(); child != (*choice).childrenEnd(); ++child)
                    if (isSettingChild(*child)) create(component, *child, param, (*choice).attribute("id"));
        } else {
            // Settings nested in a boolean apply to a yes, and "true" is the form ParamBool stores
            // for "y" or "yes". A group has no type and uses the branch "".
            const std::string nested = type == "boolean" ? "true" : "";
            for (auto child = element.children(); child != element.childrenEnd(); ++child)
                if (isSettingChild(*child)) create(component, *child, param, nested);
        }
    }
    return param;
}

ParamPtr ParamManager::createSetting(ZoComponent* component, const tinybind::Element& element) {
    const std::string id = element.attribute("id");
    const std::string type = element.attribute("type");
    // Ids name export-file lines and macros: letters, digits, "_" and "-" alone.
    if (!isValidSettingId(id)) throw settingsError() << "ERROR: invalid '<setting id=' in config: '" << id << "'";
    const std::string name = get_localized_text_from_subnode(element, "name");
    const std::string description = get_localized_text_from_subnode(element, "description");
    const std::string errorMessage = get_localized_text_from_subnode(element, "error-message");

    // An attribute that is not given reaches the constructors as the empty text, which the numeric
    // types take as no bound.
    auto text = [&](const char* attribute) { return element.attribute(attribute); };
    ParamPtr param;
    if (type == "integer") {
        param = std::make_shared<ParamInteger>(component, id, text("min"), text("max"));
    } else if (type == "boolean") {
        param = std::make_shared<ParamBool>(component, id);
    } else if (type == "string") {
        param = std::make_shared<ParamString>(component, id, text("min-length"), text("max-length"), text("regex"));
    } else if (type == "password") {
        param = std::make_shared<ParamPassword>(component, id, text("min-length"), text("max-length"), text("regex"),
                                                text("validate-with-login"));
    } else if (type == "float") {
        param = std::make_shared<ParamFloat>(component, id, text("min"), text("max"));
    } else if (type == "email") {
        param = std::make_shared<ParamEmail>(component, id);
    } else if (type == "domain-name") {
        param = std::make_shared<ParamDomain>(component, id);
    } else if (type == "host-name") {
        param = std::make_shared<ParamHostname>(component, id);
    } else if (type == "static-text") {
        param = std::make_shared<ParamStatic>(component, id);
    } else if (type == "hidden") {
        param = std::make_shared<ParamHidden>(component, id);
    } else if (type == "enum") {
        ParamEnum::Choices choices;
        for (auto choice = element.children("choice"); choice != element.childrenEnd(); ++choice)
            choices.emplace_back((*choice).attribute("id"), get_localized_text_from_subnode(*choice, "name"));
        param = std::make_shared<ParamEnum>(component, id, std::move(choices));
    } else if (type == "local-ip") {
        param = std::make_shared<ParamLocalIP>(component, id, readBoolAttribute(element, "all-allowed"));
    } else if (type == "path") {
        param = std::make_shared<ParamPath>(component, id, readBoolAttribute(element, "exists"));
    } else if (type == "url") {
        param = std::make_shared<ParamUrl>(component, id);
    } else {
        throw settingsError() << "Unsupported 'setting type' in config: " << type;
    }
    param->setTexts(name, description, errorMessage);
    // Macros and engine must be in place before the behaviour is read, because a detectable
    // setting runs its detection rules at once and needs both.
    param->setMacros(*this);
    param->setEngine(engine_);

    const std::string behaviour = element.attribute("behaviour");
    if (behaviour == "secure") {
        param->setBehaviour(Param::kSecure);
    } else if (behaviour == "detectable") {
        param->setBehaviour(Param::kDetectable);
        // Only the exact word "true" locks the detected value; here "yes" does not, unlike in
        // readBoolAttribute.
        param->readDefaultValue(element.child("read-setting-value"), element.attribute("lock") == "true");
    } else if (!behaviour.empty() && behaviour != "regular") {
        throw settingsError() << "Unsupported attribute 'behaviour' value " << behaviour;
    }
    // A detected default wins, and "default-value" is the fallback when detection found nothing.
    // The raw TinyXML call returns null only for an absent attribute, so default-value="" is still
    // passed on as an empty default.
    if (element.get()->Attribute("default-value") && !param->hasDefault())
        param->setDefault(element.attribute("default-value"));
    return param;
}

// --- Walking and counting ---

void ParamManager::accept(Visitor& visitor, const ParamPtr& start, bool skipUneditable) {
    // Without a start the walk covers everything; with one, visits begin at that setting and go on
    // through all that follows it in the walk. If the walk does not meet the start, only begin and
    // end are called. skipUneditable is tested on top-level settings alone, and skipping one skips
    // its nested settings too.
    visitor.begin();
    bool visiting = !start;
    for (const ParamPtr& param : params_) {
        if (skipUneditable && (param->isNotForInstall() || param->is_readonly())) continue;
        if (param == start) visiting = true;
        visitParam(visitor, param, start, visiting);
    }
    visitor.end();
}

// `visiting` is shared by reference through the recursion, so finding the start deep in a branch
// also turns on the visits for the settings after it. In that case the visitor gets leaveBranch
// and leaveSubParams for the enclosing settings without the matching enter calls.
void ParamManager::visitParam(Visitor& visitor, const ParamPtr& param, const ParamPtr& start, bool& visiting) {
    if (visiting) visitor.visit(param);
    auto branches = std::dynamic_pointer_cast<SubParams>(param);
    if (!branches) return;
    if (visiting) visitor.enterSubParams(param);
    std::vector<std::string> ids;
    // The answer is read after visit, which may have just set it: when ParamLoader stores a
    // choice, only the settings of that choice are walked next. An unset setting has all its
    // branches walked, even if it has a default.
    if (param->isUnset() || visitor.walksEveryBranch())
        ids = branches->getBranchIds();
    else if (branches->hasBranch(param->getValue()))
        ids.push_back(param->getValue());
    for (const std::string& id : ids) {
        if (visiting) visitor.enterBranch(param, id);
        for (const ParamPtr& child : branches->getBranch(id)) {
            if (child == start) visiting = true;
            visitParam(visitor, child, start, visiting);
        }
        if (visiting) visitor.leaveBranch(param, id);
    }
    if (visiting) visitor.leaveSubParams(param);
}

bool ParamManager::isEditable(const Param& param) const { return !param.is_readonly() && !param.isNotForInstall(); }

// An unset setting weighs -100 and a set one 1, so one unset setting outweighs up to 100 set ones.
// A component with three set settings weighs 3 and is counted; with a fourth, unset one it weighs
// -97 and is not. Only editable top-level settings are weighed, and a shared setting counts for
// each of its owners.
int ParamManager::countConfiguredComponents() const {
    std::map<const ZoComponent*, int> weight;
    for (const ParamPtr& param : params_) {
        if (!isEditable(*param)) continue;
        for (const ZoComponent* owner : param->getComponents()) weight[owner] += param->isSet() ? 1 : -100;
    }
    return static_cast<int>(
        std::count_if(weight.begin(), weight.end(), [](const auto& entry) { return entry.second > 0; }));
}

// The set counts a component once however many settings it owns. A component without an editable
// top-level setting is not counted.
int ParamManager::countComponentsWithParams() const {
    std::set<const ZoComponent*> owners;
    for (const ParamPtr& param : params_)
        if (isEditable(*param)) owners.insert(param->getComponents().begin(), param->getComponents().end());
    return static_cast<int>(owners.size());
}

// --- Macro expansion ---

std::string ParamManager::expand(const std::string& original) const {
    // A default expands the settings it names through this manager again, on the same thread.
    std::lock_guard lock(expansionGuard_);
    std::string text = original;
    // Global macros come first, so a setting with the id "LOCALE" could not be reached as a macro.
    expandGlobalMacros(text);
    // Only top-level settings are searched, and the first with a matching id wins. Nested settings
    // cannot be named, and an unknown name stays in the text with its brackets.
    replaceMacros(text, [&](const std::string& name, std::string& value) {
        auto param =
            std::find_if(params_.begin(), params_.end(), [&](const ParamPtr& p) { return p->getId() == name; });
        if (param == params_.end()) return false;
        // If a defaults to "[b]" and b to "[a]", expanding "[a]" pushes a, then b, then meets a
        // again and reports "[a] -> [b] -> [a]". Without this check the recursion would not end.
        // The stack belongs to the manager, so expansionGuard_ must stay held, or another thread's
        // open ids would look like a cycle.
        if (std::find(expanding_.begin(), expanding_.end(), name) != expanding_.end()) {
            std::string cycle;
            for (auto id = std::find(expanding_.begin(), expanding_.end(), name); id != expanding_.end(); ++id)
                cycle += "[" + *id + "] -> ";
            throw settingsError() << "The default values of the settings refer to each other in a cycle: " << cycle
                                  << "[" << name << "]";
        }
        ExpansionFrame frame(expanding_, name);
        // An answered value is inserted as it is, which ends the chain; a default that is not
        // detected comes back into expand. A setting with neither gives the empty text, so its
        // macro disappears.
        value = (*param)->getValueOrDefault();
        return true;
    });
    return text;
}

// Several components may declare the same id, and one secret setting among them is enough. Like
// expand, this sees only top-level settings; an unknown name gives false.
bool ParamManager::isSecret(const std::string& name) const {
    return std::any_of(params_.begin(), params_.end(),
                       [&](const ParamPtr& param) { return param->getId() == name && param->isSecret(); });
}
