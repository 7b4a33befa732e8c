#include "postgres.hpp"

#include "crypto.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <unordered_set>

namespace asterism::server {

namespace {

// How much of the change log is kept; a feed further behind than this
// re-reads everything it follows.
constexpr std::int64_t kKeptChanges = 100000;
constexpr std::uint64_t kPruneEvery = 1000;  // commits
// Any number will do as long as every server uses the same one.
constexpr const char* kSchemaLock = "SELECT pg_advisory_lock(7165532881)";
constexpr const char* kSchemaUnlock = "SELECT pg_advisory_unlock(7165532881)";

// Text compares as bytes ("C"), as in the SQLite file, so that the rows of a
// subtree are one range and every listing is in the same order.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS leaves (path TEXT COLLATE "C" PRIMARY KEY, value BYTEA NOT NULL);
CREATE TABLE IF NOT EXISTS tokens (digest TEXT COLLATE "C" PRIMARY KEY);
CREATE TABLE IF NOT EXISTS sessions (digest TEXT COLLATE "C" PRIMARY KEY, expires BIGINT NOT NULL);
CREATE TABLE IF NOT EXISTS analytics (
  id BIGSERIAL PRIMARY KEY,
  day TEXT COLLATE "C" NOT NULL,
  name TEXT COLLATE "C" NOT NULL,
  params TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS analytics_by_name ON analytics(name);
CREATE TABLE IF NOT EXISTS feed (id INTEGER PRIMARY KEY, last_seq BIGINT NOT NULL);
INSERT INTO feed (id, last_seq) VALUES (1, 0) ON CONFLICT (id) DO NOTHING;
CREATE TABLE IF NOT EXISTS changes (
  seq BIGINT PRIMARY KEY,
  origin TEXT COLLATE "C" NOT NULL,
  kind TEXT COLLATE "C" NOT NULL,
  path TEXT COLLATE "C" NOT NULL
);
)sql";

// Numbers this commit's changes after the last ones (locking the feed row to
// the commit) and tells every listener once the commit is done.
constexpr const char* kLogChanges = R"sql(
WITH s AS (UPDATE feed SET last_seq = last_seq + cardinality($2::text[]) WHERE id = 1
           RETURNING last_seq),
     logged AS (INSERT INTO changes (seq, origin, kind, path)
                SELECT s.last_seq - cardinality($2::text[]) + t.n, $1, t.k, t.p
                FROM s, unnest($3::text[], $2::text[]) WITH ORDINALITY AS t(k, p, n))
SELECT pg_notify('asterism_changes', (SELECT last_seq FROM s)::text)
)sql";

constexpr const char* kPruneChanges = "DELETE FROM changes WHERE seq <= (SELECT last_seq FROM feed WHERE id = 1) - $1::bigint";


// libpq's message on one line: log lines stay one per event.
std::string trimmed(const char* message) {
    std::string text;
    for (const char* c = message ? message : ""; *c; ++c) {
        if (*c == '\n' || *c == '\t') {
            if (!text.empty() && text.back() != ' ') text.push_back(' ');
        } else {
            text.push_back(*c);
        }
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// The feed: its own connection, LISTENing on its own thread.
class PgFeed final : public ChangeFeed {
public:
    PgFeed(const std::string& uri, std::string origin, Sink sink)
        : db_(uri), origin_(std::move(origin)), sink_(std::move(sink)), wake_(::eventfd(0, EFD_CLOEXEC)) {
        if (wake_ < 0) throw PgError("PgFeed::PgFeed(): cannot make an eventfd");
        listen();
        last_ = db_.query("SELECT last_seq FROM feed WHERE id = 1", {}).integer(0, 0);
        thread_ = std::thread([this] { run(); });
    }
    ~PgFeed() override {
        stopping_ = true;
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wake_, &one, sizeof one);
        thread_.join();
        ::close(wake_);
    }

private:
    void listen() { db_.exec("LISTEN asterism_changes"); }

    // Waits for a notice, the stop signal or `timeout`; false when stopping.
    bool wait(std::chrono::milliseconds timeout, bool with_socket) {
        pollfd fds[2] = {{wake_, POLLIN, 0}, {with_socket ? PQsocket(db_.handle()) : -1, POLLIN, 0}};
        ::poll(fds, 2, static_cast<int>(timeout.count()));
        return !stopping_;
    }

    void run() {
        bool broken = false;
        std::chrono::milliseconds backoff(100);
        while (!stopping_) {
            try {
                if (broken) {
                    if (!wait(backoff, false)) return;
                    backoff = std::min(backoff * 2, std::chrono::milliseconds(5000));
                    db_.reconnect();
                    listen();
                    broken = false;
                    backoff = std::chrono::milliseconds(100);
                    std::cerr << "asterism serve: the change feed is connected again to " << redacted(db_.uri()) << "\n";
                    catch_up();  // whatever was committed while it was away
                    continue;
                }
                // Once a second even with no notice: a notice lost with a dropped
                // connection must not leave followers behind.
                if (!wait(std::chrono::milliseconds(1000), true)) return;
                if (PQconsumeInput(db_.handle()) == 0) throw PgError(trimmed(PQerrorMessage(db_.handle())));
                while (PGnotify* notice = PQnotifies(db_.handle())) PQfreemem(notice);
                catch_up();
            } catch (const std::exception& e) {
                if (!broken) {
                    std::cerr << "asterism serve: the change feed lost " << redacted(db_.uri()) << ": " << e.what() << "\n";
                }
                broken = true;
            }
        }
    }

    void catch_up() {
        while (true) {
            const std::int64_t newest = db_.query("SELECT last_seq FROM feed WHERE id = 1", {}).integer(0, 0);
            if (newest <= last_) return;
            Batch batch;
            if (newest - last_ > kKeptChanges) {
                batch.everything = true;
            } else {
                const std::string from = std::to_string(last_), to = std::to_string(newest);
                PgResult rows = db_.query(
                    "SELECT seq, origin, kind, path FROM changes WHERE seq > $1::bigint AND seq <= $2::bigint "
                    "ORDER BY seq",
                    {{&from}, {&to}});
                if (rows.rows() != newest - last_) {
                    batch.everything = true;  // pruned while it was behind
                } else {
                    std::unordered_set<std::string> seen;
                    for (int r = 0; r < rows.rows(); ++r) {
                        if (rows.text(r, 1) == origin_) continue;
                        const std::string kind = rows.text(r, 2);
                        std::string path = rows.text(r, 3);
                        if (kind == "message") {
                            batch.broadcasts.push_back({Broadcast::Kind::Message, std::move(path)});
                        } else if (kind == "rotate") {
                            batch.broadcasts.push_back({Broadcast::Kind::Rotate, {}});
                        } else if (seen.insert(path).second) {
                            batch.paths.push_back(std::move(path));
                        }
                    }
                }
            }
            last_ = newest;
            if (batch.everything || !batch.paths.empty() || !batch.broadcasts.empty()) sink_(std::move(batch));
            // Notices that came while reading are covered, unless they name a
            // later number: drain them and look again.
            if (PQconsumeInput(db_.handle()) == 0) throw PgError(trimmed(PQerrorMessage(db_.handle())));
            bool more = false;
            while (PGnotify* notice = PQnotifies(db_.handle())) {
                more = more || std::atoll(notice->extra) > last_;
                PQfreemem(notice);
            }
            if (!more) return;
        }
    }

    PgConnection db_;
    std::string origin_;
    Sink sink_;
    int wake_;
    std::atomic<bool> stopping_{false};
    std::int64_t last_ = 0;
    std::thread thread_;
};

}  // namespace

std::string pg_text_array(const std::vector<std::string>& items) {
    std::string out = "{";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out.push_back(',');
        out.push_back('"');
        for (char c : items[i]) {
            if (c == '"' || c == '\\') out.push_back('\\');
            out.push_back(c);
        }
        out.push_back('"');
    }
    out.push_back('}');
    return out;
}

std::int64_t PgResult::integer(int row, int column) const { return std::atoll(PQgetvalue(result_, row, column)); }

std::string PgResult::bytes(int row, int column) const {
    const std::string text = this->text(row, column);
    if (text.rfind("\\x", 0) != 0) throw PgError("PgResult::bytes(): not a hex bytea value");
    std::optional<std::string> bytes = wire::fromHex(std::string_view(text).substr(2));
    if (!bytes) throw PgError("PgResult::bytes(): a malformed hex bytea value");
    return std::move(*bytes);
}

namespace {

// How long one statement, or the making of a connection, may go without an
// answer. A database that stops answering (stuck, or cut off without a reset)
// would otherwise hold the thread that asked for good: the hub's writer, or a
// connection thread, and with them every request. Far beyond what a commit
// waits for its fsync on a busy disk.
constexpr std::chrono::seconds kAnswerBound{15};

}  // namespace

PgConnection::PgConnection(std::string uri) : uri_(std::move(uri)) {
    // The bound comes first, so a connect_timeout in the URI has the last word.
    const std::string bound = std::to_string(kAnswerBound.count());
    const char* keywords[] = {"connect_timeout", "dbname", nullptr};
    const char* values[] = {bound.c_str(), uri_.c_str(), nullptr};
    conn_ = PQconnectdbParams(keywords, values, 1);
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
        const std::string message = conn_ ? without_passwords(trimmed(PQerrorMessage(conn_)), uri_) : "out of memory";
        PQfinish(conn_);
        conn_ = nullptr;
        throw PgError("PgConnection::PgConnection(): cannot connect to the database \"" + redacted(uri_) + "\": " + message);
    }
    // Notices (such as "relation already exists, skipping") are not errors.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
}

PgConnection::~PgConnection() { PQfinish(conn_); }

void PgConnection::reconnect() {
    PQreset(conn_);
    if (PQstatus(conn_) != CONNECTION_OK) {
        throw PgError("PgConnection::reconnect(): cannot connect to the database \"" + redacted(uri_) +
                      "\": " + without_passwords(trimmed(PQerrorMessage(conn_)), uri_));
    }
}

PgResult PgConnection::check(PGresult* raw, const char* sql) {
    PgResult result(raw);
    const ExecStatusType status = raw ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        std::string first_line(sql);
        while (!first_line.empty() && first_line.front() == '\n') first_line.erase(0, 1);
        first_line = first_line.substr(0, first_line.find('\n'));
        throw PgError("\"" + first_line +
                      "\" failed: " + without_passwords(trimmed(raw ? PQresultErrorMessage(raw) : PQerrorMessage(conn_)), uri_));
    }
    return result;
}

PgResult PgConnection::exec(const char* sql) {
    unanswered_ = false;
    if (PQsendQuery(conn_, sql) == 0) return check(nullptr, sql);
    return check(answer(sql), sql);
}

PGresult* PgConnection::answer(const char* sql) {
    const auto until = std::chrono::steady_clock::now() + kAnswerBound;
    const auto wait_for = [&](short events) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd fd{PQsocket(conn_), events, 0};
        return ::poll(&fd, 1, static_cast<int>(left.count())) != 0;
    };
    bool answered = true;
    // The statement out, then its results in, each within what is left of
    // the bound.
    for (int pending; answered && (pending = PQflush(conn_)) != 0;) {
        if (pending < 0) return nullptr;
        answered = wait_for(POLLOUT);
    }
    while (answered && PQisBusy(conn_)) {
        answered = wait_for(POLLIN);
        if (answered && PQconsumeInput(conn_) == 0) return nullptr;
    }
    if (!answered) {
        // The connection is given up (reconnect() makes a new one): cutting
        // its socket makes libpq see it broken.
        unanswered_ = true;
        ::shutdown(PQsocket(conn_), SHUT_RDWR);
        PQconsumeInput(conn_);
        while (PGresult* late = PQgetResult(conn_)) PQclear(late);
        std::string first_line(sql);
        while (!first_line.empty() && first_line.front() == '\n') first_line.erase(0, 1);
        throw PgError("\"" + first_line.substr(0, first_line.find('\n')) + "\" failed: the database did not answer within " +
                      std::to_string(kAnswerBound.count()) + " s");
    }
    // As PQexec: the last result, or the first that failed.
    PGresult* kept = nullptr;
    bool failed = false;
    while (PGresult* next = PQgetResult(conn_)) {
        if (failed) {
            PQclear(next);
            continue;
        }
        PQclear(kept);
        kept = next;
        const ExecStatusType status = PQresultStatus(next);
        failed = status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK;
    }
    return kept;
}

PgResult PgConnection::query(const char* sql, std::initializer_list<PgParam> params) {
    const char* values[8];
    int lengths[8];
    int formats[8];
    int n = 0;
    if (params.size() > std::size(values)) throw PgError("PgConnection::query(): too many parameters");
    for (const PgParam& p : params) {
        // libpq reads a text parameter up to its first NUL: refuse rather than
        // store a cut text.
        if (!p.binary && p.value->find('\0') != std::string::npos) {
            throw PgError("PgConnection::query(): a text holds a NUL byte, which PostgreSQL cannot store");
        }
        values[n] = p.value->c_str();
        lengths[n] = static_cast<int>(p.value->size());
        formats[n] = p.binary ? 1 : 0;
        ++n;
    }
    unanswered_ = false;
    if (PQsendQueryParams(conn_, sql, n, nullptr, values, lengths, formats, 0) == 0) return check(nullptr, sql);
    return check(answer(sql), sql);
}

PgResult PgConnection::query_again_if_broken(const char* sql, std::initializer_list<PgParam> params) {
    try {
        return query(sql, params);
    } catch (const PgError&) {
        // A database that did not answer is not one that restarted: asking
        // it again would only double the wait.
        if (!broken() || unanswered_) throw;
    }
    reconnect();
    return query(sql, params);
}

PgDatabase::PgDatabase(std::string uri, Mode mode) : db_(std::move(uri)), mode_(mode) {
    if (mode == Mode::Writer) {
        // Two servers starting at once would race to create the same tables.
        db_.exec(kSchemaLock);
        try {
            db_.exec(kSchema);
        } catch (...) {
            db_.exec(kSchemaUnlock);
            throw;
        }
        db_.exec(kSchemaUnlock);
        const PgResult sync = db_.exec("SHOW synchronous_commit");
        if (sync.text(0, 0) == "off") db_.exec("SET synchronous_commit TO on");
        origin_ = random_token(12);
    }
}

void PgDatabase::begin() {
    changed_.clear();
    changed_kinds_.clear();
    db_.query_again_if_broken("BEGIN", {});
}

void PgDatabase::commit() {
    if (!changed_.empty()) {
        const std::string paths = pg_text_array(changed_), kinds = pg_text_array(changed_kinds_);
        db_.query(kLogChanges, {{&origin_}, {&paths}, {&kinds}});
        if (++commits_ % kPruneEvery == 0) {
            const std::string kept = std::to_string(kKeptChanges);
            db_.query(kPruneChanges, {{&kept}});
        }
    }
    db_.exec("COMMIT");
    changed_.clear();
    changed_kinds_.clear();
}

void PgDatabase::rollback() {
    changed_.clear();
    changed_kinds_.clear();
    db_.exec("ROLLBACK");
}

void PgDatabase::savepoint() {
    db_.exec("SAVEPOINT step");
    savepoint_mark_ = changed_.size();
}

void PgDatabase::release() { db_.exec("RELEASE step"); }

void PgDatabase::rollback_to_savepoint() {
    changed_.resize(savepoint_mark_);
    changed_kinds_.resize(savepoint_mark_);
    db_.exec("ROLLBACK TO step; RELEASE step");
}

nlohmann::json PgDatabase::read(const StorePath& path) {
    nlohmann::json tree;
    const std::string text = path_text(path);
    if (path.empty()) {
        PgResult rows = db_.query_again_if_broken("SELECT path, value FROM leaves ORDER BY path", {});
        for (int r = 0; r < rows.rows(); ++r) {
            insert_leaf(tree, split_path_text(rows.text(r, 0)), rows.bytes(r, 1));
        }
        return tree;
    }
    std::string low, high;
    subtree_range(text, low, high);
    // The leaf itself sorts before its subtree, so one range covers both.
    PgResult rows = db_.query_again_if_broken(
        "SELECT path, value FROM leaves WHERE path = $1 OR (path >= $2 AND path < $3) ORDER BY path", {{&text}, {&low}, {&high}});
    for (int r = 0; r < rows.rows(); ++r) {
        const std::string row_path = rows.text(r, 0);
        if (row_path.size() == text.size()) return rows.bytes(r, 1);
        insert_leaf(tree, split_path_text(std::string_view(row_path).substr(text.size() + 1)), rows.bytes(r, 1));
    }
    return tree;
}

void PgDatabase::put(const StorePath& path, std::string_view value) {
    const std::string text = path_text(path);
    std::string low, high;
    subtree_range(text, low, high);
    std::vector<std::string> above;
    std::string prefix;
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        if (i > 0) prefix.push_back('/');
        prefix += path[i];
        above.push_back(prefix);
    }
    const std::string above_array = pg_text_array(above);
    const std::string bytes(value);
    // One round trip: what stood below or above goes, the leaf is set.
    db_.query(
        "WITH gone AS (DELETE FROM leaves WHERE (path >= $2 AND path < $3) OR path = ANY($4::text[])) "
        "INSERT INTO leaves (path, value) VALUES ($1, $5) "
        "ON CONFLICT (path) DO UPDATE SET value = EXCLUDED.value",
        {{&text}, {&low}, {&high}, {&above_array}, {&bytes, true}});
    changed_.push_back(text);
    changed_kinds_.push_back("tree");
}

void PgDatabase::erase(const StorePath& path) {
    const std::string text = path_text(path);
    std::string low, high;
    subtree_range(text, low, high);
    db_.query("DELETE FROM leaves WHERE path = $1 OR (path >= $2 AND path < $3)", {{&text}, {&low}, {&high}});
    changed_.push_back(text);
    changed_kinds_.push_back("tree");
}

void PgDatabase::add_token(const std::string& digest) {
    db_.query("INSERT INTO tokens (digest) VALUES ($1) ON CONFLICT (digest) DO NOTHING", {{&digest}});
}

bool PgDatabase::has_token(const std::string& digest) {
    return db_.query_again_if_broken("SELECT 1 FROM tokens WHERE digest = $1", {{&digest}}).rows() > 0;
}

void PgDatabase::remove_token(const std::string& digest) { db_.query("DELETE FROM tokens WHERE digest = $1", {{&digest}}); }

void PgDatabase::clear_tokens() { db_.exec("DELETE FROM tokens"); }

std::int64_t PgDatabase::token_count() { return db_.query_again_if_broken("SELECT count(*) FROM tokens", {}).integer(0, 0); }

void PgDatabase::add_session(const std::string& digest, std::int64_t expires_unix) {
    const std::string expires = std::to_string(expires_unix);
    db_.query(
        "INSERT INTO sessions (digest, expires) VALUES ($1, $2::bigint) "
        "ON CONFLICT (digest) DO UPDATE SET expires = EXCLUDED.expires",
        {{&digest}, {&expires}});
}

std::vector<std::pair<std::string, std::int64_t>> PgDatabase::live_sessions(std::int64_t now_unix) {
    const std::string now = std::to_string(now_unix);
    if (mode_ == Mode::Writer) db_.query("DELETE FROM sessions WHERE expires <= $1::bigint", {{&now}});
    PgResult rows = db_.query_again_if_broken("SELECT digest, expires FROM sessions WHERE expires > $1::bigint", {{&now}});
    std::vector<std::pair<std::string, std::int64_t>> out;
    for (int r = 0; r < rows.rows(); ++r) out.emplace_back(rows.text(r, 0), rows.integer(r, 1));
    return out;
}

void PgDatabase::remove_session(const std::string& digest) { db_.query("DELETE FROM sessions WHERE digest = $1", {{&digest}}); }

void PgDatabase::clear_sessions() { db_.exec("DELETE FROM sessions"); }

void PgDatabase::prune_sessions(std::int64_t now_unix) {
    const std::string now = std::to_string(now_unix);
    db_.query("DELETE FROM sessions WHERE expires <= $1::bigint", {{&now}});
}

std::optional<std::int64_t> PgDatabase::session_expiry(const std::string& digest) {
    PgResult rows = db_.query_again_if_broken("SELECT expires FROM sessions WHERE digest = $1", {{&digest}});
    if (rows.rows() == 0) return std::nullopt;
    return rows.integer(0, 0);
}

void PgDatabase::add_event(const std::string& day, const std::string& name, const std::string& params_json) {
    db_.query("INSERT INTO analytics (day, name, params) VALUES ($1, $2, $3)", {{&day}, {&name}, {&params_json}});
    if (events_since_trim_ >= 0) {
        events_since_trim_ += 1;
        event_bytes_since_trim_ += static_cast<std::int64_t>(name.size() + params_json.size());
    }
}

void PgDatabase::limit_events(std::int64_t max_rows, std::int64_t max_bytes) {
    // Several servers add to the table, so no one of them can keep its size
    // in memory; the trim reads the whole table, so it runs at the first call
    // and then once this server added a thousandth of either bound (each
    // server overshoots by at most that much).
    if (events_since_trim_ >= 0 && events_since_trim_ < std::max<std::int64_t>(1, max_rows / 1000) &&
        event_bytes_since_trim_ < std::max<std::int64_t>(1, max_bytes / 1000)) {
        return;
    }
    const std::string rows = std::to_string(max_rows), bytes = std::to_string(max_bytes);
    db_.query(
        "DELETE FROM analytics WHERE id <= (SELECT id FROM (SELECT id, row_number() OVER w AS n, "
        "sum(octet_length(name) + octet_length(params)) OVER w AS size FROM analytics "
        "WINDOW w AS (ORDER BY id DESC)) kept WHERE n > $1::bigint OR size > $2::bigint "
        "ORDER BY id DESC LIMIT 1)",
        {{&rows}, {&bytes}});
    events_since_trim_ = 0;
    event_bytes_since_trim_ = 0;
}

std::vector<std::pair<std::string, std::int64_t>> PgDatabase::event_counts() {
    PgResult rows = db_.query_again_if_broken("SELECT name, count(*) AS n FROM analytics GROUP BY name ORDER BY n DESC, name",
                                              {});
    std::vector<std::pair<std::string, std::int64_t>> out;
    for (int r = 0; r < rows.rows(); ++r) out.emplace_back(rows.text(r, 0), rows.integer(r, 1));
    return out;
}

void PgDatabase::broadcast(const ChangeFeed::Broadcast& broadcast) {
    const bool message = broadcast.kind == ChangeFeed::Broadcast::Kind::Message;
    changed_.push_back(message ? broadcast.data : std::string());
    changed_kinds_.push_back(message ? "message" : "rotate");
}

std::unique_ptr<ChangeFeed> PgDatabase::open_feed(ChangeFeed::Sink sink) {
    return std::make_unique<PgFeed>(db_.uri(), origin_, std::move(sink));
}

}  // namespace asterism::server
