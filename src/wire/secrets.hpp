// The primitives secrets are kept and checked with: natively OpenSSL's
// (secrets_openssl.cpp), in the browser build, which has no crypto
// library, the portable ones of wire/pbkdf2.hpp (secrets_portable.cpp).
// Bytes travel as std::string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace asterism::wire {

// PBKDF2-HMAC-SHA256 of `password` with `salt`, `iterations` rounds, giving
// `length` raw bytes. Throws std::invalid_argument for zero iterations,
// std::runtime_error when the library fails.
std::string pbkdf2Sha256(std::string_view password, std::string_view salt, std::uint32_t iterations, std::size_t length = 32);
// The raw SHA-256 digest of `data` (32 bytes).
std::string sha256(std::string_view data);
// True when `a` and `b` hold the same bytes. For equal lengths the time does
// not depend on where they differ; callers that must hide the length as well
// compare digests of fixed size.
bool equalConstantTime(std::string_view a, std::string_view b);
// `count` bytes from the system's secure random source; throws
// std::runtime_error when it cannot give them (never falls back to a weaker
// source).
std::string randomBytes(std::size_t count);
// Overwrites all of a text's buffer that held a secret, then empties it.
void wipe(std::string& text);

}  // namespace asterism::wire
