// The real server over HTTP on loopback: each test starts `asterism serve`
// on an ephemeral port with its own config folder and web root.
#include "pg_cluster.hpp"
#include "client.hpp"
#include "server_process.hpp"
#include "tls.hpp"
#include "store_path.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

namespace asterism::server::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class HttpTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(web());
        std::ofstream(web() / "index.html") << "<!doctype html><title>asterism</title>";
        std::ofstream(web() / "app.js") << "console.log('plain');";
        std::ofstream(web() / "app.js.br") << "BROTLI";
        std::ofstream(dir_ / "secret.txt") << "TOP-SECRET";
        fs::create_symlink(dir_ / "secret.txt", web() / "escape");
    }
    fs::path web() const { return dir_ / "web"; }
    fs::path config() const { return dir_ / "config"; }
    ServerProcess& start(json overrides = {}) {
        write_test_settings(config(), std::move(overrides));
        server_ = std::make_unique<ServerProcess>(config(), web());
        server_->start();
        return *server_;
    }
    unsigned short port() const { return server_->port(); }

    TempDir dir_;
    std::unique_ptr<ServerProcess> server_;
};

bool has_value(const std::vector<StreamEvent>& events, const json& value) {
    for (const StreamEvent& e : events) {
        if (e.name == "value" && e.data["value"] == value) return true;
    }
    return false;
}

TEST_F(HttpTest, ReadWriteAndFollow) {
    start();
    EXPECT_EQ(request(port(), http::verb::get, "/healthz").body, "ok");
    StreamClient stream(port(), "follow=Events&follow=Events%2FEvent+1");
    ASSERT_TRUE(stream.wait_for_count(2));
    EXPECT_NE(stream.head().find("Content-Type: text/event-stream"), std::string::npos);
    auto events = stream.events();
    EXPECT_EQ(events[0].data, json::parse(R"({"path":"Events","value":null})"));
    EXPECT_EQ(events[1].data, json::parse(R"({"path":"Events/Event 1","value":null})"));

    const std::string session = login(port());
    const Answer put = request(port(), http::verb::put, "/db/Events/Event%201/EventDate", "\"21 June\"", session);
    ASSERT_EQ(put.status, 200) << put.body;
    EXPECT_EQ(put.json(), "21 June");
    EXPECT_EQ(request(port(), http::verb::get, "/db/Events").json(), json::parse(R"({"Event 1":{"EventDate":"21 June"}})"));
    ASSERT_TRUE(stream.wait_for_count(4));
    events = stream.events();
    EXPECT_EQ(events[2].data, json::parse(R"({"path":"Events","value":{"Event 1":{"EventDate":"21 June"}}})"));
    EXPECT_EQ(events[3].data, json::parse(R"({"path":"Events/Event 1","value":{"EventDate":"21 June"}})"));

    // Comments keep the stream alive (keepalive_seconds is 1 here).
    EXPECT_TRUE(stream.wait_keepalive(5));

    // A reconnecting follower gets the current value again.
    StreamClient again(port(), "follow=Events/Event%201/EventDate");
    ASSERT_TRUE(again.wait_for_count(1));
    EXPECT_EQ(again.events()[0].data["value"], "21 June");
}

TEST_F(HttpTest, TwoFollowersSeeEachOthersWrites) {
    start();
    const std::string phone = login(port());
    const std::string tablet = login(port());
    StreamClient phone_stream(port(), "follow=Events");
    StreamClient tablet_stream(port(), "follow=Events");
    ASSERT_TRUE(phone_stream.wait_for_count(1) && tablet_stream.wait_for_count(1));

    ASSERT_EQ(request(port(), http::verb::put, "/db/Events/Event%201/EventDate", "\"from phone\"", phone).status, 200);
    ASSERT_EQ(request(port(), http::verb::put, "/db/Events/Event%203/EventDate3", "\"from tablet\"", tablet).status, 200);
    const json both = json::parse(R"({"Event 1":{"EventDate":"from phone"},"Event 3":{"EventDate3":"from tablet"}})");
    for (StreamClient* s : {&phone_stream, &tablet_stream}) {
        EXPECT_TRUE(
            s->wait([](const auto& e) { return has_value(e, json::parse(R"({"Event 1":{"EventDate":"from phone"}})")); }));
        EXPECT_TRUE(s->wait([&](const auto& e) { return has_value(e, both); }));
    }
}

TEST_F(HttpTest, BadInputIsRefusedAndChangesNothing) {
    start();
    const std::string session = login(port());
    ASSERT_EQ(request(port(), http::verb::put, "/db/Events/ok", "\"kept\"", session).status, 200);
    std::string long_path;
    for (int i = 0; i < 33; ++i) long_path += "/k";
    const struct {
        const char* what;
        std::string target;
        std::string body;
        int status;
    } cases[] = {
        {"dot in a key", "/db/Events/a.b", "\"x\"", 400},
        {"encoded dot", "/db/Events/%2E", "\"x\"", 400},
        {"dollar", "/db/Events/$x", "\"x\"", 400},
        {"empty segment", "/db/Events//x", "\"x\"", 400},
        {"769-byte key", "/db/Events/" + std::string(769, 'k'), "\"x\"", 400},
        {"33 keys", "/db" + long_path, "\"x\"", 400},
        {"number body", "/db/Events/ok", "42", 400},
        {"malformed JSON", "/db/Events/ok", "\"unterminated", 400},
        {"oversized body", "/db/Events/ok", "\"" + std::string(16 * 1024, 'x') + "\"", 413},
        {"far oversized body", "/db/Events/ok", "\"" + std::string(1024 * 1024, 'x') + "\"", 413},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Answer a = request(port(), http::verb::put, c.target, c.body, session);
        EXPECT_EQ(a.status, c.status) << a.body;
        EXPECT_FALSE(a.json().at("error").get<std::string>().empty());
    }
    EXPECT_EQ(request(port(), http::verb::get, "/db").json(), json::parse(R"({"Events":{"ok":"kept"}})"));
    // The longest key allowed is accepted, and a body just inside the limit.
    const std::string key(768, 'k');
    EXPECT_EQ(
        request(port(), http::verb::put, "/db/Events/" + key, "\"" + std::string(16 * 1024 - 2, 'y') + "\"", session).status,
        200);
    EXPECT_EQ(request(port(), http::verb::get, "/db/Events/" + key).json().get<std::string>().size(), 16u * 1024 - 2);
    // And the longest path: 32 keys of 768 bytes, each byte percent-encoded.
    std::string longest = "/db";
    for (int i = 0; i < 32; ++i) longest += "/" + wire::percentEncode(std::string(768, ' '));
    EXPECT_EQ(request(port(), http::verb::put, longest, "\"deep\"", session).status, 200);
    EXPECT_EQ(request(port(), http::verb::get, longest).json(), "deep");
    // A malformed request line is a 400, not a hang or a crash.
    EXPECT_EQ(raw_request(port(), "GARBAGE\r\n\r\n").status, 400);
}

TEST_F(HttpTest, UnauthenticatedWritesAreRefused) {
    start();
    for (http::verb method : {http::verb::put, http::verb::delete_}) {
        const Answer a = request(port(), method, "/db/Events/Event%201/EventDate", "\"x\"");
        EXPECT_EQ(a.status, 401);
        EXPECT_NE(a.json()["error"].get<std::string>().find("session"), std::string::npos);
    }
    EXPECT_EQ(request(port(), http::verb::put, "/db/Events/x", "\"x\"", "made-up-session").status, 401);
    EXPECT_TRUE(request(port(), http::verb::get, "/db").json().is_null());
}

TEST_F(HttpTest, ServesTheWebAppAndNothingOutsideIt) {
    start();
    Answer a = request(port(), http::verb::get, "/");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(a.body.find("<title>asterism</title>"), std::string::npos);
    a = request(port(), http::verb::get, "/app.js", "", "", {{"Accept-Encoding", "gzip, br"}});
    EXPECT_EQ(a.body, "BROTLI");
    EXPECT_EQ(a.header("Content-Encoding"), "br");
    EXPECT_EQ(a.header("Content-Type"), "text/javascript; charset=utf-8");
    a = request(port(), http::verb::get, "/app.js");
    EXPECT_EQ(a.body, "console.log('plain');");
    EXPECT_EQ(request(port(), http::verb::get, "/app.js", "", "", {{"If-None-Match", a.header("ETag")}}).status, 304);
    a = request(port(), http::verb::head, "/app.js");
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.header("Content-Length"), "21");

    for (const char* target : {"/../secret.txt", "/%2e%2e/secret.txt", "/%2E%2E%2Fsecret.txt", "/..%2F..%2Fsecret.txt", "/escape",
                               "//../secret.txt"}) {
        SCOPED_TRACE(target);
        const Answer r = raw_request(port(),
                                     std::string("GET ") + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        EXPECT_TRUE(r.status == 400 || r.status == 404) << r.status;
        EXPECT_EQ(r.body.find("TOP-SECRET"), std::string::npos);
    }
}

TEST_F(HttpTest, AcknowledgedWritesSurviveKill9) {
    start();
    const std::string session = login(port());
    // Sequential writes, then a burst of concurrent ones sharing commits.
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(
            request(port(), http::verb::put, "/db/seq/k" + std::to_string(i), "\"v" + std::to_string(i) + "\"", session).status,
            200);
    }
    std::atomic<int> acknowledged{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                const std::string key = "t" + std::to_string(t) + "-" + std::to_string(i);
                if (request(port(), http::verb::put, "/db/burst/" + key, "\"" + key + "\"", session).status == 200)
                    ++acknowledged;
            }
        });
    }
    for (auto& w : writers) w.join();
    ASSERT_EQ(acknowledged.load(), 80);
    server_->kill9();

    server_->start();
    const json seq = request(port(), http::verb::get, "/db/seq").json();
    const json burst = request(port(), http::verb::get, "/db/burst").json();
    ASSERT_EQ(seq.size(), 20u);
    ASSERT_EQ(burst.size(), 80u);
    EXPECT_EQ(seq["k19"], "v19");
    EXPECT_EQ(burst["t7-9"], "t7-9");
    // The session was kept durably too.
    EXPECT_EQ(request(port(), http::verb::put, "/db/after", "\"restart\"", session).status, 200);
}

TEST_F(HttpTest, LoginMismatchesGetOneAnswerAndThePasswordIsNeverShown) {
    start();
    const struct {
        const char* what;
        std::string name;
        std::string password;
    } wrong[] = {
        {"password in other case", kTestName, "orion-42"},
        {"name with a trailing space", std::string(kTestName) + " ", kTestPassword},
        {"name in other case", "STARGAZER12", kTestPassword},
        {"password with a trailing space", kTestName, std::string(kTestPassword) + " "},
    };
    for (const auto& w : wrong) {
        SCOPED_TRACE(w.what);
        const Answer a = request(port(), http::verb::post, "/login", json{{"name", w.name}, {"password", w.password}}.dump());
        EXPECT_EQ(a.status, 401);
        EXPECT_EQ(a.body, R"({"error":"unknown account"})");
    }
    const Answer in_url = request(port(), http::verb::post, std::string("/login?password=") + kTestPassword,
                                  json{{"name", kTestName}, {"password", kTestPassword}}.dump());
    EXPECT_EQ(in_url.status, 400);
    EXPECT_FALSE(login(port()).empty());
    request(port(), http::verb::post, "/login", std::string(R"({"name":"x","password":")") + kTestPassword);

    server_->stop();
    const std::string output = server_->output();
    EXPECT_EQ(output.find(kTestPassword), std::string::npos) << output;
    EXPECT_EQ(output.find("orion-42"), std::string::npos) << output;
    // Nor is it kept on disk.
    for (const auto& entry : fs::directory_iterator(config())) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.find(kTestPassword), std::string::npos) << entry.path();
    }
}

TEST_F(HttpTest, FirstStartMakesAPrivateAccountFile) {
    ServerProcess server(config(), web());
    server.start();
    const fs::path note = config() / "first-account.txt";
    EXPECT_EQ(mode_of(note), 0600u);
    std::ifstream in(note);
    std::string line, name, password;
    while (std::getline(in, line)) {
        if (line.rfind("name: ", 0) == 0) name = line.substr(6);
        if (line.rfind("password: ", 0) == 0) password = line.substr(10);
    }
    ASSERT_EQ(name.size(), 12u);
    ASSERT_EQ(password.size(), 8u);
    const std::string output = server.output();
    EXPECT_NE(output.find(note.string()), std::string::npos) << output;
    EXPECT_NE(output.find("asterism account set NAME"), std::string::npos) << output;
    EXPECT_EQ(output.find(password), std::string::npos) << output;
    EXPECT_FALSE(login(server.port(), name, password).empty());

    // `account set` replaces the account; the running server takes it at the
    // next login.
    const auto [rc, said] = run_command({ASTERISM_BINARY, "account", "set", "New Name", "--config", config().string()},
                                        "new pass\n");
    EXPECT_EQ(rc, 0) << said;
    EXPECT_EQ(said.find("new pass"), std::string::npos);
    EXPECT_FALSE(login(server.port(), "New Name", "new pass").empty());
    EXPECT_EQ(request(server.port(), http::verb::post, "/login", json{{"name", name}, {"password", password}}.dump()).status,
              401);
}

TEST_F(HttpTest, LogoutAndANewAccountEndSessions) {
    start();
    const std::string kept = login(port());
    const std::string leaving = login(port());
    EXPECT_EQ(request(port(), http::verb::post, "/logout", "", leaving).status, 204);
    EXPECT_EQ(request(port(), http::verb::put, "/db/x", "\"x\"", leaving).status, 401);
    EXPECT_EQ(request(port(), http::verb::post, "/logout", "", leaving).status, 401);
    EXPECT_EQ(request(port(), http::verb::put, "/db/x", "\"x\"", kept).status, 200);
    // The logout is kept across a restart.
    server_->stop();
    server_->start();
    EXPECT_EQ(request(port(), http::verb::put, "/db/x", "\"x\"", leaving).status, 401);
    EXPECT_EQ(request(port(), http::verb::put, "/db/x", "\"y\"", kept).status, 200);

    // A new account ends every session of the old one, in the running server
    // and in the database (so a restart does not bring them back); the note
    // of the first account goes with it.
    std::ofstream(config() / "first-account.txt") << "name: old\npassword: old\n";
    const auto [rc, said] = run_command({ASTERISM_BINARY, "account", "set", "Another", "--config", config().string()},
                                        "another pass\n");
    EXPECT_EQ(rc, 0) << said;
    EXPECT_FALSE(fs::exists(config() / "first-account.txt"));
    EXPECT_EQ(request(port(), http::verb::put, "/db/x", "\"z\"", kept).status, 401);
    server_->stop();
    server_->start();
    EXPECT_EQ(request(port(), http::verb::put, "/db/x", "\"z\"", kept).status, 401);
    const std::string fresh = login(port(), "Another", "another pass");
    EXPECT_EQ(request(port(), http::verb::put, "/db/x", "\"z\"", fresh).status, 200);
}

TEST_F(HttpTest, LanServesHttpsWithASelfSignedCertificateItKeeps) {
    ServerProcess& server = start({{"lan", true}});
    const fs::path certificate = config() / "tls-certificate.pem", key = config() / "tls-key.pem";
    EXPECT_EQ(mode_of(key), 0600u);
    EXPECT_EQ(mode_of(certificate), 0600u);
    const std::string fingerprint = certificate_fingerprint(certificate);
    EXPECT_EQ(fingerprint.size(), 32u * 3 - 1);
    std::string output = server.output();
    EXPECT_NE(output.find("listening on https://0.0.0.0:"), std::string::npos) << output;
    EXPECT_NE(output.find("fingerprint " + fingerprint), std::string::npos) << output;

    // A client that trusts exactly that certificate reads and writes.
    const auto tls = pinned_client_context(certificate);
    ClientAnswer a = http_request("127.0.0.1", port(), "GET", "/healthz", "", "", tls);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, "ok");
    a = http_request("127.0.0.1", port(), "POST", "/login", json{{"name", kTestName}, {"password", kTestPassword}}.dump(), "",
                     tls);
    ASSERT_EQ(a.status, 200) << a.body;
    const std::string session = json::parse(a.body).at("session");
    EXPECT_EQ(http_request("127.0.0.1", port(), "PUT", "/db/Events/x", "\"over TLS\"", session, tls).status, 200);
    EXPECT_EQ(http_request("127.0.0.1", port(), "GET", "/db/Events/x", "", "", tls).body, "\"over TLS\"");
    // Plain HTTP gets nothing.
    EXPECT_THROW(request(port(), http::verb::get, "/healthz"), std::exception);
    // The commands reach it over HTTPS.
    const auto [rc, said] = run_command(
        {ASTERISM_BINARY, "push", "--config", config().string(), "--listen", "127.0.0.1:" + std::to_string(port()), "--rotate"});
    EXPECT_EQ(rc, 0) << said;

    // A restart keeps the certificate, so a phone that accepted it once
    // need not again.
    server.stop();
    server.start();
    output = server.output();
    EXPECT_EQ(output.rfind("made a self-signed"), output.find("made a self-signed")) << output;
    EXPECT_EQ(certificate_fingerprint(certificate), fingerprint);
    EXPECT_EQ(http_request("127.0.0.1", port(), "GET", "/healthz", "", "", pinned_client_context(certificate)).status, 200);
}

TEST_F(HttpTest, MessagingAnalyticsAndTheirCommands) {
    start();
    const std::string token = request(port(), http::verb::post, "/messaging/register").json().at("token");
    StreamClient device(port(), "follow=Events&token=" + token);
    ASSERT_TRUE(device.wait([](const auto& e) { return e.size() >= 2; }));
    EXPECT_EQ(device.events()[0].name, "token");
    EXPECT_EQ(device.events()[0].data["token"], token);

    const std::string cfg = config().string(), listen = "127.0.0.1:" + std::to_string(port());
    auto [rc, said] = run_command(
        {ASTERISM_BINARY, "push", "--config", cfg, "--listen", listen, "--from", "Observatory", "Clear", "skies"});
    EXPECT_EQ(rc, 0) << said;
    EXPECT_NE(said.find("delivered to 1 clients"), std::string::npos) << said;
    ASSERT_TRUE(device.wait([](const auto& e) { return e.size() >= 3; }));
    EXPECT_EQ(device.events()[2].name, "message");
    EXPECT_EQ(device.events()[2].data, json::parse(R"({"from":"Observatory","text":"Clear skies"})"));

    std::tie(rc, said) = run_command({ASTERISM_BINARY, "push", "--config", cfg, "--listen", listen, "--rotate"});
    EXPECT_EQ(rc, 0) << said;
    ASSERT_TRUE(device.wait([](const auto& e) { return e.size() >= 4; }));
    EXPECT_EQ(device.events()[3].name, "token");
    EXPECT_NE(device.events()[3].data["token"], token);
    EXPECT_EQ(said.find(device.events()[3].data["token"].get<std::string>()), std::string::npos);

    EXPECT_EQ(request(port(), http::verb::post, "/admin/push", R"({"from":"x","text":"y"})", "wrong-key").status, 401);

    const json events = {
        {"events",
         {{{"name", "app_open"}, {"params", {{"install", "abc"}}}}, {{"name", "app_open"}}, {{"name", "save_events"}}}}};
    EXPECT_EQ(request(port(), http::verb::post, "/analytics", events.dump()).status, 204);
    std::tie(rc, said) = run_command({ASTERISM_BINARY, "analytics", "--config", cfg});
    EXPECT_EQ(rc, 0) << said;
    EXPECT_EQ(said, "2\tapp_open\n1\tsave_events\n");
}

TEST_F(HttpTest, ASlowFollowerIsClosedAndCatchesUpOnReconnection) {
    start({{"follower_queue_bytes", 4096}});
    const std::string session = login(port());
    // A reader that takes nothing: its socket buffers fill, then the server's
    // queue for it, and the server lets it go.
    StreamClient slow(port(), "follow=big", 4096, /*read=*/false);
    StreamClient fast(port(), "follow=big");
    ASSERT_TRUE(fast.wait_for_count(1));
    const std::string value(15000, 'v');
    for (int i = 0; i < 400; ++i) {
        ASSERT_EQ(request(port(), http::verb::put, "/db/big", "\"" + value + std::to_string(i) + "\"", session).status, 200);
    }
    slow.resume();
    EXPECT_TRUE(slow.wait_closed(20)) << "the slow follower was never closed";
    EXPECT_LT(slow.events().size(), 401u);
    EXPECT_TRUE(fast.wait([&](const auto& e) { return has_value(e, value + "399"); }));
    StreamClient back(port(), "follow=big");
    ASSERT_TRUE(back.wait_for_count(1));
    EXPECT_EQ(back.events()[0].data["value"], value + "399");
}

}  // namespace
}  // namespace asterism::server::testing

namespace asterism::server::testing {
namespace {

TEST_F(HttpTest, TwoServersOnOnePostgresDatabaseSeeEachOthersWrites) {
    const std::string database = PgCluster::shared().fresh_database();
    write_test_settings(dir_ / "a", {{"database", database}});
    write_test_settings(dir_ / "b", {{"database", database}});
    ServerProcess a(dir_ / "a", web()), b(dir_ / "b", web());
    a.start();
    b.start();
    StreamClient follower(b.port(), "follow=Events");
    ASSERT_TRUE(follower.wait_for_count(1));

    // The login is on one server, the write on it and then on the other (as
    // a load balancer may send them): the session holds on both.
    const std::string session = login(a.port());
    ASSERT_EQ(request(a.port(), http::verb::put, "/db/Events/Event%201/EventDate", "\"21 June\"", session).status, 200);
    ASSERT_TRUE(follower.wait([](const auto& e) { return has_value(e, json::parse(R"({"Event 1":{"EventDate":"21 June"}})")); }));
    ASSERT_EQ(request(b.port(), http::verb::put, "/db/Events/Event%202/EventDate2", "\"22 June\"", session).status, 200);
    EXPECT_EQ(request(a.port(), http::verb::get, "/db/Events").json(),
              json::parse(R"({"Event 1":{"EventDate":"21 June"},"Event 2":{"EventDate2":"22 June"}})"));
    EXPECT_EQ(request(b.port(), http::verb::put, "/db/Events/x", "\"y\"", "not-a-session").status, 401);
    // A logout on one server ends the session on the other at once.
    ASSERT_EQ(request(b.port(), http::verb::post, "/logout", "", session).status, 204);
    EXPECT_EQ(request(a.port(), http::verb::put, "/db/Events/x", "\"y\"", session).status, 401);

    // The database's password is never printed, not even when it is wrong.
    const std::string wrong = database.substr(0, database.find(PgCluster::kPassword)) + "Wrong-Pass-7" +
                              database.substr(database.find(PgCluster::kPassword) + std::string(PgCluster::kPassword).size());
    write_test_settings(dir_ / "c", {{"database", wrong}});
    ServerProcess c(dir_ / "c", web());
    std::string refused;
    try {
        c.start();
    } catch (const std::runtime_error& e) {
        refused = e.what();
    }
    EXPECT_NE(refused.find("postgresql://asterism:***@127.0.0.1"), std::string::npos) << refused;
    for (const std::string& output : {a.output(), b.output(), refused}) {
        EXPECT_EQ(output.find(PgCluster::kPassword), std::string::npos) << output;
        EXPECT_EQ(output.find("Wrong-Pass-7"), std::string::npos) << output;
    }
}

}  // namespace
}  // namespace asterism::server::testing
