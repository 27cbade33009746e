/*
 * Matches text against POSIX extended expressions through Boost's C-style interface. Constructing
 * a Regexp compiles its pattern once into a Body that its copies share, and each match searches
 * with that compiled form. A pattern that does not compile or a search that runs out of memory
 * raises `error`, while a plain mismatch is just false.
 */
#include "system/regexp.h"

#include <boost/cregex.hpp>

#include "system/error.h"
#include "system/message_format.h"
#include "system/translate.h"

namespace {

constexpr unsigned kErrorTextLimit = 4096;

std::string compileErrorText(int code, const boost::regex_tA* expression) {
    // Zero-filled, so the result is a valid string even if nothing is written.
    char text[kErrorTextLimit] = {};
    boost::regerrorA(code, expression, text, sizeof text);
    return text;
}

template <class Patterns>
bool anyMatches(const Patterns& patterns, const std::string& text) {
    // Stops at the first hit; an empty collection matches nothing.
    for (const Regexp& pattern : patterns)
        if (pattern.match(text)) return true;
    return false;
}

}  // namespace

// The compiled expression, shared by every copy of one Regexp and freed with the last of them.
struct Regexp::Body {
    Body(const std::string& pattern, bool withSubMatches) : withSubMatches(withSubMatches) {
        // With REG_NEWLINE a dot does not match a line feed, so "a.b" finds nothing in "a\nb".
        int flags = boost::REG_EXTENDED | boost::REG_NEWLINE;
        if (!withSubMatches) flags |= boost::REG_NOSUB;
        int code = boost::regcompA(&expression, pattern.c_str(), flags);
        // A failed compile releases what it built, so there is nothing to free here.
        if (code != 0)
            throw error(kErrorClassUnset, kAgainNoAdvice, kStateStable, kSupportMaybe)
                << (messageFormat("err_bad_regexp") % pattern % compileErrorText(code, &expression));
    }
    ~Body() { boost::regfreeA(&expression); }
    Body(const Body&) = delete;
    Body& operator=(const Body&) = delete;

    bool withSubMatches;
    boost::regex_tA expression{};
};

Regexp::Regexp(const std::string& pattern, bool withSubMatches)
    : body_(std::make_shared<Body>(pattern, withSubMatches)), pattern_(pattern) {}

bool Regexp::match(const char* text) const {
    if (!text)
        throw error(kErrorInternal, kAgainNoAdvice, kStateStable, kSupportNeeded) << translate("err_bad_match_arg");
    // This is a search, not a whole-text comparison: "b+" matches "abbc" unless the pattern is
    // anchored.
    int result = boost::regexecA(&body_->expression, text, 0, nullptr, 0);
    if (result == 0) return true;
    if (result == boost::REG_ESPACE)
        throw error(kErrorClassUnset, kAgainNoAdvice, kStateStable, kSupportMaybe) << translate("err_regexp_nomem");
    return false;
}

bool Regexp::matchAny(const std::vector<Regexp>& patterns, const std::string& text) {
    return anyMatches(patterns, text);
}

bool Regexp::matchAny(const std::list<Regexp>& patterns, const std::string& text) { return anyMatches(patterns, text); }
