// The system's regular expression: a compiled POSIX extended pattern with a yes-or-no search.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

class Regexp {
public:
    // Compiles `pattern` (extended syntax, newline-sensitive "^", "$" and ".", case-sensitive).
    // Raises error (0,1,1,2) "err_bad_regexp" naming the pattern and the library's text.
    explicit Regexp(const std::string& pattern, bool withSubMatches = false);

    // Whether the pattern matches somewhere in `text` (not anchored). Raises error (3,1,1,3)
    // "err_bad_match_arg" for a null text, error (0,1,1,2) "err_regexp_nomem" when the library
    // runs out of memory.
    bool match(const char* text) const;
    bool match(const std::string& text) const { return match(text.c_str()); }

    // True when at least one pattern of `patterns` matches `text`, tried in order; false for none.
    static bool matchAny(const std::vector<Regexp>& patterns, const std::string& text);
    static bool matchAny(const std::list<Regexp>& patterns, const std::string& text);

    // True when this and `other` share one compiled body (copies do).
    bool sharesBodyWith(const Regexp& other) const { return body_ == other.body_; }

    const std::string& pattern() const { return pattern_; }

    // Reserved for sub-match texts; the yes-or-no search never fills it.
    std::vector<std::string> captures;

private:
    struct Body;
    std::shared_ptr<Body> body_;
    std::string pattern_;
};
