/*
 * Shows how many components still need settings and walks the administrator through them. show()
 * compares two counts and records one of three states, and run() uses that state to decide what
 * each letter does. askAll() sends a visitor through the parameter manager; it asks each setting
 * in the way its kind needs and has every component confirmed. A wish to do a component over
 * travels back in the visitor's redo flag and start setting, and askAll() walks again from there
 * until no redo is left.
 */
#include "installer/console/settings_page.h"

#include <boost/format.hpp>

#include <set>
#include <sstream>
#include <utility>

#include "installer/components/param_manager.h"
#include "installer/components/zo_component.h"
#include "system/error.h"
#include "system/translate.h"

// Asks the settings of one walk, component by component; R at a component's end asks that
// component again from its first setting.
class TextDlgOptions::Asker : public ParamManager::Visitor, public TextDialog {
public:
    // With `onlyThese`, the walk asks those settings alone.
    Asker(Terminal& terminal, std::set<const Param*> onlyThese, bool restricted)
        : TextDialog(terminal), onlyThese_(std::move(onlyThese)), restricted_(restricted) {}

    void visit(const ParamPtr& param) override;
    // No further component follows the last one to trigger its confirmation, so the end of the
    // walk does. With redo set, that question has already been answered.
    void end() override {
        if (!redo) confirmComponent();
    }

    // Clears what one walk keeps; the start setting stays.
    void startWalk() {
        redo = false;
        // Without a current component, the first setting of the new walk gets its component's
        // heading printed again.
        currentComponent_ = nullptr;
        componentNumber_ = 0;
    }

    // Unset for the first walk, then the first setting asked of the latest component, which is
    // where a redo resumes.
    ParamPtr startParam;
    bool redo = false;

private:
    void confirmComponent();
    void askParam(Param& param);
    void askEnumeration(ParamEnum& param, const std::string& offered);
    // Asks with `ask` until the setting takes the reply.
    template <typename Ask>
    void askUntilTaken(Param& param, const Ask& ask);

    // Compared by address only, never dereferenced.
    const std::set<const Param*> onlyThese_;
    // Kept apart from the set, because an empty set in a restricted walk means there is nothing to
    // ask, not that everything is.
    const bool restricted_;
    ZoComponent* currentComponent_ = nullptr;
    int componentNumber_ = 0;
};

void TextDlgOptions::Asker::visit(const ParamPtr& param) {
    // visit() has no result to stop the walk with, so after R the remaining settings are passed
    // over one by one.
    if (redo) return;
    // Asking for the missing values passes over what held one, headings included.
    if (restricted_ && !onlyThese_.count(param.get())) return;
    // A setting shared by several components is asked under the first of them.
    ZoComponent* owner = param->getComponents().empty() ? nullptr : param->getComponents().front();
    if (owner != currentComponent_) {
        if (currentComponent_) {
            // The finished component is confirmed before startParam moves on below, so R still
            // finds that component's first setting there.
            confirmComponent();
            if (redo) return;
        }
        ++componentNumber_;
        currentComponent_ = owner;
        startParam = param;
        terminal().write("\n\n" + std::to_string(componentNumber_) + ") Component: " +
                         (owner ? owner->description : std::string()) + "\n\n");
    }
    askParam(*param);
}

void TextDlgOptions::Asker::confirmComponent() {
    // Nothing to confirm when the walk asked no setting, or when the settings just asked belong to
    // no component.
    if (!currentComponent_) return;
    for (;;) {
        terminal().write((boost::format(translate("options_page_body5")) % currentComponent_->description).str());
        const Choice choice = readChoice('N');
        if (!choice.isNumber && choice.letter == 'N') return;
        if (!choice.isNumber && choice.letter == 'R') {
            redo = true;
            return;
        }
        showMessage(translate("wizard_listed_only"));
    }
}

// setValue() judges the reply, and `ask` runs anew for each try. The offered value stays the same
// throughout; a refused reply does not replace it.
template <typename Ask>
void TextDlgOptions::Asker::askUntilTaken(Param& param, const Ask& ask) {
    for (;;) {
        if (param.setValue(ask())) return;
        terminal().write(param.getErrorText() + "\n");
    }
}

// Each kind handled below returns, so a kind that no cast matches is asked as free text. Headings,
// fixed texts and hidden settings read no reply.
void TextDlgOptions::Asker::askParam(Param& param) {
    std::string offered;
    // A value in force goes before the default, so a component done over offers what was just
    // entered.
    if (param.isSet()) offered = param.getValue();
    else if (param.hasDefault()) offered = param.getDefault();
    if (auto* enumeration = dynamic_cast<ParamEnum*>(&param)) return askEnumeration(*enumeration, offered);
    if (dynamic_cast<ParamBool*>(&param)) {
        terminal().write(param.getDescription() + "\n");
        // Only the offered text is translated. The reply goes to setValue() as it is, so the
        // setting itself has to understand "yes" and "no".
        if (offered == "true") offered = "yes";
        else if (offered == "false") offered = "no";
        return askUntilTaken(param, [&] { return askString(param.getName(), offered); });
    }
    if (dynamic_cast<SubParams*>(&param)) {
        terminal().write("\n\n --- " + param.getDescription() + " ---\n\n");
        return;
    }
    if (dynamic_cast<ParamPassword*>(&param)) {
        terminal().write(param.getDescription() + "\n");
        return askUntilTaken(param, [&] { return askPassword(param.getName(), offered); });
    }
    // A fixed text without a default is its name alone: shown, nothing to ask. Asking for the
    // missing default ended the whole run.
    if (dynamic_cast<ParamStatic*>(&param)) {
        terminal().write("\n" + param.getDescription() + "\n" + param.getName() +
                         (param.hasDefault() ? ": " + offered : std::string()) + "\n\n");
        param.setValue(offered);
        return;
    }
    // Nothing is shown: the value in force or the default is written back, or an empty text when
    // there is neither.
    if (dynamic_cast<ParamHidden*>(&param)) {
        param.setValue(offered);
        return;
    }
    terminal().write(param.getDescription() + "\n");
    askUntilTaken(param, [&] { return askString(param.getName(), offered); });
}

// An enumeration without choices cannot be answered: the build description is at fault.
void TextDlgOptions::Asker::askEnumeration(ParamEnum& param, const std::string& offered) {
    const ParamEnum::Choices& choices = param.getChoices();
    if (choices.empty())
        throw error(kErrorRepository, kAgainNoAdvice, kStateStable, kSupportMaybe)
            << "The setting " << param.getId() << " of the component "
            << (currentComponent_ ? currentComponent_->description : std::string()) << " offers no choice to select.";
    std::ostringstream list;
    list << param.getDescription() << "\n";
    // Choices are numbered from 1, which leaves 0 to mean no pick below. With three choices and
    // the third one offered, this becomes 3 and N takes choices[2]; an offered value that matches
    // no choice leaves it at 1.
    std::size_t defaultNumber = 1;
    for (std::size_t at = 0; at < choices.size(); ++at) {
        list << "  " << at + 1 << ") " << choices[at].second << "\n";
        if (choices[at].first == offered) defaultNumber = at + 1;
    }
    terminal().write(list.str());
    for (;;) {
        terminal().write((boost::format(translate("options_page_body7")) % defaultNumber).str());
        const Choice choice = readChoice('N');
        std::size_t picked = 0;
        // The range test keeps picked - 1 a valid index; a number outside the list leaves 0 and
        // the question is asked again.
        if (choice.isNumber && choice.number >= 1 && static_cast<std::size_t>(choice.number) <= choices.size())
            picked = static_cast<std::size_t>(choice.number);
        else if (!choice.isNumber && choice.letter == 'N')
            picked = defaultNumber;
        if (picked != 0) {
            // The first half of the pair is stored; the list showed the second.
            param.setValue(choices[picked - 1].first);
            return;
        }
        showMessage(translate("wizard_listed_only"));
    }
}

// Must run before a reply is handled, because it sets the state run() goes by. With 5 components
// and 2 of them configured, the page reports 3 as open.
void TextDlgOptions::show() {
    showHeader(translate("options_page_hdr"));
    const int withSettings = settings_.countComponentsWithParams();
    const int specified = settings_.countConfiguredComponents();
    std::ostringstream page;
    page << withSettings << translate("options_page_body1");
    // Tested first, so when no component has settings and both counts are 0, N goes through
    // askAll() instead of straight on.
    if (specified == 0) {
        page << translate("options_page_body3") << "\n" << translate("options_page_bottom");
        state_ = kNoneSpecified;
    } else if (specified == withSettings) {
        page << translate("options_page_body4") << "\n" << translate("options_page_bottom3");
        state_ = kAllSpecified;
    } else {
        page << (boost::format(translate("options_page_body2")) % (withSettings - specified)).str()
             << translate("options_page_bottom2");
        state_ = kSomeSpecified;
    }
    terminal().write(page.str());
}

DialogResult TextDlgOptions::run() {
    return runPage([this] { show(); }, [this](const Choice& choice) -> int {
        // A number becomes 0, which matches no case, and so reaches pageMove() with the choice
        // unchanged.
        const char letter = choice.isNumber ? 0 : choice.letter;
        switch (letter) {
            // While anything is missing, N asks all settings, offering again those that already
            // have a value.
            case 'N': return state_ == kAllSpecified ? DLG_NEXT : askAll(false);
            case 'U':
                // With everything specified, U falls through and acts like R. With nothing
                // specified neither is listed, and with some specified only U is.
                if (state_ == kSomeSpecified) return askAll(true);
                [[fallthrough]];
            case 'R':
                if (state_ == kAllSpecified) return askAll(false);
                return kNotListed;
            default: return pageMove(choice, 'L');
        }
    });
}

namespace {

// The settings without a value, as the page's walk meets them.
class MissingValues : public ParamManager::Visitor {
public:
    void visit(const ParamPtr& param) override {
        if (!param->isSet()) found.insert(param.get());
    }
    std::set<const Param*> found;
};

}  // namespace

// The settings missing a value are taken before the walk: a component done over is asked again
// although its values are given by then.
DialogResult TextDlgOptions::askAll(bool undefinedOnly) {
    MissingValues missing;
    if (undefinedOnly) settings_.accept(missing, nullptr, true);
    Asker asker(terminal(), std::move(missing.found), undefinedOnly);
    // The asker outlives each walk because it carries the start setting to the next one. A
    // repeated walk begins at the component to be done over and goes on through those after it.
    do {
        asker.startWalk();
        settings_.accept(asker, asker.startParam, true);
    } while (asker.redo);
    // The values were stored as they were entered, so nothing is left to write here.
    return DLG_NEXT;
}
