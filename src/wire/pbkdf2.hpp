// SHA-256, HMAC-SHA256 and PBKDF2-HMAC-SHA256 in plain C++, for the browser
// build, which has no crypto library: the secrets of wire/secrets.hpp there
// (the account check, and the HTTP client's offline login verifier, a
// salted, stretched hash of the last account that logged in, which a secure
// page derives with its WebCrypto instead: cloud/web_transport.cpp).
// Natively OpenSSL's serve instead; this code is built natively only for its
// test.
// Bytes travel as std::string.
//
// Not tuned for speed beyond the usual trick (PBKDF2 hashes the key's
// padded blocks once, so an iteration costs two compressions); 100,000
// iterations take a fraction of a second in the browser.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace asterism::wire::portable {

constexpr std::size_t kSha256Bytes = 32;
using Digest = std::array<unsigned char, kSha256Bytes>;

// The SHA-256 digest of `data` (FIPS 180-4).
Digest sha256(std::string_view data);
// HMAC-SHA256 of `message` under `key` (RFC 2104).
Digest hmacSha256(std::string_view key, std::string_view message);
// PBKDF2 with HMAC-SHA256 (RFC 8018 §5.2): `length` bytes derived from
// `password` and `salt` in `iterations` rounds. Throws std::invalid_argument
// for zero iterations or length.
std::string pbkdf2HmacSha256(std::string_view password, std::string_view salt, std::uint32_t iterations, std::size_t length);

// Whether `a` and `b` hold the same bytes, in a time that depends only on
// their lengths (for comparing hashes of secrets).
bool constantTimeEqual(std::string_view a, std::string_view b);

}  // namespace asterism::wire::portable
