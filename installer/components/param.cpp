/*
 * Holds the answers to component settings and checks them by kind. setValue drives the work: it
 * refuses read-only settings and text that breaks quoting, calls the kind's validate, then lets
 * assign store the value, which some kinds normalise first. A refused entry does not reach assign,
 * and paths and passwords leave a reason in failure_ for getErrorText. Defaults are kept apart
 * from answers and come either from a given text or from detection on the system.
 */
#include "installer/components/param.h"

#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>
#include <cctype>
#include <sstream>

#include "packages/macro_expansion.h"
#include "packages/package_engine.h"
#include "installer/components/zo_component.h"
#include "system/error.h"
#include "system/file_ops.h"
#include "system/ip_addresses.h"
#include "system/log.h"
#include "system/message_format.h"
#include "system/password_policy.h"
#include "system/regexp.h"
#include "system/secret_masking.h"
#include "system/string_functions.h"
#include "system/text.h"
#include "system/text_parsing.h"
#include "system/tinybind.h"
#include "system/translate.h"

namespace {

// Settings of at least two labels of 1 to 63 letters, digits and hyphens, each starting and
// ending with a letter or digit.
const char* const kLabelRule =
    "^[A-Za-z0-9]([A-Za-z0-9\\-]{0,61}[A-Za-z0-9]){0,1}(\\.[A-Za-z0-9]([A-Za-z0-9\\-]{0,61}[A-Za-z0-9]){0,1}){1,}$";
// The whole value: a dotted quad merely contained in other text is no address.
const char* const kDottedQuad = "^\\d+\\.\\d+\\.\\d+\\.\\d+$";
// Needs a drive, a backslash and at least one more character. Dots and forward slashes do not
// match, and neither does a network path, although isAbsoluteWindowsPath accepts it.
const char* const kPathPattern = "^\\w:\\\\[[:alnum:]_[:blank:]()\\\\-]+$";

bool matches(const std::string& pattern, const std::string& value) { return Regexp(pattern).match(value); }

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// The host-name and domain-name refusals that come before the label rule.
bool isReservedHostName(const std::string& value) {
    // The length needs its own test: the label rule limits each label to 1 + 61 + 1 = 63
    // characters but not the number of labels. The longest name let through has 255.
    return value.size() >= 256 || value == "localhost.rev" || boost::algorithm::ends_with(value, ".in-addr.arpa");
}

// Characters of a value that would break out of a quoted command-line argument or an installer
// property.
bool breaksQuoting(const std::string& value) { return value.find_first_of("\"\r\n") != std::string::npos; }

// The number of UTF-16 code units of UTF-8 text.
std::size_t utf16Length(const std::string& text) {
    // For example, the bytes 61 C3 A9 count 1 + 1 with A9 skipped, so 2 units; the single
    // character F0 9F 98 80 also counts 2.
    std::size_t units = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) == 0x80) continue;  // a continuation byte
        units += c >= 0xF0 ? 2 : 1;        // four-byte characters need a surrogate pair
    }
    return units;
}

// The number at the start of `text` as stream extraction reads it; 0 when it reads none.
float leadingFloat(const std::string& text) {
    // A number too large for a float, such as 1e50, comes out as the largest float and not as 0,
    // so an upper bound still refuses it.
    std::istringstream in(text);
    float number = 0;
    in >> number;
    return number;
}

}  // namespace

bool isAbsoluteWindowsPath(const std::string& path) {
    // The separator at index 2 is required because "C:name" is relative to the drive's current
    // folder. The cast keeps isalpha defined for bytes above 127.
    if (path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' && isSeparator(path[2]))
        return true;
    if (path.size() < 4 || !isSeparator(path[0]) || !isSeparator(path[1]) || isSeparator(path[2])) return false;
    // The search starts after the leading pair and looks for the separator that ends the server
    // name: "\\srv\share" has it at index 5, "\\srv" has none and is refused.
    const std::size_t end = path.find_first_of("\\/", 2);
    return end != std::string::npos;
}

// --- Param ---

Param::Param(ZoComponent* owner, std::string id) : id_(std::move(id)), macros_(&noMacros()) {
    owners_.push_back(owner);
}

const std::vector<ZoComponent*>& Param::getComponents() const {
    // Callers may count on at least one owner and a first one that is not null. Without this, the
    // loops over owners would quietly answer false for a setting that belongs to nothing.
    if (owners_.empty() || !owners_.front()) throw ZO_INTERNAL_ERROR();
    return owners_;
}

std::string Param::getErrorText() const { return failure_.empty() ? errorMessage_ : errorMessage_ + " - " + failure_; }

void Param::setTexts(const std::string& name, const std::string& description, const std::string& errorMessage) {
    name_ = name;
    description_ = description;
    errorMessage_ = errorMessage;
}

void Param::setDefault(const std::string& text) {
    default_ = text;
    hasDefault_ = true;
}

std::string Param::getDefault() const {
    if (!hasDefault_)
        throw error(kErrorInternal, kAgainNoAdvice, kStateStable, kSupportNeeded)
            << "Param::getDefault - default value is not set for opton " << id_;
    // A detected value is returned literally. A given default is expanded at each call, so it
    // follows the macros as they stand then.
    return detected_ ? default_ : macros_->expand(default_);
}

std::string Param::getValueOrDefault() const {
    // The setting's own answer: a box ticked stays ticked while settings under it keep their
    // defaults, or sit in a group, which no answer ever reaches.
    if (!isUnset()) return value_;
    // Having no default gives the empty text here, where getDefault would throw.
    return hasDefault_ ? getDefault() : "";
}

void Param::readDefaultValue(const tinybind::Element& detection, bool lock) {
    DetectionResult result = requireEngine(engine_).detect(detection, *macros_);
    // When nothing is detected, the earlier default and the lock stay as they were.
    if (!result.found) return;
    default_ = result.value;
    hasDefault_ = detected_ = true;
    lock_ = lock;
    // The value passes through shownValue, so a detected password is logged masked.
    LogLine(3) << "DEBUG: Param::readDefaultValue : param '" << id_ << "' detected and equal '"
               << shownValue(result.value) << "'";
}

bool Param::is_readonly() const {
    if (lock_) return true;
    bool installed = false;
    for (const ZoComponent* owner : getComponents()) {
        const ComponentMode mode = owner->getMode();
        // One installed owner is enough: a setting shared by an upgraded and a new component is
        // read-only for both.
        if (mode == kComponentModeUpgrade || mode == kComponentModeUp2date) installed = true;
    }
    LogLine(3) << "Param::is_readonly: " << id_ << " return " << installed;
    return installed;
}

bool Param::isNotForInstall() const {
    const auto& owners = getComponents();
    // One unmarked owner is enough for true, even when the others are marked for install.
    return std::any_of(owners.begin(), owners.end(),
                       [](const ZoComponent* owner) { return !owner->isMarkedForInstall(); });
}

bool Param::setValue(const std::string& text) {
    // Changing a read-only setting is a caller's mistake rather than a wrong answer, so it throws
    // instead of returning false. Ask is_readonly first.
    if (is_readonly())
        throw error(kErrorInternal, kAgainNoAdvice, kStateStable, kSupportMaybe)
            << "Param::setValue: try to change read-only param";
    // Recorded even if the text is refused below, while the stored value changes only through
    // assign.
    enteredValue_ = text;
    if (breaksQuoting(text)) {
        // validate is not reached on this path, so a reason left by an earlier check has to be
        // cleared here, or getErrorText would append it to this refusal.
        failure_.clear();
        valid_ = false;
        return false;
    }
    if (!validate(text)) {
        valid_ = false;
        return false;
    }
    // Must follow validate, since ParamBool::assign throws on a word that validate would have
    // refused. If assign throws, the unset and valid marks keep their earlier state.
    assign(text);
    unset_ = 0;
    valid_ = true;
    return true;
}

// Any one sign is enough: a plain text setting is masked too when isSecretName recognises its id.
bool Param::isSecret() const { return getType() == "password" || behaviour_ == kSecure || isSecretName(id_); }

std::string Param::shownValue(const std::string& value) const { return isSecret() ? kMaskedValue : value; }

// --- SubParams ---

bool SubParams::isSet() const {
    if (isUnset()) return false;
    // Only the branch of the chosen value counts, so settings under other branches may stay unset.
    // A value without a branch, or with an empty one, is complete by itself.
    auto branch = branches_.find(getValue());
    if (branch == branches_.end()) return true;
    return std::all_of(branch->second.begin(), branch->second.end(),
                       [](const ParamPtr& child) { return child->isSet(); });
}

void SubParams::addToBranch(const std::string& branchId, ParamPtr child) {
    branches_[branchId].push_back(std::move(child));
}

std::vector<std::string> SubParams::getBranchIds() const {
    std::vector<std::string> ids;
    for (const auto& [id, children] : branches_) ids.push_back(id);
    return ids;
}

const ParamList& SubParams::getBranch(const std::string& branchId) const {
    LogLine(3) << "DEBUG: SubParams::getBranch: br=" << branchId << ", param ID " << getId();
    auto branch = branches_.find(branchId);
    // An unknown id is an error here, while isSet accepts a value without a branch. Take ids from
    // getBranchIds.
    if (branch == branches_.end()) throw ZO_INTERNAL_ERROR();
    return branch->second;
}

// --- Booleans and choices ---

namespace {

bool isTrueWord(const std::string& word) { return word == "true" || word == "y" || word == "yes"; }
bool isFalseWord(const std::string& word) { return word == "false" || word == "n" || word == "no"; }

std::string lowered(std::string text) {
    toLowerInPlace(text);
    return text;
}

}  // namespace

bool ParamBool::validate(const std::string& value) {
    const std::string word = lowered(value);
    return isTrueWord(word) || isFalseWord(word);
}

void ParamBool::assign(const std::string& value) {
    const std::string stored = storedForm(value);
    // setValue has validated the word already, so this catches only a call that skipped
    // validation. "Yes" is stored as "true", "N" as "false".
    if (stored.empty()) throw ZO_INTERNAL_ERROR();
    Param::assign(stored);
}

std::string ParamBool::storedForm(const std::string& value) {
    const std::string word = lowered(value);
    if (isTrueWord(word)) return "true";
    if (isFalseWord(word)) return "false";
    return "";
}

bool ParamEnum::validate(const std::string& value) {
    // The choice's id is compared, case included, not the text shown. For ParamLocalIP a valid
    // value is "item1" or "all", not the address.
    return std::any_of(choices_.begin(), choices_.end(), [&](const auto& choice) { return choice.first == value; });
}

ParamLocalIP::ParamLocalIP(ZoComponent* owner, std::string id, bool allAllowed)
    : ParamEnum(owner, std::move(id)), allAllowed_(allAllowed) {
    Choices choices;
    // The number is taken before the entry is added, so three addresses become item1 to item3. The
    // ids follow the order of the address list at construction.
    for (const std::string& address : IP::getAddresses())
        choices.emplace_back("item" + std::to_string(choices.size() + 1), address);
    if (allAllowed_) choices.emplace_back("all", translate("options_select_all_IPs"));
    setChoices(std::move(choices));
}

// --- Paths ---

bool ParamPath::validate(const std::string& value) {
    failure_.clear();
    // Whatever the checks throw becomes a refusal with a general reason, so setValue sees only
    // true or false.
    try {
        return validatePath(value);
    } catch (...) {
        failure_ = translate("param_path_not_valid");
        return false;
    }
}

bool ParamPath::validatePath(const std::string& value) {
    // The order of the checks picks the message. Relative paths are turned away first, so the file
    // system is not asked about something that depends on the current folder.
    if (!isAbsoluteWindowsPath(value)) {
        failure_ = translate("param_path_not_full");
        return false;
    }
    // A folder that does not exist yet passes here; whether it must exist is settled last, by
    // exists_.
    if (fileops::exists(value) && !fileops::is_directory(value)) {
        failure_ = translate("param_path_not_directory");
        return false;
    }
    if (!matches(kPathPattern, value)) {
        failure_ = translate("param_path_contains_invalid_characters");
        LogLine(3) << "DEBUG: The regular expression " << kPathPattern << " did not match the pattern " << value;
        return false;
    }
    if (exists_ && !fileops::exists(value)) {
        failure_ = translate("param_path_not_exists");
        return false;
    }
    return true;
}

// "C:\App\" and "C:\App" are stored alike. A backslash right before a closing quote would also
// escape that quote in a Windows command line.
void ParamPath::assign(const std::string& value) { Param::assign(removeTrailingChar(value, '\\')); }

// --- Names and addresses ---

bool ParamUrl::validate(const std::string& value) { return matches("\\w+://.+/.*", value); }

bool ParamHostname::validate(const std::string& value) {
    if (isReservedHostName(value)) return false;
    // A single label such as "srv" fits neither pattern, because the label rule asks for at least
    // one dot.
    return matches(kLabelRule, value) || matches(kDottedQuad, value);
}

bool ParamDomain::validate(const std::string& value) {
    return !isReservedHostName(value) && matches(kLabelRule, value);
}

// Exactly one @ with at least one character on each side: "a@b" passes, "@b" and "a@b@c" do not.
bool ParamEmail::validate(const std::string& value) { return matches("^([^\\@]+){1}\\@([^\\@]+){1}$", value); }

// --- Numbers and texts ---

bool ParamInteger::validate(const std::string& value) {
    try {
        // An error from toInt, whether over the value or over a bound, ends in a refusal. Bounds
        // are inclusive: with 1 and 10, 10 passes and 11 does not.
        const long number = toInt(value);
        // The empty text gives no number to hold to the bounds.
        if (value.empty()) return true;
        if (!min_.empty() && number < toInt(min_)) return false;
        return max_.empty() || number <= toInt(max_);
    } catch (const error&) {
        return false;
    }
}

bool ParamFloat::validate(const std::string& value) {
    try {
        // The form is checked first because leadingFloat reads "abc" as 0, which could lie within
        // the bounds. "5.", ".5" and "-1e3" all have the right form.
        if (!matches("[-+]?(\\d+(\\.\\d*)?|\\d*\\.\\d+)([eE][-+]?\\d+)?", value)) return false;
        const float number = leadingFloat(value);
        if (!min_.empty() && leadingFloat(min_) > number) return false;
        return max_.empty() || !(number > leadingFloat(max_));
    } catch (const error&) {
        return false;
    }
}

bool ParamString::validate(const std::string& value) {
    try {
        // Length is counted in bytes here, while ParamPassword counts UTF-16 units: a UTF-8 "é" is
        // 2 here and 1 there.
        if (!minLength_.empty() && static_cast<long>(value.size()) < toInt(minLength_)) return false;
        if (!maxLength_.empty() && static_cast<long>(value.size()) > toInt(maxLength_)) return false;
        return regex_.empty() || matches(regex_, value);
    } catch (const error&) {
        return false;
    }
}

bool ParamPassword::validate(const std::string& value) {
    failure_.clear();
    try {
        return checkPassword(value);
    } catch (...) {
        failure_ = translate("param_password_validation_failed");
        return false;
    }
}

bool ParamPassword::checkPassword(const std::string& value) {
    // The setting's own limits come before the system's policy, so their more specific reasons are
    // reported first.
    const long length = static_cast<long>(utf16Length(value));
    if (!minLength_.empty() && length < toInt(minLength_)) {
        failure_ = (messageFormat("param_password_too_short") % minLength_).str();
        return false;
    }
    if (!maxLength_.empty() && toInt(maxLength_) < length) {
        failure_ = (messageFormat("param_password_too_long") % maxLength_).str();
        return false;
    }
    if (!regex_.empty() && !matches(regex_, value)) {
        failure_ = translate("param_password_contains_invalid_characters");
        return false;
    }
    // Without a login name there is no account to hold the policy against, and the checks above
    // decide alone.
    if (validateWithLogin_.empty()) return true;
    // Any code other than these four counts as accepted, so a new refusal code needs its own case.
    switch (validatePasswordPolicy(wstr(validateWithLogin_), wstr(value))) {
        case kPasswordInvalid: failure_ = translate("param_password_policy_not_valid"); return false;
        case kPasswordTooShort: failure_ = translate("param_password_policy_too_short"); return false;
        case kPasswordTooLong: failure_ = translate("param_password_policy_too_long"); return false;
        case kPasswordTooSimple: failure_ = translate("param_password_policy_too_simple"); return false;
        default: return true;
    }
}
