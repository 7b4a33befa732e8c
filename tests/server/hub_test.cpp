#include "hub.hpp"

#include "event_sink.hpp"
#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace asterism::server {
namespace {

using nlohmann::json;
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

class HubTest : public ::testing::Test {
 protected:
  TempDir dir_;
  Hub hub_{(dir_ / "hub.sqlite3").string()};
};

TEST_F(HubTest, FollowerGetsCurrentValueThenEveryChangeAtAboveOrBelow) {
  put(hub_, {"Events", "Event 1", "EventDate"}, "one");
  auto sink = std::make_shared<EventSink>();
  hub_.follow(sink, {{"Events", "Event 1"}}, std::nullopt);
  put(hub_, {"Events", "Event 1", "EventDate"}, "two");      // below
  put(hub_, {"Events", "Event 2", "EventDate2"}, "other");  // unrelated sibling
  put(hub_, {"Events", "Event 1", "EventDate"}, "two");      // same value again
  put(hub_, {"Events", "Event 1"}, "flat");                  // at
  put(hub_, {"Events"}, "replaced");                          // above
  settle(hub_);
  const std::vector<Event> events = sink->events();
  const json expected[] = {json{{"EventDate", "one"}}, json{{"EventDate", "two"}}, json("flat"),
                           json(nullptr)};
  ASSERT_EQ(events.size(), std::size(expected));
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].name, "value");
    EXPECT_EQ(events[i].data["path"], "Events/Event 1");
    EXPECT_EQ(events[i].data["value"], expected[i]) << "event " << i;
  }
}

TEST_F(HubTest, EveryFollowerOfAPathSeesTheSameChanges) {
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

TEST_F(HubTest, ConcurrentWritesToOnePathEndWithTheLastAcknowledged) {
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
  Database reader((dir_ / "hub.sqlite3").string(), Database::Mode::Reader);
  EXPECT_EQ(reader.read({"k"}), json(acknowledged.back()));
}

TEST_F(HubTest, TokensMessagesAndRotation) {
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

}  // namespace
}  // namespace asterism::server
