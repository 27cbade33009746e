#include "installer/engine/packages_under_way.h"

#include <tinyxml.h>

#include <cstdint>
#include <exception>
#include <memory>

#include "packages/macro_expansion.h"
#include "packages/package.h"
#include "packages/package_description.h"
#include "installer/engine/action_sequence.h"
#include "installer/error_report/error_report.h"
#include "installer/home/unfinished_work.h"
#include "system/error.h"
#include "system/log.h"
#include "system/secret_masking.h"
#include "system/tinybind.h"
#include "system/version.h"
#include "system/vexception.h"

namespace {

// One line each: <package name=".." version=".." word=".."> with the package's properties (what
// its "remove" sequence may name in square brackets) and that sequence as written.
UnfinishedWork packagesUnderWay() { return UnfinishedWork("packages-under-way.txt"); }

const Action_Sequence* removeSequenceOf(const Package& package) {
    for (Action* action : package.getActions()) {
        const auto* sequence = dynamic_cast<const Action_Sequence*>(action);
        if (sequence && sequence->getSequence() == "remove") return sequence;
    }
    return nullptr;
}

// Whether `text` names a secret setting of `macros` in one of its "[name]" references.
bool referencesASecret(const std::string& text, const MacroExpander& macros) {
    for (std::size_t open = text.find('['); open != std::string::npos; open = text.find('[', open + 1)) {
        const std::size_t close = text.find(']', open);
        if (close == std::string::npos) return false;
        if (macros.isSecretReference(text.substr(open, close - open + 1))) return true;
    }
    return false;
}

// Whether the property `name` of `package` may hold a secret: a secret name, a secret setting of
// that id, or a description that makes it of a secret setting. The list is a plain file that
// outlives the run, so such a property stays out of it: a "remove" sequence that names it gets
// the reference as written.
bool isSecretProperty(const Package& package, const std::string& name, const MacroExpander& macros) {
    if (isSecretName(name) || macros.isSecret(name)) return true;
    for (const auto& [described, text] : package_description::propertyElements(package))
        if (described == name && referencesASecret(text, macros)) return true;
    return false;
}

std::string entryOf(const Package& package, const std::string& word, const MacroExpander& macros) {
    TiXmlElement entry("package");
    entry.SetAttribute("name", package.getName());
    entry.SetAttribute("version", package.getVersion().toFullString());
    entry.SetAttribute("word", word);
    for (const auto& [pooledName, value] : package.getProperties()) {
        const std::string name = pooledName.str();
        if (isSecretProperty(package, name, macros)) continue;
        TiXmlElement property("property");
        property.SetAttribute("name", name);
        property.SetAttribute("value", value);
        entry.InsertEndChild(property);
    }
    if (const Action_Sequence* remove = removeSequenceOf(package)) {
        TiXmlDocument sequence;
        sequence.Parse(remove->getElementText().c_str());
        if (sequence.RootElement()) entry.InsertEndChild(*sequence.RootElement());
    }
    // On one line: TinyXML writes line breaks and other control characters of values as references.
    TiXmlPrinter printer;
    printer.SetIndent("");
    printer.SetLineBreak("");
    entry.Accept(&printer);
    return printer.Str();
}

// The entry's document; null when it does not parse.
std::unique_ptr<TiXmlDocument> parsed(const std::string& entry) {
    auto document = std::make_unique<TiXmlDocument>();
    document->Parse(entry.c_str());
    if (document->Error() || !document->RootElement()) return nullptr;
    return document;
}

std::string nameIn(const std::string& entry) {
    const std::unique_ptr<TiXmlDocument> document = parsed(entry);
    const char* name = document ? document->RootElement()->Attribute("name") : nullptr;
    return name ? name : "";
}

// Nothing of the settling reaches the console: it is the last run's business, told in the log.
class QuietConsole {
public:
    QuietConsole() : threshold_(logThreshold(LogOutput::console)) { setLogThreshold(LogOutput::console, -1); }
    ~QuietConsole() { setLogThreshold(LogOutput::console, threshold_); }
    QuietConsole(const QuietConsole&) = delete;
    QuietConsole& operator=(const QuietConsole&) = delete;

private:
    int threshold_;
};

// Runs every step of the recorded "remove" sequence of the entry's package.
void takeAway(const std::string& entry) {
    const std::unique_ptr<TiXmlDocument> document = parsed(entry);
    if (!document) {
        LogLine(1) << "Unable to read the package under way '" << entry << "'";
        return;
    }
    const tinybind::Element recorded(document->RootElement());
    WinPackage package(recorded.attribute("name"), recorded.attribute("version"));
    LogLine(1) << "The " << recorded.attribute("word") << " of package " << package
               << " did not end: the package is removed";
    std::unique_ptr<BaseAction> remove;
    for (auto child = recorded.children(); child != recorded.childrenEnd(); ++child) {
        const tinybind::Element element = *child;
        if (element.name() == "property") package.setProperty(element.attribute("name"), element.attribute("value"));
        // A run of its own, long over: no settings of it are left to expand.
        if (element.name() == "actions") remove = createPackageAction(element, package, noMacros());
    }
    const auto* sequence = dynamic_cast<const Action_Sequence*>(remove.get());
    if (!sequence) {
        LogLine(1) << "The package " << package << " has no \"remove\" sequence";
        return;
    }
    // A step may find its work done already, by the part of the sequence that ran or because the
    // installation never got that far: the next steps are still due.
    for (const auto& step : sequence->getChildren()) {
        std::int32_t result = -1;
        try {
            result = step->Perform();
        } catch (const error& failure) {
            LogLine(1) << failure.text();
        } catch (const vexception& failure) {
            LogLine(1) << failure.narrowText();
        } catch (const std::exception& failure) {
            LogLine(1) << failure.what();
        }
        if (result != 0)
            LogLine(1) << "Action '" << step->getElementText() << "' answered " << result << "; the removal goes on";
    }
}

}  // namespace

PackageUnderWay::PackageUnderWay(const Package& package, const std::string& word, const MacroExpander& macros) {
    if (word != "install" && word != "remove") return;
    entry_ = entryOf(package, word, macros);
    packagesUnderWay().add(entry_, [&](const std::string& earlier) { return nameIn(earlier) == package.getName(); });
}

void PackageUnderWay::succeeded() {
    if (entry_.empty()) return;
    packagesUnderWay().drop(entry_);
    entry_.clear();
}

void settleInterruptedPackages() {
    UnfinishedWork list = packagesUnderWay();
    const std::vector<std::string> entries = list.entries();
    if (entries.empty()) return;
    QuietConsole quiet;
    for (const std::string& entry : entries) {
        try {
            takeAway(entry);
        } catch (const error& failure) {
            LogLine(1) << "Unable to remove the package under way: " << failure.text();
        } catch (const tinybind::err& failure) {
            LogLine(1) << "Unable to remove the package under way: " << failure.message;
        } catch (const std::exception& failure) {
            LogLine(1) << "Unable to remove the package under way: " << failure.what();
        } catch (...) {
            LogLine(1) << "Unable to remove the package under way: unexpected exception";
        }
        list.drop(entry);
    }
    // What the steps collected belongs to no failure of this run.
    ReportError::drop_report();
}
