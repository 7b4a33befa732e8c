// The cost of one acknowledged write inside the server, without sockets: a
// PUT handed to the request handler, applied by the hub in its own commit
// (SQLite, WAL, synchronous=FULL) and answered. Reports the heap
// allocations per write of the whole path (handler, hub, store, answer),
// with no follower and with followers of the written path's parent, whose
// fan-out index is looked up on every commit.
#include <benchmark/benchmark.h>

#include "alloc_counter.hpp"
#include "crypto.hpp"
#include "handler.hpp"
#include "hub.hpp"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

using namespace asterism::server;

namespace {

class NullFollower : public Follower {
public:
    void deliver(std::shared_ptr<const std::string>) override {}
};

struct Rig {
    std::filesystem::path dir;
    std::unique_ptr<Hub> hub;
    std::unique_ptr<Handler> handler;
    std::string session;

    Rig() {
        // Beside the build, on a real disk (as the server's own benchmark).
        const auto build = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
        std::string pattern = (build / "write-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        dir = pattern;
        hub = std::make_unique<Hub>((dir / "store.sqlite3").string());
        HandlerConfig config;
        config.database = (dir / "store.sqlite3").string();
        config.webroot = dir;
        Account account;
        account.name = "bench";
        account.salt = asterism::wire::randomBytes(16);
        account.iterations = 1000;
        account.hash = asterism::wire::pbkdf2Sha256("bench", account.salt, account.iterations);
        config.account = account;
        handler = std::make_unique<Handler>(*hub, config);
        Request login(http::verb::post, "/login", 11);
        login.set(http::field::content_type, "application/json");
        login.body() = R"({"name":"bench","password":"bench"})";
        login.prepare_payload();
        const Response r = call(login);
        session = nlohmann::json::parse(r.body).at("session");
    }
    ~Rig() {
        handler.reset();
        hub.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    Response call(Request& request) {
        std::atomic<bool> done{false};
        Response answer;
        handler->handle(request, [&](Response r) {
            answer = std::move(r);
            done.store(true, std::memory_order_release);
        });
        while (!done.load(std::memory_order_acquire)) std::this_thread::yield();
        return answer;
    }
};

void BM_AcknowledgedWrite(benchmark::State& state) {
    Rig rig;
    std::vector<std::shared_ptr<NullFollower>> followers;
    for (int i = 0; i < state.range(0); ++i) {
        followers.push_back(std::make_shared<NullFollower>());
        rig.hub->follow(followers.back(), {{"Events", "Event " + std::to_string(i)}}, std::nullopt);
    }
    Request put(http::verb::put, "/db/Events/Event%201/EventDate", 11);
    put.set(http::field::authorization, "Bearer " + rig.session);
    put.set(http::field::content_type, "application/json");
    put.body() = "\"21 June\"";
    put.prepare_payload();
    rig.call(put);  // warm: statements, buffers
    long long writes = 0;
    const long long before = gAllocations.load();
    for (auto _ : state) {
        const Response r = rig.call(put);
        if (r.status != http::status::ok) state.SkipWithError(r.body.c_str());
        ++writes;
    }
    state.counters["allocs_per_write"] = static_cast<double>(gAllocations.load() - before) / static_cast<double>(writes);
    for (auto& f : followers) rig.hub->unfollow(f.get());
}
BENCHMARK(BM_AcknowledgedWrite)->Arg(0)->Arg(1000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
