#include "platform/store_keys.hpp"

namespace asterism::store {

namespace {

// Length of the UTF-8 sequence at s[i] and its code point; 0 when malformed
// (overlong forms, surrogates and values past U+10FFFF included).
std::size_t utf8Sequence(std::string_view s, std::size_t i, char32_t& cp) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char b0 = byte(i);
    std::size_t len = 0;
    char32_t min = 0;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

}  // namespace

std::optional<std::string> keyFault(std::string_view key) {
    if (key.empty()) return std::string("a key is empty");
    if (key.size() > kMaxKeyBytes)
        return "a key is " + std::to_string(key.size()) + " bytes long; at most " + std::to_string(kMaxKeyBytes) +
               " are allowed";
    for (std::size_t i = 0; i < key.size();) {
        char32_t cp = 0;
        const std::size_t len = utf8Sequence(key, i, cp);
        if (len == 0) return std::string("a key is not valid UTF-8");
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return std::string("a key holds a control character");
        switch (cp) {
            case '.': case '#': case '$': case '[': case ']': case '/':
                return std::string("a key holds '") + char(cp) + "'; none of . # $ [ ] / may appear in a key";
            default: break;
        }
        i += len;
    }
    return std::nullopt;
}

}  // namespace asterism::store
