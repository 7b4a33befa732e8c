// The hub: one thread that owns the writing database connection, the live
// followers of store paths and the messaging tokens.
//
// Everything that changes durable state or the set of followers is a job in
// one queue, run in arrival order. Consecutive write jobs are applied in one
// transaction and committed together (group commit), and only after that
// commit has reached the disk are their completions called — so a write is
// acknowledged once durable, many concurrent writers share one fsync, and
// writes are applied and acknowledged in the same order.
//
// After each commit the hub re-reads every followed path at or above or
// below a changed path, and when its value differs from the last one sent,
// hands one immutable event frame to every follower of that path. The
// followed paths are an ordered index, so a changed path finds them by its
// own prefixes (above) and one key range (below), whatever their number.
// Because subscription runs on the same thread, a new follower's first value
// is never older than a change it is later told about.
//
// On a database other servers share, their committed changes come through
// the database's change feed and are told to followers the same way.
#pragma once

#include "database.hpp"
#include "store_path.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace asterism::server {

// One live stream as the hub sees it. deliver() is called on the hub thread
// with a complete event-stream frame; it must queue the frame and return at
// once (a follower too slow to keep up closes itself, it never blocks the
// hub).
class Follower {
public:
    virtual ~Follower() = default;
    virtual void deliver(std::shared_ptr<const std::string> frame) = 0;
    // Called on the hub thread when a value the follower is owed could not
    // be read: it must close itself (and return at once), so that its client
    // reconnects and is sent the current values then, rather than waiting on
    // a stream that left one out.
    virtual void end() {}
};

// Frames in the event-stream format, one event each.
std::string value_frame(const std::string& path, const nlohmann::json& value);
std::string token_frame(const std::string& token);
std::string message_frame(const std::string& from, const std::string& text);

struct AnalyticsEvent {
    std::string name;
    std::string params_json;  // a JSON object, compact
};

// What the analytics table may hold; past either bound the oldest events go.
struct EventLimits {
    std::int64_t max_rows = 1000000;
    std::int64_t max_bytes = 256 * 1024 * 1024;
};

class Hub {
public:
    // `error` is empty on success, else says what failed (server-side detail;
    // the handler decides what a client sees).
    using Done = std::function<void(const std::string& error)>;

    // Opens (creating if needed) the database at `location` (a SQLite file or
    // a postgresql:// URI, see open_database) as this server's writer and
    // starts the hub thread. Throws StoreError when it cannot be opened.
    explicit Hub(const std::string& location);
    // Runs every job already queued, then stops the thread.
    ~Hub();
    Hub(const Hub&) = delete;
    Hub& operator=(const Hub&) = delete;

    // --- durable writes: `done` runs on the hub thread after the commit ----
    void put(StorePath path, std::string value, Done done);
    void erase(StorePath path, Done done);
    void record(std::vector<AnalyticsEvent> events, std::string day, EventLimits limits, Done done);
    void add_session(std::string digest, std::int64_t expires_unix, Done done);
    // Ends the session of `digest`, or every session when it is nullopt.
    void end_sessions(std::optional<std::string> digest, Done done);
    // Deletes the sessions expired at `now_unix`.
    void prune_sessions(std::int64_t now_unix, Done done);
    // A new messaging token; `done(error, token)`.
    void register_token(std::function<void(const std::string& error, const std::string& token)> done);
    // Every follower holding a token gets a new one on its stream (on a
    // shared database, the other servers' followers too); tokens of clients
    // not connected stop being valid (they are issued a new one when they
    // reconnect). `done(error, number of streams here given a new token)`.
    void rotate(std::function<void(const std::string& error, std::size_t rotated)> done);

    // --- followers ----------------------------------------------------------
    // Sends the current value of each path (and, when `token` is set, a token
    // event: the same token when it is registered, else a new one), then every
    // change. `token` may be an empty text, which asks for a new token.
    void follow(std::shared_ptr<Follower> follower, std::vector<StorePath> paths, std::optional<std::string> token);
    // Safe to call for a follower never followed, or twice.
    void unfollow(const Follower* follower);
    // Sends a message event to every stream holding a registered token (on a
    // shared database, through it to the other servers' streams too);
    // `done(number of tokens that had at least one open stream here)`.
    void push(std::string from, std::string text, std::function<void(std::size_t)> done);

    // Runs on the hub thread after every job queued before it, with the
    // writing connection read once: `done("")`, or `done(why)` when that read
    // failed. For the health check.
    void ping(Done done);

    // Runs every job queued so far, then drops every follower; returns once
    // done. For shutdown: afterwards the hub holds no connection.
    void quiesce();

    // Number of followers now attached (for health figures and tests).
    std::size_t follower_count() const;

private:
    struct Job {
        // Put and Erase carry their path and value here rather than in a
        // closure, so the busiest jobs cost no allocation of their own.
        enum class Kind { Put, Erase, Apply, Control } kind = Kind::Control;
        StorePath path;
        std::string value;
        std::function<void(Database&)> apply;  // Apply: a write that leaves the tree alone
        Done done;                             // for every write
        std::function<void()> control;         // Control: anything else
        bool is_write() const { return kind != Kind::Control; }
    };
    struct Followed {
        std::set<Follower*> followers;
        std::shared_ptr<const std::string> last;  // frame of the current value
    };
    using FollowedMap = std::map<std::string, Followed, std::less<>>;
    struct FollowerRecord {
        std::shared_ptr<Follower> follower;
        std::vector<std::string> paths;
        std::string token_digest;  // empty when the stream has no token
    };

    void enqueue(Job job);
    void run();
    void run_writes(std::vector<Job>& jobs, std::size_t begin, std::size_t end);
    void notify(const std::vector<std::string>& changed);
    void notify_all();
    void refresh(FollowedMap::iterator entry);
    std::shared_ptr<const std::string> current_frame(const std::string& path);
    void attach_token(Follower* follower, FollowerRecord& record, const std::string& token);
    // Gives every open stream with a token a new one; `first` for the server
    // that was asked (it also ends every other token and tells the other
    // servers). Returns an error text, empty on success.
    std::string rotate_streams(bool first, std::size_t& rotated);
    // Hands a message frame to every stream with a token; returns how many
    // tokens had a stream.
    std::size_t deliver_message(const std::string& frame);
    void detach_token(Follower* follower, FollowerRecord& record);

    std::unique_ptr<Database> db_;
    bool shared_ = false;  // other servers write the same database

    // Hub-thread state.
    FollowedMap followed_;
    // Buffers of run_writes() and notify(), kept to reuse their room.
    std::vector<std::string> changed_;
    std::vector<std::string> errors_;
    std::vector<FollowedMap::iterator> affected_;
    std::map<const Follower*, FollowerRecord> followers_;
    std::map<std::string, std::set<Follower*>> by_token_;  // token digest → streams

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Job> queue_;
    std::atomic<bool> queued_{false};  // queue_ is not empty, for the spin
    bool stopping_ = false;
    std::size_t follower_count_ = 0;  // guarded by mutex_
    std::thread thread_;
    // Last, so it stops first: its thread queues jobs on this hub.
    std::unique_ptr<ChangeFeed> feed_;
};

// Hex SHA-256 of a token: what the database keeps instead of the token.
std::string token_digest(const std::string& token);

}  // namespace asterism::server
