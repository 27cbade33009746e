/*
 * Answers what will happen to a component by combining two stored values: the mode, which says
 * what the system has, and the request, which says what is wanted. The mark operations check the
 * mode and the required flag before they change the request, and the will... queries derive the
 * outcome from both. Groups build their marks and choices from their members' answers. The
 * installation state has to be known first, because getMode and what rests on it raise an internal
 * error while the mode is unknown.
 */
#include "installer/components/zo_component.h"

#include <algorithm>
#include <set>
#include <sstream>

#include "installer/catalog/release.h"
#include "installer/components/component_error_places.h"
#include "system/error.h"
#include "system/log.h"
#include "system/message_format.h"
#include "system/opsys.h"
#include "system/translate.h"

namespace {

// A missing build, release or product each gives the empty text, so callers need no null checks of
// their own.
std::string productIdOf(const BuildPtr& build) {
    if (!build) return "";
    ReleasePtr release = build->getRelease();
    if (!release || !release->getProduct()) return "";
    return release->getProduct()->getId();
}

std::string pointerText(const void* pointer) {
    std::ostringstream text;
    text << pointer;
    return text.str();
}

}  // namespace

// Takes an int, so a value outside the enumeration still gets a name for the log. The results are
// string literals, which the caller must not free.
const char* requestName(int request) {
    switch (request) {
        case REQ_UNSPECIFIED: return "REQ_UNSPECIFIED";
        case REQ_LEAVE: return "REQ_LEAVE";
        case REQ_INSTALL: return "REQ_INSTALL";
        case REQ_REMOVE: return "REQ_REMOVE";
        default: return "REQ_UNKNOWN";
    }
}

// --- ZoComponent ---

ZoComponent::ZoComponent(BuildPtr build, std::string id, std::string description, std::string environment,
                         std::vector<keypackages_t> keyPackageSets)
    : build_(std::move(build)) {
    // Tests the member, since the parameter was moved from and is null by now. Later code, such as
    // setMicroUpdateAvailable, dereferences build_ unchecked and relies on this.
    if (!build_) throw internalError(internal_errors::kComponentWithoutBuild);
    this->id = std::move(id);
    this->description = std::move(description);
    this->environment = std::move(environment);
    this->keyPackageSets = std::move(keyPackageSets);
}

std::string ZoComponent::getProductId() const { return productIdOf(build_); }

ComponentMode ZoComponent::getMode() const {
    if (mode_ == kComponentModeUnknown) throw internalError(internal_errors::kComponentModeUnknown);
    // Just the up-to-date mode is lifted: a component that is not installed stays in mode install
    // even with a micro-update flagged. mode_ itself keeps its value, so getStoredMode still gives
    // up2date.
    if (mode_ == kComponentModeUp2date && microUpdateAvailable_) return kComponentModeUpgrade;
    return mode_;
}

std::string ZoComponent::getModeName() const {
    switch (getMode()) {
        case kComponentModeInstall: return "install";
        case kComponentModeUpgrade: return "upgrade";
        case kComponentModeUp2date: return "up2date";
        case kComponentModeError: return "error";
        default:
            // Mode unknown has already raised in getMode, so this is reached for a stored value
            // outside the known modes.
            throw error(kErrorInternal, kAgainNoAdvice, kStateStable, kSupportNeeded)
                << translate("err_unkn_comp_status");
    }
}

// The order of the tests decides. A removal request shows before the mode is read, so it works
// even while the mode is unknown. An up-to-date component with an install request shows '=' and
// not '*'.
char ZoComponent::getMark() const {
    if (request_ == REQ_REMOVE) return 'X';
    const ComponentMode mode = getMode();
    if (mode == kComponentModeUp2date) return '=';
    if (mode == kComponentModeError) return '!';
    if (request_ == REQ_INSTALL) return '*';
    return ' ';
}

bool ZoComponent::isInstalled() const {
    const ComponentMode mode = getMode();
    return mode == kComponentModeUpgrade || mode == kComponentModeUp2date;
}

void ZoComponent::markForInstall() {
    if (getMode() == kComponentModeError)
        throw error(kErrorRepository, kAgainNoAdvice, kStateStable, kSupportMaybe)
            << (messageFormat("err_comp_notavail") % getFullName());
    request_ = REQ_INSTALL;
}

void ZoComponent::markForRemove() {
    if (getMode() == kComponentModeError)
        throw error(kErrorRepository, kAgainNoAdvice, kStateStable, kSupportMaybe)
            << (messageFormat("err_comp_notavail") % getFullName());
    // Asking again for a removal already requested passes, as does removing a required component
    // that is not installed.
    if (required_ && isInstalled() && request_ != REQ_REMOVE)
        throw error(kErrorUser, kAgainNoAdvice, kStateStable, kSupportNone)
            << (messageFormat("err_comprem_required") % getFullName());
    request_ = REQ_REMOVE;
    directlySelected_ = false;
}

void ZoComponent::unmark() {
    // A required component that is already installed may be unmarked, because leaving it alone
    // keeps it on the system.
    if (required_ && request_ == REQ_INSTALL && !isInstalled())
        throw error(kErrorUser, kAgainNoAdvice, kStateStable, kSupportNone)
            << (messageFormat("err_comp_required") % getFullName());
    request_ = REQ_LEAVE;
    directlySelected_ = false;
}

// Does not read the mode, so it can be called before the installation state is known. An install
// request leaves the direct selection as it was.
void ZoComponent::setRequest(ComponentRequest request) {
    request_ = request;
    if (request != REQ_INSTALL) directlySelected_ = false;
}

// Unlike markForInstall it does not look at the mode, so a component in mode error gets the
// request too. The flag then limits markForRemove and unmark.
void ZoComponent::markRequired() {
    request_ = REQ_INSTALL;
    required_ = true;
}

void ZoComponent::markDirectlySelected() {
    directlySelected_ = true;
    LogLine(3) << "DEBUG: Component " << id << " marked as directly selected for installation/upgrade";
}

// An install request on an up-to-date component gives false, since there is nothing to install.
// Without an install request the mode is not read.
bool ZoComponent::isMarkedForInstall() const {
    if (request_ != REQ_INSTALL) return false;
    const ComponentMode mode = getMode();
    return mode == kComponentModeInstall || mode == kComponentModeUpgrade;
}

bool ZoComponent::isMarkedForRemove() const { return request_ == REQ_REMOVE && isInstalled(); }

// Covers both what stays and what comes: an installed component with REQ_LEAVE counts, and so does
// an absent one with REQ_INSTALL.
bool ZoComponent::willBeInstalled() const { return (isInstalled() && request_ != REQ_REMOVE) || isMarkedForInstall(); }

// With a micro-update available the mode reads as upgrade, so the component then needs an install
// request to count as latest.
bool ZoComponent::willBeLatest() const {
    return isMarkedForInstall() || (getMode() == kComponentModeUp2date && request_ != REQ_REMOVE);
}

bool ZoComponent::willStayOutdated() const {
    return getMode() == kComponentModeUpgrade && request_ != REQ_REMOVE && request_ != REQ_INSTALL;
}

// Not the exact opposite of willBeInstalled: a component in mode error with an install request
// gives false in both.
bool ZoComponent::willBeAbsent() const {
    if (isInstalled() || request_ == REQ_INSTALL) return isMarkedForRemove();
    return true;
}

// An empty system environment matches "dedicated". A declared word that none of the tests pairs
// with the system gives false, for example "marlyx" on a "tx" system.
bool ZoComponent::matchesEnvironment() const {
    if (environment.empty()) return true;
    const std::string system = Opsys().environment();
    if (system.empty() && environment == "dedicated") return true;
    if (system == "tx" && environment == "tx") return true;
    return system == "marlyx" && environment == "marlyx";
}

void ZoComponent::setMicroUpdateAvailable() {
    LogLine(3) << "DEBUG: ZoComponent::setMicroUpdateAvailable: " << id << " have microupdate";
    microUpdateAvailable_ = true;
    if (ReleasePtr release = build_->getRelease()) release->markPatchAvailable();
}

std::string ZoComponent::getFullName() const {
    const std::string product = getProductId();
    return product.empty() ? id : product + "/" + id;
}

// The mode check keeps the initial 0 from being taken for a real build time; the three getters
// below guard their initial values in the same way.
std::int32_t ZoComponent::getServerBuildTime() const {
    if (mode_ == kComponentModeUnknown) throw internalError(internal_errors::kServerBuildTimeUnknown);
    return serverBuildTime_;
}

std::int32_t ZoComponent::getLocalBuildTime() const {
    if (mode_ == kComponentModeUnknown) throw internalError(internal_errors::kLocalBuildTimeUnknown);
    return localBuildTime_;
}

const std::string& ZoComponent::getLocalVersion() const {
    if (mode_ == kComponentModeUnknown) throw internalError(internal_errors::kLocalVersionUnknown);
    return localVersion_;
}

const std::string& ZoComponent::getServerVersion() const {
    if (mode_ == kComponentModeUnknown) throw internalError(internal_errors::kServerVersionUnknown);
    return serverVersion_;
}

// Adds to what `names` already holds and keeps duplicates, so a name found in two sets appears
// twice.
void ZoComponent::collectKeyPackageNames(std::vector<std::string>& names) const {
    for (const keypackages_t& set : keyPackageSets) {
        names.insert(names.end(), set.noKeyPackages.begin(), set.noKeyPackages.end());
        names.insert(names.end(), set.keyPackages.begin(), set.keyPackages.end());
    }
}

// --- ZoGroup ---

ZoGroup::ZoGroup(std::string name, std::string description, BuildPtr build)
    : name_(std::move(name)), description_(std::move(description)), build_(std::move(build)) {
    if (!build_) throw internalError(internal_errors::kComponentWithoutBuild);
}

std::string ZoGroup::getProductId() const { return productIdOf(build_); }

// --- ZoRadioGroup ---

ZoRadioGroup::ZoRadioGroup(std::string name, std::string description, BuildPtr build)
    : ZoGroup(std::move(name), std::move(description), std::move(build)) {}

// Components are shared and can outlive the group, so their raw back pointers must be cleared. A
// member since linked to another group keeps that link.
ZoRadioGroup::~ZoRadioGroup() {
    for (const ZoComponentPtr& member : members_)
        if (member->getRadioGroup() == this) member->setRadioGroup(nullptr);
    // An exception leaving a destructor ends the program, so a failing log line is swallowed.
    try {
        LogLine(3) << "DEBUG: ~ZoRadioGroup: " << getName() << " (" << pointerText(this) << ")";
    } catch (...) {
        // A destructor cannot report a log failure.
    }
}

char ZoRadioGroup::getMark() const { return hasSelected() ? '*' : ' '; }

// The link is overwritten: a component added to a second group points to that one, while the first
// still lists it.
void ZoRadioGroup::addComponent(const ZoComponentPtr& component) {
    members_.push_back(component);
    component->setRadioGroup(this);
}

void ZoRadioGroup::addSwitchRule(const std::string& from, const std::string& to) { switchRules.emplace_back(from, to); }

// Rules have a direction and ids must match exactly: ("a", "b") does not allow going from "b" to
// "a".
bool ZoRadioGroup::isSwitchAllowed(const std::string& from, const std::string& to) const {
    return std::find(switchRules.begin(), switchRules.end(), std::make_pair(from, to)) != switchRules.end();
}

// With members a (installed), b and c and the single rule (a, c), the first pass erases b, and the
// second finds nothing to drop and ends the loop. If restrictSwitches is set without rules, the
// installed member alone remains.
void ZoRadioGroup::drop_not_allowed_switches() {
    if (!restrictSwitches) return;
    // isInstalled raises while a member's mode is unknown, so the installation state must be
    // checked before this runs.
    auto installed = std::find_if(members_.begin(), members_.end(),
                                  [](const ZoComponentPtr& member) { return member->isInstalled(); });
    if (installed == members_.end()) return;
    const ZoComponent* from = installed->get();
    LogLine(3) << "DEBUG: drop_not_allowed_switches: from=" << from->id;
    bool dropped = true;
    while (dropped) {
        dropped = false;
        for (auto member = members_.begin(); member != members_.end(); ++member) {
            // The installed member is never erased, which also keeps the raw pointer `from` valid
            // throughout the loop.
            if (member->get() == from) continue;
            LogLine(3) << "DEBUG: drop_not_allowed_switches: to=" << (*member)->id;
            const bool allowed = isSwitchAllowed(from->id, (*member)->id);
            LogLine(3) << "DEBUG: drop_not_allowed_switches: allowed=" << allowed;
            if (allowed) continue;
            LogLine(3) << "DEBUG: drop_not_allowed_switches: erase component " << pointerText(&*member) << " "
                       << (*member)->id;
            (*member)->setRadioGroup(nullptr);
            // Erasing invalidates the iterator, so the scan stops here and starts again from the
            // first member. The back pointer is cleared beforehand, while the member is still
            // held.
            members_.erase(member);
            dropped = true;
            break;
        }
    }
}

// The legacy test comes first, so a default that names a legacy member is passed over. With
// members old (legacy), a and b, the default "b" gives b, while "old" or an unknown id gives a.
ZoComponent* ZoRadioGroup::getDefault() const {
    ZoComponent* firstUsable = nullptr;
    for (const ZoComponentPtr& member : members_) {
        if (member->legacy) continue;
        if (member->id == defaultComponent) return member.get();
        if (!firstUsable) firstUsable = member.get();
    }
    if (!firstUsable) throw internalError(internal_errors::kRadioGroupWithoutMember);
    return firstUsable;
}

// Raises like getDefault when nothing is selected and the group has no usable member.
ZoComponent* ZoRadioGroup::getActive() const {
    ZoComponent* selected = getSelected();
    return selected ? selected : getDefault();
}

std::vector<ZoComponent*> ZoRadioGroup::getMembers() const {
    std::vector<ZoComponent*> members;
    for (const ZoComponentPtr& member : members_) members.push_back(member.get());
    return members;
}

// --- ZoSubGroup ---

ZoSubGroup::ZoSubGroup(std::string name, std::string description, BuildPtr build)
    : ZoGroup(std::move(name), std::move(description), std::move(build)) {}

// The set folds equal marks together: '*' and '*' give '*', while '*' and ' ' give '.'. A nested
// sub-group with mixed marks passes its own '.' upwards.
char ZoSubGroup::getMark() const {
    std::set<char> marks;
    for (const ZoCompNodePtr& child : children) marks.insert(child->getMark());
    if (marks.empty()) return ' ';
    return marks.size() == 1 ? *marks.begin() : '.';
}

std::string ZoSubGroup::getDescription() const {
    // Counts children with any mark other than a blank, so marks '*', '=' and ' ' read as "2 of
    // 3". A nested group counts as one child.
    const auto marked = std::count_if(children.begin(), children.end(),
                                      [](const ZoCompNodePtr& child) { return child->getMark() != ' '; });
    return "<+> " + ZoGroup::getDescription() + " // " + std::to_string(marked) + " of " +
           std::to_string(children.size()) + " components selected";
}

// --- Log lines ---

LogLine& operator<<(LogLine& line, const ZoComponent& component) {
    if (!line.reachesOutput()) return line;
    return line << (component.id + " " + component.description);
}

LogLine& operator<<(LogLine& line, const std::vector<ZoComponent*>& components) {
    // Leaves before the text is built, so a long list costs nothing when the line is not written.
    if (!line.reachesOutput()) return line;
    std::string text;
    for (const ZoComponent* component : components) {
        if (!text.empty()) text += ", ";
        text += component->description + " (" + component->id + ")";
    }
    return line << text;
}
