// The shared backend: the store on a PostgreSQL database, through libpq.
//
// Same tables and rules as the SQLite file (text compared as bytes, so a
// subtree is still a range of rows), plus a change log that lets several
// servers on one database tell their followers about each other's writes:
//
// - every committed transaction that changed the tree appends one row per
//   changed path to `changes`, numbered by `feed.last_seq`. The numbers come
//   from a row that each such commit updates, so they are gapless and in
//   commit order across every server (the row lock is held to the commit);
// - the same transaction sends NOTIFY asterism_changes with the last number;
// - each server's feed LISTENs, and on a notice (or once a second, in case
//   one was missed, or after its connection came back) reads the log from
//   the last number it saw. A hole in what it reads, or a lag longer than
//   the kept log, makes it re-read every followed path instead.
// - messages (/admin/push) and token rotations travel the same log, so every
//   server's streams get them too.
//
// A write is acknowledged only after its COMMIT returned, with
// synchronous_commit on (forced on when the server's default is off).
#pragma once

#include "database.hpp"

#include <libpq-fe.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace asterism::server {

class PgError : public StoreError {
public:
    using StoreError::StoreError;
};

class PgResult {
public:
    explicit PgResult(PGresult* result = nullptr) : result_(result) {}
    PgResult(PgResult&& other) noexcept : result_(std::exchange(other.result_, nullptr)) {}
    PgResult& operator=(PgResult&& other) noexcept {
        std::swap(result_, other.result_);
        return *this;
    }
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;
    ~PgResult() { PQclear(result_); }

    int rows() const { return PQntuples(result_); }
    std::string text(int row, int column) const {
        return std::string(PQgetvalue(result_, row, column), static_cast<std::size_t>(PQgetlength(result_, row, column)));
    }
    std::int64_t integer(int row, int column) const;
    // A bytea column, read in text form ("\x" and hex digits).
    std::string bytes(int row, int column) const;

private:
    PGresult* result_;
};

// One parameter: text (NUL-terminated, as libpq reads text parameters) or
// raw bytes sent in binary form.
struct PgParam {
    const std::string* value;
    bool binary = false;
};

class PgConnection {
public:
    // Connects; throws PgError naming the redacted URI when it cannot.
    explicit PgConnection(std::string uri);
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;
    ~PgConnection();

    // Runs `sql` (one or more statements, no parameters).
    PgResult exec(const char* sql);
    PgResult query(const char* sql, std::initializer_list<PgParam> params);
    // As query(), but when the connection turns out to be broken (the
    // database restarted), reconnects and tries once more. Only for what is
    // safe to run twice: reads, and BEGIN.
    PgResult query_again_if_broken(const char* sql, std::initializer_list<PgParam> params);

    bool broken() const { return PQstatus(conn_) != CONNECTION_OK; }
    // Reconnects; throws PgError when it cannot.
    void reconnect();
    PGconn* handle() const { return conn_; }
    const std::string& uri() const { return uri_; }

private:
    PgResult check(PGresult* result, const char* sql);
    // The result of the statement just sent, waiting at most a bound; throws
    // PgError (and leaves the connection broken) when none came in time.
    PGresult* answer(const char* sql);

    std::string uri_;
    PGconn* conn_ = nullptr;
    bool unanswered_ = false;  // the last statement got no answer in time
};

class PgDatabase final : public Database {
public:
    PgDatabase(std::string uri, Mode mode);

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

    bool shared() const override { return true; }
    std::unique_ptr<ChangeFeed> open_feed(ChangeFeed::Sink sink) override;
    void broadcast(const ChangeFeed::Broadcast& broadcast) override;

private:
    PgConnection db_;
    Mode mode_;
    // This writer's mark in the change log, so its own feed skips its rows.
    std::string origin_;
    // What the transaction under way adds to the change log (kinds: "tree"
    // with a path, "message" with its JSON, "rotate"), and how much of it was
    // there when the current savepoint was taken.
    std::vector<std::string> changed_kinds_;
    std::vector<std::string> changed_;
    std::size_t savepoint_mark_ = 0;
    std::uint64_t commits_ = 0;
    // Events this connection added since it last trimmed the table (trimming
    // scans it, and other servers add to it too: see limit_events()).
    std::int64_t events_since_trim_ = -1, event_bytes_since_trim_ = 0;
};

// Escapes texts into a PostgreSQL array literal ({"a","b\"c"}).
std::string pg_text_array(const std::vector<std::string>& items);

}  // namespace asterism::server
