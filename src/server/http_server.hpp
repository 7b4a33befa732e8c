// The sockets side of `asterism serve`, in the shape of the Beast examples:
// a listener accepts connections; each gets an HttpSession that reads one
// request at a time (with a timeout before every read and a body limit),
// hands it to the Handler and writes the answer. A request for /stream turns
// its connection into a StreamSession: a follower of the hub with a bounded
// output queue, keep-alive comments, and no reads but the one that notices
// the client leaving.
#pragma once

#include "handler.hpp"
#include "hub.hpp"
#include "limits.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace asterism::server {

struct ServerOptions {
    std::string host = "127.0.0.1";
    unsigned short port = 8080;
    int threads = kConnectionDefaults.threads;
    // The request line and headers, and idle time.
    std::chrono::seconds header_timeout{kConnectionDefaults.header_timeout_seconds};
    std::chrono::seconds read_timeout{kConnectionDefaults.read_timeout_seconds};  // the body
    std::chrono::seconds keepalive{kConnectionDefaults.keepalive_seconds};
    std::size_t follower_queue_bytes = std::size_t(kConnectionDefaults.follower_queue_bytes);
    int max_connections = kConnectionDefaults.max_connections;
    int max_connections_per_address = kConnectionDefaults.max_connections_per_address;
    int max_streams_per_address = kConnectionDefaults.max_streams_per_address;
    // When set, every connection is TLS with this context (--lan).
    std::shared_ptr<boost::asio::ssl::context> tls;
};

// Splits "HOST:PORT" ("[::1]:8080" for IPv6). Throws std::invalid_argument
// naming what is wrong.
std::pair<std::string, unsigned short> parse_listen(const std::string& text);

// State every connection shares.
struct ServerContext {
    Handler& handler;
    Hub& hub;
    ServerOptions options;
    std::atomic<int> connections{0};
    OpenCounter connections_by_address{options.max_connections_per_address};
    OpenCounter streams_by_address{options.max_streams_per_address};
};

class Server {
public:
    // Binds and listens at once; throws std::runtime_error naming the address
    // when it cannot.
    Server(Handler& handler, Hub& hub, ServerOptions options);
    ~Server();

    unsigned short port() const { return port_; }
    // Serves on `options.threads` threads (the caller's among them) until
    // stop() or SIGINT/SIGTERM.
    void run();
    void stop();

private:
    boost::asio::io_context ioc_;
    ServerContext context_;
    std::shared_ptr<class Listener> listener_;
    unsigned short port_ = 0;
};

}  // namespace asterism::server
