// The parser of requests, with the server's bounds on their size. Shared by
// the connections and the fuzz target of the request handling, so both read
// bytes the same way.
#pragma once

#include "handler.hpp"

#include <boost/beast/http.hpp>

#include <cstddef>
#include <string_view>

namespace asterism::server {

// Large enough for a path of 32 keys of 768 bytes, percent-encoded.
inline constexpr std::size_t kMaxHeaderBytes = 96 * 1024;
// Longest header field (name and value) taken. Beast keeps a field's size
// in 16 bits and throws once a name or value reaches 65,534 bytes; this
// bound stops the parser well before, with an error the session answers.
inline constexpr std::size_t kMaxFieldBytes = 16 * 1024;

// Refuses header and trailer fields over kMaxFieldBytes (header_limit, with
// field_too_large() set) instead of handing them to the fields container.
class RequestParser : public http::request_parser<http::string_body> {
public:
    RequestParser() {
        header_limit(kMaxHeaderBytes);
        body_limit(kMaxBodyBytes);
    }
    bool field_too_large() const { return field_too_large_; }

private:
    void on_field_impl(http::field name, std::string_view name_string, std::string_view value,
                       boost::beast::error_code& ec) override {
        if (name_string.size() + value.size() > kMaxFieldBytes) {
            field_too_large_ = true;
            ec = http::error::header_limit;
            return;
        }
        get().insert(name, name_string, value);
    }
    bool field_too_large_ = false;
};

}  // namespace asterism::server
