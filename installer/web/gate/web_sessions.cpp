#include "installer/web/gate/web_sessions.h"

#include <algorithm>

#include "system/random.h"

namespace {

constexpr const char* kLowerCase = "abcdefghijklmnopqrstuvwxyz";
constexpr int kIdLength = 24;

bool isSessionId(const std::string& text) {
    return text.size() == static_cast<std::size_t>(kIdLength) &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

bool endsPart(char c) { return c == ';' || c == '\n' || c == '\r'; }

}  // namespace

std::optional<std::string> sessionCookie(const std::string& header) {
    std::map<std::string, std::string> cookies;
    std::size_t at = 0;
    for (;;) {
        while (at < header.size() && (header[at] == ' ' || header[at] == '\t')) ++at;
        const std::size_t nameStart = at;
        while (at < header.size() && header[at] != '=' && !endsPart(header[at])) ++at;
        if (at - nameStart > SessionStore::kLongestCookieName) return std::nullopt;
        if (at >= header.size() || header[at] != '=') return std::nullopt;
        const std::string name = header.substr(nameStart, at - nameStart);
        const std::size_t valueStart = ++at;
        while (at < header.size() && !endsPart(header[at])) ++at;
        if (at - valueStart > SessionStore::kLongestCookieValue) return std::nullopt;
        cookies[name] = header.substr(valueStart, at - valueStart);
        if (at >= header.size() || header[at] != ';') break;
        ++at;
    }
    auto found = cookies.find("sessionID");
    if (found == cookies.end()) return std::nullopt;
    return found->second;
}

void LoginRecord::record(const std::string& sessionId) {
    std::lock_guard lock(mutex_);
    sessionId_ = sessionId;
}

std::string LoginRecord::sessionId() const {
    std::lock_guard lock(mutex_);
    return sessionId_;
}

SessionStore::SessionStore(SessionClock clock, const std::string& presetId, LoginRecord* logins)
    : clock_(std::move(clock)), logins_(logins) {
    if (isSessionId(presetId)) presetId_ = presetId;
}

SessionLookup SessionStore::checkSession(const std::optional<std::string>& cookieHeader) {
    if (!cookieHeader || cookieHeader->empty()) return createSession() ? SessionLookup::fresh : SessionLookup::full;
    const std::optional<std::string> id = sessionCookie(*cookieHeader);
    if (!id) return SessionLookup::malformed;
    // Every stored id is compared, so the time taken tells nothing of how close a guess came.
    Session* found = nullptr;
    for (auto& [storedId, session] : sessions_)
        if (secretsEqual(storedId, *id)) found = &session;
    if (!found) {
        if (!presetId_ || !secretsEqual(*presetId_, *id)) return SessionLookup::unknown;
        presetId_.reset();  // adopted once
        if (!createSession()) return SessionLookup::full;
        activateCurrent();
        return SessionLookup::adopted;
    }
    currentId_ = found->id;
    if (!found->active) return SessionLookup::fresh;
    if (clock_() >= found->expiry) {
        found->active = false;
        return SessionLookup::fresh;
    }
    renew(*found);
    return SessionLookup::alive;
}

bool SessionStore::isAuthenticated(const std::optional<std::string>& cookieHeader) const {
    const std::optional<std::string> id = cookieHeader ? sessionCookie(*cookieHeader) : std::nullopt;
    if (!id) return false;
    bool alive = false;
    for (const auto& [storedId, session] : sessions_)
        if (secretsEqual(storedId, *id) && session.active && clock_() < session.expiry) alive = true;
    return alive;
}

bool SessionStore::createSession() {
    if (sessions_.size() >= kMostSessions) evictSession();
    if (sessions_.size() >= kMostSessions) return false;
    Session session;
    session.id = newId();
    session.requestToken = secureRandomUuid();
    renew(session);
    currentId_ = session.id;
    sessions_.emplace(session.id, session);
    return true;
}

void SessionStore::activateCurrent() {
    Session* session = current();
    if (!session) return;
    Session renewed = *session;
    sessions_.erase(renewed.id);
    for (auto& [id, other] : sessions_) other.active = false;
    renewed.id = newId();
    renewed.requestToken = secureRandomUuid();
    renewed.active = true;
    renew(renewed);
    currentId_ = renewed.id;
    sessions_.emplace(renewed.id, renewed);
    if (logins_) logins_->record(renewed.id);
}

Session* SessionStore::current() {
    auto found = sessions_.find(currentId_);
    return found == sessions_.end() ? nullptr : &found->second;
}

bool SessionStore::tokenMatches(const std::string& posted) {
    const Session* session = current();
    return session && !session->requestToken.empty() && secretsEqual(session->requestToken, posted);
}

void SessionStore::evictSession() {
    auto oldest = sessions_.end();
    for (auto candidate = sessions_.begin(); candidate != sessions_.end(); ++candidate)
        if (!candidate->second.active && (oldest == sessions_.end() || candidate->second.expiry < oldest->second.expiry))
            oldest = candidate;  // in id order: on equal expiry the smaller id goes
    if (oldest != sessions_.end()) sessions_.erase(oldest);
}

std::string SessionStore::newId() const {
    std::string id;
    do {
        id = secureRandomText(kIdLength, kLowerCase);
    } while (sessions_.count(id) || (presetId_ && *presetId_ == id));
    return id;
}

void SessionStore::renew(Session& session) { session.expiry = clock_() + kLifetimeMilliseconds; }
