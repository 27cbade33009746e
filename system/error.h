// `error`: the exception of every failure a user or a script may see. It carries message lines
// (the newest printed first), four classifying codes and a set of tags.
#pragma once

#include <boost/format/format_fwd.hpp>

#include <deque>
#include <set>
#include <string>
#include <type_traits>

// The four codes of an error, in the order the constructor takes them. Each is a plain number
// in the error (any value is accepted and kept); 0 means "not set", which addContext and
// addFooter fill in.

// Error class (error::getClass): what kind of failure it is.
enum ErrorClass {
    kErrorClassUnset = 0,
    kErrorRepository = 1,
    kErrorUser = 2,
    kErrorInternal = 3,
    kErrorSystem = 4,
    kErrorDependencies = 5,
    kErrorPackages = 6
};

// Retry advice (error::getAgain): whether trying again later may help.
enum ErrorAgain { kAgainUnset = 0, kAgainNoAdvice = 1, kAgainLater = 2 };

// State the system was left in (error::getState).
enum ErrorState { kStateUnset = 0, kStateStable = 1, kStateUnsure = 2, kStateBroken = 3 };

// Need of support (error::getSupport).
enum ErrorSupport { kSupportUnset = 0, kSupportNone = 1, kSupportMaybe = 2, kSupportNeeded = 3 };

// Tags the driver's catchers test.
enum ErrorTag {
    kTagNotLoggedAgain = 0,  // an error whose "Error: " log line the driver leaves out
    kTagNoReport = 1         // all components already installed, or stopped by the user
};

class error {
public:
    // All four codes 0 ("not set"), one empty message line, no tags.
    error();
    // Codes in this order: class (ErrorClass), retry advice (ErrorAgain), state (ErrorState),
    // support (ErrorSupport); one empty line, no tags.
    error(int cls, int again, int state, int support);
    virtual ~error();

    error(const error&) = default;
    error& operator=(const error&) = default;

    // Each appends its text to the newest message line and returns this error.
    error& operator<<(const std::string& text);
    error& operator<<(const char* text);
    error& operator<<(char c);
    error& operator<<(const boost::format& format);
    // Integers in decimal.
    template <typename T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>) error& operator<<(T value) {
        return appendNumber(static_cast<long long>(value), std::is_signed_v<T>);
    }
    error& operator<<(bool) = delete;
    error& operator<<(const wchar_t*) = delete;

    // Pushes a new newest line (printed first) and fills each code that is still 0.
    error& addContext(int cls, int again, int state, int support);
    // Pushes a new empty oldest line (printed last) and fills each code that is still 0;
    // later insertions still go to the newest line.
    error& addFooter(int cls, int again, int state, int support);
    // Pushes a new newest line; codes unchanged.
    error& pushMessage();

    // Replaces the support need, set or not: what the catcher knows may outweigh the raiser.
    void setSupport(int support) { support_ = support; }

    void addTag(int tag);
    bool hasTag(int tag) const;

    // "repository", "user", "internal", "system", "dependencies", "packages", else "e_class broken".
    std::string className() const;
    // Every message line, newest first, each followed by "\n".
    std::string text() const;
    // `text`, then (except for user errors) the translated sentences for the state, the retry
    // advice and the support need; codes without a sentence add nothing.
    std::string report() const;

    int getClass() const { return class_; }
    int getAgain() const { return again_; }
    int getState() const { return state_; }
    int getSupport() const { return support_; }
    // Oldest line at the front, newest at the back.
    const std::deque<std::string>& messages() const { return messages_; }
    const std::set<int>& tags() const { return tags_; }

private:
    error& appendNumber(long long value, bool isSigned);
    void fillUnsetCodes(int cls, int again, int state, int support);

    std::deque<std::string> messages_;
    int class_ = 0;
    int again_ = 0;
    int state_ = 0;
    int support_ = 0;
    std::set<int> tags_;
};

// The internal error (kErrorInternal, kAgainNoAdvice, kStateStable, kSupportNeeded) with
// "An internal error occured in zol-vane, rev." + revision + " " + file + ", line " + line.
// Use ZO_INTERNAL_ERROR() so the place is the caller's, or a fixed InternalErrorPlace.
error internalError(const char* file, int line);

// A place an internal error names: the source as the text shows it, and the line. Support knows
// each impossible state by its place, so a fixed place stays as it is when the code around it
// moves; each folder keeps those its checks name in one table (<folder>_error_places.h, such as
// packages/packages_error_places.h).
struct InternalErrorPlace {
    const char* source;
    int line;
};
error internalError(const InternalErrorPlace& place);

#define ZO_INTERNAL_ERROR() internalError(__FILE__, __LINE__)
