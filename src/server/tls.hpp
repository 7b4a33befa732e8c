// HTTPS for `asterism serve --lan`: the server's certificate (given by
// settings, or made once, self-signed, in the config folder), its
// fingerprint for a person to compare on a phone, and the TLS contexts of
// the server and of the asterism commands that talk to it.
#pragma once

#include <boost/asio/ssl/context.hpp>

#include <filesystem>
#include <memory>
#include <string>

namespace asterism::server {

// Makes a self-signed certificate (an ECDSA P-256 key, SHA-256, valid 825
// days, named "asterism" with this machine's host name, localhost and its
// addresses as subject alternative names) at `certificate` and its key at
// `key`, both mode 0600, unless both exist. Returns true when it made them.
// Throws std::runtime_error naming the file when it cannot, or when only one
// of the two exists.
bool ensure_self_signed(const std::filesystem::path& certificate, const std::filesystem::path& key);

// "AB:12:..." — the SHA-256 of the first certificate in the PEM file, as
// browsers show it. Throws std::runtime_error naming the file.
std::string certificate_fingerprint(const std::filesystem::path& certificate);

// TLS 1.2 and later with the certificate chain and key. Throws
// std::runtime_error naming the file that cannot be used.
std::shared_ptr<boost::asio::ssl::context> server_tls_context(const std::filesystem::path& certificate,
                                                              const std::filesystem::path& key);

// For a command talking to this machine's own server: trusts exactly the
// server's certificate (a self-signed one included) and nothing else.
std::shared_ptr<boost::asio::ssl::context> pinned_client_context(const std::filesystem::path& certificate);

}  // namespace asterism::server
