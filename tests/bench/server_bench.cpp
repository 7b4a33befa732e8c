// Load benchmark of `asterism serve`, on loopback only, bounded in count and
// time. It starts the real server (the `asterism` binary next to this one)
// pinned to one CPU with one connection thread, then measures and prints:
//
//   1. fan-out: 1,000 followers of "Events"; one write reaches all of them —
//      latency from just before the write is sent to each follower's receipt
//      (goal: p99 <= 100 ms);
//   2. idle follower memory: the server's resident memory growth per idle
//      follower (goal: <= 32 KiB);
//   3. durable writes: acknowledged PUTs per second from concurrent clients,
//      every acknowledgement after its commit reached the disk (goal: >= 1,000/s).
//
// usage: server_bench [--binary PATH] [--clients N] [--dir DIR]
// Exits 1 when a goal is missed. The data folder defaults to one beside the
// build (a real disk: on tmpfs an fsync costs nothing and proves nothing).
#include "crypto.hpp"

#include <utility>  // before Asio: its awaitable.hpp uses std::exchange

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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
constexpr int kWriters = 64;
constexpr std::int64_t kMaxWrites = 100000;

std::int64_t now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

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

struct Server {
  pid_t pid = -1;
  unsigned short port = 0;
  ~Server() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
  }
};

void start_server(Server& server, const std::string& binary, const fs::path& config) {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
  server.pid = ::fork();
  if (server.pid == 0) {
    // One core for the whole server: its connection thread and its hub.
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    CPU_SET(0, &cpus);
    ::sched_setaffinity(0, sizeof cpus, &cpus);
    ::dup2(out[1], 1);
    ::close(out[0]);
    const std::string dir = config.string();
    ::execl(binary.c_str(), binary.c_str(), "serve", "--config", dir.c_str(), "--listen", "127.0.0.1:0",
            "--webroot", dir.c_str(), static_cast<char*>(nullptr));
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
    while (::read(fd, b, sizeof b) > 0) {
    }
    ::close(fd);
  }).detach();
}

// A keep-alive connection for sequential requests.
class Connection {
 public:
  explicit Connection(unsigned short port) : stream_(ioc_) {
    stream_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  }
  int send(http::verb method, const std::string& target, const std::string& body, const std::string& bearer,
           std::string* answer = nullptr) {
    http::request<http::string_body> req(method, target, 11);
    req.set(http::field::host, "127.0.0.1");
    req.keep_alive(true);
    if (!bearer.empty()) req.set(http::field::authorization, "Bearer " + bearer);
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

// 1,000 followers on one io_context; each records when it sees write N.
class Followers {
 public:
  Followers(unsigned short port, int count, std::vector<std::atomic<std::int64_t>>& sent)
      : sent_(sent), latencies_(kFanoutWrites) {
    for (int i = 0; i < count; ++i) clients_.push_back(std::make_unique<Client>(ioc_, *this));
    for (auto& c : clients_) c->start(port);
    thread_ = std::thread([this] { ioc_.run(); });
  }
  ~Followers() { close(); }

  void close() {
    if (!thread_.joinable()) return;
    asio::post(ioc_, [this] {
      for (auto& c : clients_) {
        beast::error_code ignored;
        c->socket.close(ignored);
      }
    });
    thread_.join();
  }

  int ready() const { return ready_.load(); }
  int failed() const { return failed_.load(); }
  std::vector<double> all_latencies() {
    std::lock_guard lock(mutex_);
    std::vector<double> all;
    for (auto& l : latencies_) all.insert(all.end(), l.begin(), l.end());
    return all;
  }
  std::size_t received(int write) {
    std::lock_guard lock(mutex_);
    return latencies_[static_cast<std::size_t>(write)].size();
  }

 private:
  struct Client {
    Client(asio::io_context& ioc, Followers& owner) : socket(ioc), owner(owner) {}
    tcp::socket socket;
    Followers& owner;
    std::string request = "GET /stream?follow=Events HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n";
    std::string text;
    std::array<char, 4096> buffer{};
    bool got_first = false;

    void start(unsigned short port) {
      socket.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), [this](beast::error_code ec) {
        if (ec) return fail();
        asio::async_write(socket, asio::buffer(request), [this](beast::error_code e, std::size_t) {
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
        std::size_t end;
        while ((end = text.find("\n\n")) != std::string::npos) {
          const std::string frame = text.substr(0, end);
          text.erase(0, end + 2);
          if (frame.find("event: value") == std::string::npos) continue;
          if (!got_first) {
            got_first = true;
            ++owner.ready_;
          }
          const std::size_t w = frame.find("\"EventDate\":\"w");
          if (w == std::string::npos) continue;
          const int index = std::atoi(frame.c_str() + w + 14);
          if (index < 0 || index >= kFanoutWrites) continue;
          const double ms = static_cast<double>(at - owner.sent_[static_cast<std::size_t>(index)].load()) / 1000.0;
          std::lock_guard lock(owner.mutex_);
          owner.latencies_[static_cast<std::size_t>(index)].push_back(ms);
        }
        read();
      });
    }
  };

  asio::io_context ioc_;
  std::vector<std::unique_ptr<Client>> clients_;
  std::thread thread_;
  std::atomic<int> ready_{0}, failed_{0};
  std::vector<std::atomic<std::int64_t>>& sent_;
  std::mutex mutex_;
  std::vector<std::vector<double>> latencies_;
};

bool wait_until(const std::function<bool()>& done, std::chrono::seconds limit) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path self = fs::read_symlink("/proc/self/exe");
  std::string binary = (self.parent_path() / "asterism").string();
  int clients = 1000;
  fs::path base = self.parent_path().parent_path();
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--binary") binary = argv[i + 1];
    else if (a == "--clients") clients = std::max(1, std::atoi(argv[i + 1]));
    else if (a == "--dir") base = argv[i + 1];
    else {
      std::cerr << "usage: server_bench [--binary PATH] [--clients N] [--dir DIR]\n";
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

  std::string pattern = (base / "server-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    std::cerr << "server_bench: cannot make a folder in " << base << "\n";
    return 2;
  }
  const fs::path dir = pattern;
  struct statfs fsinfo {};
  const bool on_tmpfs = ::statfs(dir.c_str(), &fsinfo) == 0 && fsinfo.f_type == 0x01021994;

  // A known account (few hash rounds: logins are not what is measured) and
  // one connection thread.
  const std::string salt = asterism::server::random_bytes(16);
  // Every follower comes from loopback: one address, far past its usual
  // share.
  json settings = {{"threads", 1},
                   {"max_connections_per_address", 1000000},
                   {"max_streams_per_address", 1000000},
                   {"admin_key", std::string(64, 'b')},
                   {"account", {{"name", "bench"},
                                {"salt", asterism::server::to_hex(salt)},
                                {"hash", asterism::server::to_hex(asterism::server::pbkdf2_sha256("bench", salt, 1000))},
                                {"iterations", 1000}}}};
  std::ofstream(dir / "settings.json") << settings.dump();

  int failures = 0;
  try {
    Server server;
    start_server(server, binary, dir);
    std::string answer;
    Connection writer(server.port);
    if (writer.send(http::verb::post, "/login", R"({"name":"bench","password":"bench"})", "", &answer) != 200) {
      throw std::runtime_error("login failed: " + answer);
    }
    const std::string session = json::parse(answer).at("session");
    writer.send(http::verb::put, "/db/Events/Event%201/EventDate", "\"start\"", session);

    std::printf("asterism serve benchmark (loopback, server pinned to CPU 0, 1 connection thread)\n");
    std::printf("data folder: %s%s\n", dir.c_str(), on_tmpfs ? "  [tmpfs: fsync is free here, durable-write figure is optimistic]" : "");

    // --- fan-out and idle memory -------------------------------------
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const long rss_before = rss_kib(server.pid);
    std::vector<std::atomic<std::int64_t>> sent(kFanoutWrites);
    for (auto& s : sent) s = 0;
    Followers followers(server.port, clients, sent);
    if (!wait_until([&] { return followers.ready() + followers.failed() >= clients; }, std::chrono::seconds(30))) {
      throw std::runtime_error("only " + std::to_string(followers.ready()) + " followers connected in 30 s");
    }
    if (followers.failed() > 0) throw std::runtime_error(std::to_string(followers.failed()) + " followers failed to connect");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long rss_after = rss_kib(server.pid);
    const double per_follower = static_cast<double>(rss_after - rss_before) / clients;

    for (int i = 0; i < kFanoutWrites; ++i) {
      sent[static_cast<std::size_t>(i)] = now_us();
      writer.send(http::verb::put, "/db/Events/Event%201/EventDate", "\"w" + std::to_string(i) + "\"", session);
      wait_until([&] { return followers.received(i) >= static_cast<std::size_t>(clients); }, std::chrono::seconds(5));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::vector<double> lat = followers.all_latencies();
    const std::size_t expected = static_cast<std::size_t>(clients) * kFanoutWrites;
    followers.close();

    std::printf("\n1. fan-out: %d followers of \"Events\", %d writes, %zu of %zu deliveries\n", clients,
                kFanoutWrites, lat.size(), expected);
    std::printf("   latency write -> follower: p50 %.1f ms, p99 %.1f ms, max %.1f ms   (goal p99 <= 100 ms)\n",
                percentile(lat, 0.5), percentile(lat, 0.99), percentile(lat, 1.0));
    const bool fanout_ok = lat.size() == expected && percentile(lat, 0.99) <= 100.0;
    std::printf("   %s\n", fanout_ok ? "PASS" : "FAIL");
    std::printf("\n2. idle follower memory: server RSS %ld KiB -> %ld KiB with %d idle followers\n", rss_before,
                rss_after, clients);
    std::printf("   %.1f KiB per follower   (goal <= 32 KiB)\n", per_follower);
    const bool memory_ok = per_follower <= 32.0;
    std::printf("   %s\n", memory_ok ? "PASS" : "FAIL");

    // --- durable writes -------------------------------------------------
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::atomic<std::int64_t> acknowledged{0}, refused{0};
    std::mutex lat_mutex;
    std::vector<double> ack_latency;
    const auto start = Clock::now();
    const auto deadline = start + kWritePhase;
    std::vector<std::thread> threads;
    for (int t = 0; t < kWriters; ++t) {
      threads.emplace_back([&, t] {
        Connection c(server.port);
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
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double rate = static_cast<double>(acknowledged.load()) / seconds;
    std::printf("\n3. durable writes: %d concurrent writers for %.1f s: %lld acknowledged, %lld refused\n", kWriters,
                seconds, static_cast<long long>(acknowledged.load()), static_cast<long long>(refused.load()));
    std::printf("   %.0f writes/s; acknowledgement p50 %.1f ms, p99 %.1f ms   (goal >= 1000 writes/s)\n", rate,
                percentile(ack_latency, 0.5), percentile(ack_latency, 0.99));
    const bool writes_ok = rate >= 1000.0 && refused.load() == 0;
    std::printf("   %s\n", writes_ok ? "PASS" : "FAIL");
    failures = !fanout_ok + !memory_ok + !writes_ok;
  } catch (const std::exception& e) {
    std::cerr << "server_bench: " << e.what() << "\n";
    failures = 1;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return failures == 0 ? 0 : 1;
}
