// Random bytes come from the page's secure generator (getentropy).
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "wire/pbkdf2.hpp"
#include "wire/secrets.hpp"

namespace asterism::wire {

std::string pbkdf2Sha256(std::string_view password, std::string_view salt, std::uint32_t iterations, std::size_t length) {
    if (iterations == 0) throw std::invalid_argument("pbkdf2Sha256(): iterations must be at least 1");
    return portable::pbkdf2HmacSha256(password, salt, iterations, length);
}

std::string sha256(std::string_view data) {
    const portable::Digest d = portable::sha256(data);
    return std::string(reinterpret_cast<const char*>(d.data()), d.size());
}

bool equalConstantTime(std::string_view a, std::string_view b) { return portable::constantTimeEqual(a, b); }

std::string randomBytes(std::size_t count) {
    std::string out(count, '\0');
    // getentropy takes at most 256 bytes a call.
    for (std::size_t at = 0; at < count; at += 256)
        if (getentropy(out.data() + at, std::min<std::size_t>(256, count - at)) != 0)
            throw std::runtime_error("randomBytes(): the system gave no random bytes");
    return out;
}

void wipe(std::string& text) {
    text.resize(text.capacity());
    volatile char* p = text.data();
    for (std::size_t i = 0; i < text.size(); ++i) p[i] = 0;
    text.clear();
}

}  // namespace asterism::wire
