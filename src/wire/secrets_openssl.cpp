#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

#include "wire/secrets.hpp"

namespace asterism::wire {

std::string pbkdf2Sha256(std::string_view password, std::string_view salt, std::uint32_t iterations, std::size_t length) {
    if (iterations == 0) throw std::invalid_argument("pbkdf2Sha256(): iterations must be at least 1");
    std::string out(length, '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), reinterpret_cast<const unsigned char*>(salt.data()),
                          int(salt.size()), int(iterations), EVP_sha256(), int(length),
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        throw std::runtime_error("pbkdf2Sha256(): OpenSSL could not derive the key");
    return out;
}

std::string sha256(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("sha256(): OpenSSL could not compute the digest");
    return std::string(reinterpret_cast<const char*>(digest), size);
}

bool equalConstantTime(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string randomBytes(std::size_t count) {
    std::string out(count, '\0');
    if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), int(count)) != 1)
        throw std::runtime_error("randomBytes(): the OpenSSL random generator failed");
    return out;
}

void wipe(std::string& text) {
    text.resize(text.capacity());
    OPENSSL_cleanse(text.data(), text.size());
    text.clear();
}

}  // namespace asterism::wire
