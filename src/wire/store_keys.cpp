#include "wire/store_keys.hpp"

#include "wire/encoding.hpp"

namespace asterism::store {

std::optional<std::string> keyFault(std::string_view key) {
    if (key.empty()) return std::string("a key is empty");
    if (key.size() > kMaxKeyBytes)
        return "a key is " + std::to_string(key.size()) + " bytes long; at most " + std::to_string(kMaxKeyBytes) + " are allowed";
    for (std::size_t i = 0; i < key.size();) {
        char32_t cp = 0;
        const std::size_t len = wire::utf8Sequence(key, i, cp);
        if (len == 0) return std::string("a key is not valid UTF-8");
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return std::string("a key holds a control character");
        switch (cp) {
            case '.':
            case '#':
            case '$':
            case '[':
            case ']':
            case '/': return std::string("a key holds '") + char(cp) + "'; none of . # $ [ ] / may appear in a key";
            default: break;
        }
        i += len;
    }
    return std::nullopt;
}

}  // namespace asterism::store
