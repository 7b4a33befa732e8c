#include "http_server.hpp"

#include "request_parser.hpp"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <algorithm>
#include <array>
#include <deque>
#include <iostream>
#include <optional>
#include <type_traits>

namespace asterism::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using beast::error_code;

namespace {

constexpr std::uint64_t kSlowestBytesPerSecond = 8 * 1024;

// A connection is plain TCP, or TLS over it (--lan); the sessions below are
// written once for both.
using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;
beast::tcp_stream& tcp_of(PlainStream& s) { return s; }
beast::tcp_stream& tcp_of(TlsStream& s) { return beast::get_lowest_layer(s); }
tcp::socket& socket_of(PlainStream& s) { return s.socket(); }
tcp::socket& socket_of(TlsStream& s) { return beast::get_lowest_layer(s).socket(); }

// Counts a connection for max_connections and for its address while it
// lives.
class ConnectionSlot {
public:
    ConnectionSlot(std::atomic<int>* counter, OpenCounter* by_address, std::string address)
        : counter_(counter), by_address_(by_address), address_(std::move(address)) {}
    ConnectionSlot(ConnectionSlot&& other) noexcept
        : counter_(std::exchange(other.counter_, nullptr)),
          by_address_(std::exchange(other.by_address_, nullptr)),
          address_(std::move(other.address_)) {}
    ConnectionSlot& operator=(ConnectionSlot&&) = delete;
    ~ConnectionSlot() {
        if (counter_) --*counter_;
        if (by_address_) by_address_->release(address_);
    }
    const std::string& address() const { return address_; }

private:
    std::atomic<int>* counter_;
    OpenCounter* by_address_;
    std::string address_;
};

// The app's own scripts and WebAssembly (compiling it needs
// 'wasm-unsafe-eval'), no inline script, no framing, nothing from elsewhere.
constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; "
    "img-src 'self' data: blob:; media-src 'self' blob:; connect-src 'self'; font-src 'self'; "
    "worker-src 'self'; manifest-src 'self'; object-src 'none'; base-uri 'none'; "
    "form-action 'self'; frame-ancestors 'none'";

// What every answer tells a browser, the event streams' and the refusals'
// written by hand included.
const std::string kBrowserHeaders = std::string("X-Content-Type-Options: nosniff\r\nContent-Security-Policy: ") +
                                    kContentSecurityPolicy + "\r\nReferrer-Policy: no-referrer\r\nX-Frame-Options: DENY\r\n";

// Answers a connection that is not taken with `status` and closes it,
// without reading what it sent.
void refuse(tcp::socket socket, http::status status, const std::string& message) {
    Response response = error_response(status, message);
    auto text = std::make_shared<std::string>(
        "HTTP/1.1 " + std::to_string(static_cast<int>(status)) + " " + std::string(http::obsolete_reason(status)) +
        "\r\nServer: asterism\r\nContent-Type: application/json\r\nRetry-After: 1\r\nConnection: close\r\n" + kBrowserHeaders +
        "Content-Length: " + std::to_string(response.body.size()) + "\r\n\r\n" + response.body);
    auto held = std::make_shared<tcp::socket>(std::move(socket));
    asio::async_write(*held, asio::buffer(*text), [held, text](error_code, std::size_t) {
        error_code ignored;
        held->shutdown(tcp::socket::shutdown_send, ignored);
        held->close(ignored);
    });
}

const std::string kStreamHead =
    "HTTP/1.1 200 OK\r\n"
    "Server: asterism\r\n"
    "Content-Type: text/event-stream\r\n"
    "Cache-Control: no-cache\r\n" +
    kBrowserHeaders + "Connection: close\r\n\r\n";

// An open event stream. All members are touched on the connection's strand
// only; the hub reaches it through deliver(), which posts there.
template <class Stream>
class StreamSession : public Follower, public std::enable_shared_from_this<StreamSession<Stream>> {
public:
    using std::enable_shared_from_this<StreamSession<Stream>>::shared_from_this;
    // The caller has counted the stream in context.streams_by_address.
    StreamSession(Stream stream, ServerContext& context, ConnectionSlot slot)
        : stream_(std::move(stream)), timer_(stream_.get_executor()), context_(context), slot_(std::move(slot)) {}
    ~StreamSession() override {
        if (counted_) context_.streams_by_address.release(slot_.address());
    }

    void start(StreamRequest request) {
        error_code ignored;
        socket_of(stream_).set_option(tcp::no_delay(true), ignored);
        enqueue(std::make_shared<const std::string>(kStreamHead));
        context_.hub.follow(shared_from_this(), std::move(request.paths), std::move(request.token));
        arm_keepalive();
        watch_for_close();
    }

    void deliver(std::shared_ptr<const std::string> frame) override {
        asio::post(stream_.get_executor(),
                   [self = shared_from_this(), frame = std::move(frame)]() mutable { self->enqueue(std::move(frame)); });
    }

    void end() override {
        asio::post(stream_.get_executor(), [self = shared_from_this()] { self->close(); });
    }

private:
    void enqueue(std::shared_ptr<const std::string> frame) {
        if (closed_) return;
        // Bytes not yet handed to the socket (the front frame is, while a write
        // is under way). A frame is always taken when none waits, so one large
        // value never closes a follower that keeps up.
        const std::size_t waiting = writing_ ? queued_bytes_ - queue_.front()->size() : queued_bytes_;
        if (waiting > 0 && waiting + frame->size() > context_.options.follower_queue_bytes) {
            // The client reads slower than changes come: cut it off; it gets the
            // current values again when it reconnects.
            return close();
        }
        queued_bytes_ += frame->size();
        queue_.push_back(std::move(frame));
        if (!writing_) do_write();
    }

    void do_write() {
        writing_ = true;
        write_started_ = std::chrono::steady_clock::now();
        // The write holds its own reference to the frame: close() empties the
        // queue while a write may still be reading from it.
        std::shared_ptr<const std::string> frame = queue_.front();
        asio::async_write(stream_, asio::buffer(*frame),
                          [self = shared_from_this(), frame](error_code ec, std::size_t) { self->on_write(ec); });
    }

    void on_write(error_code ec) {
        // After close() the queue is empty and belongs to nobody: a write that
        // completes then, even successfully, must not touch it.
        if (closed_) return;
        if (ec) return close();
        queued_bytes_ -= queue_.front()->size();
        queue_.pop_front();
        if (queue_.empty()) {
            writing_ = false;
            return;
        }
        do_write();
    }

    void arm_keepalive() {
        // A tenth early, so timer slack never stretches a gap past the period.
        timer_.expires_after(std::chrono::duration_cast<std::chrono::milliseconds>(context_.options.keepalive) * 9 / 10);
        timer_.async_wait([self = shared_from_this()](error_code ec) {
            if (ec || self->closed_) return;
            if (self->writing_ &&
                std::chrono::steady_clock::now() - self->write_started_ > 2 * self->context_.options.keepalive) {
                // One write has not gone out in two keep-alive periods: the client
                // stopped reading.
                return self->close();
            }
            static const auto comment = std::make_shared<const std::string>(": keep-alive\n\n");
            if (self->queue_.empty()) self->enqueue(comment);
            self->arm_keepalive();
        });
    }

    void watch_for_close() {
        stream_.async_read_some(asio::buffer(scratch_), [self = shared_from_this()](error_code ec, std::size_t) {
            if (ec) return self->close();
            // A client has nothing to say on a stream; ignore
            // what it sends and keep watching.
            self->watch_for_close();
        });
    }

    void close() {
        if (closed_) return;
        closed_ = true;
        timer_.cancel();
        error_code ignored;
        socket_of(stream_).shutdown(tcp::socket::shutdown_both, ignored);
        socket_of(stream_).close(ignored);
        queue_.clear();
        queued_bytes_ = 0;
        context_.hub.unfollow(this);
        // The stream no longer counts for its address once closed, though the
        // hub may hold the object a moment longer.
        context_.streams_by_address.release(slot_.address());
        counted_ = false;
    }

    Stream stream_;
    asio::steady_timer timer_;
    ServerContext& context_;
    ConnectionSlot slot_;
    std::deque<std::shared_ptr<const std::string>> queue_;
    std::size_t queued_bytes_ = 0;
    bool writing_ = false;
    bool closed_ = false;
    bool counted_ = true;
    std::chrono::steady_clock::time_point write_started_{};
    std::array<char, 16> scratch_{};
};

template <class Stream>
class HttpSession : public std::enable_shared_from_this<HttpSession<Stream>> {
public:
    using std::enable_shared_from_this<HttpSession<Stream>>::shared_from_this;
    // `stream_args` make the stream: the socket, and the TLS context for TLS.
    template <class... Args>
    HttpSession(ServerContext& context, ConnectionSlot slot, Args&&... stream_args)
        : stream_(std::forward<Args>(stream_args)...), context_(context), slot_(std::move(slot)) {}

    void run() {
        asio::dispatch(stream_.get_executor(), [self = shared_from_this()] {
            if constexpr (std::is_same_v<Stream, TlsStream>) {
                // The handshake is part of the head: it gets the same deadline.
                tcp_of(self->stream_).expires_after(self->context_.options.header_timeout);
                self->stream_.async_handshake(asio::ssl::stream_base::server, [self](error_code ec) {
                    if (ec) return;  // not TLS, or gone: nothing can be answered
                    self->do_read();
                });
            } else {
                self->do_read();
            }
        });
    }

private:
    void do_read() {
        parser_.emplace();
        // The head gets a shorter deadline than the body: a client that trickles
        // its headers (or sits idle between requests) is let go sooner.
        tcp_of(stream_).expires_after(context_.options.header_timeout);
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](error_code ec, std::size_t) { self->on_header(ec); });
    }

    void on_header(error_code ec) {
        if (!ec) {
            // Only chunked is understood; anything else would be read as plain
            // bytes and could smuggle a second request past a proxy.
            const auto& head = parser_->get();
            const auto te = head.find(http::field::transfer_encoding);
            if (te != head.end() && !beast::iequals(beast::string_view(te->value().data(), te->value().size()), "chunked")) {
                return send_error(http::status::not_implemented, "Transfer-Encoding other than chunked is not accepted");
            }
        }
        if (ec || parser_->is_done()) return on_read(ec);
        tcp_of(stream_).expires_after(context_.options.read_timeout);
        const auto& head = parser_->get();
        const auto expect = head.find(http::field::expect);
        if (head.version() >= 11 && expect != head.end() &&
            beast::iequals(beast::string_view(expect->value().data(), expect->value().size()), "100-continue")) {
            // The client holds its body back until told to go on (curl waits a
            // second for this, others longer).
            static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            return asio::async_write(stream_, asio::buffer(kContinue), [self = shared_from_this()](error_code ec, std::size_t) {
                if (ec) return self->do_close();
                self->read_body();
            });
        }
        read_body();
    }

    void read_body() {
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](error_code ec, std::size_t) { self->on_read(ec); });
    }

    void on_read(error_code ec) {
        if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::operation_aborted ||
            ec == asio::error::connection_reset) {
            return do_close();
        }
        if (ec == http::error::body_limit) {
            return send_error(http::status::payload_too_large,
                              "the body is larger than " + std::to_string(kMaxBodyBytes) + " bytes");
        }
        if (ec == http::error::header_limit && parser_->field_too_large()) {
            return send_error(http::status::request_header_fields_too_large,
                              "a header field exceeds " + std::to_string(kMaxFieldBytes) + " bytes");
        }
        if (ec == http::error::header_limit) {
            return send_error(http::status::request_header_fields_too_large,
                              "the request line and headers exceed " + std::to_string(kMaxHeaderBytes) + " bytes");
        }
        if (ec) {
            if (ec.category() == http::make_error_code(http::error::bad_target).category()) {
                return send_error(http::status::bad_request, "malformed HTTP request: " + ec.message());
            }
            return do_close();
        }
        Request request = parser_->release();
        version_ = request.version();
        keep_alive_ = request.keep_alive();
        head_ = request.method() == http::verb::head;
        tcp_of(stream_).expires_never();
        context_.handler.handle(
            request,
            [self = shared_from_this()](Response response) {
                asio::post(self->stream_.get_executor(),
                           [self, response = std::move(response)]() mutable { self->send(std::move(response)); });
            },
            slot_.address());
    }

    void send_error(http::status status, const std::string& message) {
        // The rest of the request was not read, so the connection cannot carry
        // another one.
        keep_alive_ = false;
        version_ = 11;
        head_ = false;
        send(error_response(status, message));
    }

    template <class Body>
    void fill(http::response<Body>& res, const Response& response) {
        res.version(version_);
        res.result(response.status);
        res.keep_alive(keep_alive_);
        res.set(http::field::server, "asterism");
        res.set("X-Content-Type-Options", "nosniff");
        res.set("Content-Security-Policy", kContentSecurityPolicy);
        res.set("Referrer-Policy", "no-referrer");
        res.set("X-Frame-Options", "DENY");
        if (!response.content_type.empty()) res.set(http::field::content_type, response.content_type);
        for (const auto& [field, value] : response.headers) res.set(field, value);
    }

    void send(Response response) {
        if (response.stream) {
            if (!context_.streams_by_address.acquire(slot_.address())) {
                keep_alive_ = false;
                Response refused = error_response(http::status::too_many_requests,
                                                  "this address has " + std::to_string(context_.options.max_streams_per_address) +
                                                      " event streams open already; close one first");
                refused.headers.emplace_back(http::field::retry_after, "1");
                return send(std::move(refused));
            }
            // The connection moves to the stream; this session does nothing more.
            auto stream = std::make_shared<StreamSession<Stream>>(std::move(stream_), context_, std::move(slot_));
            stream->start(std::move(*response.stream));
            return;
        }
        if (response.file) {
            error_code ec;
            http::file_body::value_type body;
            body.open(response.file->file.c_str(), beast::file_mode::scan, ec);
            if (ec) {
                return send(error_response(http::status::not_found, "the file could not be opened: " + ec.message()));
            }
            const std::uint64_t size = body.size();
            if (head_) {
                auto res = std::make_shared<http::response<http::empty_body>>();
                fill(*res, response);
                res->content_length(size);
                return write(res);
            }
            auto res = std::make_shared<http::response<http::file_body>>();
            fill(*res, response);
            res->body() = std::move(body);
            res->prepare_payload();
            return write(res, size);
        }
        if (head_) {
            auto res = std::make_shared<http::response<http::empty_body>>();
            fill(*res, response);
            res->content_length(response.body.size());
            return write(res);
        }
        auto res = std::make_shared<http::response<http::string_body>>();
        fill(*res, response);
        res->body() = std::move(response.body);
        res->prepare_payload();
        write(res);
    }

    // The whole answer must go out within the read timeout plus the time to
    // send `body_bytes` at 8 KiB/s, so a large file still reaches a slow phone
    // while a client that stopped reading is let go.
    template <class Message>
    void write(std::shared_ptr<Message> res, std::uint64_t body_bytes = 0) {
        const bool close = !res->keep_alive();
        response_ = res;
        tcp_of(stream_).expires_after(context_.options.read_timeout + std::chrono::seconds(body_bytes / kSlowestBytesPerSecond));
        http::async_write(stream_, *res, [self = shared_from_this(), close](error_code ec, std::size_t) {
            self->response_.reset();
            if (ec) return self->do_close();
            if (close) return self->do_close();
            self->do_read();
        });
    }

    void do_close() {
        error_code ignored;
        socket_of(stream_).shutdown(tcp::socket::shutdown_send, ignored);
        // However the client keeps sending, the connection is let go within
        // the time it may sit idle anyway: a byte now and then must not hold
        // it open for good.
        tcp_of(stream_).expires_after(
            std::max<std::chrono::steady_clock::duration>(kLingerIdle, context_.options.header_timeout));
        linger(0);
    }

    // Reads and drops what the client still sends (the rest of a refused
    // body) for a moment before the socket closes: closing with unread bytes
    // makes the kernel reset the connection, and the client could lose the
    // answer it was just sent. A pause of kLingerIdle ends it sooner.
    void linger(std::size_t drained) {
        if (drained > kMaxLingerBytes) return;
        if (!idle_timer_) idle_timer_.emplace(stream_.get_executor());
        idle_timer_->expires_after(kLingerIdle);
        idle_timer_->async_wait([self = shared_from_this()](error_code ec) {
            if (ec) return;  // more came, or the deadline ended it first
            error_code ignored;
            socket_of(self->stream_).cancel(ignored);
        });
        stream_.async_read_some(asio::buffer(scratch_), [self = shared_from_this(), drained](error_code ec, std::size_t n) {
            self->idle_timer_->cancel();
            if (!ec) self->linger(drained + n);
        });
    }
    static constexpr std::size_t kMaxLingerBytes = 1024 * 1024;
    static constexpr std::chrono::seconds kLingerIdle{2};
    std::optional<asio::steady_timer> idle_timer_;
    std::array<char, 2048> scratch_{};

    Stream stream_;
    beast::flat_buffer buffer_{kMaxHeaderBytes + kMaxBodyBytes};
    std::optional<RequestParser> parser_;
    std::shared_ptr<void> response_;
    ServerContext& context_;
    ConnectionSlot slot_;
    unsigned version_ = 11;
    bool keep_alive_ = false;
    bool head_ = false;
};

}  // namespace

class Listener : public std::enable_shared_from_this<Listener> {
public:
    Listener(asio::io_context& ioc, ServerContext& context, const tcp::endpoint& endpoint)
        : ioc_(ioc), acceptor_(asio::make_strand(ioc)), retry_(acceptor_.get_executor()), context_(context) {
        error_code ec;
        acceptor_.open(endpoint.protocol(), ec);
        if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec) acceptor_.bind(endpoint, ec);
        if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) {
            throw std::runtime_error("Listener::Listener(): cannot listen on " + endpoint.address().to_string() + ":" +
                                     std::to_string(endpoint.port()) + ": " + ec.message());
        }
    }

    unsigned short port() const { return acceptor_.local_endpoint().port(); }

    void start() { do_accept(); }
    void stop() {
        asio::post(acceptor_.get_executor(), [self = shared_from_this()] {
            error_code ignored;
            self->acceptor_.close(ignored);
            self->retry_.cancel();
        });
    }

private:
    void do_accept() {
        acceptor_.async_accept(asio::make_strand(ioc_), [self = shared_from_this()](error_code ec, tcp::socket socket) {
            self->on_accept(ec, std::move(socket));
        });
    }

    void on_accept(error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted) return;
        if (ec) {
            // Out of descriptors, most often: wait a moment instead of spinning.
            std::cerr << "asterism serve: Listener::on_accept(): " << ec.message() << "\n";
            retry_.expires_after(std::chrono::milliseconds(100));
            retry_.async_wait([self = shared_from_this()](error_code e) {
                if (!e) self->do_accept();
            });
            return;
        }
        error_code where_ec;
        const tcp::endpoint remote = socket.remote_endpoint(where_ec);
        const std::string address = where_ec ? std::string("?") : address_key(remote.address());
        std::optional<std::string> refusal;
        if (++context_.connections > context_.options.max_connections) {
            --context_.connections;
            refusal = "the server has " + std::to_string(context_.options.max_connections) +
                      " connections open already; try again in a moment";
        } else if (!context_.connections_by_address.acquire(address)) {
            --context_.connections;
            refusal = "this address has " + std::to_string(context_.options.max_connections_per_address) +
                      " connections open already";
        }
        if (refusal) {
            if (context_.options.tls) {
                // No answer can be read before a handshake; closing says enough.
                error_code ignored;
                socket.close(ignored);
            } else {
                refuse(std::move(socket), http::status::service_unavailable, *refusal);
            }
        } else {
            ConnectionSlot slot(&context_.connections, &context_.connections_by_address, address);
            if (context_.options.tls) {
                std::make_shared<HttpSession<TlsStream>>(context_, std::move(slot), std::move(socket), *context_.options.tls)
                    ->run();
            } else {
                std::make_shared<HttpSession<PlainStream>>(context_, std::move(slot), std::move(socket))->run();
            }
        }
        do_accept();
    }

    asio::io_context& ioc_;
    tcp::acceptor acceptor_;
    asio::steady_timer retry_;
    ServerContext& context_;
};

std::pair<std::string, unsigned short> parse_listen(const std::string& text) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
        throw std::invalid_argument("parse_listen(): \"" + text + "\" is not HOST:PORT");
    }
    std::string host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const std::string port_text = text.substr(colon + 1);
    unsigned long port = 0;
    for (char c : port_text) {
        if (c < '0' || c > '9') {
            throw std::invalid_argument("parse_listen(): the port in \"" + text + "\" is not a number");
        }
        port = port * 10 + static_cast<unsigned long>(c - '0');
        if (port > 65535) throw std::invalid_argument("parse_listen(): the port in \"" + text + "\" exceeds 65535");
    }
    error_code ec;
    asio::ip::make_address(host, ec);
    if (ec) {
        throw std::invalid_argument("parse_listen(): \"" + host + "\" is not an IP address (write 127.0.0.1, 0.0.0.0 or ::1)");
    }
    return {host, static_cast<unsigned short>(port)};
}

Server::Server(Handler& handler, Hub& hub, ServerOptions options) : context_{handler, hub, std::move(options)} {
    const tcp::endpoint endpoint(asio::ip::make_address(context_.options.host), context_.options.port);
    listener_ = std::make_shared<Listener>(ioc_, context_, endpoint);
    port_ = listener_->port();
}

Server::~Server() {
    // Followers hold sockets of this io_context: the hub must let go of them
    // before the context goes.
    context_.hub.quiesce();
}

void Server::run() {
    asio::signal_set signals(ioc_, SIGINT, SIGTERM);
    signals.async_wait([this](error_code ec, int) {
        if (!ec) stop();
    });
    listener_->start();
    // A fault in the handling of one connection ends that connection (its
    // objects unwind with the exception), never the process.
    const auto serve = [this] {
        while (true) {
            try {
                ioc_.run();
                return;
            } catch (const std::exception& e) {
                std::cerr << "asterism serve: Server::run(): a connection failed: " << e.what() << "\n";
            } catch (...) {
                std::cerr << "asterism serve: Server::run(): a connection failed\n";
            }
        }
    };
    std::vector<std::thread> threads;
    for (int i = 1; i < context_.options.threads; ++i) threads.emplace_back(serve);
    serve();
    for (std::thread& t : threads) t.join();
}

void Server::stop() {
    listener_->stop();
    ioc_.stop();
}

}  // namespace asterism::server
