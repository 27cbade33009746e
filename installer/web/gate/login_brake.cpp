/*
 * Slows down password guessing with two separate sets of failure records, one by client address
 * and one by account name. waitBefore is asked ahead of an attempt, and its outcome is then
 * reported through failed or succeeded. The times compared are readings of the one clock given to
 * the constructor.
 */
#include "installer/web/gate/login_brake.h"

#include <algorithm>

std::string accountKey(const std::string& login) {
    const std::size_t backslash = login.rfind('\\');
    std::string key = backslash == std::string::npos ? login : login.substr(backslash + 1);
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return key;
}

LoginBrake::LoginBrake(SessionClock clock) : clock_(std::move(clock)) {}

std::uint64_t LoginBrake::waitBefore(const std::string& address, const std::string& login) const {
    const std::uint64_t now = clock_();
    return std::max(waitOf(addresses_, address, now), waitOf(accounts_, accountKey(login), now));
}

unsigned LoginBrake::failed(const std::string& address, const std::string& login) {
    const std::uint64_t now = clock_();
    const unsigned byAddress = count(addresses_, address, now);
    // Both records are counted, whichever is larger: 2 failures for the address and 5 for the
    // account give 5.
    return std::max(byAddress, count(accounts_, accountKey(login), now));
}

void LoginBrake::succeeded(const std::string& address, const std::string& login) {
    addresses_.erase(address);
    accounts_.erase(accountKey(login));
}

std::uint64_t LoginBrake::waitOf(const Records& records, const std::string& key, std::uint64_t now) {
    auto found = records.find(key);
    // This test has to come before the subtraction, whose unsigned result would wrap to a huge
    // wait once the hold is over.
    if (found == records.end() || found->second.heldUntil <= now) return 0;
    return found->second.heldUntil - now;
}

unsigned LoginBrake::count(Records& records, const std::string& key, std::uint64_t now) {
    auto found = records.find(key);
    // An outdated record is dropped here at the next failure of its key, which then counts as the
    // first again.
    if (found != records.end() && now - found->second.last >= kForgetMilliseconds) {
        records.erase(found);
        found = records.end();
    }
    if (found == records.end()) {
        // A flood of addresses or names must not grow the records without end: the stalest goes.
        if (records.size() >= kMostRecords)
            records.erase(std::min_element(records.begin(), records.end(),
                                           [](const auto& a, const auto& b) { return a.second.last < b.second.last; }));
        found = records.emplace(key, Failures()).first;
    }
    Failures& failures = found->second;
    ++failures.count;
    failures.last = now;
    failures.heldUntil = now + delayAfter(failures.count);
    return failures.count;
}

std::uint64_t LoginBrake::delayAfter(unsigned failures) {
    if (failures <= kFreeFailures) return 0;
    // The count survives the lock-out, so an eleventh failure within the hour locks out for
    // another 15 minutes.
    if (failures >= kLockOutFailures) return kLockOutMilliseconds;
    // The tests above keep the shift between 0 and 5: failure 4 gives 1000 ms, failure 5 gives
    // 2000 ms and failure 9 gives 32000 ms.
    return kFirstDelayMilliseconds << (failures - kFreeFailures - 1);
}
