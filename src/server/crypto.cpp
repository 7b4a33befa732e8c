#include "crypto.hpp"

#include <stdexcept>

namespace asterism::server {

std::string random_token(std::size_t bytes) { return wire::toBase64Url(wire::randomBytes(bytes)); }

std::string random_text(std::size_t length, std::string_view alphabet) {
    if (alphabet.empty() || alphabet.size() > 256) {
        throw std::invalid_argument("random_text(): the alphabet must hold 1 to 256 characters");
    }
    // Accept a byte only below the largest multiple of the alphabet size, so
    // the modulo below favours no character.
    const unsigned limit = 256u - (256u % static_cast<unsigned>(alphabet.size()));
    std::string out;
    out.reserve(length);
    while (out.size() < length) {
        const std::string chunk = wire::randomBytes(length * 2);
        for (unsigned char c : chunk) {
            if (c < limit && out.size() < length) out.push_back(alphabet[c % alphabet.size()]);
        }
    }
    return out;
}

}  // namespace asterism::server
