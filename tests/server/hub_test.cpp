#include "hub.hpp"

#include "crypto.hpp"
#include "event_sink.hpp"
#include "store_backends.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <thread>

namespace asterism::server {
namespace {

using nlohmann::json;
using testing::Backend;
using testing::Event;
using testing::EventSink;
using testing::TempDir;

// Runs a write and waits for its acknowledgement.
void put(Hub& hub, StorePath path, std::string value) {
    std::promise<std::string> done;
    hub.put(std::move(path), std::move(value), [&](const std::string& error) { done.set_value(error); });
    ASSERT_EQ(done.get_future().get(), "");
}

// A hub job that runs after everything queued before it: once it returns,
// every earlier frame has been handed to the followers.
void settle(Hub& hub) {
    std::promise<void> done;
    hub.push("settle", "", [&](std::size_t) { done.set_value(); });
    done.get_future().wait();
}

// The hub over every backend.
class HubTest : public ::testing::TestWithParam<Backend> {
protected:
    TempDir dir_;
    std::string location_ = testing::fresh_location(GetParam(), dir_);
    Hub hub_{location_};
};

TEST_P(HubTest, FollowerGetsCurrentValueThenEveryChangeAtAboveOrBelow) {
    put(hub_, {"Events", "Event 1", "EventDate"}, "one");
    auto sink = std::make_shared<EventSink>();
    hub_.follow(sink, {{"Events", "Event 1"}}, std::nullopt);
    put(hub_, {"Events", "Event 1", "EventDate"}, "two");     // below
    put(hub_, {"Events", "Event 2", "EventDate2"}, "other");  // unrelated sibling
    put(hub_, {"Events", "Event 1", "EventDate"}, "two");     // same value again
    put(hub_, {"Events", "Event 1"}, "flat");                 // at
    put(hub_, {"Events"}, "replaced");                        // above
    settle(hub_);
    const std::vector<Event> events = sink->events();
    const json expected[] = {json{{"EventDate", "one"}}, json{{"EventDate", "two"}}, json("flat"), json(nullptr)};
    ASSERT_EQ(events.size(), std::size(expected));
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].name, "value");
        EXPECT_EQ(events[i].data["path"], "Events/Event 1");
        EXPECT_EQ(events[i].data["value"], expected[i]) << "event " << i;
    }
}

TEST_P(HubTest, EveryFollowerOfAPathSeesTheSameChanges) {
    auto a = std::make_shared<EventSink>();
    auto b = std::make_shared<EventSink>();
    hub_.follow(a, {{"Events"}}, std::nullopt);
    hub_.follow(b, {{"Events"}, {"Events"}}, std::nullopt);  // a repeated path counts once
    put(hub_, {"Events", "Event 3", "EventDate3"}, "x");
    settle(hub_);
    for (auto* sink : {a.get(), b.get()}) {
        const auto events = sink->events();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_TRUE(events[0].data["value"].is_null());
        EXPECT_EQ(events[1].data["value"], json::parse(R"({"Event 3":{"EventDate3":"x"}})"));
    }
    hub_.unfollow(a.get());
    put(hub_, {"Events", "Event 3", "EventDate3"}, "y");
    settle(hub_);
    EXPECT_EQ(a->events().size(), 2u);
    EXPECT_EQ(b->events().size(), 3u);
    EXPECT_EQ(hub_.follower_count(), 1u);
}

TEST_P(HubTest, ConcurrentWritesToOnePathEndWithTheLastAcknowledged) {
    // Writers race from several threads; the hub acknowledges in the order it
    // applies, so the stored value must be the one acknowledged last.
    std::mutex mutex;
    std::vector<std::string> acknowledged;
    std::vector<std::thread> writers;
    std::atomic<int> pending{0};
    for (int t = 0; t < 8; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                const std::string value = std::to_string(t) + "-" + std::to_string(i);
                ++pending;
                hub_.put({"k"}, value, [&, value](const std::string& error) {
                    EXPECT_EQ(error, "");
                    std::lock_guard lock(mutex);
                    acknowledged.push_back(value);
                    --pending;
                });
            }
        });
    }
    for (auto& w : writers) w.join();
    settle(hub_);
    EXPECT_EQ(pending.load(), 0);
    ASSERT_EQ(acknowledged.size(), 400u);
    EXPECT_EQ(open_database(location_, Database::Mode::Reader)->read({"k"}), json(acknowledged.back()));
}

TEST_P(HubTest, TokensMessagesAndRotation) {
    std::promise<std::string> registered;
    hub_.register_token([&](const std::string& error, const std::string& token) {
        EXPECT_EQ(error, "");
        registered.set_value(token);
    });
    const std::string token = registered.get_future().get();
    ASSERT_EQ(token.size(), 43u);

    auto known = std::make_shared<EventSink>();
    auto fresh = std::make_shared<EventSink>();
    auto silent = std::make_shared<EventSink>();  // follows the store only
    hub_.follow(known, {}, token);
    hub_.follow(fresh, {}, std::string("never-issued"));
    hub_.follow(silent, {{"Events"}}, std::nullopt);

    std::promise<std::size_t> pushed;
    hub_.push("Observatory", "clear skies", [&](std::size_t n) { pushed.set_value(n); });
    EXPECT_EQ(pushed.get_future().get(), 2u);

    auto k = known->events();
    ASSERT_EQ(k.size(), 2u);
    EXPECT_EQ(k[0].name, "token");
    EXPECT_EQ(k[0].data["token"], token);  // a registered token is confirmed
    EXPECT_EQ(k[1].name, "message");
    EXPECT_EQ(k[1].data, json::parse(R"({"from":"Observatory","text":"clear skies"})"));
    auto f = fresh->events();
    ASSERT_EQ(f.size(), 2u);
    EXPECT_NE(f[0].data["token"], "never-issued");  // an unknown one is replaced
    EXPECT_EQ(silent->events().size(), 1u);         // its value only, no message

    std::promise<std::size_t> rotated;
    hub_.rotate([&](const std::string& error, std::size_t n) {
        EXPECT_EQ(error, "");
        rotated.set_value(n);
    });
    EXPECT_EQ(rotated.get_future().get(), 2u);
    k = known->events();
    ASSERT_EQ(k.size(), 3u);
    EXPECT_EQ(k[2].name, "token");
    const std::string rotated_token = k[2].data["token"];
    EXPECT_NE(rotated_token, token);

    // The old token is no longer registered: a stream naming it gets a new one.
    auto late = std::make_shared<EventSink>();
    hub_.follow(late, {}, token);
    auto again = std::make_shared<EventSink>();
    hub_.follow(again, {}, rotated_token);
    settle(hub_);
    EXPECT_NE(late->events().at(0).data["token"], token);
    EXPECT_EQ(again->events().at(0).data["token"], rotated_token);
}

TEST_P(HubTest, AChangeReachesTheFollowersAtAboveAndBelowItOnly) {
    // Followed paths around "Events/Event 1": a sibling that only shares its
    // text as a prefix, keys on either side of '/' in byte order, the root.
    const char* followed[] = {"",         "Events",  "Events/Event 1", "Events/Event 1/EventDate", "Events/Event 10",
                              "Events-x", "Events0", "Other"};
    std::vector<std::shared_ptr<EventSink>> sinks;
    for (const char* path : followed) {
        sinks.push_back(std::make_shared<EventSink>());
        hub_.follow(sinks.back(), {split_path_text(path)}, std::nullopt);
    }
    settle(hub_);
    struct Case {
        StorePath written;
        std::set<std::string> told;
    };
    const Case cases[] = {
        {{"Events", "Event 1", "EventDate"}, {"", "Events", "Events/Event 1", "Events/Event 1/EventDate"}},
        {{"Events", "Event 10"}, {"", "Events", "Events/Event 10"}},
        {{"Events"}, {"", "Events", "Events/Event 1", "Events/Event 1/EventDate", "Events/Event 10"}},
        {{"Events-x", "y"}, {"", "Events-x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(path_text(c.written));
        std::vector<std::size_t> before;
        for (const auto& sink : sinks) before.push_back(sink->events().size());
        put(hub_, c.written, "v-" + path_text(c.written));
        settle(hub_);
        for (std::size_t i = 0; i < sinks.size(); ++i) {
            EXPECT_EQ(sinks[i]->events().size() - before[i], c.told.count(followed[i]))
                << "follower of \"" << followed[i] << "\"";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, HubTest, testing::kBackends, testing::backend_name);

// Two servers' hubs on one PostgreSQL database.
class SharedHubTest : public ::testing::Test {
protected:
    std::string location_ = testing::PgCluster::shared().fresh_database();
    Hub a_{location_};
    Hub b_{location_};
};

TEST_F(SharedHubTest, WritesOnOneReachFollowersOnTheOtherInOrder) {
    auto sink = std::make_shared<EventSink>();
    b_.follow(sink, {{"Events"}}, std::nullopt);
    ASSERT_EQ(sink->wait_for(1).size(), 1u);
    for (int i = 0; i < 20; ++i) put(a_, {"Events", "Event 1", "EventDate"}, std::to_string(i));
    // Writes that come one after another may reach the other server together
    // and be told as one; the last is always told, and none out of order.
    const auto last = json{{"Event 1", {{"EventDate", "19"}}}};
    ASSERT_TRUE(sink->wait_until([&](const std::vector<Event>& e) { return e.back().data["value"] == last; }));
    int previous = -1;
    for (const Event& e : sink->events()) {
        if (e.data["value"].is_null()) continue;
        const int n = std::stoi(e.data["value"]["Event 1"]["EventDate"].get<std::string>());
        EXPECT_GT(n, previous);
        previous = n;
    }
    // Its own writes are told by the hub itself, once.
    auto own = std::make_shared<EventSink>();
    a_.follow(own, {{"Mine"}}, std::nullopt);
    put(a_, {"Mine"}, "x");
    put(b_, {"Events", "Event 1", "EventDate"}, "from b");
    ASSERT_TRUE(
        sink->wait_until([](const std::vector<Event>& e) { return e.back().data["value"]["Event 1"]["EventDate"] == "from b"; }));
    settle(a_);
    EXPECT_EQ(own->events().size(), 2u);
}

TEST_F(SharedHubTest, MessagesAndRotationReachTheStreamsOfBothServers) {
    auto here = std::make_shared<EventSink>();
    auto there = std::make_shared<EventSink>();
    a_.follow(here, {}, std::string());
    b_.follow(there, {}, std::string());
    ASSERT_EQ(here->wait_for(1).size(), 1u);
    ASSERT_EQ(there->wait_for(1).size(), 1u);
    const std::string old_there = there->events()[0].data["token"];

    std::promise<std::size_t> pushed;
    a_.push("Observatory", "clear skies", [&](std::size_t n) { pushed.set_value(n); });
    EXPECT_EQ(pushed.get_future().get(), 1u);  // the streams of this server
    ASSERT_TRUE(there->wait_until([](const std::vector<Event>& e) { return e.back().name == "message"; }));
    EXPECT_EQ(there->events().back().data, json::parse(R"({"from":"Observatory","text":"clear skies"})"));

    std::promise<std::size_t> rotated;
    a_.rotate([&](const std::string& error, std::size_t n) {
        EXPECT_EQ(error, "");
        rotated.set_value(n);
    });
    EXPECT_EQ(rotated.get_future().get(), 1u);
    ASSERT_TRUE(there->wait_until([](const std::vector<Event>& e) { return e.back().name == "token"; }));
    const std::string new_there = there->events().back().data["token"];
    EXPECT_NE(new_there, old_there);
    // The other server's new token is registered; its old one is not.
    auto reader = open_database(location_, Database::Mode::Reader);
    EXPECT_TRUE(reader->has_token(token_digest(new_there)));
    EXPECT_FALSE(reader->has_token(token_digest(old_there)));
    EXPECT_EQ(reader->token_count(), 2);
}

TEST_F(SharedHubTest, AWriteThatFailsFailsAloneAndTheOthersAreKept) {
    // PostgreSQL refuses a NUL in a text: that analytics event cannot be
    // stored, whichever group of writes it lands in.
    std::vector<std::promise<std::string>> done(5);
    a_.put({"k", "1"}, "one", [&](const std::string& e) { done[0].set_value(e); });
    a_.put({"k", "2"}, "two", [&](const std::string& e) { done[1].set_value(e); });
    a_.record({{std::string("bad\0name", 8), "{}"}}, "2025-01-01", EventLimits{},
              [&](const std::string& e) { done[2].set_value(e); });
    a_.erase({"k", "1"}, [&](const std::string& e) { done[3].set_value(e); });
    a_.record({{"good", "{}"}}, "2025-01-01", EventLimits{}, [&](const std::string& e) { done[4].set_value(e); });
    const bool should_fail[] = {false, false, true, false, false};
    for (std::size_t i = 0; i < done.size(); ++i) {
        const std::string error = done[i].get_future().get();
        EXPECT_EQ(!error.empty(), should_fail[i]) << i << ": " << error;
    }
    auto reader = open_database(location_, Database::Mode::Reader);
    EXPECT_EQ(reader->read({"k"}), json::parse(R"({"2":"two"})"));
    EXPECT_EQ(reader->event_counts(), (std::vector<std::pair<std::string, std::int64_t>>{{"good", 1}}));
}

TEST_F(SharedHubTest, ServersCarryOnWhenTheDatabaseCutsTheirConnections) {
    auto sink = std::make_shared<EventSink>();
    b_.follow(sink, {{"Events"}}, std::nullopt);
    ASSERT_EQ(sink->wait_for(1).size(), 1u);
    // As a restart of the database does: every connection but this one ends
    // (each waited for until it is gone).
    PgConnection raw(location_);
    raw.exec(
        "SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity "
        "WHERE datname = current_database() AND pid <> pg_backend_pid()");
    // The writer reconnects before its next transaction; the other server's
    // feed reconnects and reads what it missed.
    put(a_, {"Events", "after"}, "cut");
    EXPECT_TRUE(sink->wait_until([](const std::vector<Event>& e) { return e.back().data["value"] == json{{"after", "cut"}}; }));
}

TEST_F(SharedHubTest, AFollowerWhoseValueCannotBeReadIsEndedAndTheNextOneGetsIt) {
    put(a_, {"Events", "x"}, "kept");
    testing::PgCluster::shared().refuse_connections(location_, true);
    auto lost = std::make_shared<EventSink>();
    a_.follow(lost, {{"Events"}}, std::nullopt);
    // Not a stream left open without its first value: it is ended, and its
    // client, reconnecting, asks again.
    EXPECT_TRUE(lost->wait_ended());
    EXPECT_TRUE(lost->events().empty());
    testing::PgCluster::shared().refuse_connections(location_, false);
    auto later = std::make_shared<EventSink>();
    a_.follow(later, {{"Events"}}, std::nullopt);
    const std::vector<Event> events = later->wait_for(1);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].data["value"], (json{{"x", "kept"}}));
}

TEST_F(SharedHubTest, AChangeWhoseNoticeWasLostIsFoundInTheLog) {
    auto sink = std::make_shared<EventSink>();
    b_.follow(sink, {{"Events"}}, std::nullopt);
    ASSERT_EQ(sink->wait_for(1).size(), 1u);
    // Another server's commit whose NOTIFY never arrived; once with its row
    // in the change log, once with the log already pruned past it.
    const std::pair<const char*, const char*> cases[] = {
        {"logged", "INSERT INTO changes (seq, origin, kind, path) SELECT last_seq, 'elsewhere', 'tree', 'Events/x' FROM feed"},
        {"pruned", "SELECT 1"},
    };
    PgConnection raw(location_);
    for (const auto& [what, log_row] : cases) {
        SCOPED_TRACE(what);
        const std::string value = std::string("\\x") + wire::toHex(what);
        raw.exec("BEGIN");
        raw.query(
            "INSERT INTO leaves (path, value) VALUES ('Events/x', $1::bytea) "
            "ON CONFLICT (path) DO UPDATE SET value = EXCLUDED.value",
            {{&value}});
        raw.exec("UPDATE feed SET last_seq = last_seq + 1");
        raw.exec(log_row);
        raw.exec("COMMIT");
        EXPECT_TRUE(sink->wait_until([&, what = what](const std::vector<Event>& e) {
            return e.back().data["value"] == json{{"x", what}};
        }));
    }
}

}  // namespace
}  // namespace asterism::server
