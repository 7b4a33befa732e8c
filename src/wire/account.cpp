/*
 * Makes, stores and checks the password record of a login. A new record gets its salt first and
 * then its hash, which withSalt derives from both password and salt; the JSON form carries the raw
 * bytes as hex. A login derives a hash from the typed password in the same way, and matches
 * compares the two. Salt, iteration count and hash belong together: if one changes alone, the
 * right password no longer fits.
 */
#include "wire/account.hpp"

#include <stdexcept>

#include "wire/encoding.hpp"
#include "wire/secrets.hpp"

namespace asterism::wire {

AccountRecord AccountRecord::create(std::string name, std::string_view password, std::uint32_t iterations) {
    return withSalt(std::move(name), password, randomBytes(kSaltBytes), iterations);
}

AccountRecord AccountRecord::withSalt(std::string name, std::string_view password, std::string salt, std::uint32_t iterations) {
    AccountRecord r;
    r.name = std::move(name);
    r.salt = std::move(salt);
    r.iterations = iterations;
    // Reads r.salt, not the parameter, which was moved from above and may be empty by now.
    r.hash = pbkdf2Sha256(password, r.salt, iterations, kHashBytes);
    return r;
}

nlohmann::json AccountRecord::toJson() const {
    return {{"name", name}, {"salt", toHex(salt)}, {"hash", toHex(hash)}, {"iterations", iterations}};
}

AccountRecord AccountRecord::fromJson(const nlohmann::json& j) {
    auto fail = [](const std::string& what) { return std::invalid_argument("AccountRecord::fromJson(): " + what); };
    if (!j.is_object()) throw fail("the account must be an object {\"name\", \"salt\", \"hash\", \"iterations\"}");
    auto text = [&](const char* key) -> std::string {
        auto it = j.find(key);
        if (it == j.end() || !it->is_string()) throw fail(std::string("\"") + key + "\" must be a text");
        return it->get<std::string>();
    };
    AccountRecord r;
    r.name = text("name");
    std::optional<std::string> salt = fromHex(text("salt"));
    // An empty text decodes to an empty string, not to nullopt, so it needs a test of its own.
    if (!salt || salt->empty()) throw fail("\"salt\" must be hex digits in pairs, at least one byte");
    std::optional<std::string> hash = fromHex(text("hash"));
    if (!hash || hash->size() != kHashBytes) throw fail("\"hash\" must be 64 hex digits (32 bytes)");
    auto it = j.find("iterations");
    // The range is checked at 64 bits, before the narrowing below: 4294967297 would otherwise
    // become 1. Negative and fractional numbers already fail the type test.
    if (it == j.end() || !it->is_number_unsigned() || it->get<std::uint64_t>() == 0 || it->get<std::uint64_t>() > 0x7fffffffu)
        throw fail("\"iterations\" must be a whole number from 1 to 2147483647");
    r.salt = std::move(*salt);
    r.hash = std::move(*hash);
    r.iterations = std::uint32_t(it->get<std::uint64_t>());
    return r;
}

bool AccountRecord::accepts(std::string_view typedName, std::string_view typedPassword) const {
    std::string derived = pbkdf2Sha256(typedPassword, salt, iterations, kHashBytes);
    const bool ok = matches(typedName, derived);
    wipe(derived);
    return ok;
}

bool AccountRecord::matches(std::string_view typedName, std::string_view derivedHash) const {
    // Digests give the comparison two inputs of equal length, however long the typed name is.
    const bool nameOk = equalConstantTime(sha256(typedName), sha256(name));
    const bool passwordOk = equalConstantTime(derivedHash, hash);
    // Both checks always run; `&` does not short-circuit.
    return nameOk & passwordOk;
}

}  // namespace asterism::wire
