/*
 * Bounds what each client may do with three in-memory tables: counts of things held open, token
 * buckets, and failed-login records. Every entry point of the three classes holds its object's
 * mutex for the whole call, and the private helpers level_of, fail and trim rely on that lock. No
 * timer runs: refills, waits and expiry are worked out from stored time points whenever a key is
 * looked at. A successful acquire needs one matching release, and a login goes through wait first,
 * then failed or succeeded.
 */
#include "limits.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace asterism::server {

std::string address_key(const boost::asio::ip::address& address) {
    if (address.is_v4()) return address.to_string();
    const boost::asio::ip::address_v6 v6 = address.to_v6();
    if (v6.is_v4_mapped()) return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6).to_string();
    boost::asio::ip::address_v6::bytes_type bytes = v6.to_bytes();
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return boost::asio::ip::address_v6(bytes).to_string() + "/64";
}

bool OpenCounter::acquire(const std::string& key) {
    std::lock_guard lock(mutex_);
    // A new key starts at 0 here, and the reference lets the check and the increment share one
    // lookup.
    int& n = open_[key];
    if (n >= cap_) return false;
    ++n;
    return true;
}

void OpenCounter::release(const std::string& key) {
    std::lock_guard lock(mutex_);
    const auto it = open_.find(key);
    if (it == open_.end()) return;
    // Erasing at zero lets idle keys leave the table; a release for an unknown key has already
    // returned.
    if (--it->second <= 0) open_.erase(it);
}

int OpenCounter::count(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto it = open_.find(key);
    return it == open_.end() ? 0 : it->second;
}

double RateLimiter::level_of(const Bucket& b, Clock::time_point now) const {
    // A `now` older than the bucket counts as no time passed. With burst 10, rate 2 and level 3,
    // two seconds give 7 and five seconds give 10, not 13.
    const double elapsed = std::chrono::duration<double>(now - b.at).count();
    return std::min(burst_, b.level + std::max(0.0, elapsed) * per_second_);
}

std::optional<double> RateLimiter::take(const std::string& key, double n, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    auto it = buckets_.find(key);
    if (it == buckets_.end()) {
        if (buckets_.size() >= max_keys_) {
            // Full buckets carry nothing worth keeping; past that, the fullest
            // are the ones closest to being forgotten anyway.
            std::vector<std::pair<double, std::string>> levels;
            for (const auto& [k, b] : buckets_) levels.emplace_back(level_of(b, now), k);
            std::sort(levels.begin(), levels.end(), std::greater<>());
            // At least a tenth goes at once (1000 of 10000), so the sort isn't repeated for every
            // new key; the loop then continues through buckets that are full.
            const std::size_t drop = std::max<std::size_t>(1, max_keys_ / 10);
            for (std::size_t i = 0; i < levels.size() && (i < drop || levels[i].first >= burst_); ++i) {
                buckets_.erase(levels[i].second);
            }
        }
        it = buckets_.emplace(key, Bucket{burst_, now}).first;
    }
    const double level = level_of(it->second, now);
    const double need = std::min(n, burst_);
    if (level < need) {
        // Nothing is stored on refusal, so the refill keeps running from the same point. Level
        // 0.5, need 1 and rate 0.25 give 2 seconds.
        return std::max(1.0, std::ceil((need - level) / per_second_));
    }
    it->second = Bucket{level - need, now};
    return std::nullopt;
}

std::optional<double> LoginThrottle::wait(const std::string& address, const std::string& name, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    const auto seconds_until = [now](Clock::time_point t) {
        return std::max(1.0, std::ceil(std::chrono::duration<double>(t - now).count()));
    };
    const auto a = addresses_.find(address);
    if (a == addresses_.end() || a->second.failures == 0) return std::nullopt;
    if (a->second.until > now) return seconds_until(a->second.until);
    const auto n = names_.find(name);
    if (n != names_.end() && n->second.until > now) return seconds_until(n->second.until);
    return std::nullopt;
}

void LoginThrottle::fail(std::unordered_map<std::string, Record>& table, const std::string& key, int free,
                         Clock::time_point now) {
    // Trimming comes before the reference below is taken, since it may erase records; a known key
    // adds nothing and skips it.
    if (table.size() >= max_keys_ && table.find(key) == table.end()) trim(table, now);
    Record& r = table[key];
    // An hour of quiet after the last wait starts the count afresh.
    if (r.failures > 0 && std::max(r.until, r.last) + std::chrono::hours(1) < now) r = Record{};
    ++r.failures;
    r.last = now;
    if (r.failures > free) {
        // With free = 3, failures 4, 5 and 6 wait 1, 2 and 4 seconds. The limit of 30 keeps the
        // shift within 64 bits however long the failures go on.
        const int doublings = std::min(r.failures - free - 1, 30);
        const auto delay = std::min<std::chrono::seconds>(std::chrono::seconds(std::int64_t{1} << doublings), max_delay_);
        r.until = now + delay;
    }
}

void LoginThrottle::trim(std::unordered_map<std::string, Record>& table, Clock::time_point now) {
    // Records whose wait ended long ago go first; then the longest quiet.
    for (auto it = table.begin(); it != table.end();) {
        if (std::max(it->second.until, it->second.last) + std::chrono::hours(1) < now) {
            it = table.erase(it);
        } else {
            ++it;
        }
    }
    // The second pass is needed only when expiry freed no room; it drops the oldest tenth by last
    // failure, even if a wait is still running.
    if (table.size() < max_keys_) return;
    std::vector<std::pair<Clock::time_point, std::string>> by_age;
    for (const auto& [k, r] : table) by_age.emplace_back(r.last, k);
    std::sort(by_age.begin(), by_age.end());
    const std::size_t drop = std::max<std::size_t>(1, max_keys_ / 10);
    for (std::size_t i = 0; i < drop && i < by_age.size(); ++i) table.erase(by_age[i].second);
}

void LoginThrottle::failed(const std::string& address, const std::string& name, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    fail(addresses_, address, free_, now);
    fail(names_, name, free_ * 4, now);
}

void LoginThrottle::succeeded(const std::string& address, const std::string& name) {
    std::lock_guard lock(mutex_);
    addresses_.erase(address);
    names_.erase(name);
}

}  // namespace asterism::server
