#include "client.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <stdexcept>

namespace asterism::server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

ClientAnswer http_request(const std::string& host, unsigned short port, const std::string& method,
                          const std::string& target, const std::string& body,
                          const std::string& bearer) {
  asio::io_context ioc;
  beast::tcp_stream stream(ioc);
  beast::error_code ec;
  const tcp::endpoint endpoint(asio::ip::make_address(host, ec), port);
  if (ec) throw std::runtime_error("http_request(): \"" + host + "\" is not an IP address");
  stream.expires_after(std::chrono::seconds(30));
  stream.connect(endpoint, ec);
  if (ec) {
    throw std::runtime_error("http_request(): cannot reach the server at " + host + ":" +
                             std::to_string(port) + " (" + ec.message() +
                             "); is `asterism serve` running?");
  }
  http::request<http::string_body> req(http::string_to_verb(method), target, 11);
  req.set(http::field::host, host + ":" + std::to_string(port));
  req.set(http::field::user_agent, "asterism");
  if (!bearer.empty()) req.set(http::field::authorization, "Bearer " + bearer);
  if (!body.empty()) req.set(http::field::content_type, "application/json");
  req.body() = body;
  req.prepare_payload();
  http::write(stream, req, ec);
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  if (!ec) http::read(stream, buffer, res, ec);
  if (ec) {
    throw std::runtime_error("http_request(): " + method + " " + target + " to " + host + ":" +
                             std::to_string(port) + " failed: " + ec.message());
  }
  stream.socket().shutdown(tcp::socket::shutdown_both, ec);
  return ClientAnswer{static_cast<int>(res.result_int()), res.body()};
}

}  // namespace asterism::server
