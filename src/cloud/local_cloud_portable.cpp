// The account hash's primitives in portable C++ (the browser build, which has
// no crypto library); random bytes from the page's secure generator.
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "cloud/local_cloud.hpp"
#include "cloud/pbkdf2.hpp"

namespace asterism::cloud {

std::string pbkdf2Sha256(std::string_view password, std::string_view salt, std::uint32_t iterations,
                         std::size_t length) {
    if (iterations == 0) throw std::invalid_argument("pbkdf2Sha256(): iterations must be at least 1");
    return crypto::pbkdf2HmacSha256(password, salt, iterations, length);
}

bool equalConstantTime(std::string_view a, std::string_view b) { return crypto::constantTimeEqual(a, b); }

std::string sha256Bytes(std::string_view data) {
    const crypto::Digest d = crypto::sha256(data);
    return std::string(reinterpret_cast<const char*>(d.data()), d.size());
}

std::string randomBytes(std::size_t n) {
    std::string out(n, '\0');
    // getentropy takes at most 256 bytes a call.
    for (std::size_t at = 0; at < n; at += 256)
        if (getentropy(out.data() + at, std::min<std::size_t>(256, n - at)) != 0)
            throw std::runtime_error("randomBytes(): the system gave no random bytes");
    return out;
}

}  // namespace asterism::cloud
