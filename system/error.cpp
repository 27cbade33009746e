/*
 * Collects an error's message lines and codes on its way from the raiser through its catchers,
 * then renders them for the reader. Insertions go to the back of the line queue, where addContext
 * and pushMessage open new lines, while addFooter puts one at the front. text() walks the queue
 * backwards, and report() adds the sentences that the codes call for.
 */
#include "system/error.h"

#include <boost/format.hpp>

#include "system/build_constants.h"
#include "system/translate.h"

error::error() : messages_(1) {}

error::error(int cls, int again, int state, int support)
    : messages_(1), class_(cls), again_(again), state_(state), support_(support) {}

error::~error() = default;

error& error::operator<<(const std::string& text) {
    messages_.back() += text;
    return *this;
}

error& error::operator<<(const char* text) {
    // A null pointer adds nothing; appending it to the string would be undefined behaviour.
    if (text) messages_.back() += text;
    return *this;
}

error& error::operator<<(char c) {
    messages_.back() += c;
    return *this;
}

error& error::operator<<(const boost::format& format) {
    messages_.back() += format.str();
    return *this;
}

error& error::appendNumber(long long value, bool isSigned) {
    // An unsigned value above the signed range arrives here negative, and the cast back restores
    // it: 18446744073709551615 comes in as -1 and prints in full.
    messages_.back() += isSigned ? std::to_string(value) : std::to_string(static_cast<unsigned long long>(value));
    return *this;
}

// The code set first wins: an error with class 2 and state 0 that is given class 4 and state 1
// keeps class 2 and takes state 1.
void error::fillUnsetCodes(int cls, int again, int state, int support) {
    if (class_ == 0) class_ = cls;
    if (again_ == 0) again_ = again;
    if (state_ == 0) state_ = state;
    if (support_ == 0) support_ = support;
}

error& error::addContext(int cls, int again, int state, int support) {
    messages_.emplace_back();
    fillUnsetCodes(cls, again, state, support);
    return *this;
}

error& error::addFooter(int cls, int again, int state, int support) {
    messages_.emplace_front();
    fillUnsetCodes(cls, again, state, support);
    return *this;
}

error& error::pushMessage() {
    messages_.emplace_back();
    return *this;
}

void error::addTag(int tag) { tags_.insert(tag); }

bool error::hasTag(int tag) const { return tags_.count(tag) != 0; }

std::string error::className() const {
    switch (class_) {
        case kErrorRepository: return "repository";
        case kErrorUser: return "user";
        case kErrorInternal: return "internal";
        case kErrorSystem: return "system";
        case kErrorDependencies: return "dependencies";
        case kErrorPackages: return "packages";
        default: return "e_class broken";
    }
}

// With "a" inserted, pushMessage called and "b" inserted, the result is "b\na\n". The empty line
// of a footer ends the text with a blank line.
std::string error::text() const {
    std::string result;
    for (auto line = messages_.rbegin(); line != messages_.rend(); ++line) result += *line + "\n";
    return result;
}

namespace {

// Null for an unset or unknown code, which makes report() leave the sentence out.
const char* stateSentenceKey(int state) {
    switch (state) {
        case kStateStable: return "error_sys_stable";
        case kStateUnsure: return "error_sys_unsure";
        case kStateBroken: return "error_sys_broken";
        default: return nullptr;
    }
}

const char* supportSentenceKey(int support) {
    switch (support) {
        case kSupportNone: return "error_supp_none";
        case kSupportMaybe: return "error_supp_maybe";
        case kSupportNeeded: return "error_supp_need";
        default: return nullptr;
    }
}

}  // namespace

std::string error::report() const {
    std::string result = text();
    if (class_ == kErrorUser) return result;

    // The text already ends with a line break, so this sentence brings none, while the two after
    // it each start with their own.
    if (const char* key = stateSentenceKey(state_)) result += translate(key);
    if (again_ == kAgainLater) result += "\n" + translate("error_rep_again");
    if (const char* key = supportSentenceKey(support_)) result += "\n" + translate(key);
    return result;
}

error internalError(const char* file, int line) {
    return error(kErrorInternal, kAgainNoAdvice, kStateStable, kSupportNeeded)
           << "An internal error occured in zol-vane, rev." << build::kRevision << " " << file << ", line " << line;
}

error internalError(const InternalErrorPlace& place) { return internalError(place.source, place.line); }
