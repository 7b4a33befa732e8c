#include "hub.hpp"

#include "crypto.hpp"

#include <algorithm>
#include <future>
#include <iostream>
#include <utility>

namespace asterism::server {

namespace {
// Bounds the work of one group commit, so a burst of writers cannot keep
// the first of them waiting for an unbounded transaction.
constexpr std::size_t kMaxGroup = 1024;
constexpr auto kSpinBeforeSleep = std::chrono::microseconds(500);

// Runs `work` in one transaction of `db` and commits it. Returns "" when it
// is durable, else what failed, with the transaction rolled back (a rollback
// that fails too means the transaction is already gone).
template <class Work>
std::string in_transaction(Database& db, Work&& work) {
    try {
        db.begin();
        work();
        db.commit();
        return {};
    } catch (const std::exception& e) {
        try {
            db.rollback();
        } catch (const std::exception&) {}
        const std::string what = e.what();
        return what.empty() ? "the transaction failed" : what;
    }
}
}  // namespace

std::string value_frame(const std::string& path, const nlohmann::json& value) {
    // dump() writes no raw newline (they are escaped inside strings), so the
    // data fits on one line as the event-stream format requires.
    return "event: value\ndata: " + nlohmann::json{{"path", path}, {"value", value}}.dump() + "\n\n";
}

std::string token_frame(const std::string& token) {
    return "event: token\ndata: " + nlohmann::json{{"token", token}}.dump() + "\n\n";
}

std::string message_frame(const std::string& from, const std::string& text) {
    return "event: message\ndata: " + nlohmann::json{{"from", from}, {"text", text}}.dump() + "\n\n";
}

std::string token_digest(const std::string& token) { return wire::toHex(wire::sha256(token)); }

Hub::Hub(const std::string& location)
    : db_(open_database(location, Database::Mode::Writer)), shared_(db_->shared()), thread_([this] { run(); }) {
    try {
        feed_ = db_->open_feed([this](ChangeFeed::Batch batch) {
            Job job;
            job.control = [this, batch = std::move(batch)] {
                if (batch.everything) {
                    notify_all();
                } else {
                    notify(batch.paths);
                }
                for (const ChangeFeed::Broadcast& b : batch.broadcasts) {
                    if (b.kind == ChangeFeed::Broadcast::Kind::Rotate) {
                        std::size_t rotated = 0;
                        const std::string error = rotate_streams(false, rotated);
                        if (!error.empty()) std::cerr << "asterism serve: " << error << "\n";
                        continue;
                    }
                    try {
                        const auto message = nlohmann::json::parse(b.data);
                        deliver_message(
                            message_frame(message.at("from").get<std::string>(), message.at("text").get<std::string>()));
                    } catch (const std::exception& e) {
                        std::cerr << "asterism serve: Hub: a message from another server is unreadable: " << e.what() << "\n";
                    }
                }
            };
            enqueue(std::move(job));
        });
    } catch (...) {
        // The thread is running: stop it before the members go.
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
        throw;
    }
}

Hub::~Hub() {
    feed_.reset();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void Hub::enqueue(Job job) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(job));
        queued_.store(true, std::memory_order_release);
    }
    wake_.notify_one();
}

void Hub::run() {
    std::vector<Job> jobs;
    while (true) {
        {
            // A writer waiting for its answer sends its next write a moment after
            // it: look for it for a little while before sleeping, since waking a
            // sleeping thread on another CPU costs more than a commit.
            const auto spin_until = std::chrono::steady_clock::now() + kSpinBeforeSleep;
            while (!queued_.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < spin_until) {
                std::this_thread::yield();
            }
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            queued_.store(false, std::memory_order_relaxed);
            if (queue_.empty() && stopping_) return;
            jobs.swap(queue_);
        }
        std::size_t i = 0;
        while (i < jobs.size()) {
            if (jobs[i].is_write()) {
                std::size_t end = i;
                while (end < jobs.size() && jobs[end].is_write() && end - i < kMaxGroup) ++end;
                run_writes(jobs, i, end);
                i = end;
            } else {
                try {
                    jobs[i].control();
                } catch (const std::exception& e) {
                    std::cerr << "asterism serve: Hub::run(): " << e.what() << "\n";
                }
                ++i;
            }
        }
        jobs.clear();
    }
}

void Hub::run_writes(std::vector<Job>& jobs, std::size_t begin, std::size_t end) {
    errors_.assign(end - begin, std::string());
    changed_.clear();
    // A group of one needs no savepoint: when its write fails, the whole
    // transaction is undone, which is the same.
    const bool isolate = end - begin > 1;
    const auto apply = [this](Job& job) {
        switch (job.kind) {
            case Job::Kind::Put: db_->put(job.path, job.value); break;
            case Job::Kind::Erase: db_->erase(job.path); break;
            default: job.apply(*db_); break;
        }
        // Only a follower needs to hear of it (a shared database keeps its own
        // list for the other servers).
        if ((job.kind == Job::Kind::Put || job.kind == Job::Kind::Erase) && !followed_.empty()) {
            changed_.push_back(path_text(job.path));
        }
    };
    const std::string failure = in_transaction(*db_, [&] {
        for (std::size_t i = begin; i < end; ++i) {
            if (!isolate) {
                apply(jobs[i]);
                continue;
            }
            db_->savepoint();
            const std::size_t changed_before = changed_.size();
            try {
                apply(jobs[i]);
                db_->release();
            } catch (const std::exception& e) {
                errors_[i - begin] = e.what();
                changed_.resize(changed_before);
                db_->rollback_to_savepoint();
            }
        }
    });
    if (!failure.empty()) {
        // The commit (or the transaction around the group) failed: nothing of
        // the group is durable, so none of it may be acknowledged.
        for (std::string& error : errors_) error = "Hub::run_writes(): " + failure;
        changed_.clear();
    }
    notify(changed_);
    for (std::size_t i = begin; i < end; ++i) {
        if (jobs[i].done) jobs[i].done(errors_[i - begin]);
    }
}

std::shared_ptr<const std::string> Hub::current_frame(const std::string& path) {
    return std::make_shared<const std::string>(value_frame(path, db_->read(split_path_text(path))));
}

void Hub::refresh(FollowedMap::iterator it) {
    auto& [path, entry] = *it;
    std::shared_ptr<const std::string> frame;
    try {
        frame = current_frame(path);
    } catch (const std::exception& e) {
        std::cerr << "asterism serve: Hub::notify(): cannot read \"" << path << "\": " << e.what() << "\n";
        // Its followers would miss this change, and a new one would be sent
        // the value from before it: both start again from a fresh read.
        entry.last.reset();
        for (Follower* f : entry.followers) f->end();
        return;
    }
    // A write of the value already there is not a change a follower sees.
    if (entry.last && *entry.last == *frame) return;
    entry.last = frame;
    for (Follower* f : entry.followers) f->deliver(frame);
}

void Hub::notify(const std::vector<std::string>& changed) {
    if (changed.empty() || followed_.empty()) return;
    affected_.clear();
    for (const std::string& c : changed) {
        const std::string_view text(c);
        // At or above: the changed path and each of its prefixes, the root
        // included.
        for (std::size_t end = 0; end != std::string_view::npos; end = text.find('/', end + 1)) {
            const auto it = followed_.find(text.substr(0, end));
            if (it != followed_.end()) affected_.push_back(it);
            if (end == 0 && text.empty()) break;
        }
        const auto self = followed_.find(text);
        if (self != followed_.end()) affected_.push_back(self);
        // Below: the keys starting with "c/" lie in ["c/", "c0"), as '0' is the
        // byte after '/' and std::string compares bytes as unsigned.
        if (!text.empty()) {
            std::string bound(text);
            bound.push_back('/');
            auto it = followed_.lower_bound(bound);
            bound.back() = '0';
            for (const auto stop = followed_.lower_bound(bound); it != stop; ++it) affected_.push_back(it);
        }
    }
    std::sort(affected_.begin(), affected_.end(), [](const auto& a, const auto& b) { return a->first < b->first; });
    affected_.erase(std::unique(affected_.begin(), affected_.end()), affected_.end());
    for (const auto it : affected_) refresh(it);
}

void Hub::notify_all() {
    for (auto it = followed_.begin(); it != followed_.end(); ++it) refresh(it);
}

void Hub::put(StorePath path, std::string value, Done done) {
    Job job;
    job.kind = Job::Kind::Put;
    job.path = std::move(path);
    job.value = std::move(value);
    job.done = std::move(done);
    enqueue(std::move(job));
}

void Hub::erase(StorePath path, Done done) {
    Job job;
    job.kind = Job::Kind::Erase;
    job.path = std::move(path);
    job.done = std::move(done);
    enqueue(std::move(job));
}

void Hub::record(std::vector<AnalyticsEvent> events, std::string day, EventLimits limits, Done done) {
    Job job;
    job.kind = Job::Kind::Apply;
    job.apply = [events = std::move(events), day = std::move(day), limits](Database& db) {
        for (const AnalyticsEvent& e : events) db.add_event(day, e.name, e.params_json);
        db.limit_events(limits.max_rows, limits.max_bytes);
    };
    job.done = std::move(done);
    enqueue(std::move(job));
}

void Hub::add_session(std::string digest, std::int64_t expires_unix, Done done) {
    Job job;
    job.kind = Job::Kind::Apply;
    job.apply = [digest = std::move(digest), expires_unix](Database& db) { db.add_session(digest, expires_unix); };
    job.done = std::move(done);
    enqueue(std::move(job));
}

void Hub::end_sessions(std::optional<std::string> digest, Done done) {
    Job job;
    job.kind = Job::Kind::Apply;
    job.apply = [digest = std::move(digest)](Database& db) {
        if (digest) {
            db.remove_session(*digest);
        } else {
            db.clear_sessions();
        }
    };
    job.done = std::move(done);
    enqueue(std::move(job));
}

void Hub::prune_sessions(std::int64_t now_unix, Done done) {
    Job job;
    job.kind = Job::Kind::Apply;
    job.apply = [now_unix](Database& db) { db.prune_sessions(now_unix); };
    job.done = std::move(done);
    enqueue(std::move(job));
}

void Hub::register_token(std::function<void(const std::string& error, const std::string& token)> done) {
    auto token = std::make_shared<std::string>(random_token());
    Job job;
    job.kind = Job::Kind::Apply;
    job.apply = [token](Database& db) { db.add_token(token_digest(*token)); };
    job.done = [token, done = std::move(done)](const std::string& error) { done(error, error.empty() ? *token : std::string()); };
    enqueue(std::move(job));
}

void Hub::attach_token(Follower* follower, FollowerRecord& record, const std::string& token) {
    record.token_digest = token_digest(token);
    by_token_[record.token_digest].insert(follower);
    follower->deliver(std::make_shared<const std::string>(token_frame(token)));
}

void Hub::detach_token(Follower* follower, FollowerRecord& record) {
    if (record.token_digest.empty()) return;
    auto it = by_token_.find(record.token_digest);
    if (it != by_token_.end()) {
        it->second.erase(follower);
        if (it->second.empty()) by_token_.erase(it);
    }
    record.token_digest.clear();
}

std::string Hub::rotate_streams(bool first, std::size_t& rotated) {
    // New tokens for the streams now open, made durable in one transaction
    // before any stream is told.
    std::vector<std::pair<Follower*, std::string>> fresh;
    for (auto& [digest, streams] : by_token_) {
        // Streams sharing a token (two tabs of one client) share its successor.
        const std::string token = random_token();
        for (Follower* f : streams) fresh.emplace_back(f, token);
    }
    const std::string failure = in_transaction(*db_, [&] {
        // The server that was asked ends every token; the others, told through
        // the database, only add their streams' new ones.
        if (first) {
            db_->clear_tokens();
            db_->broadcast({ChangeFeed::Broadcast::Kind::Rotate, {}});
        }
        for (const auto& [f, token] : fresh) db_->add_token(token_digest(token));
    });
    if (!failure.empty()) return "Hub::rotate(): " + failure;
    by_token_.clear();
    for (const auto& [f, token] : fresh) {
        FollowerRecord& record = followers_.at(f);
        record.token_digest.clear();
        attach_token(f, record, token);
    }
    rotated = fresh.size();
    return {};
}

void Hub::rotate(std::function<void(const std::string& error, std::size_t rotated)> done) {
    Job job;
    job.control = [this, done = std::move(done)] {
        std::size_t rotated = 0;
        const std::string error = rotate_streams(true, rotated);
        done(error, rotated);
    };
    enqueue(std::move(job));
}

void Hub::follow(std::shared_ptr<Follower> follower, std::vector<StorePath> paths, std::optional<std::string> token) {
    Job job;
    job.control = [this, follower = std::move(follower), paths = std::move(paths), token = std::move(token)]() mutable {
        Follower* f = follower.get();
        if (followers_.count(f) != 0) return;  // already following
        FollowerRecord& record = followers_[f];
        record.follower = follower;
        {
            std::lock_guard lock(mutex_);
            ++follower_count_;
        }
        if (token) {
            std::string issued = *token;
            if (issued.empty() || !db_->has_token(token_digest(issued))) {
                issued = random_token();
                try {
                    db_->add_token(token_digest(issued));
                } catch (const std::exception& e) {
                    std::cerr << "asterism serve: Hub::follow(): cannot register a token: " << e.what() << "\n";
                    issued.clear();
                }
            }
            if (!issued.empty()) attach_token(f, record, issued);
        }
        for (const StorePath& path : paths) {
            std::string text = path_text(path);
            bool seen = false;
            for (const std::string& p : record.paths) seen = seen || p == text;
            if (seen) continue;
            Followed& entry = followed_[text];
            if (!entry.last) {
                try {
                    entry.last = current_frame(text);
                } catch (const std::exception& e) {
                    std::cerr << "asterism serve: Hub::follow(): cannot read \"" << text << "\": " << e.what() << "\n";
                    if (entry.followers.empty()) followed_.erase(text);
                    // The stream would never be sent this value; its client's
                    // reconnection (which unfollows it) will ask again.
                    return f->end();
                }
            }
            entry.followers.insert(f);
            f->deliver(entry.last);
            record.paths.push_back(std::move(text));
        }
    };
    enqueue(std::move(job));
}

void Hub::unfollow(const Follower* follower) {
    Job job;
    job.control = [this, follower] {
        auto it = followers_.find(follower);
        if (it == followers_.end()) return;
        Follower* f = it->second.follower.get();
        for (const std::string& path : it->second.paths) {
            auto entry = followed_.find(path);
            if (entry == followed_.end()) continue;
            entry->second.followers.erase(f);
            if (entry->second.followers.empty()) followed_.erase(entry);
        }
        detach_token(f, it->second);
        // The record holds the last reference the hub has; the follower may be
        // destroyed here, on the hub thread, once its own strand let go of it.
        followers_.erase(it);
        std::lock_guard lock(mutex_);
        --follower_count_;
    };
    enqueue(std::move(job));
}

std::size_t Hub::deliver_message(const std::string& text) {
    auto frame = std::make_shared<const std::string>(text);
    std::size_t delivered = 0;
    for (auto& [digest, streams] : by_token_) {
        if (streams.empty()) continue;
        ++delivered;
        for (Follower* f : streams) f->deliver(frame);
    }
    return delivered;
}

void Hub::push(std::string from, std::string text, std::function<void(std::size_t)> done) {
    Job job;
    job.control = [this, from = std::move(from), text = std::move(text), done = std::move(done)] {
        if (shared_) {
            // The streams of the other servers get it through the database.
            const std::string failure = in_transaction(*db_, [&] {
                db_->broadcast({ChangeFeed::Broadcast::Kind::Message, nlohmann::json{{"from", from}, {"text", text}}.dump()});
            });
            if (!failure.empty()) {
                std::cerr << "asterism serve: Hub::push(): the other servers cannot be told: " << failure << "\n";
            }
        }
        done(deliver_message(message_frame(from, text)));
    };
    enqueue(std::move(job));
}

void Hub::ping(Done done) {
    Job job;
    job.control = [this, done = std::move(done)] {
        std::string error;
        try {
            db_->has_token("");
        } catch (const std::exception& e) {
            error = e.what();
        }
        done(error);
    };
    enqueue(std::move(job));
}

void Hub::quiesce() {
    std::promise<void> finished;
    Job job;
    job.control = [this, &finished] {
        followed_.clear();
        by_token_.clear();
        {
            std::lock_guard lock(mutex_);
            follower_count_ = 0;
        }
        // Destroy the records (and perhaps the followers) before answering.
        followers_.clear();
        finished.set_value();
    };
    enqueue(std::move(job));
    finished.get_future().wait();
}

std::size_t Hub::follower_count() const {
    std::lock_guard lock(mutex_);
    return follower_count_;
}

}  // namespace asterism::server
