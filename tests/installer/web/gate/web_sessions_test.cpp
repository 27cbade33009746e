// The sessions of the web interface on a clock the test moves: how a cookie is read, when a
// session is alive, that authenticating gives a new id and token and ends every other session's
// authentication, the room for 32 sessions, and the pre-agreed session of a restart.
#include "installer/web/gate/web_sessions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "tests/installer/installer_fixture.h"

namespace {

bool isLetters(const std::string& id, std::size_t length) {
    return id.size() == length && std::all_of(id.begin(), id.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

TEST(SessionCookieTest, ReadsTheSessionIdOfAWellFormedHeaderOnly) {
    const std::string longest(SessionStore::kLongestCookieValue, 'v');
    const struct {
        std::string header;
        std::optional<std::string> id;
    } cases[] = {
        {"sessionID=abc", "abc"},
        {"  a=1;\tsessionID=abc; b=2", "abc"},
        {"sessionID=old; sessionID=new", "new"},
        {"sessionID=" + longest, longest},
        {"sessionID=" + longest + "v", std::nullopt},
        {"x; sessionID=abc", std::nullopt},  // a first pair without "=" spoils the header
        {"a=1; b=2", std::nullopt},
        {"sessionID=abc\r\nsessionID=later", "abc"},  // a line break ends the header's pairs
        {"sessionID=", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(sessionCookie(c.header), c.id) << c.header.substr(0, 40);
}

class SessionStoreTest : public InstallerFixture {
protected:
    SessionStore store(const std::string& presetId = "") {
        return SessionStore([this] { return now_; }, presetId);
    }
    static std::string cookie(const std::string& id) { return "sessionID=" + id; }

    std::uint64_t now_ = 1000;
};

TEST_F(SessionStoreTest, CookielessBrowserGetsANewUnauthenticatedSessionWithItsOwnToken) {
    SessionStore sessions = store();
    EXPECT_EQ(sessions.checkSession(std::nullopt), SessionLookup::fresh);
    const Session first = *sessions.current();
    EXPECT_TRUE(isLetters(first.id, 24)) << first.id;
    EXPECT_FALSE(first.active);
    EXPECT_EQ(first.requestToken.size(), 36u);
    EXPECT_EQ(sessions.checkSession(std::string()), SessionLookup::fresh);
    EXPECT_NE(sessions.current()->id, first.id);
    EXPECT_NE(sessions.current()->requestToken, first.requestToken);
    EXPECT_EQ(sessions.checkSession(cookie(first.id)), SessionLookup::fresh);  // known but not authenticated
    EXPECT_EQ(sessions.checkSession(cookie("nosuchsessionidxxxxxxxxx")), SessionLookup::unknown);
    EXPECT_EQ(sessions.checkSession("garbage"), SessionLookup::malformed);
}

TEST_F(SessionStoreTest, AuthenticationGivesANewIdAndTokenAndEndsTheOtherSessions) {
    SessionStore sessions = store();
    sessions.checkSession(std::nullopt);
    const Session before = *sessions.current();
    sessions.activateCurrent();
    const Session first = *sessions.current();
    EXPECT_TRUE(first.active);
    EXPECT_NE(first.id, before.id);
    EXPECT_NE(first.requestToken, before.requestToken);
    EXPECT_EQ(sessions.checkSession(cookie(before.id)), SessionLookup::unknown);  // the old id is gone
    EXPECT_EQ(sessions.checkSession(cookie(first.id)), SessionLookup::alive);

    sessions.checkSession(std::nullopt);  // a second browser logs in
    sessions.activateCurrent();
    const std::string second = sessions.current()->id;
    EXPECT_EQ(sessions.checkSession(cookie(first.id)), SessionLookup::fresh);
    EXPECT_EQ(sessions.checkSession(cookie(second)), SessionLookup::alive);
}

TEST_F(SessionStoreTest, SessionLivesAnHourAfterItsLastUse) {
    SessionStore sessions = store();
    sessions.checkSession(std::nullopt);
    sessions.activateCurrent();
    const std::string id = sessions.current()->id;
    now_ += SessionStore::kLifetimeMilliseconds - 1;
    EXPECT_EQ(sessions.checkSession(cookie(id)), SessionLookup::alive);  // renews the hour
    now_ += SessionStore::kLifetimeMilliseconds - 1;
    EXPECT_EQ(sessions.checkSession(cookie(id)), SessionLookup::alive);
    now_ += SessionStore::kLifetimeMilliseconds;
    EXPECT_EQ(sessions.checkSession(cookie(id)), SessionLookup::fresh);
    EXPECT_FALSE(sessions.current()->active);
    now_ = 0;  // an hour of idleness is not forgiven by anything but a new login
    EXPECT_EQ(sessions.checkSession(cookie(id)), SessionLookup::fresh);
}

TEST_F(SessionStoreTest, FullStoreEvictsTheInactiveSessionThatExpiresFirst) {
    SessionStore sessions = store();
    sessions.checkSession(std::nullopt);
    sessions.activateCurrent();
    const std::string active = sessions.current()->id;
    std::vector<std::string> ids;
    while (sessions.size() < SessionStore::kMostSessions) {
        ++now_;
        sessions.checkSession(std::nullopt);
        ids.push_back(sessions.current()->id);
    }
    ++now_;
    EXPECT_EQ(sessions.checkSession(std::nullopt), SessionLookup::fresh);
    EXPECT_EQ(sessions.size(), SessionStore::kMostSessions);
    EXPECT_EQ(sessions.checkSession(cookie(ids.front())), SessionLookup::unknown);  // the oldest went
    EXPECT_EQ(sessions.checkSession(cookie(ids[1])), SessionLookup::fresh);
    EXPECT_EQ(sessions.checkSession(cookie(active)), SessionLookup::alive);
}

TEST_F(SessionStoreTest, PreAgreedIdIsAdoptedOnceUnderANewIdWithAFreshToken) {
    const std::string preset = "abcdefghijklmnopqrstuvwx";
    SessionStore sessions = store(preset);
    EXPECT_EQ(sessions.checkSession(cookie(preset)), SessionLookup::adopted);
    const Session adopted = *sessions.current();
    EXPECT_TRUE(adopted.active);
    EXPECT_NE(adopted.id, preset);
    EXPECT_EQ(adopted.requestToken.size(), 36u);
    EXPECT_EQ(sessions.checkSession(cookie(preset)), SessionLookup::unknown);
    EXPECT_EQ(sessions.checkSession(cookie(adopted.id)), SessionLookup::alive);

    for (const std::string bad : {"ABCDEFGHIJKLMNOPQRSTUVWX", "abc", "abcdefghijklmnopqrstuvwx1"}) {
        SessionStore other = store(bad);
        EXPECT_EQ(other.checkSession(cookie(bad)), SessionLookup::unknown) << bad;
    }
}

TEST_F(SessionStoreTest, TokenMatchesOnlyTheCurrentSessionsOwn) {
    SessionStore sessions = store();
    sessions.checkSession(std::nullopt);
    const std::string other = sessions.current()->requestToken;
    sessions.checkSession(std::nullopt);
    const std::string own = sessions.current()->requestToken;
    EXPECT_TRUE(sessions.tokenMatches(own));
    EXPECT_FALSE(sessions.tokenMatches(other));
    EXPECT_FALSE(sessions.tokenMatches(""));
    EXPECT_FALSE(sessions.tokenMatches(own + "0"));
}

}  // namespace
