// Text the bridges hand back to the page's JavaScript: a copy on the C heap
// (with its terminating zero) that the page reads and then frees.
#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

namespace asterism::web {

// nullptr when there is no memory for it.
inline char* copyOut(const std::string& s) {
    char* out = static_cast<char*>(std::malloc(s.size() + 1));
    if (!out) return nullptr;
    std::memcpy(out, s.data(), s.size());
    out[s.size()] = '\0';
    return out;
}

}  // namespace asterism::web
