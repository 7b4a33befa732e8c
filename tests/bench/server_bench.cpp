// Load benchmark of `asterism serve`, on loopback only, bounded in count and
// time. It starts the real server (the `asterism` binary next to this one)
// and prints each figure beside its goal and, where there is one, the
// yardstick measured in the same run. A missed goal is printed, not a
// failure: the exit status is 1 only when something could not be measured.
//
// Part A, the server pinned to one CPU with one connection thread:
//   1. fan-out: 1,000 followers of "Events"; one write reaches all of them —
//      latency from just before the write is sent to each follower's receipt
//      (goal: p99 <= 100 ms);
//   2. idle follower memory: the server's resident memory growth per idle
//      follower (goal: <= 32 KiB);
//   3. durable writes: acknowledged PUTs per second from 64 clients, every
//      acknowledgement after its commit reached the disk (goal: >= 1,000/s).
// Part B, the server with its default settings (but room for 10,000
// followers and one writer more):
//   4. fan-out to 10,000 followers at p99, beside Redis pub/sub delivering
//      one PUBLISH to 10,000 subscribers (Debian's redis-server, started on
//      loopback when installed) (goal: at most half of Redis's p99);
//   5. durable writes/s from 64 writers on SQLite (goal: >= 20,000/s);
//   6. durable writes/s from one writer, beside a raw SQLite loop committing
//      one row per transaction with the same durability (WAL,
//      synchronous=FULL) in the same folder (goal: >= 0.8x the loop).
// Part C, two servers on one PostgreSQL database (a throwaway local server
// with fsync on, started by the benchmark; skipped with the reason when
// PostgreSQL is not installed), figures without a goal:
//   7. one write on the first server reaching 1,000 followers on the second;
//   8. durable writes/s from 64 writers.
//
// usage: server_bench [--binary PATH] [--clients N] [--fanout N] [--dir DIR]
// The data folder defaults to one beside the build (a real disk: on tmpfs an
// fsync costs nothing and proves nothing).
#include "crypto.hpp"
#include "../server/pg_cluster.hpp"

#include <utility>  // before Asio: its awaitable.hpp uses std::exchange

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <sqlite3.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

namespace {

constexpr int kFanoutWrites = 20;
constexpr auto kWritePhase = std::chrono::seconds(5);
constexpr auto kSingleWriterPhase = std::chrono::seconds(3);
constexpr int kWriters = 64;
constexpr std::int64_t kMaxWrites = 400000;

std::int64_t now_us() { return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count(); }

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[i];
}

long rss_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

const char* verdict(bool ok) { return ok ? "PASS" : "MISSED"; }

// A child process, ended with SIGTERM when this goes.
struct Child {
    pid_t pid = -1;
    unsigned short port = 0;
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { stop(); }
    void stop() {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
};

// Starts `asterism serve` (on CPU 0 alone when `pin`) and reads its port.
void start_server(Child& server, const std::string& binary, const fs::path& config, bool pin) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    server.pid = ::fork();
    if (server.pid == 0) {
        if (pin) {
            cpu_set_t cpus;
            CPU_ZERO(&cpus);
            CPU_SET(0, &cpus);
            ::sched_setaffinity(0, sizeof cpus, &cpus);
        }
        ::dup2(out[1], 1);
        ::close(out[0]);
        const std::string dir = config.string();
        ::execl(binary.c_str(), binary.c_str(), "serve", "--config", dir.c_str(), "--listen", "127.0.0.1:0", "--webroot",
                dir.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[512];
    const std::string marker = "listening on http://127.0.0.1:";
    while (true) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0) throw std::runtime_error("the server did not start: " + text);
        text.append(buffer, static_cast<std::size_t>(n));
        const std::size_t at = text.find(marker);
        if (at != std::string::npos && text.find('/', at + marker.size()) != std::string::npos) {
            server.port = static_cast<unsigned short>(std::stoi(text.substr(at + marker.size())));
            break;
        }
    }
    // Keep draining its output so it never blocks on a full pipe.
    std::thread([fd = out[0]] {
        char b[512];
        while (::read(fd, b, sizeof b) > 0) {}
        ::close(fd);
    }).detach();
}

// A keep-alive connection for sequential requests.
class Connection {
public:
    explicit Connection(unsigned short port) : stream_(ioc_) {
        stream_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        stream_.socket().set_option(tcp::no_delay(true));
    }
    int send(http::verb method, const std::string& target, const std::string& body, const std::string& bearer,
             std::string* answer = nullptr) {
        http::request<http::string_body> req(method, target, 11);
        req.set(http::field::host, "127.0.0.1");
        req.keep_alive(true);
        if (!bearer.empty()) req.set(http::field::authorization, "Bearer " + bearer);
        req.set(http::field::content_type, "application/json");
        req.body() = body;
        req.prepare_payload();
        http::write(stream_, req);
        http::response<http::string_body> res;
        http::read(stream_, buffer_, res);
        if (answer) *answer = res.body();
        return static_cast<int>(res.result_int());
    }

private:
    asio::io_context ioc_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
};

// Many stream clients on one io_context run by two threads; each records
// when it sees message N. `Protocol` knows what to send and how to find the
// messages in what comes back.
template <class Protocol>
class Subscribers {
public:
    Subscribers(unsigned short port, int count, const std::vector<std::atomic<std::int64_t>>& sent)
        : sent_(sent), latencies_(sent.size()) {
        for (int i = 0; i < count; ++i) clients_.push_back(std::make_unique<Client>(ioc_, *this));
        for (auto& c : clients_) c->start(port);
        for (int t = 0; t < 2; ++t) threads_.emplace_back([this] { ioc_.run(); });
    }
    ~Subscribers() { close(); }

    void close() {
        if (threads_.empty()) return;
        asio::post(ioc_, [this] {
            for (auto& c : clients_) {
                beast::error_code ignored;
                c->socket.close(ignored);
            }
        });
        for (auto& t : threads_) t.join();
        threads_.clear();
    }

    int ready() const { return ready_.load(); }
    int failed() const { return failed_.load(); }
    std::vector<double> all_latencies() {
        std::lock_guard lock(mutex_);
        std::vector<double> all;
        for (auto& l : latencies_) all.insert(all.end(), l.begin(), l.end());
        return all;
    }
    std::size_t received(int message) {
        std::lock_guard lock(mutex_);
        return latencies_[static_cast<std::size_t>(message)].size();
    }

private:
    struct Client {
        Client(asio::io_context& ioc, Subscribers& owner) : socket(ioc), owner(owner) {}
        tcp::socket socket;
        Subscribers& owner;
        std::string text;
        std::array<char, 4096> buffer{};
        bool got_first = false;

        void start(unsigned short port) {
            socket.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), [this](beast::error_code ec) {
                if (ec) return fail();
                asio::async_write(socket, asio::buffer(Protocol::request()), [this](beast::error_code e, std::size_t) {
                    if (e) return fail();
                    read();
                });
            });
        }
        void fail() { ++owner.failed_; }
        void read() {
            socket.async_read_some(asio::buffer(buffer), [this](beast::error_code ec, std::size_t n) {
                if (ec) return;
                const std::int64_t at = now_us();
                text.append(buffer.data(), n);
                Protocol::parse(text, [&](int index) {
                    if (index < 0) {
                        if (!got_first) {
                            got_first = true;
                            ++owner.ready_;
                        }
                        return;
                    }
                    if (static_cast<std::size_t>(index) >= owner.sent_.size()) return;
                    const double ms = static_cast<double>(at - owner.sent_[static_cast<std::size_t>(index)].load()) / 1000.0;
                    std::lock_guard lock(owner.mutex_);
                    owner.latencies_[static_cast<std::size_t>(index)].push_back(ms);
                });
                read();
            });
        }
    };

    asio::io_context ioc_;
    std::vector<std::unique_ptr<Client>> clients_;
    std::vector<std::thread> threads_;
    std::atomic<int> ready_{0}, failed_{0};
    const std::vector<std::atomic<std::int64_t>>& sent_;
    std::mutex mutex_;
    std::vector<std::vector<double>> latencies_;
};

// asterism's event stream: the first value event means "ready"; value N is
// the text "wN".
struct StreamProtocol {
    static const std::string& request() {
        static const std::string r = "GET /stream?follow=Events HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n";
        return r;
    }
    template <class On>
    static void parse(std::string& text, On&& on) {
        std::size_t end;
        while ((end = text.find("\n\n")) != std::string::npos) {
            const std::string_view frame(text.data(), end);
            if (frame.find("event: value") != std::string_view::npos) {
                on(-1);
                const std::size_t w = frame.find("\"EventDate\":\"w");
                if (w != std::string_view::npos) on(std::atoi(text.c_str() + w + 14));
            }
            text.erase(0, end + 2);
        }
    }
};

// Redis pub/sub (RESP): the subscribe confirmation means "ready"; message N
// has the payload "wN".
struct RedisProtocol {
    static const std::string& request() {
        static const std::string r = "SUBSCRIBE events\r\n";
        return r;
    }
    template <class On>
    static void parse(std::string& text, On&& on) {
        while (true) {
            const std::size_t sub = text.find("subscribe\r\n");
            const std::size_t msg = text.find("message\r\n$6\r\nevents\r\n$");
            if (sub != std::string::npos && (msg == std::string::npos || sub < msg)) {
                const std::size_t end = text.find("\r\n:", sub);
                if (end == std::string::npos) return;
                const std::size_t line = text.find("\r\n", end + 3);
                if (line == std::string::npos) return;
                on(-1);
                text.erase(0, line + 2);
                continue;
            }
            if (msg == std::string::npos) return;
            const std::size_t length_at = msg + 22;
            const std::size_t line = text.find("\r\n", length_at);
            if (line == std::string::npos) return;
            const std::size_t length = static_cast<std::size_t>(std::atoi(text.c_str() + length_at));
            if (text.size() < line + 2 + length + 2) return;
            if (text[line + 2] == 'w') on(std::atoi(text.c_str() + line + 3));
            text.erase(0, line + 2 + length + 2);
        }
    }
};

struct Fanout {
    std::vector<double> latencies;
    std::size_t expected = 0;
    long rss_before = 0, rss_after = 0;
};

// `count` followers of "Events" on `server`; `kFanoutWrites` writes, one at
// a time, each waited for until every follower has it.
Fanout fanout_asterism(const Child& server, Connection& writer, const std::string& session, int count) {
    Fanout out;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    out.rss_before = rss_kib(server.pid);
    std::vector<std::atomic<std::int64_t>> sent(kFanoutWrites);
    for (auto& s : sent) s = 0;
    Subscribers<StreamProtocol> followers(server.port, count, sent);
    if (!wait_until([&] { return followers.ready() + followers.failed() >= count; }, std::chrono::seconds(60))) {
        throw std::runtime_error("only " + std::to_string(followers.ready()) + " followers connected in 60 s");
    }
    if (followers.failed() > 0) throw std::runtime_error(std::to_string(followers.failed()) + " followers failed to connect");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    out.rss_after = rss_kib(server.pid);
    for (int i = 0; i < kFanoutWrites; ++i) {
        sent[static_cast<std::size_t>(i)] = now_us();
        writer.send(http::verb::put, "/db/Events/Event%201/EventDate", "\"w" + std::to_string(i) + "\"", session);
        wait_until([&] { return followers.received(i) >= static_cast<std::size_t>(count); }, std::chrono::seconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    out.latencies = followers.all_latencies();
    out.expected = static_cast<std::size_t>(count) * kFanoutWrites;
    return out;
}

// The same fan-out through Redis pub/sub, or nullopt (with the reason in
// `why`) when redis-server is not installed or does not start.
std::optional<Fanout> fanout_redis(const fs::path& dir, int count, std::string& why) {
    const char* candidates[] = {"/usr/bin/redis-server", "/usr/local/bin/redis-server"};
    std::string binary;
    for (const char* c : candidates) {
        if (fs::exists(c)) binary = c;
    }
    if (binary.empty()) {
        why = "redis-server is not installed (Debian's redis-server package)";
        return std::nullopt;
    }
    // A free port: bind 0, read it, let go.
    unsigned short port = 0;
    {
        asio::io_context ioc;
        tcp::acceptor probe(ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        port = probe.local_endpoint().port();
    }
    Child redis;
    redis.pid = ::fork();
    if (redis.pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        const std::string p = std::to_string(port), clients = std::to_string(count + 100), d = dir.string();
        ::execl(binary.c_str(), binary.c_str(), "--port", p.c_str(), "--bind", "127.0.0.1", "--save", "", "--appendonly", "no",
                "--maxclients", clients.c_str(), "--dir", d.c_str(), "--daemonize", "no", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::unique_ptr<tcp::iostream> publisher;
    wait_until(
        [&] {
            auto s = std::make_unique<tcp::iostream>("127.0.0.1", std::to_string(port));
            if (!*s) return false;
            publisher = std::move(s);
            return true;
        },
        std::chrono::seconds(10));
    if (!publisher) {
        why = "redis-server did not start";
        return std::nullopt;
    }
    auto command = [&](const std::string& line) {
        *publisher << line << "\r\n" << std::flush;
        std::string reply;
        std::getline(*publisher, reply);
        return reply;
    };
    Fanout out;
    std::vector<std::atomic<std::int64_t>> sent(kFanoutWrites);
    for (auto& s : sent) s = 0;
    Subscribers<RedisProtocol> subscribers(port, count, sent);
    if (!wait_until([&] { return subscribers.ready() + subscribers.failed() >= count; }, std::chrono::seconds(60)) ||
        subscribers.failed() > 0) {
        why = "only " + std::to_string(subscribers.ready()) + " Redis subscribers connected";
        return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int i = 0; i < kFanoutWrites; ++i) {
        sent[static_cast<std::size_t>(i)] = now_us();
        command("PUBLISH events w" + std::to_string(i));
        wait_until([&] { return subscribers.received(i) >= static_cast<std::size_t>(count); }, std::chrono::seconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    out.latencies = subscribers.all_latencies();
    out.expected = static_cast<std::size_t>(count) * kFanoutWrites;
    subscribers.close();
    return out;
}

struct Writes {
    double rate = 0, p50 = 0, p90 = 0, p99 = 0, max = 0, seconds = 0;
    std::int64_t acknowledged = 0, refused = 0;
};

// `writers` clients PUT as fast as each is answered for `phase`.
Writes durable_writes(unsigned short port, const std::string& session, int writers, std::chrono::seconds phase) {
    std::atomic<std::int64_t> acknowledged{0}, refused{0};
    std::mutex lat_mutex;
    std::vector<double> ack_latency;
    const auto start = Clock::now();
    const auto deadline = start + phase;
    std::vector<std::thread> threads;
    for (int t = 0; t < writers; ++t) {
        threads.emplace_back([&, t] {
            Connection c(port);
            std::vector<double> mine;
            for (int i = 0; Clock::now() < deadline && acknowledged.load() < kMaxWrites; ++i) {
                const auto begin = Clock::now();
                const int status = c.send(http::verb::put, "/db/bench/w" + std::to_string(t) + "/k" + std::to_string(i % 100),
                                          "\"value " + std::to_string(i) + "\"", session);
                if (status == 200) {
                    ++acknowledged;
                    mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
                } else {
                    ++refused;
                }
            }
            std::lock_guard lock(lat_mutex);
            ack_latency.insert(ack_latency.end(), mine.begin(), mine.end());
        });
    }
    for (auto& th : threads) th.join();
    Writes w;
    w.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    w.acknowledged = acknowledged.load();
    w.refused = refused.load();
    w.rate = static_cast<double>(w.acknowledged) / w.seconds;
    w.p50 = percentile(ack_latency, 0.5);
    w.p90 = percentile(ack_latency, 0.90);
    w.p99 = percentile(ack_latency, 0.99);
    w.max = percentile(ack_latency, 1.0);
    return w;
}

// The yardstick of one writer: SQLite alone, one row per transaction,
// durable the way the server's store is.
double raw_sqlite_rate(const fs::path& file, std::chrono::seconds phase) {
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot open " + file.string());
    auto exec = [&](const char* sql) {
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            throw std::runtime_error(std::string("raw SQLite: ") + sqlite3_errmsg(db));
        }
    };
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=FULL");
    exec("CREATE TABLE IF NOT EXISTS leaves (path TEXT PRIMARY KEY, value TEXT NOT NULL) WITHOUT ROWID");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO leaves (path, value) VALUES (?1, ?2)", -1, &insert, nullptr);
    std::int64_t rows = 0;
    const auto start = Clock::now();
    const auto deadline = start + phase;
    while (Clock::now() < deadline) {
        const std::string path = "bench/k" + std::to_string(rows % 100), value = "value " + std::to_string(rows);
        sqlite3_bind_text(insert, 1, path.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, value.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error(std::string("raw SQLite: ") + sqlite3_errmsg(db));
        sqlite3_reset(insert);
        ++rows;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return static_cast<double>(rows) / seconds;
}

// settings.json for a bench server: a known account (few hash rounds:
// logins are not what is measured) and whatever `extra` sets.
void write_settings(const fs::path& dir, const json& extra) {
    fs::create_directories(dir);
    const std::string salt = asterism::wire::randomBytes(16);
    // Every follower comes from loopback: one address, far past its usual
    // share.
    json settings = {{"max_connections_per_address", 1000000},
                     {"max_streams_per_address", 1000000},
                     {"admin_key", std::string(64, 'b')},
                     {"account",
                      {{"name", "bench"},
                       {"salt", asterism::wire::toHex(salt)},
                       {"hash", asterism::wire::toHex(asterism::wire::pbkdf2Sha256("bench", salt, 1000))},
                       {"iterations", 1000}}}};
    for (const auto& [k, v] : extra.items()) settings[k] = v;
    std::ofstream(dir / "settings.json") << settings.dump();
}

std::string login(Connection& c) {
    std::string answer;
    if (c.send(http::verb::post, "/login", R"({"name":"bench","password":"bench"})", "", &answer) != 200) {
        throw std::runtime_error("login failed: " + answer);
    }
    return json::parse(answer).at("session");
}

void print_fanout(const char* who, const Fanout& f) {
    std::printf("   %-9s %zu of %zu deliveries; p50 %.2f ms, p99 %.2f ms, max %.2f ms\n", who, f.latencies.size(), f.expected,
                percentile(f.latencies, 0.5), percentile(f.latencies, 0.99), percentile(f.latencies, 1.0));
}

// Part A: one CPU, one connection thread.
void part_a(const std::string& binary, const fs::path& dir, int clients) {
    write_settings(dir, {{"threads", 1}});
    Child server;
    start_server(server, binary, dir, true);
    Connection writer(server.port);
    const std::string session = login(writer);
    writer.send(http::verb::put, "/db/Events/Event%201/EventDate", "\"start\"", session);
    std::printf("A. the server pinned to CPU 0, 1 connection thread\n");

    const Fanout f = fanout_asterism(server, writer, session, clients);
    const double per_follower = static_cast<double>(f.rss_after - f.rss_before) / clients;
    std::printf("\n1. fan-out: %d followers of \"Events\", %d writes\n", clients, kFanoutWrites);
    print_fanout("asterism", f);
    const bool fanout_ok = f.latencies.size() == f.expected && percentile(f.latencies, 0.99) <= 100.0;
    std::printf("   goal p99 <= 100 ms: %s\n", verdict(fanout_ok));
    std::printf("\n2. idle follower memory: server RSS %ld KiB -> %ld KiB with %d idle followers\n", f.rss_before, f.rss_after,
                clients);
    std::printf("   %.1f KiB per follower; goal <= 32 KiB: %s\n", per_follower, verdict(per_follower <= 32.0));

    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Writes w = durable_writes(server.port, session, kWriters, kWritePhase);
    std::printf("\n3. durable writes: %d writers for %.1f s: %lld acknowledged, %lld refused\n", kWriters, w.seconds,
                static_cast<long long>(w.acknowledged), static_cast<long long>(w.refused));
    std::printf("   %.0f writes/s; acknowledgement p50 %.1f ms, p99 %.1f ms; goal >= 1,000/s: %s\n", w.rate, w.p50, w.p99,
                verdict(w.rate >= 1000.0 && w.refused == 0));
}

// Part B: the default settings.
void part_b(const std::string& binary, const fs::path& dir, int fanout) {
    // 10,000 followers and the writer's connection are one more than the
    // default max_connections.
    write_settings(dir, {{"max_connections", fanout + 100}});
    Child server;
    start_server(server, binary, dir, false);
    Connection writer(server.port);
    const std::string session = login(writer);
    writer.send(http::verb::put, "/db/Events/Event%201/EventDate", "\"start\"", session);
    std::printf("\nB. the server with its default settings (%u CPUs here)\n", std::thread::hardware_concurrency());

    const Fanout ours = fanout_asterism(server, writer, session, fanout);
    std::string why;
    const std::optional<Fanout> redis = fanout_redis(dir, fanout, why);
    std::printf("\n4. fan-out: %d followers, %d writes, each to every follower\n", fanout, kFanoutWrites);
    print_fanout("asterism", ours);
    const double our_p99 = percentile(ours.latencies, 0.99);
    if (redis) {
        print_fanout("Redis", *redis);
        const double their_p99 = percentile(redis->latencies, 0.99);
        std::printf("   asterism p99 / Redis p99 = %.2f; goal <= 0.5: %s\n", our_p99 / their_p99,
                    verdict(ours.latencies.size() == ours.expected && our_p99 <= 0.5 * their_p99));
    } else {
        std::printf("   Redis: not measured: %s; asterism's figure alone\n", why.c_str());
    }

    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Writes many = durable_writes(server.port, session, kWriters, kWritePhase);
    std::printf("\n5. durable writes on SQLite: %d writers for %.1f s: %lld acknowledged, %lld refused\n", kWriters, many.seconds,
                static_cast<long long>(many.acknowledged), static_cast<long long>(many.refused));
    std::printf("   %.0f writes/s; acknowledgement p50 %.2f ms, p99 %.2f ms; goal >= 20,000/s: %s\n", many.rate, many.p50,
                many.p99, verdict(many.rate >= 20000.0 && many.refused == 0));

    const Writes one = durable_writes(server.port, session, 1, kSingleWriterPhase);
    server.stop();
    const double raw = raw_sqlite_rate(dir / "raw.sqlite3", kSingleWriterPhase);
    std::printf(
        "\n6. one writer: %.0f acknowledged writes/s (p50 %.2f ms, p90 %.2f ms, p99 %.2f ms, max %.2f ms);\n"
        "   raw SQLite, one row per commit, WAL + synchronous=FULL: %.0f commits/s\n",
        one.rate, one.p50, one.p90, one.p99, one.max, raw);
    std::printf("   ratio %.2f; goal >= 0.8: %s\n", one.rate / raw, verdict(one.rate >= 0.8 * raw && one.refused == 0));
}

// Part C: two servers on one PostgreSQL database.
void part_c(const std::string& binary, const fs::path& dir, int clients) {
    std::printf("\nC. two servers with default settings on one PostgreSQL database (a local server, fsync on)\n");
    std::unique_ptr<asterism::server::testing::PgCluster> cluster;
    try {
        cluster = std::make_unique<asterism::server::testing::PgCluster>(true);
    } catch (const std::exception& e) {
        const std::string why = e.what();
        std::printf("   not measured: %s\n", why.substr(0, why.find('\n')).c_str());
        return;
    }
    const std::string database = cluster->fresh_database();
    write_settings(dir / "1", {{"database", database}});
    write_settings(dir / "2", {{"database", database}});
    Child one, two;
    start_server(one, binary, dir / "1", false);
    start_server(two, binary, dir / "2", false);
    Connection writer(one.port);
    const std::string session = login(writer);
    writer.send(http::verb::put, "/db/Events/Event%201/EventDate", "\"start\"", session);

    const Fanout f = fanout_asterism(two, writer, session, clients);
    std::printf("\n7. fan-out across servers: %d writes on the first, %d followers on the second\n", kFanoutWrites, clients);
    print_fanout("asterism", f);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Writes w = durable_writes(one.port, session, kWriters, kWritePhase);
    std::printf("\n8. durable writes on PostgreSQL: %d writers for %.1f s: %lld acknowledged, %lld refused\n", kWriters,
                w.seconds, static_cast<long long>(w.acknowledged), static_cast<long long>(w.refused));
    std::printf("   %.0f writes/s; acknowledgement p50 %.2f ms, p99 %.2f ms\n", w.rate, w.p50, w.p99);
    one.stop();
    two.stop();
}

}  // namespace

int main(int argc, char** argv) {
    fs::path self = fs::read_symlink("/proc/self/exe");
    std::string binary = (self.parent_path() / "asterism").string();
    int clients = 1000, fanout = 10000;
    fs::path base = self.parent_path().parent_path();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--binary") binary = argv[i + 1];
        else if (a == "--clients") clients = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--fanout") fanout = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--dir") base = argv[i + 1];
        else {
            std::cerr << "usage: server_bench [--binary PATH] [--clients N] [--fanout N] [--dir DIR]\n";
            return 2;
        }
    }
    if (!fs::exists(binary)) {
        std::cerr << "server_bench: no asterism binary at " << binary << " (pass --binary PATH)\n";
        return 2;
    }
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < static_cast<rlim_t>(fanout) + 200) {
        std::cerr << "server_bench: " << fanout << " followers need more open files than the limit of " << limit.rlim_cur << "\n";
        return 2;
    }

    std::string pattern = (base / "server-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::cerr << "server_bench: cannot make a folder in " << base << "\n";
        return 2;
    }
    const fs::path dir = pattern;
    struct statfs fsinfo {};
    const bool on_tmpfs = ::statfs(dir.c_str(), &fsinfo) == 0 && fsinfo.f_type == 0x01021994;
    std::printf("asterism serve benchmark (loopback)\n");
    std::printf("data folder: %s%s\n\n", dir.c_str(),
                on_tmpfs ? "  [tmpfs: fsync is free here, durable-write figures are optimistic]" : "");

    int status = 0;
    try {
        part_a(binary, dir / "a", clients);
        part_b(binary, dir / "b", fanout);
        part_c(binary, dir / "c", clients);
    } catch (const std::exception& e) {
        std::cerr << "server_bench: " << e.what() << "\n";
        status = 1;
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return status;
}
