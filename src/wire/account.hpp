// The accepted login account as it is kept: the name, a random salt and the
// PBKDF2-HMAC-SHA256 hash of the password, never the password itself. One
// record and one check for the server, the in-process cloud and the HTTP
// client's offline login.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace asterism::wire {

// Rounds of PBKDF2-HMAC-SHA256 for new account hashes. Kept with each hash,
// so raising it later leaves older hashes verifiable.
inline constexpr std::uint32_t kPasswordIterations = 600000;
inline constexpr std::size_t kSaltBytes = 16;  // of a new record
inline constexpr std::size_t kHashBytes = 32;

struct AccountRecord {
    std::string name;
    std::string salt;  // raw bytes
    std::string hash;  // raw bytes, kHashBytes
    std::uint32_t iterations = 0;

    // A record for `name`/`password` with a fresh random salt of kSaltBytes.
    static AccountRecord create(std::string name, std::string_view password, std::uint32_t iterations = kPasswordIterations);
    // The same with the salt given (a host with a random source of its own).
    static AccountRecord withSalt(std::string name, std::string_view password, std::string salt, std::uint32_t iterations);

    // The stored form: {"name", "salt" (hex), "hash" (hex), "iterations"}.
    nlohmann::json toJson() const;
    // Throws std::invalid_argument, its text starting
    // "AccountRecord::fromJson(): ", naming the field that is missing or wrong.
    static AccountRecord fromJson(const nlohmann::json& j);

    // Exact comparison of both values (same characters, case counts, no
    // trimming), in a time independent of which differs or where: the
    // password is always hashed, the name compared as a digest, both in
    // constant time.
    bool accepts(std::string_view name, std::string_view password) const;
    // The same check with the password's hash already derived with this
    // record's salt and iterations (a host that derives it asynchronously).
    bool matches(std::string_view name, std::string_view derivedHash) const;
};

}  // namespace asterism::wire
