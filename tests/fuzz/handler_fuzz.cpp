// libFuzzer target: raw bytes read as one HTTP request by the server's own
// parser, then handled by the real Handler over a real hub and database.
// A crash, a sanitizer report, a handler that never answers, a 500 (the
// store here does not fail) or an error answer that is not {"error": TEXT}
// is a finding.
//
// "@SESSION@" in an input stands for a valid login session, so writes get
// past the login check and reach the store.
#include "crypto.hpp"
#include "handler.hpp"
#include "hub.hpp"
#include "request_parser.hpp"

#include <boost/asio/buffer.hpp>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>

using namespace asterism::server;
namespace fs = std::filesystem;

namespace {

struct World {
    fs::path dir;
    std::unique_ptr<Hub> hub;
    std::unique_ptr<Handler> handler;
    std::string session;
};

fs::path g_dir;

Response call(Handler& handler, Request& request) {
    auto answer = std::make_shared<std::promise<Response>>();
    auto future = answer->get_future();
    handler.handle(
        request, [answer](Response r) { answer->set_value(std::move(r)); }, "fuzz");
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        std::fprintf(stderr, "handler_fuzz: no answer in 30 s to %s\n", std::string(request.target()).c_str());
        std::abort();
    }
    return future.get();
}

World* make_world() {
    auto* w = new World;
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "asterism-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    w->dir = g_dir = pattern;
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(g_dir, ec);
    });
    fs::create_directories(w->dir / "web");
    std::ofstream(w->dir / "web" / "index.html") << "<!doctype html><title>fuzz</title>";
    std::ofstream(w->dir / "web" / "app.js") << "console.log(1);";
    const std::string db = (w->dir / "store.sqlite3").string();
    w->hub = std::make_unique<Hub>(db);
    HandlerConfig config;
    config.database = db;
    config.webroot = w->dir / "web";
    config.admin_key = std::string(64, 'k');
    config.loopback_only = true;
    Account account;
    account.name = "fuzz";
    account.salt = asterism::wire::randomBytes(16);
    account.iterations = 1000;
    account.hash = asterism::wire::pbkdf2Sha256("fuzz", account.salt, account.iterations);
    config.account = account;
    w->handler = std::make_unique<Handler>(*w->hub, config);
    Request login(http::verb::post, "/login", 11);
    login.set(http::field::content_type, "application/json");
    login.body() = R"({"name":"fuzz","password":"fuzz"})";
    login.prepare_payload();
    const Response r = call(*w->handler, login);
    if (r.status != http::status::ok) std::abort();
    w->session = nlohmann::json::parse(r.body).at("session").get<std::string>();
    return w;
}

World& world() {
    static World* w = make_world();
    return *w;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    World& w = world();
    std::string text(reinterpret_cast<const char*>(data), size);
    for (std::size_t at; (at = text.find("@SESSION@")) != std::string::npos;) text.replace(at, 9, w.session);

    RequestParser parser;
    parser.eager(true);
    boost::beast::error_code ec;
    std::string_view rest(text);
    while (!rest.empty() && !parser.is_done()) {
        const std::size_t used = parser.put(boost::asio::buffer(rest.data(), rest.size()), ec);
        if (ec == http::error::need_more) break;
        if (ec) return 0;  // the connection answers 400/413/431 and closes
        if (used == 0) break;
        rest.remove_prefix(used);
    }
    if (!parser.is_done()) {
        // The client closed the connection after what it sent.
        if (!parser.got_some()) return 0;
        parser.put_eof(ec);
        if (ec || !parser.is_done()) return 0;
    }
    Request request = parser.release();
    const Response r = call(*w.handler, request);
    const unsigned status = static_cast<unsigned>(r.status);
    if (status < 100 || status > 599) std::abort();
    // The store here never fails, so a 500 is the handler failing on its
    // input (an exception it did not expect).
    if (status == 500) {
        std::fprintf(stderr, "handler_fuzz: 500 for %s: %s\n", std::string(request.target()).c_str(), r.body.c_str());
        std::abort();
    }
    if (status >= 400) {
        // Every error says what was wrong, as JSON.
        const auto body = nlohmann::json::parse(r.body, nullptr, false);
        if (!body.is_object() || !body.contains("error") || !body["error"].is_string()) {
            std::fprintf(stderr, "handler_fuzz: error answer %u without {\"error\"}: %s\n", status, r.body.c_str());
            std::abort();
        }
    }
    return 0;
}
