// Drives the real `asterism` binary for the HTTP tests: starts `serve` on an
// ephemeral loopback port with its own config folder, captures everything it
// prints, and speaks HTTP and event streams to it over plain sockets.
#pragma once

#include "crypto.hpp"
#include "settings.hpp"
#include "temp_dir.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace asterism::server::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// login() takes these as its defaults and write_test_settings() stores the hash of the same
// password, so a server started from those settings accepts a plain login(port).
inline constexpr const char* kTestName = "Stargazer12";
inline constexpr const char* kTestPassword = "Orion-42";

struct Answer {
    int status = 0;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // Names match without regard to case, and the first match wins when a header repeats. An
    // absent header gives an empty string, just like one sent without a value.
    std::string header(const std::string& name) const {
        for (const auto& [n, v] : headers) {
            if (beast::iequals(n, name)) return v;
        }
        return {};
    }
    // Throws when the body is not valid JSON, an empty body included.
    nlohmann::json json() const { return nlohmann::json::parse(body); }
};

// Runs a command to completion; returns its exit status and what it printed
// (standard output and error together). `input` goes to its standard input.
inline std::pair<int, std::string> run_command(const std::vector<std::string>& args, const std::string& input = "") {
    // The parent has to close its copy of out[1] after the fork, or the read loop below would
    // never reach end of file. Closing in[1] after the write is what ends the command's input.
    int out[2], in[2];
    if (::pipe(out) != 0 || ::pipe(in) != 0) throw std::runtime_error("run_command: pipe failed");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::close(out[0]);
        ::close(in[1]);
        // execv wants a null-terminated array and does no PATH search, so args[0] must be the path
        // of the program.
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(in[0]);
    if (!input.empty()) {
        [[maybe_unused]] ssize_t n = ::write(in[1], input.data(), input.size());
    }
    ::close(in[1]);
    std::string output;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A command that could not be executed reports 127, and one ended by a signal reports -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Owns one child process and the thread that drains its output. The reader thread and the test
// share output_ and ended_ under mutex_, with changed_ signalling each change; pid_ and port_
// belong to the calling thread alone. Output is kept across restarts, so a test can look at what
// earlier runs printed.
class ServerProcess {
public:
    // `config` holds settings.json (written by the test, or made by the
    // server at its first start).
    ServerProcess(std::filesystem::path config, std::filesystem::path webroot)
        : config_(std::move(config)), webroot_(std::move(webroot)) {}
    // Does nothing after an earlier stop() or kill9(). Otherwise it also joins the reader, which
    // must not outlive the members it uses.
    ~ServerProcess() { kill9(); }

    // Returns once the server has printed its address, so a request may follow at once. Before a
    // second start() the previous run must be ended with stop() or kill9(): assigning to reader_
    // while it is still joinable would terminate the program.
    void start() {
        int out[2];
        if (::pipe(out) != 0) throw std::runtime_error("ServerProcess: pipe failed");
        std::size_t from = 0;
        {
            // A restart appends to the output kept so far; look for its own line.
            std::lock_guard lock(mutex_);
            from = output_.size();
            // Still true from the previous run on a restart, which would end the wait below before
            // the new server had printed anything.
            ended_ = false;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            ::close(out[0]);
            const std::string config = config_.string(), web = webroot_.string();
            ::execl(ASTERISM_BINARY, ASTERISM_BINARY, "serve", "--config", config.c_str(), "--listen", "127.0.0.1:0", "--webroot",
                    web.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        // Reads until the child's end of the pipe closes. Draining it all the time also keeps the
        // server from blocking on a full pipe. The descriptor is captured by value because out
        // goes away when start() returns.
        reader_ = std::thread([this, fd = out[0]] {
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
                std::lock_guard lock(mutex_);
                output_.append(buffer, static_cast<std::size_t>(n));
                changed_.notify_all();
            }
            ::close(fd);
            std::lock_guard lock(mutex_);
            ended_ = true;
            changed_.notify_all();
        });
        std::unique_lock lock(mutex_);
        // "listening on http://127.0.0.1:PORT/" (https:// and 0.0.0.0 with --lan)
        const std::string marker = "listening on ";
        const auto port_end = [&]() -> std::size_t {
            const std::size_t at = output_.find(marker, from);
            if (at == std::string::npos) return std::string::npos;
            const std::size_t scheme = output_.find("://", at);
            return scheme == std::string::npos ? std::string::npos : output_.find('/', scheme + 3);
        };
        // Also wakes when the output ends, so a server that exits early fails the test at once
        // instead of after 20 seconds.
        changed_.wait_for(lock, std::chrono::seconds(20), [&] { return ended_ || port_end() != std::string::npos; });
        const std::size_t end = port_end();
        // The child and the reader thread still belong to this object after the throw, and end()
        // cleans them up.
        if (end == std::string::npos) throw std::runtime_error("the server did not start:\n" + output_);
        // Searching back from the slash finds the colon before the port, not the one in "http:",
        // and stoi stops at the slash.
        port_ = static_cast<unsigned short>(std::stoi(output_.substr(output_.rfind(':', end) + 1)));
    }

    void kill9() { end(SIGKILL); }
    // Unlike SIGKILL, SIGTERM lets the server run its own shutdown. The call waits for the exit
    // without a time limit.
    void stop() { end(SIGTERM); }

    // Valid only after start() has returned. The server listens on port 0, so a restart can bring
    // another number.
    unsigned short port() const { return port_; }
    std::string output() {
        std::lock_guard lock(mutex_);
        return output_;
    }

private:
    // The order matters: the reader sees end of file only once the process is gone, so it is
    // joined after the signal and the wait. Resetting pid_ makes a second call harmless and keeps
    // a reaped process id from being signalled.
    void end(int signal) {
        if (pid_ <= 0) return;
        ::kill(pid_, signal);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        if (reader_.joinable()) reader_.join();
    }

    std::filesystem::path config_, webroot_;
    pid_t pid_ = -1;
    unsigned short port_ = 0;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string output_;
    bool ended_ = false;
};

// One request on a new connection.
inline Answer request(unsigned short port, http::verb method, const std::string& target, const std::string& body = "",
                      const std::string& bearer = "", std::vector<std::pair<std::string, std::string>> headers = {}) {
    asio::io_context ioc;
    beast::tcp_stream stream(ioc);
    stream.expires_after(std::chrono::seconds(20));
    stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    http::request<http::string_body> req(method, target, 11);
    req.set(http::field::host, "127.0.0.1");
    if (!bearer.empty()) req.set(http::field::authorization, "Bearer " + bearer);
    // As the app sends every body.
    if (!body.empty()) req.set(http::field::content_type, "application/json");
    // Set after the defaults, so a header given here replaces the one of the same name,
    // Content-Type or Authorization for example.
    for (const auto& [name, value] : headers) req.set(name, value);
    req.body() = body;
    // Adds the Content-Length. A PUT or POST with an empty body gets one too, saying 0, while a
    // GET without a body goes out with none.
    if (!body.empty() || method == http::verb::put || method == http::verb::post) req.prepare_payload();
    http::write(stream, req);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(64 * 1024 * 1024);
    // The answer to a HEAD may announce a length but carries no body; without this the read would
    // wait for bytes that never come.
    parser.skip(method == http::verb::head);
    http::read(stream, buffer, parser);
    const auto& res = parser.get();
    Answer answer{static_cast<int>(res.result_int()), res.body(), {}};
    for (const auto& field : res) answer.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    return answer;
}

// Sends `raw` bytes as they are (no client rewrites the path) and reads one
// response.
inline Answer raw_request(unsigned short port, const std::string& raw) {
    asio::io_context ioc;
    beast::tcp_stream stream(ioc);
    stream.expires_after(std::chrono::seconds(20));
    stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    asio::write(stream, asio::buffer(raw));
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(stream, buffer, res);
    return Answer{static_cast<int>(res.result_int()), res.body(), {}};
}

// Returns the session from the answer, and throws on any status but 200, so a test of refused
// logins has to call request() itself.
inline std::string login(unsigned short port, const std::string& name = kTestName, const std::string& password = kTestPassword) {
    const Answer a = request(port, http::verb::post, "/login", nlohmann::json{{"name", name}, {"password", password}}.dump());
    if (a.status != 200) throw std::runtime_error("login failed: " + a.body);
    return a.json().at("session");
}

struct StreamEvent {
    std::string name;
    nlohmann::json data;
};

// An event-stream reader on its own thread.
class StreamClient {
public:
    // `receive_buffer` > 0 shrinks the socket's receive buffer (for slow
    // readers); `read` false leaves the stream unread until resume().
    StreamClient(unsigned short port, const std::string& query, int receive_buffer = 0, bool read = true)
        : socket_(ioc_), reading_(read) {
        socket_.open(tcp::v4());
        // Set between open and connect, because TCP settles its window scaling during the
        // handshake.
        if (receive_buffer > 0) socket_.set_option(asio::socket_base::receive_buffer_size(receive_buffer));
        socket_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        // The query goes in as it is, so the caller must have escaped it already.
        const std::string req = "GET /stream?" + query + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n";
        asio::write(socket_, asio::buffer(req));
        // Started last, when the request is sent and every member the loop uses exists.
        thread_ = std::thread([this] { loop(); });
    }
    ~StreamClient() {
        // The reader thread may be blocked in read_some: shut the descriptor
        // down beneath it rather than touch the socket object from here.
        ::shutdown(socket_.native_handle(), SHUT_RDWR);
        // A reader never told to read is waiting on changed_, not on the socket, and would keep
        // the join below waiting forever.
        resume();
        thread_.join();
    }

    // There is no way back: once resumed, the stream is read until it closes.
    void resume() {
        std::lock_guard lock(mutex_);
        reading_ = true;
        changed_.notify_all();
    }

    // Waits (at most `seconds`) until `pred(events)` holds; returns whether
    // it did.
    template <class Pred>
    bool wait(Pred pred, int seconds = 10) {
        // The predicate runs with mutex_ held, so it must not call events(), head() or other
        // methods that lock it. A closed stream does not cut the wait short.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(seconds), [&] { return pred(events_); });
    }
    bool wait_for_count(std::size_t n, int seconds = 10) {
        return wait([n](const std::vector<StreamEvent>& e) { return e.size() >= n; }, seconds);
    }
    bool wait_keepalive(int seconds) {
        // Counts from the start of the stream, so it returns at once if a keep-alive has already
        // come.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(seconds), [&] { return keepalives_ > 0; });
    }
    bool wait_closed(int seconds) {
        // The end of the stream is noticed only by reading, so a client created with read false
        // must be resumed first.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(seconds), [&] { return closed_; });
    }
    std::vector<StreamEvent> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    int keepalives() {
        std::lock_guard lock(mutex_);
        return keepalives_;
    }
    std::string head() {
        std::lock_guard lock(mutex_);
        return head_;
    }

private:
    void loop() {
        std::string text;
        bool in_body = false;
        char buffer[16384];
        while (true) {
            {
                // The lock is dropped before the blocking read, so the test can look at the events
                // while the thread waits for data.
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return reading_; });
            }
            beast::error_code ec;
            const std::size_t n = socket_.read_some(asio::buffer(buffer), ec);
            if (ec) break;
            text.append(buffer, n);
            std::lock_guard lock(mutex_);
            // Everything up to the first blank line is the response head, which may take several
            // reads. Bytes after it already belong to the events and stay in text.
            if (!in_body) {
                const std::size_t end = text.find("\r\n\r\n");
                if (end == std::string::npos) continue;
                head_ = text.substr(0, end);
                text.erase(0, end + 4);
                in_body = true;
            }
            std::size_t end;
            // Handles each complete frame and leaves a partial one in text for the next read.
            while ((end = text.find("\n\n")) != std::string::npos) {
                const std::string frame = text.substr(0, end);
                text.erase(0, end + 2);
                // A line that starts with a colon is a comment in the event-stream format; such
                // frames count as keep-alives and not as events.
                if (frame.rfind(": ", 0) == 0) {
                    ++keepalives_;
                    continue;
                }
                const std::size_t data = frame.find("\ndata: ");
                // Frames without an event line first and a data line after it are skipped. In
                // "event: x" followed by "data: {}", the line break is at 8, so the name is the
                // one character from 7 and the JSON starts at 15.
                if (frame.rfind("event: ", 0) != 0 || data == std::string::npos) continue;
                events_.push_back({frame.substr(7, data - 7), nlohmann::json::parse(frame.substr(data + 7))});
            }
            changed_.notify_all();
        }
        // Reached on any read error, whether the server closed the stream or the destructor shut
        // the socket down.
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

    asio::io_context ioc_;
    tcp::socket socket_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<StreamEvent> events_;
    std::string head_;
    int keepalives_ = 0;
    bool reading_ = true;
    bool closed_ = false;
};

// settings.json for a test server: a known account (few hash rounds, so
// logins are quick) and a short keep-alive.
inline void write_test_settings(const std::filesystem::path& config, nlohmann::json overrides = {}) {
    std::filesystem::create_directories(config);
    const std::string salt = wire::randomBytes(16);
    nlohmann::json settings = {
        {"keepalive_seconds", 1},
        {"admin_key", std::string(64, 'a')},
        {"account",
         {{"name", kTestName},
          {"salt", wire::toHex(salt)},
          {"hash", wire::toHex(wire::pbkdf2Sha256(kTestPassword, salt, 1000))},
          {"iterations", 1000}}},
    };
    // Replaces whole top-level values without merging: an override of "account" must bring its
    // name, salt, hash and iterations together.
    for (const auto& [k, v] : overrides.items()) settings[k] = v;
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // server is started on it.
    std::ofstream(config / "settings.json") << settings.dump(2);
}

}  // namespace asterism::server::testing
