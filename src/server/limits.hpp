// Per-client bounds: how many connections and streams one address holds,
// how fast it may post analytics or register for messages, and how long it
// waits after failed logins. Every table here is bounded, so a flood of
// addresses or names costs a fixed amount of memory; time is passed in, so
// the rules can be checked without waiting.
#pragma once

#include <boost/asio/ip/address.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace asterism::server {

using Clock = std::chrono::steady_clock;

// The key one client is counted under: an IPv4 address as it is, an IPv6
// address by its /64 network (one household or phone gets a whole /64, so a
// single address of it would be free to rotate), a v4-mapped address as its
// IPv4 form.
std::string address_key(const boost::asio::ip::address& address);

// Counts what each key holds open, up to `cap` per key. Thread-safe.
class OpenCounter {
public:
    explicit OpenCounter(int cap) : cap_(cap) {}
    // False (and nothing counted) when `key` already holds `cap`.
    bool acquire(const std::string& key);
    void release(const std::string& key);
    int count(const std::string& key) const;

private:
    int cap_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, int> open_;
};

// Token buckets per key: `burst` at most, refilled at `per_second`. Keys
// whose bucket is full again are forgotten; past `max_keys` the fullest go
// first. Thread-safe.
class RateLimiter {
public:
    RateLimiter(double burst, double per_second, std::size_t max_keys = 10000)
        : burst_(burst), per_second_(per_second), max_keys_(max_keys) {}
    // Takes `n` for `key`. Refused: the seconds until `n` will be there (never
    // less than 1), and nothing is taken. A request larger than the burst is
    // measured against a full bucket.
    std::optional<double> take(const std::string& key, double n, Clock::time_point now);

private:
    struct Bucket {
        double level;
        Clock::time_point at;
    };
    double level_of(const Bucket& b, Clock::time_point now) const;

    double burst_, per_second_;
    std::size_t max_keys_;
    std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
};

// Failed logins slow down their source: after `free_failures` failures
// from one address, each further one doubles that address's wait (1 s, 2 s,
// 4 s, ... up to `max_delay`); the same for one account name after
// `free_failures * 4` failures from anywhere, but that wait holds back only
// addresses that have failed themselves, so a correct login from a clean
// address always goes through. A success clears both records; records are
// forgotten an hour after their wait ends. Thread-safe.
class LoginThrottle {
public:
    LoginThrottle(int free_failures, std::chrono::seconds max_delay, std::size_t max_keys = 10000)
        : free_(free_failures), max_delay_(max_delay), max_keys_(max_keys) {}

    // Seconds to wait before `address` may try `name`, or nothing when it may
    // now. `name` is a digest of the typed name, never the name itself.
    std::optional<double> wait(const std::string& address, const std::string& name, Clock::time_point now);
    void failed(const std::string& address, const std::string& name, Clock::time_point now);
    void succeeded(const std::string& address, const std::string& name);

private:
    struct Record {
        int failures = 0;
        Clock::time_point until{};  // no attempt before this
        Clock::time_point last{};   // the last failure
    };
    void fail(std::unordered_map<std::string, Record>& table, const std::string& key, int free, Clock::time_point now);
    void trim(std::unordered_map<std::string, Record>& table, Clock::time_point now);

    int free_;
    std::chrono::seconds max_delay_;
    std::size_t max_keys_;
    std::mutex mutex_;
    std::unordered_map<std::string, Record> addresses_, names_;
};

}  // namespace asterism::server
