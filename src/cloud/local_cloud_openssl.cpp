// The account hash's primitives on OpenSSL (native builds).
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

#include "cloud/local_cloud.hpp"

namespace asterism::cloud {

std::string pbkdf2Sha256(std::string_view password, std::string_view salt, std::uint32_t iterations,
                         std::size_t length) {
    if (iterations == 0) throw std::invalid_argument("pbkdf2Sha256(): iterations must be at least 1");
    std::string out(length, '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), reinterpret_cast<const unsigned char*>(salt.data()),
                          int(salt.size()), int(iterations), EVP_sha256(), int(length),
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        throw std::runtime_error("pbkdf2Sha256(): OpenSSL could not derive the key");
    return out;
}

bool equalConstantTime(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string sha256Bytes(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("sha256(): OpenSSL could not compute the digest");
    return std::string(reinterpret_cast<const char*>(digest), size);
}

std::string randomBytes(std::size_t n) {
    std::string out(n, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), int(out.size())) != 1)
        throw std::runtime_error("randomBytes(): the OpenSSL random generator failed");
    return out;
}

}  // namespace asterism::cloud
