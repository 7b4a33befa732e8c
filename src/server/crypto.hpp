// Secrets for the server: random tokens, password hashes and comparisons that
// take the same time whatever the inputs hold. Everything here goes through
// OpenSSL; nothing keeps a secret longer than the call that uses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace asterism::server {

// Iterations of PBKDF2-HMAC-SHA256 for new password hashes. Stored next to
// each hash, so raising it later leaves older hashes verifiable.
inline constexpr std::uint32_t kPasswordIterations = 600000;

// `count` bytes from the OpenSSL generator; throws std::runtime_error when it
// cannot produce them (never falls back to a weaker source).
std::string random_bytes(std::size_t count);

// A random token of `bytes` bytes, written as unpadded base64url (URL and
// header safe). 32 bytes give a 43-character token.
std::string random_token(std::size_t bytes = 32);

// `length` characters drawn uniformly from `alphabet` (rejection sampling, so
// no character is more likely than another).
std::string random_text(std::size_t length, std::string_view alphabet);

// PBKDF2-HMAC-SHA256 of `password` with `salt`, `iterations` rounds, giving
// `length` bytes (raw). Throws std::runtime_error when OpenSSL fails.
std::string pbkdf2_sha256(std::string_view password, std::string_view salt,
                          std::uint32_t iterations, std::size_t length = 32);

// SHA-256 of `data` (raw 32 bytes).
std::string sha256(std::string_view data);

// True when `a` and `b` hold the same bytes. For equal lengths the time does
// not depend on where they differ (CRYPTO_memcmp); callers that must hide the
// length as well compare digests of fixed size.
bool equal_constant_time(std::string_view a, std::string_view b);

std::string to_hex(std::string_view raw);
// Throws std::invalid_argument naming the fault when `hex` is not hex digits
// in pairs.
std::string from_hex(std::string_view hex);

std::string to_base64url(std::string_view raw);

}  // namespace asterism::server
