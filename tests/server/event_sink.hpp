// A Follower that keeps every frame the hub hands it, for tests that watch
// the hub without sockets.
#pragma once

#include "hub.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace asterism::server::testing {

struct Event {
    std::string name;
    nlohmann::json data;
};

inline Event parse_frame(const std::string& frame) {
    Event e;
    const std::size_t data = frame.find("\ndata: ");
    e.name = frame.substr(7, data - 7);  // after "event: "
    e.data = nlohmann::json::parse(frame.substr(data + 7));
    return e;
}

class EventSink : public Follower {
public:
    void deliver(std::shared_ptr<const std::string> frame) override {
        std::lock_guard lock(mutex_);
        events_.push_back(parse_frame(*frame));
        changed_.notify_all();
    }
    // Waits until at least `count` events arrived (or 10 s passed), then
    // returns all of them.
    std::vector<Event> wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return events_.size() >= count; });
        return events_;
    }
    // Waits (at most 10 s) until `pred(events)` holds for a non-empty list.
    template <class Pred>
    bool wait_until(Pred pred) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return !events_.empty() && pred(events_); });
    }
    std::vector<Event> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    void end() override {
        std::lock_guard lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }
    // Waits (at most 10 s) until the hub ended this follower.
    bool wait_ended() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return ended_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Event> events_;
    bool ended_ = false;
};

}  // namespace asterism::server::testing
