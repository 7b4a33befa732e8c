/*
 * Sends one HTTP request to a server given by numeric address and returns its status and body,
 * blocking until the answer is read. Each call opens a connection of its own, encrypted when a TLS
 * context is passed and plain otherwise, and hands it to the same exchange. Connection and
 * transfer failures are thrown as std::runtime_error, while an HTTP error status is an ordinary
 * answer the caller must check.
 */
#include "client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <stdexcept>

namespace asterism::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// A template so that the plain TCP stream and the TLS stream share one code path; the stream must
// already be connected, and past its handshake for TLS.
template <class Stream>
ClientAnswer exchange(Stream& stream, const std::string& host, unsigned short port, const std::string& method,
                      const std::string& target, const std::string& body, const std::string& bearer) {
    http::request<http::string_body> req(http::string_to_verb(method), target, 11);
    req.set(http::field::host, host + ":" + std::to_string(port));
    req.set(http::field::user_agent, "asterism");
    if (!bearer.empty()) req.set(http::field::authorization, "Bearer " + bearer);
    if (!body.empty()) req.set(http::field::content_type, "application/json");
    req.body() = body;
    // Sets the Content-Length from the body, so it has to come after the body is assigned.
    req.prepare_payload();
    beast::error_code ec;
    http::write(stream, req, ec);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    // Skipped after a failed write, so that `ec` still holds the first error for the message
    // below.
    if (!ec) http::read(stream, buffer, res, ec);
    if (ec) {
        throw std::runtime_error("http_request(): " + method + " " + target + " to " + host + ":" + std::to_string(port) +
                                 " failed: " + ec.message());
    }
    return ClientAnswer{static_cast<int>(res.result_int()), res.body()};
}

}  // namespace

ClientAnswer http_request(const std::string& host, unsigned short port, const std::string& method, const std::string& target,
                          const std::string& body, const std::string& bearer, std::shared_ptr<asio::ssl::context> tls) {
    asio::io_context ioc;
    beast::tcp_stream stream(ioc);
    beast::error_code ec;
    const tcp::endpoint endpoint(asio::ip::make_address(host, ec), port);
    if (ec) throw std::runtime_error("http_request(): \"" + host + "\" is not an IP address");
    stream.expires_after(std::chrono::seconds(30));
    stream.connect(endpoint, ec);
    if (ec) {
        throw std::runtime_error("http_request(): cannot reach the server at " + host + ":" + std::to_string(port) + " (" +
                                 ec.message() + "); is `asterism serve` running?");
    }
    if (!tls) {
        ClientAnswer answer = exchange(stream, host, port, method, target, body, bearer);
        // The answer is already complete, so an error from the shutdown is ignored.
        stream.socket().shutdown(tcp::socket::shutdown_both, ec);
        return answer;
    }
    // The connected stream moves into the TLS stream; from here on only `secure` may be used.
    beast::ssl_stream<beast::tcp_stream> secure(std::move(stream), *tls);
    secure.handshake(asio::ssl::stream_base::client, ec);
    if (ec) {
        throw std::runtime_error("http_request(): no HTTPS with the server at " + host + ":" + std::to_string(port) + " (" +
                                 ec.message() + ")");
    }
    ClientAnswer answer = exchange(secure, host, port, method, target, body, bearer);
    beast::get_lowest_layer(secure).socket().shutdown(tcp::socket::shutdown_both, ec);
    return answer;
}

}  // namespace asterism::server
