// The real server against clients that misbehave on purpose or by accident:
// oversized header fields, streams opened and dropped in a hurry, numbers
// no double holds. Each case must leave the server serving everyone else.
#include "server_process.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>

namespace asterism::server::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class HostileTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir_ / "web");
        std::ofstream(dir_ / "web" / "index.html") << "<!doctype html><title>asterism</title>";
    }
    fs::path config() const { return dir_ / "config"; }
    ServerProcess& start(json overrides = {}) {
        write_test_settings(config(), std::move(overrides));
        server_ = std::make_unique<ServerProcess>(config(), dir_ / "web");
        server_->start();
        return *server_;
    }
    unsigned short port() const { return server_->port(); }
    bool healthy() {
        try {
            return request(port(), http::verb::get, "/healthz").status == 200;
        } catch (const std::exception&) {
            return false;
        }
    }

    TempDir dir_;
    std::unique_ptr<ServerProcess> server_;
};

// Sends `raw` and returns the status of the answer, or 0 when the server
// closed the connection without one.
int status_of(unsigned short port, const std::string& raw) {
    asio::io_context ioc;
    beast::tcp_stream stream(ioc);
    stream.expires_after(std::chrono::seconds(20));
    stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    beast::error_code ec;
    asio::write(stream, asio::buffer(raw), ec);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(stream, buffer, res, ec);
    return ec ? 0 : static_cast<int>(res.result_int());
}

// One request from the loopback address `source` (127.0.0.0/8 is all this
// machine's, so each address stands for another client).
Answer request_from(const std::string& source, unsigned short port, http::verb method, const std::string& target,
                    const std::string& body = "", const std::string& bearer = "") {
    asio::io_context ioc;
    beast::tcp_stream stream(ioc);
    stream.expires_after(std::chrono::seconds(20));
    stream.socket().open(tcp::v4());
    stream.socket().bind(tcp::endpoint(asio::ip::make_address(source), 0));
    stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    http::request<http::string_body> req(method, target, 11);
    req.set(http::field::host, "127.0.0.1");
    if (!bearer.empty()) req.set(http::field::authorization, "Bearer " + bearer);
    if (!body.empty()) req.set(http::field::content_type, "application/json");
    req.body() = body;
    req.prepare_payload();
    http::write(stream, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(stream, buffer, res);
    Answer answer{static_cast<int>(res.result_int()), res.body(), {}};
    for (const auto& field : res) answer.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    return answer;
}

// A connection from `source` that has sent `sent` and waits.
struct Idle {
    Idle(const std::string& source, unsigned short port, const std::string& sent = "") : socket(ioc) {
        socket.open(tcp::v4());
        socket.bind(tcp::endpoint(asio::ip::make_address(source), 0));
        socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        if (!sent.empty()) asio::write(socket, asio::buffer(sent));
    }
    // What the server sent until it closed the connection.
    std::string until_closed() {
        std::string text;
        char buffer[4096];
        beast::error_code ec;
        while (true) {
            const std::size_t n = socket.read_some(asio::buffer(buffer), ec);
            if (ec) return text;
            text.append(buffer, n);
        }
    }
    asio::io_context ioc;
    tcp::socket socket;
};

TEST_F(HostileTest, OversizedHeaderFieldsAreRefusedAndTheServerGoesOn) {
    start();
    const std::string big(65534, 'a');
    const std::string bigger(70000, 'b');
    const struct {
        const char* what;
        std::string raw;
    } cases[] = {
        {"Cookie value", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: " + big + "\r\n\r\n"},
        {"Authorization value",
         "PUT /db/x HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + bigger + "\r\nContent-Length: 3\r\n\r\n\"x\""},
        {"header name", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + big + ": 1\r\n\r\n"},
        {"chunked trailer",
         "POST /analytics HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
         "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\nX-Trailer: " +
             big + "\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int status = status_of(port(), c.raw);
        EXPECT_TRUE(status == 431 || status == 400 || status == 0) << status;
        ASSERT_TRUE(healthy()) << server_->output();
    }
    // A field of a plain size is still fine.
    EXPECT_EQ(request(port(), http::verb::get, "/", "", "", {{"Cookie", std::string(4000, 'c')}}).status, 200);
}

TEST_F(HostileTest, StreamsOpenedAndDroppedInAHurryNeverCrashTheServer) {
    start();
    const std::string session = login(port());
    std::atomic<bool> done{false};
    // Large values keep frames in flight while the streams are cut off.
    std::thread writer([&] {
        try {
            for (int i = 0; !done; ++i) {
                request(port(), http::verb::put, "/db/big", "\"" + std::string(15000, 'a' + i % 26) + "\"", session);
            }
        } catch (const std::exception&) {
            // The server is gone; the checks below say so.
        }
    });
    std::vector<std::thread> readers;
    std::atomic<int> opened{0};
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            for (int i = 0; i < 750; ++i) {
                asio::io_context ioc;
                tcp::socket socket(ioc);
                beast::error_code ec;
                socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port()), ec);
                if (ec) continue;
                const std::string req = "GET /stream?follow=big&follow=other HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
                asio::write(socket, asio::buffer(req), ec);
                char buffer[512];
                if (!ec && socket.read_some(asio::buffer(buffer), ec) > 0) ++opened;
                // Some leave at once with a reset, some after reading a little.
                if (i % 2 == 0) socket.set_option(asio::socket_base::linger(true, 0), ec);
                socket.close(ec);
            }
        });
    }
    for (auto& r : readers) r.join();
    done = true;
    writer.join();
    EXPECT_GT(opened.load(), 2000);
    EXPECT_TRUE(healthy()) << server_->output();
    StreamClient after(port(), "follow=big");
    EXPECT_TRUE(after.wait_for_count(1)) << server_->output();
}

TEST_F(HostileTest, NumbersTooLargeForADoubleAreA400ThatDoesNotEchoThem) {
    start();
    const std::string session = login(port());
    const std::string digits = "9" + std::string(4999, '7');
    const struct {
        const char* what;
        http::verb method;
        std::string target;
        std::string body;
    } cases[] = {
        {
            "write of 1e400",
            http::verb::put,
            "/db/n",
            "1e400",
        },
        {"write of -1e400", http::verb::put, "/db/n", "-1e400"},
        {"write of 5,000 digits", http::verb::put, "/db/n", digits},
        {"login name", http::verb::post, "/login", R"({"name": 1e400, "password": "x"})"},
        {"analytics parameter", http::verb::post, "/analytics",
         R"({"events": [{"name": "n", "params": {"v": )" + digits + "}}]}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Answer a = request(port(), c.method, c.target, c.body, c.method == http::verb::put ? session : "",
                                 {{"Content-Type", "application/json"}});
        EXPECT_EQ(a.status, 400) << a.body;
        const std::string error = a.json().at("error");
        EXPECT_NE(error.find("number"), std::string::npos) << error;
        EXPECT_EQ(a.body.find("1e400"), std::string::npos) << a.body;
        EXPECT_EQ(a.body.find("77777"), std::string::npos) << a.body;
    }
    EXPECT_TRUE(request(port(), http::verb::get, "/db/n").json().is_null());
    server_->stop();
    const std::string output = server_->output();
    EXPECT_EQ(output.find("1e400"), std::string::npos) << output;
    EXPECT_EQ(output.find("77777"), std::string::npos) << output;
}

// The head of an answer read off a raw connection: its status line and
// fields, up to the blank line.
Answer head_of(const std::string& text) {
    Answer answer;
    const std::string head = text.substr(0, text.find("\r\n\r\n"));
    std::istringstream lines(head);
    std::string line;
    std::getline(lines, line);
    if (line.rfind("HTTP/1.1 ", 0) == 0) answer.status = std::stoi(line.substr(9, 3));
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::size_t value = colon + 1;
        while (value < line.size() && line[value] == ' ') ++value;
        answer.headers.emplace_back(line.substr(0, colon), line.substr(value));
    }
    return answer;
}

// What a browser must be told with every answer.
void expect_browser_headers(const Answer& answer) {
    const std::string csp = answer.header("Content-Security-Policy");
    EXPECT_NE(csp.find("script-src 'self' 'wasm-unsafe-eval'"), std::string::npos) << csp;
    EXPECT_NE(csp.find("frame-ancestors 'none'"), std::string::npos) << csp;
    EXPECT_EQ(csp.find("unsafe-inline"), std::string::npos) << csp;
    EXPECT_EQ(answer.header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(answer.header("Referrer-Policy"), "no-referrer");
    EXPECT_EQ(answer.header("X-Frame-Options"), "DENY");
}

TEST_F(HostileTest, JsonNestedTooDeepIsA400OnEveryRouteAndTheServerGoesOn) {
    start();
    const std::string session = login(port());
    const std::string admin = std::string(64, 'a');
    // As deep as a body of 16 KiB holds.
    const auto deep = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    const struct {
        const char* what;
        std::string target;
        std::string body;
        std::string bearer;
    } cases[] = {
        {"a write", "/db/x", deep(8000), session},
        {"a login", "/login", R"({"name": "n", "password": "p", "x": )" + deep(8000) + "}", ""},
        {"a push", "/admin/push", R"({"from": "f", "text": "t", "x": )" + deep(8000) + "}", admin},
        {"analytics parameters", "/analytics", R"({"events": [{"name": "n", "params": {"x": )" + deep(8000) + "}}]}", ""},
        {"analytics parameters of objects", "/analytics",
         R"({"events": [{"name": "n", "params": )" +
             [] {
                 std::string text;
                 for (int i = 0; i < 2000; ++i) text += "{\"a\": ";
                 return text + "1" + std::string(2000, '}');
             }() +
             "}]}",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LE(c.body.size(), 16384u);
        const Answer a = request(port(), c.target == "/db/x" ? http::verb::put : http::verb::post, c.target, c.body, c.bearer);
        EXPECT_EQ(a.status, 400) << a.body;
        EXPECT_NE(a.json().at("error").get<std::string>().find("levels deep"), std::string::npos) << a.body;
        ASSERT_TRUE(healthy()) << server_->output();
    }
    // Brackets in a string are text, and parameters of a few levels are fine.
    EXPECT_EQ(request(port(), http::verb::put, "/db/x", "\"" + std::string(9000, '[') + "\"", session).status, 200);
    EXPECT_EQ(request(port(), http::verb::post, "/analytics",
                      R"({"events": [{"name": "n", "params": {"x": )" + deep(20) + R"(, "s": "]]]\"[[["}}]})")
                  .status,
              204);
}

TEST_F(HostileTest, BrowserFacingHeadersAndTransferEncodings) {
    start({{"max_connections_per_address", 8}});
    StreamClient stream(port(), "follow=a");
    ASSERT_TRUE(stream.wait_for_count(1));
    // The ninth connection of 127.0.0.2 is refused before anything is read.
    std::vector<std::unique_ptr<Idle>> holding;
    for (int i = 0; i < 8; ++i) holding.push_back(std::make_unique<Idle>("127.0.0.2", port(), "GET / HTTP/1.1\r\n"));
    Idle refused("127.0.0.2", port());
    const struct {
        const char* what;
        Answer answer;
    } answers[] = {
        {"a page", request(port(), http::verb::get, "/")},
        {"a read", request(port(), http::verb::get, "/db")},
        {"an error", request(port(), http::verb::get, "/db/a$b")},
        {"an event stream", head_of(stream.head() + "\r\n\r\n")},
        {"a connection past its address's bound", head_of(refused.until_closed())},
    };
    for (const auto& a : answers) {
        SCOPED_TRACE(a.what);
        expect_browser_headers(a.answer);
    }
    EXPECT_EQ(answers[4].answer.status, 503);

    const std::string events = R"({"events":[{"name":"chunked"}]})";
    const auto post = [&](const std::string& encoding, const std::string& body) {
        return status_of(port(),
                         "POST /analytics HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                         "Transfer-Encoding: " +
                             encoding + "\r\nConnection: close\r\n\r\n" + body);
    };
    std::ostringstream chunked;
    chunked << std::hex << events.size() << "\r\n" << events << "\r\n0\r\n\r\n";
    EXPECT_EQ(post("chunked", chunked.str()), 204);
    EXPECT_EQ(post("gzip", events), 501);
    EXPECT_EQ(post("gzip, chunked", chunked.str()), 501);
    EXPECT_EQ(post("identity", events), 501);
    // A page on a name that was pointed at this machine cannot read it.
    const Answer rebound = request(port(), http::verb::get, "/db", "", "",
                                   {{"Host", "rebound.example:" + std::to_string(port())}});
    EXPECT_EQ(rebound.status, 421) << rebound.body;
}

TEST_F(HostileTest, OneAddressCannotHoldEveryConnectionOrStream) {
    start({{"max_connections_per_address", 6}, {"max_streams_per_address", 3}});
    std::vector<std::unique_ptr<Idle>> idle;
    for (int i = 0; i < 6; ++i) idle.push_back(std::make_unique<Idle>("127.0.0.2", port(), "GET / HTTP/1.1\r\n"));
    // The seventh is answered 503 at once.
    Idle seventh("127.0.0.2", port());
    EXPECT_NE(seventh.until_closed().find("HTTP/1.1 503"), std::string::npos);
    // Every other client is served as before.
    EXPECT_EQ(request_from("127.0.0.3", port(), http::verb::get, "/healthz").status, 200);
    idle.clear();

    std::vector<std::unique_ptr<StreamClient>> streams;
    for (int i = 0; i < 3; ++i) {
        streams.push_back(std::make_unique<StreamClient>(port(), "follow=a"));
        ASSERT_TRUE(streams.back()->wait_for_count(1));
    }
    const Answer fourth = request(port(), http::verb::get, "/stream?follow=a");
    EXPECT_EQ(fourth.status, 429) << fourth.body;
    EXPECT_FALSE(fourth.header("Retry-After").empty());
    // Closing one makes room again.
    streams.pop_back();
    bool reopened = false;
    for (int i = 0; i < 100 && !reopened; ++i) {
        StreamClient again(port(), "follow=a");
        reopened = again.wait_for_count(1, 1);
    }
    EXPECT_TRUE(reopened);
}

TEST_F(HostileTest, ConnectionsPastTheServersBoundAreAnswered503) {
    start({{"max_connections", 3}});
    std::vector<std::unique_ptr<Idle>> idle;
    for (int i = 0; i < 3; ++i) {
        idle.push_back(std::make_unique<Idle>("127.0.0." + std::to_string(2 + i), port(), "GET / HTTP/1.1\r\n"));
    }
    // Counted once the server took the connection: until then a fourth could
    // still get in.
    Answer past;
    for (int i = 0; i < 100 && past.status != 503; ++i) {
        Idle fourth("127.0.0.9", port(), "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        const std::string text = fourth.until_closed();
        past = head_of(text);
        past.body = text.substr(text.find("\r\n\r\n") + 4);
    }
    ASSERT_EQ(past.status, 503) << past.body;
    EXPECT_NE(past.json().at("error").get<std::string>().find("3 connections"), std::string::npos) << past.body;
    EXPECT_FALSE(past.header("Retry-After").empty());
    idle.clear();
    bool served = false;
    for (int i = 0; i < 100 && !served; ++i) served = healthy();
    EXPECT_TRUE(served);
}

TEST_F(HostileTest, AClientDribblingARefusedBodyIsLetGo) {
    start({{"header_timeout_seconds", 2}});
    const struct {
        const char* what;
        std::string head;
        int status;
    } cases[] = {
        {"a body over the bound", "POST /analytics HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n\r\n", 413},
        {"a malformed head", "GET / HTTP/1.1\r\nHost 127.0.0.1\r\n\r\n", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Idle client("127.0.0.1", port(), c.head);
        char status_line[12];
        asio::read(client.socket, asio::buffer(status_line));
        EXPECT_EQ(std::string(status_line, 12), "HTTP/1.1 " + std::to_string(c.status));
        // The rest of the body, a byte at a time: the server drains it for a
        // while, then closes, and a send after that is refused. Far longer
        // than that, it holds a connection it has nothing more to say on.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        beast::error_code ec;
        while (!ec && std::chrono::steady_clock::now() < until) {
            asio::write(client.socket, asio::buffer("x", 1), ec);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_TRUE(ec) << "the connection was still open after 30 s";
    }
    EXPECT_TRUE(healthy());
}

TEST_F(HostileTest, AClientWaitingForLeaveToSendItsBodyIsToldToGoOn) {
    start();
    const std::string body = R"({"events": [{"name": "expected"}]})";
    Idle client("127.0.0.1", port(),
                "POST /analytics HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nExpect: 100-continue\r\n"
                "Connection: close\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n");
    // Without the interim answer this client never sends its body, and the
    // server, at its body deadline, closes the connection instead.
    const std::string go_on = "HTTP/1.1 100 Continue\r\n\r\n";
    std::string interim(go_on.size(), '\0');
    beast::error_code ec;
    asio::read(client.socket, asio::buffer(interim), ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(interim, go_on);
    asio::write(client.socket, asio::buffer(body));
    EXPECT_EQ(head_of(client.until_closed()).status, 204);
}

TEST_F(HostileTest, AClientTricklingItsHeadersIsLetGoBeforeTheBodyDeadline) {
    start({{"header_timeout_seconds", 1}, {"read_timeout_seconds", 3600}});
    Idle slow("127.0.0.1", port(), "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
    // Closed after the header deadline; a body deadline of an hour would
    // keep it far longer than the 20 s the test waits.
    timeval limit{20, 0};
    ::setsockopt(slow.socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char byte;
    beast::error_code ec;
    slow.socket.read_some(asio::buffer(&byte, 1), ec);
    EXPECT_TRUE(ec == asio::error::eof || ec == asio::error::connection_reset) << ec.message();
}

TEST_F(HostileTest, WrongPasswordLoopsCannotMakeACorrectLoginFail) {
    // Real-length checks, so that the loops keep the hashing workers busy.
    const std::string salt = wire::randomBytes(16);
    start({{"account",
            {{"name", kTestName},
             {"salt", wire::toHex(salt)},
             {"hash", wire::toHex(wire::pbkdf2Sha256(kTestPassword, salt, 20000))},
             {"iterations", 20000}}}});
    std::atomic<bool> done{false};
    std::atomic<int> refused{0}, unauthorized{0}, other{0};
    std::vector<std::thread> loops;
    for (int t = 0; t < 40; ++t) {
        loops.emplace_back([&, t] {
            const std::string source = "127.0.0." + std::to_string(2 + t % 4);
            const std::string wrong = json{{"name", kTestName}, {"password", "guess" + std::to_string(t)}}.dump();
            for (int i = 0; i < 200 && !done; ++i) {
                try {
                    const Answer a = request_from(source, port(), http::verb::post, "/login", wrong);
                    if (a.status == 429) {
                        ++refused;
                        if (a.header("Retry-After").empty()) ++other;
                    } else if (a.status == 401) {
                        ++unauthorized;
                    } else {
                        ++other;
                    }
                } catch (const std::exception&) {
                    ++other;
                }
            }
        });
    }
    // Correct logins from another address, while the loops run.
    std::vector<int> statuses;
    for (int i = 0; i < 10; ++i) {
        statuses.push_back(request_from("127.0.0.1", port(), http::verb::post, "/login",
                                        json{{"name", kTestName}, {"password", kTestPassword}}.dump())
                               .status);
    }
    done = true;
    for (auto& l : loops) l.join();
    EXPECT_EQ(statuses, std::vector<int>(10, 200));
    EXPECT_GT(refused.load(), 0);
    EXPECT_GT(unauthorized.load(), 0);
    EXPECT_EQ(other.load(), 0);
    // The looping addresses are held back even with the right password now.
    const Answer held = request_from("127.0.0.2", port(), http::verb::post, "/login",
                                     json{{"name", kTestName}, {"password", kTestPassword}}.dump());
    EXPECT_EQ(held.status, 429) << held.body;
    EXPECT_GE(std::stoi(held.header("Retry-After")), 1);
}

TEST_F(HostileTest, AnalyticsAndRegistrationsAreBoundedPerAddressAndInTotal) {
    start({{"analytics_events_per_minute", 10}, {"analytics_max_rows", 5}, {"registrations_per_hour", 6}, {"max_tokens", 3}});
    auto events = [](int n, const std::string& name) {
        json list = json::array();
        for (int i = 0; i < n; ++i) list.push_back({{"name", name + std::to_string(i)}});
        return json{{"events", list}}.dump();
    };
    EXPECT_EQ(request_from("127.0.0.2", port(), http::verb::post, "/analytics", events(4, "old")).status, 204);
    EXPECT_EQ(request_from("127.0.0.2", port(), http::verb::post, "/analytics", events(4, "new")).status, 204);
    const Answer over = request_from("127.0.0.2", port(), http::verb::post, "/analytics", events(4, "late"));
    EXPECT_EQ(over.status, 429) << over.body;
    EXPECT_FALSE(over.header("Retry-After").empty());
    EXPECT_EQ(request_from("127.0.0.3", port(), http::verb::post, "/analytics", events(1, "other")).status, 204);
    // Five rows are kept: the newest.
    auto [rc, said] = run_command({ASTERISM_BINARY, "analytics", "--config", config().string()});
    EXPECT_EQ(rc, 0) << said;
    EXPECT_EQ(said, "1\tnew0\n1\tnew1\n1\tnew2\n1\tnew3\n1\tother0\n");

    // One registration an hour's sixth from an address, by either route.
    const Answer first = request_from("127.0.0.2", port(), http::verb::post, "/messaging/register");
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(request_from("127.0.0.2", port(), http::verb::post, "/messaging/register").status, 429);
    EXPECT_EQ(request_from("127.0.0.2", port(), http::verb::get, "/stream?token=").status, 429);
    // A registered token is no new registration.
    Idle known("127.0.0.2", port(),
               "GET /stream?token=" + first.json()["token"].get<std::string>() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    char head[12];
    asio::read(known.socket, asio::buffer(head));
    EXPECT_EQ(std::string(head, 12), "HTTP/1.1 200");
    // Three tokens at most are kept in all.
    EXPECT_EQ(request_from("127.0.0.3", port(), http::verb::post, "/messaging/register").status, 200);
    EXPECT_EQ(request_from("127.0.0.4", port(), http::verb::post, "/messaging/register").status, 200);
    const Answer full = request_from("127.0.0.5", port(), http::verb::post, "/messaging/register");
    EXPECT_EQ(full.status, 429) << full.body;
}

}  // namespace
}  // namespace asterism::server::testing
