// The server's durable state: the event store's JSON tree, the digests of
// messaging tokens and write sessions, and analytics events — behind one
// small interface with two backends: an embedded SQLite file (the default)
// and a PostgreSQL database that several servers can share.
//
// The tree is kept as its leaves: one row per string value, keyed by the
// canonical path text (keys joined by '/'). Inner nodes exist only through
// the leaves below them, so an object left without leaves disappears, and a
// subtree is the range of rows whose key starts with "PATH/" (keys compared
// as bytes). Invariant: no row's path lies above another row's path.
//
// Once commit() returns, the change is on disk and survives a killed
// process. A Database is one connection and is not thread-safe; the writer
// and each reader own their own (DatabasePool hands readers out).
#pragma once

#include "sqlite.hpp"
#include "store_path.hpp"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace asterism::server {

// Changes that other servers committed to a shared database, in commit
// order. The feed runs its own thread and calls its sink there.
class ChangeFeed {
public:
    // What one server tells the streams of all the others.
    struct Broadcast {
        enum class Kind { Message, Rotate } kind;
        std::string data;  // Message: {"from", "text"} as JSON
    };
    struct Batch {
        std::vector<std::string> paths;     // canonical paths changed
        std::vector<Broadcast> broadcasts;  // in commit order
        // Some changes could not be told one by one (the feed fell behind the
        // kept log): every followed path must be read again.
        bool everything = false;
    };
    using Sink = std::function<void(Batch)>;
    virtual ~ChangeFeed() = default;
};

// For both backends: rows strictly below `text` have keys in ["text/",
// "text0"): '0' is the byte after '/', and both compare keys bytewise.
void subtree_range(const std::string& text, std::string& low, std::string& high);
// Inserts the leaf at `relative` (keys below the read path) into `tree`.
void insert_leaf(nlohmann::json& tree, const StorePath& relative, std::string value);

class Database {
public:
    enum class Mode { Writer, Reader };
    virtual ~Database() = default;

    // --- transactions (Writer) -------------------------------------------
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    // Nested scopes inside a transaction, so one failing step of a group can
    // be undone without undoing the others.
    virtual void savepoint() = 0;
    virtual void release() = 0;
    virtual void rollback_to_savepoint() = 0;

    // --- the tree ----------------------------------------------------------
    // The value at `path`: a string for a leaf, an object for an inner node,
    // null when nothing is stored at or below it.
    virtual nlohmann::json read(const StorePath& path) = 0;
    // Stores `value` at `path` (not the root), replacing whatever stood at or
    // below it and any leaf above it.
    virtual void put(const StorePath& path, std::string_view value) = 0;
    // Removes whatever is at or below `path` (not the root).
    virtual void erase(const StorePath& path) = 0;

    // --- messaging tokens (digests only) ---------------------------------
    virtual void add_token(const std::string& digest) = 0;
    virtual bool has_token(const std::string& digest) = 0;
    virtual void remove_token(const std::string& digest) = 0;
    virtual void clear_tokens() = 0;
    virtual std::int64_t token_count() = 0;

    // --- write sessions (digests only) -----------------------------------
    virtual void add_session(const std::string& digest, std::int64_t expires_unix) = 0;
    // Sessions still valid at `now_unix`; a writer removes the expired ones
    // first.
    virtual std::vector<std::pair<std::string, std::int64_t>> live_sessions(std::int64_t now_unix) = 0;
    // The expiry of one session, or nullopt when there is none.
    virtual std::optional<std::int64_t> session_expiry(const std::string& digest) = 0;
    // Ends one session (logout), every session (a new account), or those
    // expired at `now_unix`.
    virtual void remove_session(const std::string& digest) = 0;
    virtual void clear_sessions() = 0;
    virtual void prune_sessions(std::int64_t now_unix) = 0;

    // --- analytics ---------------------------------------------------------
    virtual void add_event(const std::string& day, const std::string& name, const std::string& params_json) = 0;
    // Drops the oldest events until at most `max_rows` remain and their names
    // and parameters hold at most `max_bytes` (Writer, inside a transaction).
    virtual void limit_events(std::int64_t max_rows, std::int64_t max_bytes) = 0;
    // Event counts by name, most frequent first (ties by name).
    virtual std::vector<std::pair<std::string, std::int64_t>> event_counts() = 0;

    // --- several servers on one database -----------------------------------
    // True when other servers may write the same database: sessions they
    // issue and changes they make are not known to this process until read.
    virtual bool shared() const { return false; }
    // For a writer of a shared database: a feed of the tree changes committed
    // by the other servers from now on (this one's own are left out; it
    // knows them). nullptr when nobody else can write.
    virtual std::unique_ptr<ChangeFeed> open_feed(ChangeFeed::Sink sink) {
        (void)sink;
        return nullptr;
    }
    // Inside a transaction of a shared database's writer: the other servers'
    // feeds carry `broadcast` to them once it commits. Nothing to do where
    // nobody else listens.
    virtual void broadcast(const ChangeFeed::Broadcast& broadcast) { (void)broadcast; }
};

// The `database` setting: a postgresql:// (or postgres://) URI, else a
// SQLite file.
bool is_postgresql(std::string_view location);
// `location` fit for a message: a URI's password (in its user part or a
// password= parameter) is replaced by "***".
std::string redacted(std::string_view location);
// `message` (say, a database client's error, which may quote what it could
// not parse) with `location` redacted and every password in it, as written
// or decoded, replaced by "***".
std::string without_passwords(std::string message, std::string_view location);
// Opens the backend `location` names. Writer creates the file or the tables
// when missing; Reader expects them to exist (the server's writer made
// them). Throws StoreError naming the (redacted) location when it cannot.
std::unique_ptr<Database> open_database(const std::string& location, Database::Mode mode);

// The embedded backend: one SQLite file in WAL mode with synchronous=FULL.
class SqliteDatabase final : public Database {
public:
    SqliteDatabase(const std::string& file, Mode mode);

    void begin() override;
    void commit() override;
    void rollback() override;
    void savepoint() override;
    void release() override;
    void rollback_to_savepoint() override;

    nlohmann::json read(const StorePath& path) override;
    void put(const StorePath& path, std::string_view value) override;
    void erase(const StorePath& path) override;

    void add_token(const std::string& digest) override;
    bool has_token(const std::string& digest) override;
    void remove_token(const std::string& digest) override;
    void clear_tokens() override;
    std::int64_t token_count() override;

    void add_session(const std::string& digest, std::int64_t expires_unix) override;
    std::vector<std::pair<std::string, std::int64_t>> live_sessions(std::int64_t now_unix) override;
    std::optional<std::int64_t> session_expiry(const std::string& digest) override;
    void remove_session(const std::string& digest) override;
    void clear_sessions() override;
    void prune_sessions(std::int64_t now_unix) override;

    void add_event(const std::string& day, const std::string& name, const std::string& params_json) override;
    void limit_events(std::int64_t max_rows, std::int64_t max_bytes) override;
    std::vector<std::pair<std::string, std::int64_t>> event_counts() override;

private:
    void erase_text(const std::string& text);

    Connection db_;
    Mode mode_;
    Statement begin_, commit_, rollback_, savepoint_, release_, rollback_to_;
    Statement read_one_, read_range_, read_all_;
    Statement erase_one_, erase_range_, insert_leaf_;
    Statement add_token_, has_token_, remove_token_, clear_tokens_, count_tokens_;
    Statement add_session_, prune_sessions_, list_sessions_, session_expiry_, remove_session_, clear_sessions_;
    Statement add_event_, count_events_, total_events_, oldest_events_, drop_events_;
    // Rows and bytes of the analytics table, counted once and then kept up
    // to date by this connection (the only writer); forgotten on a rollback.
    std::optional<std::pair<std::int64_t, std::int64_t>> event_totals_;
    // Reused across writes so that a put allocates nothing once warm.
    std::string text_, low_, high_;
};

// A few reader connections for request threads: each read takes one that is
// free (opening another, up to `size`, when none is) and gives it back.
// Thread-safe.
class DatabasePool {
public:
    using Open = std::function<std::unique_ptr<Database>()>;
    DatabasePool(Open open, std::size_t size);

    class Lease {
    public:
        Lease(DatabasePool& pool, std::unique_ptr<Database> db) : pool_(&pool), db_(std::move(db)) {}
        Lease(Lease&& other) noexcept : pool_(std::exchange(other.pool_, nullptr)), db_(std::move(other.db_)) {}
        Lease& operator=(Lease&&) = delete;
        ~Lease();
        Database& operator*() const { return *db_; }
        Database* operator->() const { return db_.get(); }
        // A reader whose connection failed is dropped instead of given back.
        void discard() { db_.reset(); }

    private:
        DatabasePool* pool_;
        std::unique_ptr<Database> db_;
    };

    Lease lease();

private:
    Open open_;
    std::size_t size_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<Database>> idle_;
    std::size_t open_count_ = 0;  // idle and leased
};

}  // namespace asterism::server
