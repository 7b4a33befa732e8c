/*
 * Checks the limiting rules through small scenarios: how addresses become keys, how open slots are
 * counted, how buckets refill and how failed logins lengthen the wait. The rate and login tests
 * pass in time points counted from t0, so seconds go by without sleeping. There, an empty result
 * from take() or wait() means the caller may go on, and a value is the number of seconds to hold
 * back. Each test builds its own limiter, and within a test the order of calls matters.
 */
#include "limits.hpp"

#include <gtest/gtest.h>

namespace asterism::server {
namespace {

using namespace std::chrono_literals;
namespace ip = boost::asio::ip;

TEST(Limits, AddressKeysGroupAnIPv6NetworkAndUnmapIPv4) {
    const struct {
        const char* address;
        const char* key;
    } cases[] = {
        {"192.0.2.7", "192.0.2.7"},
        {"::ffff:192.0.2.7", "192.0.2.7"},
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"::1", "::/64"},
    };
    for (const auto& c : cases) EXPECT_EQ(address_key(ip::make_address(c.address)), c.key) << c.address;
}

// The refused third acquire must not use up a slot: were it counted, one release would still leave
// the key full and the next acquire would fail.
TEST(Limits, OpenCounterCapsEachKeyOnItsOwn) {
    OpenCounter counter(2);
    EXPECT_TRUE(counter.acquire("a"));
    EXPECT_TRUE(counter.acquire("a"));
    EXPECT_FALSE(counter.acquire("a"));
    EXPECT_TRUE(counter.acquire("b"));
    counter.release("a");
    EXPECT_TRUE(counter.acquire("a"));
    EXPECT_EQ(counter.count("a"), 2);
}

TEST(Limits, RateLimiterRefillsAtItsRateAndSaysHowLongToWait) {
    RateLimiter limiter(10, 1);  // a burst of 10, then one a second
    const Clock::time_point t0{};
    EXPECT_FALSE(limiter.take("a", 10, t0));
    // The bucket is empty, so 3 tokens at one a second take 3 seconds.
    const auto wait = limiter.take("a", 3, t0);
    ASSERT_TRUE(wait);
    EXPECT_EQ(*wait, 3);
    EXPECT_FALSE(limiter.take("b", 1, t0)) << "another key has its own bucket";
    // Only 2 tokens are back after 2 seconds. The take a second later succeeds, which also shows
    // that refused takes cost nothing.
    EXPECT_TRUE(limiter.take("a", 3, t0 + 2s));
    EXPECT_FALSE(limiter.take("a", 3, t0 + 3s));
    // More than a burst at once is measured against a full bucket.
    EXPECT_FALSE(limiter.take("c", 50, t0));
    // The take of 50 emptied the bucket of 10, so even one more is refused.
    EXPECT_TRUE(limiter.take("c", 1, t0));
}

TEST(Limits, FailedLoginsDoubleTheWaitOfTheirAddressOnly) {
    LoginThrottle throttle(3, 60s);
    const Clock::time_point t0{};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(throttle.wait("attacker", "acct", t0)) << i;
        throttle.failed("attacker", "acct", t0);
    }
    EXPECT_FALSE(throttle.wait("attacker", "acct", t0)) << "three failures are free";
    // Failure number and wait in seconds: the first failure past the three free ones costs 1, and
    // each later one doubles it.
    const std::pair<int, double> waits[] = {{4, 1}, {5, 2}, {6, 4}, {7, 8}};
    Clock::time_point t = t0;
    for (const auto& [failure, seconds] : waits) {
        throttle.failed("attacker", "acct", t);
        const auto wait = throttle.wait("attacker", "acct", t);
        ASSERT_TRUE(wait) << failure;
        EXPECT_EQ(*wait, seconds) << failure;
        // Moves on by exactly the wait, the first moment at which a login is allowed again.
        t += std::chrono::seconds(static_cast<int>(seconds));
        EXPECT_FALSE(throttle.wait("attacker", "acct", t)) << failure;
    }
    for (int i = 0; i < 20; ++i) throttle.failed("attacker", "acct", t);
    EXPECT_EQ(*throttle.wait("attacker", "acct", t), 60) << "the wait is bounded";
    EXPECT_FALSE(throttle.wait("friend", "acct", t)) << "a clean address is never held back";
    throttle.succeeded("attacker", "acct");
    EXPECT_FALSE(throttle.wait("attacker", "acct", t));
}

TEST(Limits, AnAccountUnderAttackHoldsBackOnlyAddressesThatFailed) {
    LoginThrottle throttle(2, 900s);
    const Clock::time_point t0{};
    // Eight addresses fail twice each: none is past its own allowance, but
    // the account is past its allowance of eight.
    for (int a = 0; a < 8; ++a) {
        throttle.failed("bot" + std::to_string(a), "acct", t0);
        throttle.failed("bot" + std::to_string(a), "acct", t0);
    }
    throttle.failed("bot8", "acct", t0);
    // bot0 failed twice, which its own allowance of 2 permits, so this wait can only come from the
    // account's record.
    EXPECT_TRUE(throttle.wait("bot0", "acct", t0));
    EXPECT_FALSE(throttle.wait("bot0", "other", t0)) << "another name is not held back";
    EXPECT_FALSE(throttle.wait("owner", "acct", t0)) << "the owner's clean address goes through";
}

TEST(Limits, LoginThrottleTablesStayBounded) {
    LoginThrottle throttle(1, 900s, 100);
    const Clock::time_point t0{};
    throttle.failed("old", "acct", t0);
    throttle.failed("old", "acct", t0);
    for (int i = 0; i < 1000; ++i) throttle.failed("a" + std::to_string(i), "n" + std::to_string(i), t0 + 1s);
    // The quietest records went first; a recent one is still there.
    EXPECT_FALSE(throttle.wait("old", "acct", t0 + 1s));
    // This second failure passes the allowance of 1 only if the first was still on record.
    throttle.failed("a999", "n999", t0 + 1s);
    EXPECT_TRUE(throttle.wait("a999", "n999", t0 + 1s));
}

}  // namespace
}  // namespace asterism::server
