// The real server against clients that misbehave on purpose or by accident:
// oversized header fields, streams opened and dropped in a hurry, numbers
// no double holds. Each case must leave the server serving everyone else.
#include "server_process.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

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
       "PUT /db/x HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + bigger +
           "\r\nContent-Length: 3\r\n\r\n\"x\""},
      {"header name", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + big + ": 1\r\n\r\n"},
      {"chunked trailer",
       "POST /analytics HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
       "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n0\r\nX-Trailer: " + big + "\r\n\r\n"},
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
      {"write of 1e400", http::verb::put, "/db/n", "1e400", },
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

}  // namespace
}  // namespace asterism::server::testing
