// The sessions of the browsers that visit the web interface: which is authenticated (one at a
// time), when each expires, and the request token its forms must carry. Page-server thread only,
// but for the login record, which the command loop reads.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

// Milliseconds of a clock that only moves forward; the program uses the machine's 64-bit tick.
using SessionClock = std::function<std::uint64_t()>;

struct Session {
    std::string id;            // 24 lower-case letters, the value of the cookie "sessionID"
    bool active = false;       // authenticated
    std::uint64_t expiry = 0;  // on the store's clock
    std::string requestToken;  // what every POST of the session carries in "csrf_token"
    // The language its login page was switched to ("de_DE"); empty: the program's. Kept apart so
    // that a browser not yet logged in never changes the language of the administrator's pages.
    std::string loginLanguage;
};

// How a browser's cookie was judged (checkSession).
enum class SessionLookup {
    alive = 0,      // an active, unexpired session; its hour starts again
    unknown = 2,    // a session id the store does not know
    fresh = 3,      // no cookie: a new unauthenticated session; or an inactive or expired one
    malformed = 4,  // a cookie header that does not parse, or has no "sessionID"
    full = 5,       // a new session was needed and there is no room
    adopted = 6     // the pre-agreed id: a new active session stands for it
};

// The id of the session that logged in last. The page-server thread records each login; the
// command loop reads it for a restart into a newer installer, which takes the browser's session
// over, so that the administrator need not log in again.
class LoginRecord {
public:
    void record(const std::string& sessionId);
    // Empty before the first login.
    std::string sessionId() const;

private:
    mutable std::mutex mutex_;
    std::string sessionId_;
};

class SessionStore {
public:
    static constexpr std::size_t kMostSessions = 32;
    static constexpr std::uint64_t kLifetimeMilliseconds = 3600 * 1000;
    // The longest cookie name and value read; a longer one makes the header malformed.
    static constexpr std::size_t kLongestCookieName = 5001;
    static constexpr std::size_t kLongestCookieValue = 5000;

    // `presetId`: the session id a restarted installer agreed with the browser, accepted once
    // when it is 24 lower-case letters. `logins`, when given, records every login; it must
    // outlive the store.
    SessionStore(SessionClock clock, const std::string& presetId, LoginRecord* logins = nullptr);

    // Finds the session the "Cookie" header names and makes it current, or a new one, as
    // SessionLookup says. Ids are compared in constant time.
    SessionLookup checkSession(const std::optional<std::string>& cookieHeader);
    // Whether the "Cookie" header names an active, unexpired session; changes nothing (no
    // session made, none renewed, the current one kept).
    bool isAuthenticated(const std::optional<std::string>& cookieHeader) const;
    // A new unauthenticated session, made current; evicts the inactive session that expires first
    // when the store is full. False when there is no room.
    bool createSession();
    // Authenticates the current session under a new id and token, and ends every other session's
    // authentication: an id known before the login cannot be used to ride it. The login record
    // learns the new id.
    void activateCurrent();

    // The session the last look-up chose; null before any.
    Session* current();
    // Whether `posted` is the current session's token (constant time); never for an empty token.
    bool tokenMatches(const std::string& posted);

    std::size_t size() const { return sessions_.size(); }

private:
    void evictSession();
    std::string newId() const;
    void renew(Session& session);

    SessionClock clock_;
    LoginRecord* logins_;
    std::optional<std::string> presetId_;
    std::map<std::string, Session> sessions_;  // by id, in byte order
    std::string currentId_;
};

// The "sessionID" value of a Cookie header ("a=1; sessionID=x"): nothing when the header is
// malformed (a pair without "=", a name or value too long) or has no such cookie; the later of
// two wins.
std::optional<std::string> sessionCookie(const std::string& header);
