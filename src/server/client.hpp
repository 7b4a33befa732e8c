// A small blocking HTTP client for the `asterism` commands that talk to a
// running server on the same machine (push, push --rotate).
#pragma once

#include <boost/asio/ssl/context.hpp>

#include <memory>

#include <string>

namespace asterism::server {

struct ClientAnswer {
    int status = 0;
    std::string body;
};

// One request to http://host:port`target`; `bearer` (when not empty) goes
// in "Authorization: Bearer ...". Throws std::runtime_error naming the
// address when the server cannot be reached.
// Over TLS when `tls` is given (the server's certificate checked by it).
ClientAnswer http_request(const std::string& host, unsigned short port, const std::string& method, const std::string& target,
                          const std::string& body, const std::string& bearer,
                          std::shared_ptr<boost::asio::ssl::context> tls = nullptr);

}  // namespace asterism::server
