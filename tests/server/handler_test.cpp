/*
 * Exercises Handler in-process: each test builds a Request, passes it to handle() with a callback
 * that fills a promise, and checks the Response taken from the future, so no socket is involved.
 * Most tests share a fixture with a temporary SQLite store, one static page and one account. The
 * tests after it that need another configuration, or a database server that can be cut off, build
 * their own Hub and Handler. In both setups the hub comes first and is given the same database as
 * the handler, because what goes in through one is checked through the other.
 */
#include "handler.hpp"

#include "crypto.hpp"
#include "pg_cluster.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <future>
#include <fstream>
#include <thread>

namespace asterism::server {
namespace {

using nlohmann::json;
using testing::TempDir;

// Matched exactly at login: the tests expect the same name in lower case, or with a trailing
// space, to be refused.
constexpr const char* kName = "Stargazer12";
constexpr const char* kPassword = "Orion-42";
// The parentheses matter: they give 64 copies of 'k', while braces would pick the initializer-list
// constructor and give a string of two characters. The length also lets a test append one
// character to get a near miss.
const std::string kAdminKey(64, 'k');

// GoogleTest constructs a new fixture for each test, so every one starts with an empty store and a
// fresh hub, and checks such as "the root reads null" are not disturbed by other tests.
class HandlerTest : public ::testing::Test {
protected:
    HandlerTest() {
        // An ofstream does not create missing directories, so this has to come before the page is
        // written. The stream on the next line is a temporary, closed at the end of its statement,
        // so the page is complete on disk before the handler exists.
        std::filesystem::create_directories(dir_ / "web");
        std::ofstream(dir_ / "web" / "index.html") << "<!doctype html>";
        HandlerConfig config;
        config.database = (dir_ / "store.sqlite3").string();
        config.webroot = dir_ / "web";
        config.admin_key = kAdminKey;
        // Fewer rounds than a real account, so the many logins stay quick.
        Account account;
        account.name = kName;
        account.salt = wire::randomBytes(16);
        account.iterations = 1000;
        // The hash only matches at login if it comes from the very salt and iteration count stored
        // beside it, so both are set first. The salt is random, so the hash differs from test to
        // test while the password stays the same.
        account.hash = wire::pbkdf2Sha256(kPassword, account.salt, account.iterations);
        config.account = account;
        // The tests here try many wrong logins in a row from one place; the
        // waits that follow failures are tested on their own.
        config.login_free_failures = 1000;
        // Made last, in the body rather than as an initialised member, because the configuration
        // needs the directory, the page and the account to be ready.
        handler_ = std::make_unique<Handler>(hub_, config);
    }

    // Sends one request and waits for its answer. The 11 is Beast's way of writing HTTP/1.1. An
    // empty bearer sends no Authorization header, and an empty body sends no Content-Type, so a
    // test that posts "" checks how a missing body is treated, not a wrong type.
    Response call(http::verb method, const std::string& target, const std::string& body = "", const std::string& bearer = "") {
        Request request(method, target, 11);
        if (!bearer.empty()) request.set(http::field::authorization, "Bearer " + bearer);
        if (!body.empty()) request.set(http::field::content_type, "application/json");
        request.body() = body;
        // Derives Content-Length from the body, so it must follow the assignment of the body.
        request.prepare_payload();
        // The promise carries the answer over from whichever thread runs the callback. It also
        // holds the handler to one answer per request, since a second set_value would throw.
        std::promise<Response> answer;
        handler_->handle(request, [&](Response r) { answer.set_value(std::move(r)); });
        auto future = answer.get_future();
        EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready) << target;
        return future.get();
    }

    // Returns the session token for use as a bearer. The function returns a value, so it cannot
    // use an ASSERT macro; if the login fails, at() throws on the missing "session" and ends the
    // test there.
    std::string login() {
        const Response r = call(http::verb::post, "/login", json{{"name", kName}, {"password", kPassword}}.dump());
        EXPECT_EQ(r.status, http::status::ok) << r.body;
        return json::parse(r.body).at("session").get<std::string>();
    }

    // Sends no credentials on purpose: reading the store needs no session, and a caller that gets
    // its JSON back has shown that too.
    json get(const std::string& target) {
        const Response r = call(http::verb::get, target);
        EXPECT_EQ(r.status, http::status::ok) << r.body;
        return json::parse(r.body);
    }

    // Throws when the body is not JSON or has no "error" text, so each use also checks the shape
    // of the refusal.
    static std::string error_of(const Response& r) { return json::parse(r.body).at("error"); }

    // The order of these members is needed: hub_ is initialised from a path inside dir_, so dir_
    // must come first. Destruction runs the other way, so the handler goes before the hub it was
    // given, and the directory goes last.
    TempDir dir_;
    Hub hub_{(dir_ / "store.sqlite3").string()};
    std::unique_ptr<Handler> handler_;
};

// Each path segment becomes one level of nested JSON objects, so a write to
// /db/Events/Event%201/EventDate shows up as {"Event 1":{"EventDate":...}} when read at
// /db/Events, and one level deeper again at /db.
TEST_F(HandlerTest, WriteReadAndDelete) {
    const std::string session = login();
    // A path that holds nothing is not an error: it answers 200 with JSON null.
    EXPECT_TRUE(get("/db/Events").is_null());
    Response r = call(http::verb::put, "/db/Events/Event%201/EventDate", "\"1 May\"", session);
    EXPECT_EQ(r.status, http::status::ok);
    EXPECT_EQ(json::parse(r.body), "1 May");
    EXPECT_EQ(r.content_type, "application/json");
    call(http::verb::put, "/db/Events/Event%202/EventDate2", "\"2 May \\u2605\"", session);
    EXPECT_EQ(get("/db/Events/Event%201/EventDate"), "1 May");
    EXPECT_EQ(get("/db/Events"), json::parse(R"({"Event 1":{"EventDate":"1 May"},
                                                "Event 2":{"EventDate2":"2 May \u2605"}})"));
    EXPECT_EQ(get("/db"), json::parse(R"({"Events":{"Event 1":{"EventDate":"1 May"},
                                                   "Event 2":{"EventDate2":"2 May \u2605"}}})"));
    // Deleting a key removes all that lies below it, here "Event 1" with its EventDate, and
    // deleting a key that does not exist succeeds as well, so a repeated delete does no harm.
    EXPECT_EQ(call(http::verb::delete_, "/db/Events/Event%201", "", session).status, http::status::ok);
    EXPECT_EQ(call(http::verb::delete_, "/db/Events/absent", "", session).status, http::status::ok);
    EXPECT_EQ(get("/db/Events"), json::parse(R"({"Event 2":{"EventDate2":"2 May \u2605"}})"));
}

TEST_F(HandlerTest, WritesWithoutAValidSessionAreRefused) {
    const std::string session = login();
    // The third case carries a session that is valid, so only the scheme can be the reason for its
    // refusal. The fourth shows that the admin key gives no right to write through /db.
    const struct {
        const char* what;
        std::string authorization;
    } cases[] = {{"no header", ""},
                 {"unknown session", "Bearer not-a-session"},
                 {"other scheme", "Basic " + session},
                 {"admin key is not a session", "Bearer " + kAdminKey}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (http::verb method : {http::verb::put, http::verb::delete_}) {
            Request request(method, "/db/Events/Event%201/EventDate", 11);
            if (!c.authorization.empty()) request.set(http::field::authorization, c.authorization);
            request.set(http::field::content_type, "application/json");
            request.body() = "\"x\"";
            std::promise<Response> answer;
            handler_->handle(request, [&](Response r) { answer.set_value(std::move(r)); });
            const Response r = answer.get_future().get();
            EXPECT_EQ(r.status, http::status::unauthorized);
            EXPECT_NE(error_of(r).find("session"), std::string::npos);
        }
    }
    // The store was empty at the start, so null at the root shows that none of the eight refused
    // requests, four cases with two methods each, left anything behind.
    EXPECT_TRUE(get("/db").is_null());
}

// A page's login outlives a reload through an HttpOnly cookie: it
// authorises what the bearer token does, GET /session says whether it is
// still good, and logout ends it in the browser as on the server.
TEST_F(HandlerTest, TheSessionCookieKeepsALoginAcrossReloadsUntilLogout) {
    // Like call(), but with a Cookie header and no bearer, so that nothing except the cookie can
    // authorise the request.
    const auto send = [&](http::verb method, const std::string& target, const std::string& cookie, const std::string& body = "") {
        Request request(method, target, 11);
        if (!cookie.empty()) request.set(http::field::cookie, cookie);
        if (!body.empty()) request.set(http::field::content_type, "application/json");
        request.body() = body;
        request.prepare_payload();
        std::promise<Response> answer;
        handler_->handle(request, [&](Response r) { answer.set_value(std::move(r)); });
        return answer.get_future().get();
    };
    // Returns the first header with that name, or an empty string when there is none. The expected
    // values below are all non-empty, so a missing header fails the comparison.
    const auto header = [](const Response& r, http::field f) {
        for (const auto& [name, value] : r.headers)
            if (name == f) return value;
        return std::string();
    };

    const Response in = call(http::verb::post, "/login", json{{"name", kName}, {"password", kPassword}}.dump());
    ASSERT_EQ(in.status, http::status::ok);
    const std::string session = json::parse(in.body).at("session");
    // Max-Age is in seconds: 604800 is 7 times 86400, so the browser keeps the cookie for seven
    // days. The text is compared whole, so a change to any attribute has to be made here too.
    EXPECT_EQ(header(in, http::field::set_cookie),
              "asterism-session=" + session + "; Path=/; Max-Age=604800; HttpOnly; SameSite=Strict");
    EXPECT_EQ(header(in, http::field::cache_control), "no-store");
    // Another cookie stands first, so the handler has to find its own by name among several
    // instead of taking the header as a single pair.
    const std::string cookie = "theme=dark; asterism-session=" + session;

    EXPECT_EQ(send(http::verb::get, "/session", cookie).status, http::status::no_content);
    EXPECT_EQ(send(http::verb::put, "/db/Events/Event%201/EventDate", cookie, "\"12 May\"").status, http::status::ok);
    EXPECT_EQ(get("/db/Events/Event%201/EventDate"), "12 May");
    // Without it, or with one that is no session, nothing is allowed; the
    // stale cookie is ended.
    EXPECT_EQ(send(http::verb::get, "/session", "").status, http::status::unauthorized);
    const Response stale = send(http::verb::get, "/session", "asterism-session=not-a-session");
    EXPECT_EQ(stale.status, http::status::unauthorized);
    // Max-Age=0 makes the browser drop the cookie at once. A browser tells cookies apart by name,
    // domain and path, so Path must be the one used at login or the old cookie would stay.
    EXPECT_EQ(header(stale, http::field::set_cookie), "asterism-session=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict");
    EXPECT_EQ(send(http::verb::put, "/db/Events/Event%201/EventDate", "asterism-session=x", "\"y\"").status,
              http::status::unauthorized);
    // A bearer header, when sent, is the one that counts.
    EXPECT_EQ(call(http::verb::put, "/db/Events/Event%201/EventDate", "\"z\"", "not-a-session").status,
              http::status::unauthorized);

    const Response out = send(http::verb::post, "/logout", cookie);
    EXPECT_EQ(out.status, http::status::no_content);
    EXPECT_EQ(header(out, http::field::set_cookie), "asterism-session=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict");
    // The same token is tried again as a cookie and then as a bearer. Both must fail, which shows
    // that logout ended the session in the server and did not just clear the browser's copy.
    EXPECT_EQ(send(http::verb::get, "/session", cookie).status, http::status::unauthorized);
    EXPECT_EQ(call(http::verb::put, "/db/Events/Event%201/EventDate", "\"w\"", session).status, http::status::unauthorized);
    // The session in this cookie has already ended, so 405 instead of 401 shows that the method is
    // checked before the session.
    EXPECT_EQ(send(http::verb::post, "/session", cookie).status, http::status::method_not_allowed);
}

TEST_F(HandlerTest, BadBodiesAndKeysChangeNothing) {
    const std::string session = login();
    call(http::verb::put, "/db/Events/Event%201/EventDate", "\"kept\"", session);
    // Each case has one thing wrong: a bad body goes to a good path, or a good body to a bad path.
    // Keys are counted from 1, so in /db/Events/Event.1 the faulty one is key 2. An encoded slash
    // does not separate keys: %2F becomes a '/' inside a single key, which is refused. fault_part
    // needs to be only a part of the error text.
    const struct {
        const char* what;
        const char* target;
        const char* body;
        const char* fault_part;
    } cases[] = {
        {"a number", "/db/Events/Event%201/EventDate", "5", "single JSON string, not number"},
        {"an object", "/db/Events/Event%201/EventDate", "{\"a\":\"b\"}", "not object"},
        {"an array", "/db/Events/Event%201/EventDate", "[\"a\"]", "not array"},
        {"null", "/db/Events/Event%201/EventDate", "null", "not null"},
        {"two strings", "/db/Events/Event%201/EventDate", "\"a\" \"b\"", "not valid JSON"},
        {"unquoted text", "/db/Events/Event%201/EventDate", "kept2", "not valid JSON"},
        {"empty body", "/db/Events/Event%201/EventDate", "", "not valid JSON"},
        {"invalid UTF-8", "/db/Events/Event%201/EventDate", "\"\xff\"", "not valid JSON"},
        {"dot in a key", "/db/Events/Event.1", "\"x\"", "key 2 of the path: a key holds '.'"},
        {"empty key", "/db/Events//EventDate", "\"x\"", "key 2 of the path: a key is empty"},
        {"trailing slash", "/db/Events/", "\"x\"", "key 2 of the path: a key is empty"},
        {"encoded slash", "/db/Events%2FEvent%201", "\"x\"", "'/'"},
        {"control character", "/db/Events/a%09b", "\"x\"", "control character"},
        {"the root", "/db", "\"x\"", "the root cannot be written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Response r = call(http::verb::put, c.target, c.body, session);
        EXPECT_EQ(r.status, http::status::bad_request);
        EXPECT_NE(error_of(r).find(c.fault_part), std::string::npos) << error_of(r);
    }
    // The value written before the loop is still the whole content of the store, so no refused
    // write replaced it or added a key beside it.
    EXPECT_EQ(get("/db"), json::parse(R"({"Events":{"Event 1":{"EventDate":"kept"}}})"));
    // Reads check keys as strictly.
    const Response r = call(http::verb::get, "/db/Events/%5Bx%5D");
    // The target holds %5B and %5D, and the error names '[', so keys are checked after
    // percent-decoding.
    EXPECT_EQ(r.status, http::status::bad_request);
    EXPECT_NE(error_of(r).find("'['"), std::string::npos);
}

TEST_F(HandlerTest, LoginAnswersTheSameWhicheverValueIsWrong) {
    // The first four pairs are off by only letter case or a trailing space in one of the two
    // values, so the comparison must neither trim nor fold case. All six must get the same body,
    // so that an answer does not tell whether the name or the password was wrong.
    const struct {
        const char* name;
        const char* password;
    } wrong[] = {{"stargazer12", kPassword}, {"Stargazer12 ", kPassword}, {kName, "orion-42"}, {kName, "Orion-42 "}, {"", ""},
                 {"Nobody", "Orion-42"}};
    std::string first_body;
    for (const auto& w : wrong) {
        SCOPED_TRACE(std::string(w.name) + " / " + w.password);
        const Response r = call(http::verb::post, "/login", json{{"name", w.name}, {"password", w.password}}.dump());
        EXPECT_EQ(r.status, http::status::unauthorized);
        EXPECT_EQ(r.body, R"({"error":"unknown account"})");
        // Searching for an empty string always succeeds at position 0, which would fail this check
        // for the pair with no password. That pair looks for the byte 0x01 instead, which the
        // expected body does not contain.
        EXPECT_EQ(r.body.find(w.password[0] ? w.password : "\x01"), std::string::npos);
    }
    EXPECT_FALSE(login().empty());

    // The account is never taken from the URL, not even when it is right.
    const Response in_url = call(http::verb::post, std::string("/login?name=") + kName + "&password=" + kPassword,
                                 json{{"name", kName}, {"password", kPassword}}.dump());
    // The body holds the right account as well, so the query string alone is the reason for the
    // refusal.
    EXPECT_EQ(in_url.status, http::status::bad_request);
    EXPECT_EQ(in_url.body.find(kPassword), std::string::npos);

    // The fifth body breaks off inside the password and the last has a byte that is not valid
    // UTF-8 in it. JSON parser errors tend to quote the input they stopped at, so these two would
    // show the password if such a message were passed on.
    for (const char* body :
         {"", "[]", R"({"name":"x"})", R"({"name":1,"password":"p"})", R"({"name":"Stargazer12","password":"Orion-42)",
          "{\"name\":\"Stargazer12\",\"password\":\"Orion-42\xff\"}"}) {
        const Response r = call(http::verb::post, "/login", body);
        EXPECT_EQ(r.status, http::status::bad_request) << body;
        EXPECT_EQ(r.body.find("Orion"), std::string::npos) << r.body;  // never echoed
    }
    EXPECT_EQ(call(http::verb::get, "/login").status, http::status::method_not_allowed);
}

// The wrong credentials come close to the right one: none at all, a valid session, and the admin
// key with one character added, so a match on the beginning of the key is not enough.
TEST_F(HandlerTest, AdminRoutesNeedTheAdminKey) {
    const std::string session = login();
    const std::string push = R"({"from":"Observatory","text":"tonight"})";
    EXPECT_EQ(call(http::verb::post, "/admin/push", push).status, http::status::unauthorized);
    EXPECT_EQ(call(http::verb::post, "/admin/push", push, session).status, http::status::unauthorized);
    EXPECT_EQ(call(http::verb::post, "/admin/rotate", "", kAdminKey + "x").status, http::status::unauthorized);
    Response r = call(http::verb::post, "/admin/push", push, kAdminKey);
    EXPECT_EQ(r.status, http::status::ok);
    // Nobody is following the hub in this test, so a push that is accepted still reaches 0
    // followers.
    EXPECT_EQ(json::parse(r.body), json::parse(R"({"delivered":0})"));
    EXPECT_EQ(call(http::verb::post, "/admin/push", R"({"from":"","text":"t"})", kAdminKey).status, http::status::bad_request);
    EXPECT_EQ(call(http::verb::post, "/admin/push", R"({"text":"t"})", kAdminKey).status, http::status::bad_request);
    r = call(http::verb::post, "/admin/rotate", "", kAdminKey);
    EXPECT_EQ(r.status, http::status::ok);

    // No bearer is sent: registering for messages needs neither a session nor the admin key.
    r = call(http::verb::post, "/messaging/register");
    EXPECT_EQ(r.status, http::status::ok);
    EXPECT_EQ(json::parse(r.body).at("token").get<std::string>().size(), 43u);
}

TEST_F(HandlerTest, AnalyticsKeepsNamesAndParametersOnly) {
    // Three events that must all be accepted: with parameters, without any, and with an empty
    // object.
    json events = json::array();
    events.push_back({{"name", "app_open"}, {"params", {{"install", "r4nd0m"}}}});
    events.push_back({{"name", "app_open"}});
    events.push_back({{"name", "save_events"}, {"params", json::object()}});
    Response r = call(http::verb::post, "/analytics", json{{"events", events}}.dump());
    EXPECT_EQ(r.status, http::status::no_content);
    EXPECT_TRUE(r.body.empty());

    json too_many = json::array();
    // One more than the 100 that a single request may hold.
    for (int i = 0; i < 101; ++i) too_many.push_back({{"name", "e"}});
    // Events are counted from 1 in the errors. Where the message says "event 2", the first event
    // of the list is a good one, so the check has to go through the whole list and name the right
    // entry.
    const struct {
        const char* what;
        std::string body;
        const char* fault_part;
    } cases[] = {
        {"101 events", json{{"events", too_many}}.dump(), "at most 100 events"},
        {"no list", "{}", "the body must be"},
        {"list of texts", R"({"events":["a"]})", "event 1: needs a \"name\""},
        {"empty name", R"({"events":[{"name":"ok"},{"name":""}]})", "event 2: \"name\" must be 1 to"},
        // The app's clients send names of at most 40 bytes; so much is taken.
        {"a name past the clients' limit", json{{"events", json::array({json{{"name", std::string(41, 'n')}}})}}.dump(),
         "\"name\" must be 1 to 40 bytes"},
        {"params not an object", R"({"events":[{"name":"a","params":[1]}]})", "\"params\" must be an object"},
        // Not a name the app gives, and not one every store can keep.
        {"a NUL in the name", R"({"events":[{"name":"ok"},{"name":"a\u0000b"}]})", "event 2: \"name\" must not hold a NUL"},
        {"not JSON", "events", "not valid JSON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        r = call(http::verb::post, "/analytics", c.body);
        EXPECT_EQ(r.status, http::status::bad_request);
        EXPECT_NE(error_of(r).find(c.fault_part), std::string::npos) << error_of(r);
    }
    // Reads through a connection of its own, so it sees only what has been committed. Just the
    // first request may have counted: two app_open events and one save_events. The good "ok"
    // entries from the refused lists must be absent, so a list is taken whole or not at all.
    const auto counts = SqliteDatabase((dir_ / "store.sqlite3").string(), Database::Mode::Reader).event_counts();
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[0], (std::pair<std::string, std::int64_t>{"app_open", 2}));
    EXPECT_EQ(counts[1], (std::pair<std::string, std::int64_t>{"save_events", 1}));
}

TEST_F(HandlerTest, StreamRequestsAreCheckedBeforeTheyOpen) {
    // In a query value %2F decodes to a '/' that does separate keys, and '+' decodes to a space,
    // so the second follow becomes the path {"Events", "Event 1"}. This differs from a /db target,
    // where an encoded slash is refused.
    Response r = call(http::verb::get, "/stream?follow=Events&follow=Events%2FEvent+1&token=");
    ASSERT_EQ(r.status, http::status::ok);
    ASSERT_TRUE(r.stream);
    EXPECT_EQ(r.stream->paths, (std::vector<StorePath>{{"Events"}, {"Events", "Event 1"}}));
    // A token that is present but empty is kept apart from one that is not given: the first is an
    // optional holding "", the second, on the next line, an empty optional.
    EXPECT_EQ(r.stream->token, std::optional<std::string>(""));
    EXPECT_FALSE(call(http::verb::get, "/stream?follow=Events").stream->token);

    // The number in "follow=2" is the position of the faulty parameter among the follows, counted
    // from 1, while "key 1" counts the keys within its path. A misspelt parameter is refused
    // rather than ignored.
    const struct {
        const char* target;
        const char* fault_part;
    } cases[] = {
        {"/stream", "follows nothing"},
        {"/stream?follow=Events&follow=a.b", "follow=2: key 1 of the path: a key holds '.'"},
        {"/stream?folow=Events", "unknown query parameter \"folow\""},
        {"/stream?token=a&token=b", "more than once"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        r = call(http::verb::get, c.target);
        EXPECT_EQ(r.status, http::status::bad_request);
        EXPECT_FALSE(r.stream);
        EXPECT_NE(error_of(r).find(c.fault_part), std::string::npos) << error_of(r);
    }
}

// Needs its own handler because loopback_only is set here and not in the fixture, whose requests
// carry no Host header.
TEST(HandlerOriginTest, RequestsFromElsewhereAndChangesNotSentAsJsonAreRefused) {
    TempDir dir;
    std::filesystem::create_directories(dir / "web");
    // The cases that ask for "/" expect 200, so there must be a page to serve.
    std::ofstream(dir / "web" / "index.html") << "<!doctype html>";
    const std::string db = (dir / "store.sqlite3").string();
    Hub hub(db);
    HandlerConfig config;
    config.database = db;
    config.webroot = dir / "web";
    config.loopback_only = true;
    Handler handler(hub, config);
    const std::string events = R"({"events":[{"name":"open"}]})";
    // Each refused case departs from an accepted one in a single respect. Host may be any loopback
    // name or address, in any letter case and with or without a port. An Origin has to agree with
    // Host down to the port, so 9090 against 8080 is refused. A request with neither Origin nor
    // Sec-Fetch-Site passes, as command-line clients send neither. A body must be declared as
    // JSON, though parameters such as a charset are allowed.
    const struct {
        const char* what;
        http::verb method;
        const char* target;
        std::vector<std::pair<std::string, std::string>> fields;
        std::string body;
        http::status status;
    } cases[] = {
        {"a name pointed at loopback",
         http::verb::get,
         "/",
         {{"Host", "evil.example:8080"}},
         "",
         http::status::misdirected_request},
        {"127.0.0.1", http::verb::get, "/", {{"Host", "127.0.0.1:8080"}}, "", http::status::ok},
        {"localhost", http::verb::get, "/", {{"Host", "LOCALHOST:8080"}}, "", http::status::ok},
        {"::1", http::verb::get, "/", {{"Host", "[::1]:8080"}}, "", http::status::ok},
        {"another loopback address", http::verb::get, "/healthz", {{"Host", "127.0.0.2"}}, "", http::status::ok},
        {"a rebound name posting",
         http::verb::post,
         "/analytics",
         {{"Host", "evil.example"}, {"Content-Type", "application/json"}},
         events,
         http::status::misdirected_request},
        {"cross-site",
         http::verb::post,
         "/analytics",
         {{"Host", "127.0.0.1:8080"}, {"Sec-Fetch-Site", "cross-site"}, {"Content-Type", "application/json"}},
         events,
         http::status::forbidden},
        {"same-site, another port",
         http::verb::post,
         "/analytics",
         {{"Host", "127.0.0.1:8080"}, {"Sec-Fetch-Site", "same-site"}, {"Content-Type", "application/json"}},
         events,
         http::status::forbidden},
        {"same-origin",
         http::verb::post,
         "/analytics",
         {{"Host", "127.0.0.1:8080"},
          {"Sec-Fetch-Site", "same-origin"},
          {"Origin", "http://127.0.0.1:8080"},
          {"Content-Type", "application/json"}},
         events,
         http::status::no_content},
        {"another origin",
         http::verb::post,
         "/analytics",
         {{"Host", "127.0.0.1:8080"}, {"Origin", "http://evil.example"}, {"Content-Type", "application/json"}},
         events,
         http::status::forbidden},
        {"another port's origin",
         http::verb::post,
         "/analytics",
         {{"Host", "127.0.0.1:8080"}, {"Origin", "http://127.0.0.1:9090"}, {"Content-Type", "application/json"}},
         events,
         http::status::forbidden},
        {"an opaque origin",
         http::verb::post,
         "/logout",
         {{"Host", "127.0.0.1:8080"}, {"Origin", "null"}},
         "",
         http::status::forbidden},
        {"a form's body",
         http::verb::post,
         "/login",
         {{"Host", "127.0.0.1:8080"}, {"Content-Type", "application/x-www-form-urlencoded"}},
         "name=a&password=b",
         http::status::unsupported_media_type},
        {"text/plain",
         http::verb::post,
         "/analytics",
         {{"Host", "127.0.0.1:8080"}, {"Content-Type", "text/plain"}},
         events,
         http::status::unsupported_media_type},
        {"no content type",
         http::verb::post,
         "/analytics",
         {{"Host", "127.0.0.1:8080"}},
         events,
         http::status::unsupported_media_type},
        {"JSON with a charset",
         http::verb::post,
         "/analytics",
         {{"Host", "127.0.0.1:8080"}, {"Content-Type", "application/json; charset=utf-8"}},
         events,
         http::status::no_content},
        {"a command, no page at all",
         http::verb::post,
         "/analytics",
         {{"Host", "127.0.0.1:8080"}, {"Content-Type", "application/json"}},
         events,
         http::status::no_content},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Request request(c.method, c.target, 11);
        // Beast maps header names given as text to its known fields, so "Host" here is the same
        // field the handler would look up as http::field::host.
        for (const auto& [name, value] : c.fields) request.set(name, value);
        request.body() = c.body;
        request.prepare_payload();
        std::promise<Response> answer;
        handler.handle(request, [&](Response r) { answer.set_value(std::move(r)); });
        const Response r = answer.get_future().get();
        EXPECT_EQ(r.status, c.status) << r.body;
    }
}

TEST(HandlerHealthTest, HealthIsOkOnlyWhileTheWriterAnswers) {
    TempDir dir;
    const std::string db = (dir / "store.sqlite3").string();
    Hub hub(db);
    HandlerConfig config;
    config.database = db;
    config.webroot = dir.path();
    // Kept short because the middle check below has to wait the bound out in full before it can
    // answer 503.
    config.health_bound = std::chrono::milliseconds(100);
    Handler handler(hub, config);
    const auto health = [&] {
        Request request(http::verb::get, "/healthz", 11);
        std::promise<Response> answer;
        handler.handle(request, [&](Response r) { answer.set_value(std::move(r)); });
        return answer.get_future().get();
    };
    Response r = health();
    EXPECT_EQ(r.status, http::status::ok);
    EXPECT_EQ(r.body, "ok");

    // Another connection holds the write lock: the hub's next commit waits
    // on it, and the health check behind it with it.
    auto blocker = open_database(db, Database::Mode::Writer);
    blocker->begin();
    std::promise<std::string> written;
    // The put has to be queued before the health check, so that the writer is already stuck on it.
    // Its callback refers to a local promise, which is why the result is collected before the test
    // returns.
    hub.put({"k"}, "v", [&](const std::string& error) { written.set_value(error); });
    r = health();
    EXPECT_EQ(r.status, http::status::service_unavailable);
    EXPECT_NE(json::parse(r.body).at("error").get<std::string>().find("writer did not answer"), std::string::npos) << r.body;
    // Frees the lock, and the waiting commit then goes through. The empty error text below means
    // success: the write was delayed and not lost, and health turns good again by itself.
    blocker->rollback();
    EXPECT_EQ(written.get_future().get(), "");
    EXPECT_EQ(health().status, http::status::ok);
}

TEST(HandlerSessionsTest, ExpiredSessionsAreDeletedOnATimer) {
    TempDir dir;
    const std::string db = (dir / "store.sqlite3").string();
    Hub hub(db);
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::promise<void> stored;
    // The expiry is in whole seconds since the epoch, so this session ends within about a second,
    // while the other has an hour left.
    hub.add_session("ends-soon", now + 1, [&](const std::string&) { stored.set_value(); });
    hub.add_session("stays", now + 3600, [](const std::string&) {});
    // Without this wait the loop below could look before the session was stored, find nothing, and
    // take that for a deletion.
    stored.get_future().wait();
    HandlerConfig config;
    config.database = db;
    config.webroot = dir.path();
    config.session_sweep = std::chrono::milliseconds(20);
    Handler handler(hub, config);
    auto reader = open_database(db, Database::Mode::Reader);
    // Only waits for the expiry itself; the sweep follows within 20 ms.
    bool deleted = false;
    // At most 500 rounds of 20 ms, about 10 seconds, and it stops as soon as the session is gone.
    for (int i = 0; i < 500 && !deleted; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        deleted = !reader->session_expiry("ends-soon").has_value();
    }
    EXPECT_TRUE(deleted);
    // The sweep must leave sessions that are still good, so an empty table would not pass.
    EXPECT_TRUE(reader->session_expiry("stays").has_value());
}

// A store that cannot be read must give 503 with Retry-After. A 401 would tell a client that its
// login had ended, and a null value that the data was gone, when in truth neither is known.
TEST(HandlerStoreGoneTest, RequestsThatCannotReadTheStoreSaySo) {
    const std::string database = testing::PgCluster::shared().fresh_database();
    Hub hub(database);
    HandlerConfig config;
    config.database = database;
    config.admin_key = kAdminKey;
    Handler handler(hub, config);
    // Always sends a bearer, so that the routes that need a session have one to look up and reach
    // the store instead of stopping at a missing header.
    const auto call = [&](http::verb method, const std::string& target, const std::string& body = "") {
        Request request(method, target, 11);
        request.set(http::field::authorization, "Bearer some-session");
        if (!body.empty()) request.set(http::field::content_type, "application/json");
        request.body() = body;
        request.prepare_payload();
        std::promise<Response> answer;
        handler.handle(request, [&](Response r) { answer.set_value(std::move(r)); });
        auto future = answer.get_future();
        EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready) << target;
        return future.get();
    };
    // Comes after the hub and the handler are built, so both start against a database that still
    // accepts connections and lose it while running.
    testing::PgCluster::shared().refuse_connections(database, true);
    const struct {
        http::verb method;
        const char* target;
        const char* body;
    } cases[] = {
        {http::verb::get, "/db/Events", ""},                  // the value
        {http::verb::put, "/db/Events", "\"x\""},             // the session
        {http::verb::post, "/logout", ""},                    // the session
        {http::verb::get, "/session", ""},                    // the session
        {http::verb::post, "/messaging/register", ""},        // the number of tokens
        {http::verb::get, "/stream?follow=a&token=abc", ""},  // the token
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const Response r = call(c.method, c.target, c.body);
        EXPECT_EQ(r.status, http::status::service_unavailable) << r.body;
        EXPECT_NE(json::parse(r.body).at("error").get<std::string>().find("the store cannot be read"), std::string::npos)
            << r.body;
        // The header list is scanned by field, and only the presence of Retry-After counts, not
        // its value.
        bool retry_after = false;
        for (const auto& [field, value] : r.headers) retry_after = retry_after || field == http::field::retry_after;
        EXPECT_TRUE(retry_after);
    }
    testing::PgCluster::shared().refuse_connections(database, false);
    // The same handler is used again without a restart, so it has to recover once connections are
    // accepted. The path holds nothing, so only the status is checked.
    const Response back = call(http::verb::get, "/db/Events");
    EXPECT_EQ(back.status, http::status::ok) << back.body;
}

TEST(HandlerStoreGoneTest, ADatabaseThatStopsAnsweringIsGivenUpWithinABound) {
    // Stands between the hub and the database server. The connection text from through() leads to
    // the proxy, so freezing it silences the database without closing anything, unlike the refused
    // connections in the test before.
    testing::FreezingProxy proxy(testing::PgCluster::shared().port());
    const std::string database = proxy.through(testing::PgCluster::shared().fresh_database());
    Hub hub(database);
    HandlerConfig config;
    config.database = database;
    config.admin_key = kAdminKey;
    Handler handler(hub, config);
    std::promise<std::string> first;
    hub.put({"x"}, "kept", [&](const std::string& error) { first.set_value(error); });
    // A write that succeeds before the freeze shows that the route through the proxy works, so the
    // failures below come from the freeze alone.
    ASSERT_EQ(first.get_future().get(), "");

    // However the threads that asked end up, the database answers again
    // before they are waited for.
    struct Thaw {
        // The guard is declared after the hub and the handler, so it is destroyed before them and
        // the proxy is thawed before their destructors run, on an early return as well.
        testing::FreezingProxy& proxy;
        ~Thaw() { proxy.freeze(false); }
    } thaw{proxy};
    proxy.freeze(true);
    // Far beyond the bound, so a loaded machine still makes it.
    constexpr auto kPatience = std::chrono::seconds(90);
    // Shared and captured by value, because the callback may come late: the promise then lives as
    // long as whichever side lets go of it last. The read below does the same.
    auto write = std::make_shared<std::promise<std::string>>();
    hub.put({"x"}, "lost", [write](const std::string& error) { write->set_value(error); });
    auto read = std::make_shared<std::promise<Response>>();
    // Runs on a thread of its own, since handle() may block its caller while the database is
    // silent, and the test thread has to stay free to keep the time.
    std::thread reader([&handler, read] {
        Request request(http::verb::get, "/db/x", 11);
        handler.handle(request, [read](Response r) { read->set_value(std::move(r)); });
    });
    auto read_answer = read->get_future();
    auto write_answer = write->get_future();
    // Only the outcome is noted here and asserted later. A failed ASSERT returns from the test at
    // once, and destroying a std::thread that has not been joined ends the whole program, so the
    // thaw and the join must come first.
    const bool read_in_time = read_answer.wait_for(kPatience) == std::future_status::ready;
    const bool write_in_time = write_answer.wait_for(kPatience) == std::future_status::ready;
    proxy.freeze(false);
    reader.join();
    ASSERT_TRUE(read_in_time) << "a read waited on the database for good";
    ASSERT_TRUE(write_in_time) << "a write waited on the database for good";
    const Response r = read_answer.get();
    EXPECT_EQ(r.status, http::status::service_unavailable) << r.body;
    EXPECT_NE(write_answer.get(), "");  // not acknowledged

    // Once it answers again, new connections carry on.
    std::promise<std::string> again;
    hub.put({"x"}, "after", [&](const std::string& error) { again.set_value(error); });
    EXPECT_EQ(again.get_future().get(), "");
    Request request(http::verb::get, "/db/x", 11);
    std::promise<Response> after;
    handler.handle(request, [&](Response r) { after.set_value(std::move(r)); });
    // The new value must have replaced "kept", and the body is JSON, hence the quotes inside the
    // string. Together with the put above this shows that both writing and reading work again.
    EXPECT_EQ(after.get_future().get().body, "\"after\"");
}

TEST_F(HandlerTest, HealthStaticFilesAndMethods) {
    Response r = call(http::verb::get, "/healthz");
    EXPECT_EQ(r.status, http::status::ok);
    EXPECT_EQ(r.body, "ok");
    r = call(http::verb::get, "/");
    ASSERT_EQ(r.status, http::status::ok);
    // Static content is returned as a file and not in the body, so this is what shows that the
    // page was found.
    ASSERT_TRUE(r.file);
    EXPECT_EQ(r.content_type, "text/html; charset=utf-8");
    // %2e%2e decodes to "..", and the store really does lie one level above the web directory, so
    // the target would name an existing file if the path were followed. The 400 therefore comes
    // from the check on the path and not from a missing file.
    r = call(http::verb::get, "/%2e%2e/store.sqlite3");
    EXPECT_EQ(r.status, http::status::bad_request);
    EXPECT_FALSE(r.file);
    // Neither request carries a session, so 405 shows that the method is judged first.
    EXPECT_EQ(call(http::verb::post, "/db/Events").status, http::status::method_not_allowed);
    EXPECT_EQ(call(http::verb::post, "/index.html").status, http::status::method_not_allowed);
}

}  // namespace
}  // namespace asterism::server
