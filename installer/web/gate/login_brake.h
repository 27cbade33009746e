// The brake on guessing passwords at the login page: after a few failed logins from one client
// address, or for one account, the next attempt must wait, longer after each further failure,
// and after many the address or account is locked out for a while. Failures are forgotten an
// hour after the last one, and a successful login forgets those of its address and account.
// Page-server thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "installer/web/gate/web_sessions.h"

class LoginBrake {
public:
    // Failures that cost nothing; the next one holds the next attempt back a second, each
    // further one twice as long as the one before, until the lock-out.
    static constexpr unsigned kFreeFailures = 3;
    static constexpr std::uint64_t kFirstDelayMilliseconds = 1000;
    static constexpr unsigned kLockOutFailures = 10;
    static constexpr std::uint64_t kLockOutMilliseconds = 15 * 60 * 1000;
    static constexpr std::uint64_t kForgetMilliseconds = 60 * 60 * 1000;
    // Records kept per kind; past it the one whose last failure is oldest goes.
    static constexpr std::size_t kMostRecords = 4096;

    explicit LoginBrake(SessionClock clock);

    // The milliseconds the client at `address` must still wait before it may try to log in as
    // `login`; 0 when it may try now.
    std::uint64_t waitBefore(const std::string& address, const std::string& login) const;
    // Counts a failed login as `login` from `address`; returns the failures now counted for the
    // address and for the account, the larger of the two.
    unsigned failed(const std::string& address, const std::string& login);
    // A successful login as `login` from `address`: both start afresh.
    void succeeded(const std::string& address, const std::string& login);

private:
    struct Failures {
        unsigned count = 0;
        std::uint64_t last = 0;       // when the last one was counted
        std::uint64_t heldUntil = 0;  // no attempt before
    };
    using Records = std::map<std::string, Failures>;

    static std::uint64_t waitOf(const Records& records, const std::string& key, std::uint64_t now);
    unsigned count(Records& records, const std::string& key, std::uint64_t now);
    static std::uint64_t delayAfter(unsigned failures);

    SessionClock clock_;
    Records addresses_;
    Records accounts_;  // by the account's name in lower case, without a domain
};

// The key of the account `login` names: the name after the last backslash, in lower case, so
// that "HOST\Administrator" and "administrator" share their failures.
std::string accountKey(const std::string& login);
