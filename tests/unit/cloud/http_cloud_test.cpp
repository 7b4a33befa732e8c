// The HTTP client's logic over a scripted transport: what goes on the wire,
// the one stream and its back-off, writes queued and sent again until they
// are answered, the last values kept for a page opened offline, the login
// session and the offline login's verifier, messaging tokens and analytics
// batches.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "app/registry.hpp"
#include "cloud/http_cloud.hpp"
#include "cloud/login_manager.hpp"
#include "wire/encoding.hpp"
#include "wire/secrets.hpp"

namespace asterism::cloud {
namespace {

using nlohmann::json;
using Texts = std::vector<std::string>;

// Requests wait until the test answers them; timers until it fires them.
struct ScriptedTransport : HttpTransport {
    // One request as the client sent it, kept until answer() runs its `done`. An empty
    // `authorization` means that no bearer token went with it.
    struct Call {
        std::string method, url, body, authorization;
        std::function<void(Response)> done;
    };
    // A timer that never runs by itself: `seconds` is only recorded, and fireTimers() hands it
    // back so that a test can check the delay the client asked for. The `id` lets cancelTimer()
    // find the entry.
    struct Timer {
        int id;
        double seconds;
        std::function<void()> fn;
    };
    // Oldest first. answer() takes from the front, so a test that answers twice settles the
    // requests in the order they were sent, and calls[0] is the next one to be answered.
    std::deque<Call> calls;
    std::vector<std::string> streamUrls;  // every open, in order
    // The handlers of the latest openStream(); closeStream() empties them. The helpers below copy
    // a handler before calling it, because the client closes the stream from inside `failed`,
    // which would otherwise destroy the function while it is still running.
    StreamHandlers stream;
    bool streamLive = false;
    std::vector<Timer> timers;
    int nextTimer = 1;
    // What the install keeps between page loads. Handing a copy of this map to a new HttpRig plays
    // the next load of the page.
    std::map<std::string, std::string> storage;
    double jitter = 0.5;  // 0.8 + 0.4 * 0.5 = exactly the back-off

    void request(const std::string& method, const std::string& url, const std::string& body, const std::string& authorization,
                 std::function<void(Response)> done) override {
        calls.push_back({method, url, body, authorization, std::move(done)});
    }
    void openStream(const std::string& url, StreamHandlers h) override {
        streamUrls.push_back(url);
        stream = std::move(h);
        // Opening is not yet being connected: a test still has to call opened() to report the
        // connection, or failed() to report that it did not come about.
        streamLive = true;
    }
    void closeStream() override {
        stream = {};
        streamLive = false;
    }
    int startTimer(double seconds, std::function<void()> fn) override {
        // The entry takes the number before the return below advances it, so the list and the
        // caller hold the same id. Ids start at 1 and are not used twice within one transport.
        timers.push_back({nextTimer, seconds, std::move(fn)});
        return nextTimer++;
    }
    void cancelTimer(int id) override {
        // An id that is no longer in the list is ignored, so cancelling a timer that has fired
        // already does nothing.
        std::erase_if(timers, [id](const Timer& t) { return t.id == id; });
    }
    std::optional<std::string> load(const std::string& key) override {
        // Looked up with find() because operator[] would add an empty entry for a missing key, and
        // the login tests compare the whole storage with what was kept before.
        auto it = storage.find(key);
        if (it == storage.end()) return std::nullopt;
        return it->second;
    }
    void store(const std::string& key, const std::string& value) override { storage[key] = value; }
    double random() override { return jitter; }
    // Counts up from a seed: salts differ from call to call, the same in every run.
    std::string randomBytes(std::size_t n) override {
        std::string out(n, '\0');
        for (char& c : out) c = char(nextRandomByte++);
        return out;
    }
    // The first 16 bytes drawn are 0x41 to 0x50, which is "ABCDEFGHIJKLMNOP", the salt the login
    // tests expect. A second draw of 16 would start at 0x51, "Q". A test that needs another salt
    // sets this to a different start.
    unsigned char nextRandomByte = 0x41;

    // With `deferDerivations`, key derivations wait until the test answers
    // them (as the page's WebCrypto answers later); without, the transport's
    // own derivation answers at once.
    struct Derivation {
        // Owned copies: deriveKey() is given views, and the text behind them need not exist any
        // more when derive() answers later.
        std::string password, salt;
        std::uint32_t iterations;
        std::size_t length;
        std::function<void(std::string)> done;
    };
    bool deferDerivations = false;
    std::deque<Derivation> derivations;
    void deriveKey(std::string_view password, std::string_view salt, std::uint32_t iterations, std::size_t length,
                   std::function<void(std::string)> done) override {
        // The base class runs `done` before it returns, so in tests that leave `deferDerivations`
        // off the hash is ready within the same answer() that asked for it.
        if (!deferDerivations) return HttpTransport::deriveKey(password, salt, iterations, length, std::move(done));
        derivations.push_back({std::string(password), std::string(salt), iterations, length, std::move(done)});
    }
    // Answers the oldest (or the newest) derivation waiting: with the right
    // bytes, or with `given`.
    void derive(bool newest = false, std::optional<std::string> given = std::nullopt) {
        // A fatal assertion returns only from this helper, not from the test that called it, so
        // the test goes on after the failure is recorded. It also requires the helper to return
        // void; the same holds for answer() and event().
        ASSERT_FALSE(derivations.empty()) << "no derivation waits for an answer";
        // The entry is taken out before its call-back runs, so a derivation started from inside
        // the call-back is queued behind those that still wait.
        Derivation d = newest ? std::move(derivations.back()) : std::move(derivations.front());
        if (newest) derivations.pop_back();
        else derivations.pop_front();
        // An empty string in `given` still counts as given and is passed on as it is, which is how
        // the tests play a derivation that failed. Only nullopt asks for the real hash.
        d.done(given ? *given : wire::pbkdf2Sha256(d.password, d.salt, d.iterations, d.length));
    }

    // Fires every timer due now (taken out first: firing may start new ones).
    std::vector<double> fireTimers() {
        std::vector<double> delays;
        // A moved-from vector is not guaranteed to be empty, hence the clear() after it. Timers
        // started by t.fn() land in the emptied list and wait for the next fireTimers(), so one
        // call is one step of a back-off and not a loop that runs on by itself.
        auto due = std::move(timers);
        timers.clear();
        for (auto& t : due) {
            delays.push_back(t.seconds);
            t.fn();
        }
        return delays;
    }
    void answer(int status, std::string body = {}) {
        ASSERT_FALSE(calls.empty()) << "no request waits for an answer";
        // Taken off the queue before `done` runs, since the call-back may send the next request at
        // once. With "a" and "c" waiting, answering "a" can release "b", and the queue is then
        // "c", "b".
        Call c = std::move(calls.front());
        calls.pop_front();
        // A status of 0 is used throughout these tests for a request that got no answer at all, as
        // opposed to an HTTP status the server chose.
        c.done(Response{status, std::move(body)});
    }
    void event(const char* name, const json& data) {
        // Events make sense only between openStream() and closeStream(); after a close the handler
        // is empty and calling it would throw.
        ASSERT_TRUE(streamLive);
        auto fn = stream.event;
        fn(name, data.dump());
    }
    void opened() {
        auto fn = stream.opened;
        fn();
    }
    void failed() {
        auto fn = stream.failed;
        fn();
    }
};

// A client, its scripted transport and a world to deliver results in. The cloud owns the
// transport, so `wire` is a borrowed pointer that is good only as long as `cloud` lives. Members
// are destroyed in reverse order: the world goes first, before the services and the cloud it was
// set up with.
struct HttpRig {
    ScriptedTransport* wire = nullptr;
    std::unique_ptr<HttpCloud> cloud;
    Services services;
    std::unique_ptr<World> world;

    explicit HttpRig(std::map<std::string, std::string> storage = {}) {
        auto t = std::make_unique<ScriptedTransport>();
        // Filled before the client is made, so that anything it reads from storage while being
        // constructed is already there.
        t->storage = std::move(storage);
        // Taken before the move below, after which `t` is null.
        wire = t.get();
        HttpCloudConfig config;
        config.baseUrl = "http://127.0.0.1:8080";
        cloud = makeHttpCloud(config, std::move(t));
        cloud->plugInto(services);
        // Built only after plugInto(), so the world is handed services that are already filled in.
        world = std::make_unique<World>(appRegistry(), services);
    }
    // Results reach their listeners only here. A test that checks for a result before calling
    // frame() is checking that nothing was delivered early.
    void frame() { world->frame(1.0 / 60.0); }
    // Logs in with an answer from the server and leaves the session in the cloud. answer() serves
    // the oldest request, so no other request may be waiting when this is called, or it would
    // receive the login's reply. The frame comes before the end of the function, because the
    // subscription ends there. The login also writes a verifier to the storage.
    void login() {
        Subscription s = cloud->verify("StarGazer042", "Orion#7b", *world, [](LoginResult) {});
        wire->answer(200, R"({"session":"S3SS10N"})");
        frame();
    }
};

const std::string kBase = "http://127.0.0.1:8080";

TEST(HttpCloudStream, OneStreamFollowsEveryPathAndDeliversValuesAtTheNextFrame) {
    HttpRig r;
    std::vector<json> events, first;
    // A failure is recorded as the plain text "error", so an unexpected one shows up in the
    // comparison as an extra entry.
    Subscription a = r.cloud->rootReference().child("Events").addValueListener(
        *r.world, [&](const ValueChange& e) { events.push_back(e.failed() ? json("error") : e.snapshot.exportValue()); });
    Subscription b = r.cloud->rootReference().child("Events/Event 1").addValueListener(*r.world, [&](const ValueChange& e) {
        first.push_back(e.snapshot.child("EventDate").exportValue());
    });
    EXPECT_TRUE(r.wire->streamUrls.empty()) << "both registrations share one stream, opened after them";
    // The opening is put off to a timer, which lets registrations made in the same turn share one
    // address. In a followed path the space is escaped as %20 while the slash between keys stays.
    r.wire->fireTimers();
    ASSERT_EQ(r.wire->streamUrls, (Texts{kBase + "/stream?follow=Events&follow=Events/Event%201"}));
    r.wire->opened();
    EXPECT_TRUE(r.cloud->streamOpen());

    const json list = {{"Event 1", {{"EventDate", "1 May"}}}};
    r.wire->event("value", {{"path", "Events"}, {"value", list}});
    // A value for "Events" does not stand in for one at "Events/Event 1": each followed path gets
    // an event of its own, and each listener is expected to hear exactly once.
    r.wire->event("value", {{"path", "Events/Event 1"}, {"value", list["Event 1"]}});
    r.wire->event("value", {{"path", "Elsewhere"}, {"value", "x"}});  // not followed
    // Sent through the handler directly, because event() dumps a json value and so can only
    // produce well-formed text.
    r.wire->stream.event("value", "not json");                        // ignored, the stream goes on
    EXPECT_TRUE(events.empty()) << "delivered inside the transport's call-back";
    r.frame();
    EXPECT_EQ(events, (std::vector<json>{list}));
    EXPECT_EQ(first, (std::vector<json>{"1 May"}));

    // A third listener on a path already followed is answered from the last
    // value, without a new stream.
    std::vector<json> late;
    Subscription c = r.cloud->rootReference().child("Events").addValueListener(
        *r.world, [&](const ValueChange& e) { late.push_back(e.snapshot.exportValue()); });
    // Run so that a second stream, had the new listener asked for one, would be opened here and
    // show up in the count below.
    r.wire->fireTimers();
    r.frame();
    EXPECT_EQ(late, (std::vector<json>{list}));
    EXPECT_EQ(r.wire->streamUrls.size(), 1u);

    // Bad keys never reach the wire.
    std::vector<std::string> refused;
    Subscription d = r.cloud->rootReference().child("Events/a.b").addValueListener(*r.world, [&](const ValueChange& e) {
        refused.push_back(e.error);
    });
    r.wire->fireTimers();
    r.frame();
    ASSERT_EQ(refused.size(), 1u);
    // rfind() with position 0 tests whether the message starts with this text. Keys are counted
    // from 1: "Events" is key 1 and "a.b" is key 2. The refusal is delivered at a frame like any
    // other result.
    EXPECT_EQ(refused[0].rfind("Database::follow(): key 2 of \"Events/a.b\"", 0), 0u) << refused[0];
    EXPECT_EQ(r.wire->streamUrls.size(), 1u);
}

// Drives the stream through seven failures in a row without a frame in between, then lets it
// recover, so both the delays and the messages that pile up for the listener can be checked.
TEST(HttpCloudStream, ReconnectsWithDoublingBackOffAndTellsListenersOncePerOutage) {
    HttpRig r;
    Texts seen;
    Subscription a = r.cloud->rootReference().child("Events").addValueListener(
        *r.world, [&](const ValueChange& e) { seen.push_back(e.failed() ? "error: " + e.error : e.snapshot.text()); });
    r.wire->fireTimers();
    r.wire->opened();
    r.wire->event("value", {{"path", "Events"}, {"value", "v1"}});

    std::vector<double> delays;
    // opened() is not called inside the loop. Opening the stream again is not enough to reset the
    // back-off, so each failure doubles the delay of the one before.
    for (int i = 0; i < 7; ++i) {
        r.wire->failed();
        EXPECT_FALSE(r.wire->streamLive) << "the client closes what failed and waits";
        // Exactly one timer per failure: two would mean two reconnections racing each other.
        auto d = r.wire->fireTimers();
        ASSERT_EQ(d.size(), 1u);
        delays.push_back(d[0]);
        EXPECT_TRUE(r.wire->streamLive);
    }
    // 1, 2, 4, 8, 16 s, then held at the 30 s cap.
    EXPECT_EQ(delays, (std::vector<double>{1, 2, 4, 8, 16, 30, 30}));
    r.wire->opened();
    r.wire->event("value", {{"path", "Events"}, {"value", "v2"}});  // the current value on reconnection
    r.frame();
    // "v1" had not been delivered when the stream failed, and it still arrives, ahead of the
    // error. The seven failures give a single error, and the values keep their order around it.
    EXPECT_EQ(seen, (Texts{"v1", "error: the connection to the server is lost; trying again", "v2"}));
    // One first opening and seven reconnections.
    EXPECT_EQ(r.wire->streamUrls.size(), 8u);
    for (const auto& u : r.wire->streamUrls) EXPECT_EQ(u, kBase + "/stream?follow=Events");

    // After a good connection the back-off starts again from the bottom, and
    // a new outage is reported again.
    r.wire->failed();
    EXPECT_EQ(r.wire->fireTimers(), (std::vector<double>{1}));
    r.frame();
    EXPECT_EQ(seen.back(), "error: the connection to the server is lost; trying again");
}

TEST(HttpCloudStream, APageOpenedOfflineShowsTheLastValuesUntilTheServersArrive) {
    // Each event names its date field differently, "EventDate" and "EventDate2", so a reader of
    // "Event 2" cannot pick up the value of "Event 1" by mistake.
    const json list = {{"Event 1", {{"EventDate", "1 May"}}}, {"Event 2", {{"EventDate2", "Geminids, 14 December"}}}};
    std::map<std::string, std::string> kept;
    {
        HttpRig r;
        Subscription a = r.cloud->rootReference().child("Events").addValueListener(*r.world, [](const ValueChange&) {});
        r.wire->fireTimers();
        r.wire->opened();
        r.wire->event("value", {{"path", "Events"}, {"value", list}});
        r.wire->event("value", {{"path", "Events"}, {"value", list}});  // again, as on every connection
        // Copied while the rig still exists, as the storage is destroyed together with the
        // transport at the end of this block.
        kept = r.wire->storage;
    }
    ASSERT_EQ(kept.count("asterism.last:Events"), 1u);
    // The storage key is a fixed prefix followed by the path, and the value is the JSON text of
    // the whole snapshot.
    EXPECT_EQ(json::parse(kept["asterism.last:Events"]), list);

    // The next page load, with the server out of reach.
    HttpRig next(kept);
    Texts seen, other;
    // Makes a listener that writes one line per delivery. It keeps a reference to `into`, so the
    // vector must outlive the subscription. The key is added to the line to show that a snapshot
    // rebuilt from storage still knows that it is "Events".
    auto show = [](Texts& into) {
        return [&into](const ValueChange& e) {
            into.push_back(e.failed() ? "error"
                                      : e.snapshot.child("Event 2/EventDate2").text() + "|" + std::string(e.snapshot.key()));
        };
    };
    Subscription a = next.cloud->rootReference().child("Events").addValueListener(*next.world, show(seen));
    Subscription b = next.cloud->rootReference().child("Elsewhere").addValueListener(*next.world, show(other));
    EXPECT_TRUE(seen.empty()) << "delivered at the next frame, as everything else";
    next.frame();
    EXPECT_EQ(seen, (Texts{"Geminids, 14 December|Events"}));
    EXPECT_TRUE(other.empty()) << "nothing kept for a path never received";
    // The stream does not open: the listener hears of it and keeps the list.
    next.wire->fireTimers();
    // Fails without ever having been opened, as when the server cannot be reached at page load.
    // The listener gets the error after the kept value, and the kept value is not taken back.
    next.wire->failed();
    next.frame();
    EXPECT_EQ(seen, (Texts{"Geminids, 14 December|Events", "error"}));
    // A second listener on the path gets the kept value too.
    Texts late;
    Subscription c = next.cloud->rootReference().child("Events").addValueListener(*next.world, show(late));
    next.frame();
    EXPECT_EQ(late, (Texts{"Geminids, 14 December|Events"}));

    // Back online, the server's value replaces it, and is kept in turn.
    next.wire->fireTimers();
    // The failure above started a back-off timer; firing it opened the stream again, and only now
    // is it reported as connected.
    next.wire->opened();
    // The new value replaces the old one as a whole and is not merged into it: "Event 1" is
    // missing here and so is gone from the storage too.
    next.wire->event("value", {{"path", "Events"}, {"value", {{"Event 2", {{"EventDate2", "Lyrids"}}}}}});
    next.frame();
    EXPECT_EQ(seen.back(), "Lyrids|Events");
    EXPECT_EQ(json::parse(next.wire->storage["asterism.last:Events"]), json({{"Event 2", {{"EventDate2", "Lyrids"}}}}));

    // What cannot be read back is ignored: the listener waits for the server.
    HttpRig broken(std::map<std::string, std::string>{{"asterism.last:Events", "{not json"}});
    Texts none;
    Subscription d = broken.cloud->rootReference().child("Events").addValueListener(*broken.world, show(none));
    broken.frame();
    EXPECT_TRUE(none.empty());
}

// Writes conflict when their paths are equal or when one lies above the other. Those wait for each
// other, while all others are sent side by side.
TEST(HttpCloudWrites, NeedALoginGoOutTogetherAndKeepTheirOrderAtOnePlace) {
    HttpRig r;
    Texts results;
    // The lambda keeps `path` as a pointer, which is fine because the callers pass string
    // literals. The returned subscription has to be held, since it stands for the caller's
    // interest in the result.
    auto save = [&](const char* path, const char* value) {
        return r.cloud->rootReference().child(path).setValueAsync(value, *r.world, [&, path](const WriteResult& w) {
            results.push_back(std::string(path) + ": " + (w.ok() ? "ok" : w.error));
        });
    };
    Subscription s0 = save("Events/Event 1/EventDate", "1 May");
    // Even a write refused on the spot reports at the next frame, never from inside
    // setValueAsync().
    r.frame();
    EXPECT_EQ(results, (Texts{"Events/Event 1/EventDate: Database::write(): writing needs a login first"}));
    EXPECT_TRUE(r.wire->calls.empty());

    r.login();
    EXPECT_TRUE(r.cloud->hasSession());
    Subscription s1 = save("Events/Event 1/EventDate", "1 May");
    Subscription s2 = save("Events/Event 2/EventDate2", "say \"hi\"");
    Subscription s3 = save("Events/Event 1/EventDate", "2 May");  // the same place as s1: waits for it
    Subscription s4 = save("Events/Event 2", "whole event");      // above s2: waits for it
    // Four saves, two requests: s3 has the same path as s1, and s4 writes "Events/Event 2", the
    // parent of the field s2 writes. Sending s4 early could let s2 overwrite part of it.
    ASSERT_EQ(r.wire->calls.size(), 2u) << "writes to other places go out together";
    EXPECT_EQ(r.wire->calls[0].method, "PUT");
    EXPECT_EQ(r.wire->calls[0].url, kBase + "/db/Events/Event%201/EventDate");
    EXPECT_EQ(r.wire->calls[0].body, "\"1 May\"");
    EXPECT_EQ(r.wire->calls[0].authorization, "Bearer S3SS10N");
    EXPECT_EQ(r.wire->calls[1].url, kBase + "/db/Events/Event%202/EventDate2");
    EXPECT_EQ(json::parse(r.wire->calls[1].body), json("say \"hi\""));
    // Settles s1, which lets s3 out behind s2. The next answer settles s2 and lets s4 out behind
    // s3, so calls[1] is the newly released write each time.
    r.wire->answer(200, "\"1 May\"");
    ASSERT_EQ(r.wire->calls.size(), 2u);
    EXPECT_EQ(r.wire->calls[1].url, kBase + "/db/Events/Event%201/EventDate");
    EXPECT_EQ(r.wire->calls[1].body, "\"2 May\"");
    r.wire->answer(200);
    ASSERT_EQ(r.wire->calls.size(), 2u);
    EXPECT_EQ(r.wire->calls[1].url, kBase + "/db/Events/Event%202");
    r.wire->answer(200);
    r.wire->answer(200);
    r.frame();
    // Results come in the order of the answers, s1, s2, s3, s4, after the refusal from before the
    // login.
    EXPECT_EQ(results,
              (Texts{"Events/Event 1/EventDate: Database::write(): writing needs a login first", "Events/Event 1/EventDate: ok",
                     "Events/Event 2/EventDate2: ok", "Events/Event 1/EventDate: ok", "Events/Event 2: ok"}));
    EXPECT_EQ(r.cloud->queuedWrites(), 0u);
}

TEST(HttpCloudWrites, ASaveMadeWhileOfflineIsSentAgainUntilTheServerTakesIt) {
    HttpRig r;
    Subscription follow = r.cloud->rootReference().child("Events").addValueListener(*r.world, [](const ValueChange&) {});
    r.wire->fireTimers();
    r.wire->opened();
    r.login();
    r.wire->failed();        // the connection goes
    // With the stream's own back-off timer out of the way, the delays that fireTimers() returns
    // below belong to the writes alone.
    r.wire->timers.clear();  // the stream stays down for this test

    Texts results;
    // Saved without a world or a call-back. Dropping what setValueAsync() returns does not drop
    // the write: both stay queued until the server takes them, and only "c" reports a result.
    for (const char* v : {"a", "b"}) (void)r.cloud->rootReference().child("Events/Event 1/EventDate").setValueAsync(v);
    Subscription last =
        r.cloud->rootReference().child("Events/Event 3/EventDate3").setValueAsync("c", *r.world, [&](const WriteResult& w) {
            results.push_back(w.ok() ? "ok" : w.error);
        });
    auto bodiesOut = [&] {
        Texts out;
        for (const auto& c : r.wire->calls) out.push_back(c.body);
        return out;
    };
    ASSERT_EQ(bodiesOut(), (Texts{"\"a\"", "\"c\""})) << "\"b\" waits for \"a\", at the same place";
    // Two requests fail here, yet they must start one timer between them. A timer for each would
    // send the writes twice.
    r.wire->answer(0);  // no answer: kept
    r.wire->answer(0);
    EXPECT_EQ(r.cloud->queuedWrites(), 3u);
    EXPECT_EQ(r.wire->fireTimers(), (std::vector<double>{1})) << "one back-off for the writes that failed together";
    EXPECT_EQ(bodiesOut(), (Texts{"\"a\"", "\"c\""})) << "the same writes again, first";
    // A 503 is treated like no answer: the write stays and the back-off goes on doubling, 1, 2, 4
    // s. A 400 or 401, by contrast, drops the write, as
    // RefusedWritesAreDroppedWithTheServersReason shows.
    r.wire->answer(503, R"({"error":"busy"})");
    r.wire->answer(0);
    EXPECT_EQ(r.wire->fireTimers(), (std::vector<double>{2}));
    r.wire->answer(0);
    r.wire->answer(0);
    EXPECT_EQ(r.cloud->queuedWrites(), 3u);
    EXPECT_EQ(r.wire->fireTimers(), (std::vector<double>{4}));
    // The server takes them: "b" only after "a", at the place they share.
    Texts bodies;
    // The body is read before answer(), which removes the entry. Answering "a" releases "b", which
    // goes behind "c", hence the order "a", "c", "b".
    while (!r.wire->calls.empty()) {
        bodies.push_back(r.wire->calls[0].body);
        r.wire->answer(200);
    }
    EXPECT_EQ(bodies, (Texts{"\"a\"", "\"c\"", "\"b\""}));
    EXPECT_EQ(r.cloud->queuedWrites(), 0u);
    r.frame();
    EXPECT_EQ(results, (Texts{"ok"}));
}

TEST(HttpCloudWrites, TheStreamComingBackSendsWaitingWritesAtOnce) {
    HttpRig r;
    Subscription follow = r.cloud->rootReference().child("Events").addValueListener(*r.world, [](const ValueChange&) {});
    r.wire->fireTimers();
    r.wire->opened();
    r.login();
    r.wire->failed();
    // Moved out so that the test can fire it later, after the writes have started a timer of their
    // own.
    auto reopen = std::move(r.wire->timers);  // the stream's back-off timer, held back
    r.wire->timers.clear();

    (void)r.cloud->rootReference().child("Events/Event 1/EventDate").setValueAsync("a");
    (void)r.cloud->rootReference().child("Events/Event 2/EventDate2").setValueAsync("b");
    r.wire->answer(0);
    r.wire->answer(0);
    ASSERT_EQ(r.wire->timers.size(), 1u) << "the writes wait for their back-off";
    EXPECT_TRUE(r.wire->calls.empty());

    // Runs the stream's timer by hand while the writes' timer stays untouched. Writes are not sent
    // on the opening itself but once opened() reports a connection.
    for (auto& t : reopen) t.fn();  // the stream is opened again ...
    r.wire->opened();               // ... and connects
    EXPECT_TRUE(r.wire->timers.empty()) << "the writes' back-off is cancelled";
    // Cancelling the timer matters as much as sending: if it fired later as well, it could send
    // writes that are already out. They leave in the order they were made.
    ASSERT_EQ(r.wire->calls.size(), 2u);
    EXPECT_EQ(r.wire->calls[0].body, "\"a\"");
    EXPECT_EQ(r.wire->calls[1].body, "\"b\"");
    r.wire->answer(200);
    r.wire->answer(200);
    EXPECT_EQ(r.cloud->queuedWrites(), 0u);
}

TEST(HttpCloudWrites, RefusedWritesAreDroppedWithTheServersReason) {
    HttpRig r;
    r.login();
    Texts results;
    auto save = [&](std::string value) {
        return r.cloud->rootReference()
            .child("Events/Event 1/EventDate")
            .setValueAsync(std::move(value), *r.world, [&](const WriteResult& w) { results.push_back(w.ok() ? "ok" : w.error); });
    };
    Subscription a = save("x");
    // A refusal by the server is final: the write leaves the queue and is not sent again, so it
    // cannot hold up later writes at the same place.
    r.wire->answer(400, R"({"error":"the body must be a single JSON string"})");
    // One byte over the limit, 16320 + 1 = 16321. The length is checked before sending, so the
    // mistake costs no request.
    Subscription b = save(std::string(HttpCloud::kMaxValueBytes + 1, 'v'));  // never sent
    EXPECT_TRUE(r.wire->calls.empty());
    Subscription c = save("y");
    // A 401 does two things: it drops this write with the server's reason, and it ends the
    // session, so the next save is refused locally without going on the wire.
    r.wire->answer(401, R"({"error":"writing needs the session of a login"})");
    EXPECT_FALSE(r.cloud->hasSession()) << "a refused session is forgotten";
    Subscription d = save("z");
    EXPECT_TRUE(r.wire->calls.empty());
    r.frame();
    // All four refusals are delivered by the single frame above, in the order the saves were made,
    // whether the server or the client refused them.
    EXPECT_EQ(results, (Texts{"Database::write(): the server refused the write: the body must be a single JSON string",
                              "Database::write(): a value is at most 16320 bytes; this one has 16321",
                              "Database::write(): the server refused the write: writing needs the session of a login",
                              "Database::write(): writing needs a login first"}));
}

TEST(HttpCloudLogin, SendsTheAccountInTheBodyAndMapsTheAnswers) {
    struct Case {
        const char* what;
        int status;
        const char* body;
        LoginResult result;
        bool session;
    };
    // Only a 401 means that the account is wrong. Everything else without a usable session, even a
    // 200, is Unavailable, so a faulty server does not tell users that their password is wrong.
    const Case cases[] = {
        {"accepted", 200, R"({"session":"abc"})", LoginResult::Accepted, true},
        {"refused", 401, R"({"error":"unknown account"})", LoginResult::Refused, false},
        {"no answer", 0, "", LoginResult::Unavailable, false},
        {"server busy", 503, R"({"error":"too many logins"})", LoginResult::Unavailable, false},
        {"an answer without a session", 200, R"({"other":1})", LoginResult::Unavailable, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new rig for each case, so that neither a session nor a verifier from the accepted
        // login carries over to the next one.
        HttpRig r;
        std::optional<LoginResult> result;
        Subscription s = r.cloud->verify("Star Gazer", "p@ss word/?&", *r.world, [&](LoginResult x) { result = x; });
        ASSERT_EQ(r.wire->calls.size(), 1u);
        const auto& call = r.wire->calls[0];
        EXPECT_EQ(call.method, "POST");
        EXPECT_EQ(call.url, kBase + "/login") << "nothing of the account in the address";
        // Compared as parsed JSON, so the order of the members does not matter, and the characters
        // that would need escaping in an address must come through unchanged.
        EXPECT_EQ(json::parse(call.body), json({{"name", "Star Gazer"}, {"password", "p@ss word/?&"}}));
        r.wire->answer(c.status, c.body);
        EXPECT_FALSE(result) << "answered inside the transport's call-back";
        r.frame();
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, c.result);
        EXPECT_EQ(r.cloud->hasSession(), c.session);
    }
}

// A login kept from the last start (the server's HttpOnly cookie) is asked
// about when the login screen starts: still good, the app goes on to the
// sky and writes go without a bearer token (the cookie goes along); gone,
// unanswered or slow, the login panel shows. Nothing of the session is kept
// in the install's storage.
TEST(HttpCloudLogin, AKeptLoginIsAskedAboutWhenTheLoginScreenStarts) {
    struct Case {
        const char* what;
        int status;  // -1: no answer for longer than the screen waits
        bool kept;
    };
    const Case cases[] = {
        {"still good", 204, true},
        {"expired or ended", 401, false},
        {"no answer (offline)", 0, false},
        {"the server slow to answer", -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpRig r;
        LoginManager& login = r.world->add<LoginManager>(r.world->createObject("Login"));
        Object& panel = r.world->createObject("LoginPanel");
        // Set before awakeAll(), so that the component has its panel to hide and show once it
        // starts.
        login.loginPanel = &panel;
        r.world->awakeAll();
        r.frame();
        ASSERT_EQ(r.wire->calls.size(), 1u);
        EXPECT_EQ(r.wire->calls[0].method, "GET");
        EXPECT_EQ(r.wire->calls[0].url, kBase + "/session");
        EXPECT_EQ(r.wire->calls[0].authorization, "");
        EXPECT_FALSE(panel.activeSelf()) << "no form flashes up while the answer is out";
        if (c.status >= 0) {
            r.wire->answer(c.status, c.status == 401 ? R"({"error":"no session: log in first"})" : "");
            r.frame();
        } else {
            // 200 frames of 1/60 s are about 3.3 s, more than the login screen waits. The request
            // itself is left unanswered, so it is the waiting time alone that brings up the panel.
            for (int i = 0; i < 200; ++i) r.frame();
        }
        // Scene 1 is expected to be loading when the login was kept; -1 stands for no load
        // pending. The panel and the load exclude each other.
        EXPECT_EQ(r.world->pendingLoad().value_or(-1), c.kept ? 1 : -1);
        EXPECT_EQ(panel.activeSelf(), !c.kept);
        EXPECT_EQ(r.cloud->hasSession(), c.kept);
        // What follows is about writing under a kept login, which the other cases do not have.
        if (!c.kept) continue;
        Subscription w =
            r.cloud->rootReference().child("Events/Event 1/EventDate").setValueAsync("1 May", *r.world, [](const WriteResult&) {
            });
        ASSERT_EQ(r.wire->calls.size(), 1u);
        EXPECT_EQ(r.wire->calls[0].method, "PUT");
        EXPECT_EQ(r.wire->calls[0].authorization, "") << "the cookie authorises it";
        // The cookie's session ended elsewhere: writes need a new login.
        r.wire->answer(401, R"({"error":"writing needs the session of a login"})");
        // A session known only through the cookie is forgotten on a 401 just like one with a
        // bearer token.
        EXPECT_FALSE(r.cloud->hasSession());
    }
}

TEST(HttpCloudLogin, LogoutEndsTheSessionHereAtOnceAndOnTheServer) {
    HttpRig r;
    r.login();
    bool done = false;
    // The request still carries the old token, so that the server knows which session to end,
    // although hasSession() is false as soon as this returns.
    Subscription s = r.cloud->logout(*r.world, [&] { done = true; });
    EXPECT_FALSE(r.cloud->hasSession()) << "nothing more is written under it meanwhile";
    ASSERT_EQ(r.wire->calls.size(), 1u);
    EXPECT_EQ(r.wire->calls[0].method, "POST");
    EXPECT_EQ(r.wire->calls[0].url, kBase + "/logout");
    EXPECT_EQ(r.wire->calls[0].authorization, "Bearer S3SS10N");
    // A failed request must not leave the user logged in, so `done` runs at the next frame for no
    // answer too.
    r.wire->answer(0);  // whatever the answer, it is over here
    EXPECT_FALSE(done);
    r.frame();
    EXPECT_TRUE(done);
    // The login has left a verifier in the storage, so this loop has something to look through;
    // the session's token must not be in any of it.
    for (const auto& [key, value] : r.wire->storage) EXPECT_EQ(value.find("S3SS10N"), std::string::npos) << key;
}

// One online login leaves a verifier, and every later part starts from a copy of that storage. The
// server's word comes first: the verifier is consulted only when there is no answer at all.
TEST(HttpCloudLogin, OfflineOnlyTheLastAccountThatLoggedInHerePasses) {
    const std::string name = "Star Gazer", password = "p@ss word/?&";
    HttpRig first;
    std::optional<LoginResult> online;
    Subscription s = first.cloud->verify(name, password, *first.world, [&](LoginResult x) { online = x; });
    first.wire->answer(200, R"({"session":"abc"})");
    first.frame();
    ASSERT_EQ(online, LoginResult::Accepted);

    // The verifier: the name, a fresh salt and the stretched hash; the
    // password appears nowhere in what the install keeps.
    const std::map<std::string, std::string> kept = first.wire->storage;
    ASSERT_EQ(kept.count("asterism.account"), 1u);
    const json v = json::parse(kept.at("asterism.account"));
    EXPECT_EQ(v["name"], name);
    EXPECT_EQ(v["salt"], wire::toHex("ABCDEFGHIJKLMNOP")) << "16 bytes from the transport's source";
    EXPECT_GE(v["iterations"].get<std::uint64_t>(), 100000u);
    // Computed here independently with the same salt, 100000 rounds and 32 bytes, so a change to
    // any of these parameters fails the test. Installs that hold an older verifier would be
    // affected by such a change.
    EXPECT_EQ(v["hash"], wire::toHex(wire::pbkdf2Sha256(password, "ABCDEFGHIJKLMNOP", 100000, 32)));
    for (const auto& [key, value] : kept) EXPECT_EQ(value.find("p@ss"), std::string::npos) << key;

    struct Case {
        const char* what;
        std::string name, password;
        int status;
        LoginResult result;
    };
    // The name has to match exactly, including case and trailing spaces. The last two rows have
    // the right name and password and still do not pass, because a server that answers, even with
    // a 503, rules out the offline check.
    const Case cases[] = {
        {"the same account, no answer", name, password, 0, LoginResult::Accepted},
        {"the name in another case", "star gazer", password, 0, LoginResult::Refused},
        {"the name with a trailing space", name + " ", password, 0, LoginResult::Refused},
        {"another password", name, "p@ss word/?", 0, LoginResult::Refused},
        {"another account", "Moon Watcher", password, 0, LoginResult::Refused},
        {"the server refuses the same account", name, password, 401, LoginResult::Refused},
        {"the server answers, but cannot check", name, password, 503, LoginResult::Unavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpRig r(kept);  // the page loaded again
        std::optional<LoginResult> result;
        Subscription x = r.cloud->verify(c.name, c.password, *r.world, [&](LoginResult got) { result = got; });
        ASSERT_EQ(r.wire->calls.size(), 1u) << "the server is always asked first";
        r.wire->answer(c.status, c.status == 401 ? R"({"error":"unknown account"})" : "");
        r.frame();
        EXPECT_EQ(result, c.result);
        EXPECT_FALSE(r.cloud->hasSession()) << "no session without the server";
        // An offline login must not refresh the verifier, and neither a refusal nor a 503 may
        // erase it.
        EXPECT_EQ(r.wire->storage, kept) << "only an online acceptance changes the verifier";
        // Passing offline opens the app but gives no right to write, since only the server hands
        // out sessions.
        if (c.result == LoginResult::Accepted) {
            Texts writes;
            Subscription w = r.cloud->rootReference()
                                 .child("Events/Event 1/EventDate")
                                 .setValueAsync("x", *r.world, [&](const WriteResult& e) { writes.push_back(e.error); });
            r.frame();
            EXPECT_EQ(writes, (Texts{"Database::write(): writing needs a login first"}));
        }
    }

    // A verifier that is missing, damaged or weakened passes nobody.
    const std::string good = kept.at("asterism.account");
    // The hash is recomputed for one iteration and so is correct for the password. Only the low
    // iteration count can be the reason for turning it down; otherwise anyone able to edit the
    // storage could plant a hash that is cheap to guess.
    json weak = v;
    weak["iterations"] = 1;
    weak["hash"] = wire::toHex(wire::pbkdf2Sha256(password, "ABCDEFGHIJKLMNOP", 1, 32));
    json shortSalt = v;
    // Two bytes in hex, "AB", instead of 16. The hash no longer fits this salt, but a mismatch
    // would give Refused; the Unavailable expected below shows that the verifier is rejected
    // before any comparison.
    shortSalt["salt"] = "4142";
    for (const std::string& stored : {std::string(), std::string("{\"name\":"), weak.dump(), shortSalt.dump()}) {
        SCOPED_TRACE(stored);
        std::map<std::string, std::string> storage;
        // The empty string stands for no entry at all, so the key is left out and not stored with
        // an empty value.
        if (!stored.empty()) storage["asterism.account"] = stored;
        HttpRig r(storage);
        std::optional<LoginResult> result;
        Subscription x = r.cloud->verify(name, password, *r.world, [&](LoginResult got) { result = got; });
        r.wire->answer(0);
        r.frame();
        // Without a usable verifier the client cannot tell right from wrong, so the answer is
        // Unavailable and not Refused.
        EXPECT_EQ(result, LoginResult::Unavailable);
    }

    // The next online acceptance, of whichever account, replaces the verifier.
    HttpRig again(kept);
    // A new transport starts from 0x41 again and would hand out the same salt as the first login,
    // which would make the comparison of salts below fail.
    again.wire->nextRandomByte = 0x61;  // another page's source
    Subscription y = again.cloud->verify("Moon Watcher", "Tycho-2", *again.world, [](LoginResult) {});
    again.wire->answer(200, R"({"session":"def"})");
    // No frame is needed first: the derivation answers at once here, so the verifier is stored
    // before answer() returns.
    const json now = json::parse(again.wire->storage.at("asterism.account"));
    EXPECT_EQ(now["name"], "Moon Watcher");
    EXPECT_NE(now["salt"], v["salt"]);
}

// The page derives the verifier's hash with its own crypto, which answers
// later: a login is told its result only once the verifier is kept (or the
// offline check is done), and a derivation that fails or comes after a
// later login's leaves the verifier as it should be.
TEST(HttpCloudLogin, TheVerifierMayBeDerivedLaterThanTheServerAnswers) {
    const std::string name = "Star Gazer", password = "p@ss word/?&";
    HttpRig first;
    first.wire->deferDerivations = true;
    std::optional<LoginResult> online;
    Subscription s = first.cloud->verify(name, password, *first.world, [&](LoginResult x) { online = x; });
    first.wire->answer(200, R"({"session":"abc"})");
    // The server has accepted, but the frame delivers nothing yet. Were the result told now, a
    // page closed straight after it would have no verifier for its next offline start.
    first.frame();
    EXPECT_FALSE(online) << "told before the verifier was kept";
    EXPECT_EQ(first.wire->storage.count("asterism.account"), 0u);
    ASSERT_EQ(first.wire->derivations.size(), 1u);
    EXPECT_EQ(first.wire->derivations[0].password, password);
    EXPECT_EQ(first.wire->derivations[0].salt, "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(first.wire->derivations[0].iterations, HttpCloud::kOfflineLoginIterations);
    EXPECT_EQ(first.wire->derivations[0].length, 32u);
    // Finishing the derivation stores the verifier and queues the result, which then waits for a
    // frame like all others.
    first.wire->derive();
    EXPECT_FALSE(online) << "answered inside the transport's call-back";
    first.frame();
    EXPECT_EQ(online, LoginResult::Accepted);
    EXPECT_TRUE(first.cloud->hasSession());
    const std::map<std::string, std::string> kept = first.wire->storage;
    EXPECT_EQ(json::parse(kept.at("asterism.account"))["hash"],
              wire::toHex(wire::pbkdf2Sha256(password, "ABCDEFGHIJKLMNOP", HttpCloud::kOfflineLoginIterations, 32)));

    struct Case {
        const char* what;
        std::string password;
        std::optional<std::string> derived;  // nullopt: the right bytes
        LoginResult result;
    };
    // The derivation uses the password that was typed. For the second row the "right bytes" are
    // therefore the correct hash of a wrong password, which differs from the kept one and gives
    // Refused. Empty bytes prove nothing about the password, hence Unavailable.
    const Case cases[] = {
        {"the same account", password, std::nullopt, LoginResult::Accepted},
        {"another password", "p@ss word/?", std::nullopt, LoginResult::Refused},
        {"the derivation failed", password, std::string(), LoginResult::Unavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpRig r(kept);
        r.wire->deferDerivations = true;
        std::optional<LoginResult> result;
        Subscription x = r.cloud->verify(name, c.password, *r.world, [&](LoginResult got) { result = got; });
        r.wire->answer(0);
        r.frame();
        // The offline check has to wait for its derivation as well; a frame in between must not
        // produce a premature answer.
        EXPECT_FALSE(result);
        ASSERT_EQ(r.wire->derivations.size(), 1u);
        EXPECT_EQ(r.wire->derivations[0].salt, "ABCDEFGHIJKLMNOP") << "derived with the kept verifier's salt";
        r.wire->derive(false, c.derived);
        r.frame();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(r.wire->storage, kept);
    }

    // Two logins whose derivations finish in the other order: the later
    // login's verifier is the one kept; a failed one keeps the one before.
    HttpRig r(kept);
    r.wire->deferDerivations = true;
    std::vector<LoginResult> results;
    Subscription a = r.cloud->verify("Moon Watcher", "Tycho-2", *r.world, [&](LoginResult x) { results.push_back(x); });
    r.wire->answer(200, R"({"session":"one"})");
    Subscription b = r.cloud->verify("Comet Seeker", "Halley-1986", *r.world, [&](LoginResult x) { results.push_back(x); });
    r.wire->answer(200, R"({"session":"two"})");
    ASSERT_EQ(r.wire->derivations.size(), 2u);
    // Finishes the newest derivation first, that of "Comet Seeker". The older one for "Moon
    // Watcher" then arrives late and must not overwrite it, although both logins are still told
    // that they were accepted.
    r.wire->derive(true);
    r.wire->derive();
    r.frame();
    EXPECT_EQ(results, (std::vector<LoginResult>{LoginResult::Accepted, LoginResult::Accepted}));
    EXPECT_EQ(json::parse(r.wire->storage.at("asterism.account"))["name"], "Comet Seeker");
    Subscription c = r.cloud->verify("Moon Watcher", "Tycho-2", *r.world, [](LoginResult) {});
    r.wire->answer(200, R"({"session":"three"})");
    // An empty result plays a failed derivation. The login was accepted online, but nothing usable
    // can be stored, so the existing verifier stays and is not replaced by a broken one.
    r.wire->derive(false, std::string());
    EXPECT_EQ(json::parse(r.wire->storage.at("asterism.account"))["name"], "Comet Seeker");
}

// A token is reported when it differs from the one already known. Since the server repeats it on
// each connection, the client has to compare and not simply pass it on.
TEST(HttpCloudMessaging, TheTokenIsKeptPerInstallAndNewOnesAreNoted) {
    HttpRig r;
    Texts tokens, messages;
    Subscription t = r.cloud->onTokenReceived(*r.world, [&](std::string_view x) { tokens.emplace_back(x); });
    Subscription m = r.cloud->onMessageReceived(*r.world, [&](const Message& x) { messages.push_back(x.from + "|" + x.text); });
    // Listening for tokens or messages needs the stream even when no database path is followed, so
    // the address has a token parameter and no `follow`.
    r.wire->fireTimers();
    ASSERT_EQ(r.wire->streamUrls, (Texts{kBase + "/stream?token="})) << "no token yet: the server issues one";
    r.wire->opened();
    r.wire->event("token", {{"token", "tok/1"}});
    r.wire->event("token", {{"token", "tok/1"}});  // the same again, as on every connection
    r.wire->event("message", {{"from", "Observatory"}, {"text", "Meteors"}});
    r.frame();
    EXPECT_EQ(tokens, (Texts{"tok/1"}));
    EXPECT_EQ(messages, (Texts{"Observatory|Meteors"}));
    EXPECT_EQ(r.wire->storage["asterism.messagingToken"], "tok/1");
    // Inside a query value the slash is escaped, "tok/1" becoming "tok%2F1", unlike in a followed
    // path. The address for the next connection carries the token just received.
    EXPECT_EQ(r.cloud->streamUrl(), kBase + "/stream?token=tok%2F1");
    r.wire->event("token", {{"token", "tok2"}});  // rotated
    r.frame();
    EXPECT_EQ(tokens, (Texts{"tok/1", "tok2"}));

    // The next page load names the kept token and hears it once.
    HttpRig next(std::map<std::string, std::string>{{"asterism.messagingToken", "tok2"}});
    Texts again;
    Subscription t2 = next.cloud->onTokenReceived(*next.world, [&](std::string_view x) { again.emplace_back(x); });
    next.wire->fireTimers();
    EXPECT_EQ(next.wire->streamUrls, (Texts{kBase + "/stream?token=tok2"}));
    next.wire->opened();
    next.wire->event("token", {{"token", "tok2"}});
    next.frame();
    // The kept token and the server's repetition of it add up to a single call of the listener.
    EXPECT_EQ(again, (Texts{"tok2"}));
}

TEST(HttpCloudAppCheck, AsksTheServersHealth) {
    struct Case {
        int status;
        const char* body;
        DependencyStatus want;
    };
    // Only the 200 counts as available. No answer and a 503 are both reported as Missing; there is
    // no separate result for a server that is still starting.
    for (const Case& c : {Case{200, "ok", DependencyStatus::Available}, Case{0, "", DependencyStatus::Missing},
                          Case{503, "starting", DependencyStatus::Missing}}) {
        SCOPED_TRACE(c.status);
        HttpRig r;
        std::optional<DependencyStatus> got;
        Subscription s = r.cloud->checkAndFixDependencies(*r.world, [&](DependencyStatus x) { got = x; });
        ASSERT_EQ(r.wire->calls.size(), 1u);
        EXPECT_EQ(r.wire->calls[0].url, kBase + "/healthz");
        r.wire->answer(c.status, c.body);
        r.frame();
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, c.want);
    }
}

// Follows 250 events through the queue: batches of 100, 100 and 50, the first of them sent twice.
// Events leave the queue only when the server has confirmed their batch.
TEST(HttpCloudAnalytics, BatchesEventsWhileOnAndDiscardsThemWhenSwitchedOff) {
    HttpRig r;
    // Events logged while collection is off are discarded at once; they must not appear after it
    // is switched on.
    r.cloud->logEvent("while off");
    EXPECT_EQ(r.cloud->queuedEvents(), 0u);
    r.cloud->setAnalyticsCollectionEnabled(true);
    for (int i = 0; i < 250; ++i) r.cloud->logEvent("open", json{{"slot", i}});
    // One timer, although 250 events would fill two batches: the next batch waits until the one
    // before has been answered.
    EXPECT_EQ(r.wire->fireTimers(), (std::vector<double>{0})) << "a full batch goes at once";
    ASSERT_EQ(r.wire->calls.size(), 1u);
    EXPECT_EQ(r.wire->calls[0].url, kBase + "/analytics");
    json body = json::parse(r.wire->calls[0].body);
    ASSERT_EQ(body["events"].size(), 100u);
    EXPECT_EQ(body["events"][0], json({{"name", "open"}, {"params", {{"slot", 0}}}}));
    // A batch has a limit in bytes as well as in events. These events are small, so here the count
    // of 100 is what ends the batch.
    EXPECT_LE(r.wire->calls[0].body.size(), HttpCloud::kMaxBatchBytes);
    r.wire->answer(0);  // lost: kept and tried again later
    EXPECT_EQ(r.cloud->queuedEvents(), 250u);
    EXPECT_EQ(r.wire->fireTimers(), (std::vector<double>{1}));
    // Slot 0 again: the retry starts with the oldest event and skips none of the lost batch.
    EXPECT_EQ(json::parse(r.wire->calls[0].body)["events"][0]["params"]["slot"], 0);
    r.wire->answer(204);
    // 250 - 100 = 150. The next answer takes it to 50, which is why the third batch below is not
    // full.
    EXPECT_EQ(r.cloud->queuedEvents(), 150u);
    r.wire->fireTimers();
    r.wire->answer(204);
    r.wire->fireTimers();
    EXPECT_EQ(json::parse(r.wire->calls[0].body)["events"].size(), 50u);
    r.wire->answer(204);
    EXPECT_EQ(r.cloud->queuedEvents(), 0u);

    r.cloud->logEvent("later");
    EXPECT_EQ(r.wire->timers.size(), 1u);
    EXPECT_EQ(r.wire->timers[0].seconds, 5) << "a single event waits for company";
    // Switching off empties the queue, cancels the 5 s timer and sends nothing, so the event
    // logged just before never leaves the page.
    r.cloud->setAnalyticsCollectionEnabled(false);
    EXPECT_EQ(r.cloud->queuedEvents(), 0u);
    EXPECT_TRUE(r.wire->timers.empty());
    EXPECT_TRUE(r.wire->calls.empty());
}

}  // namespace
}  // namespace asterism::cloud
