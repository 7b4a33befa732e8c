// The server's own secrets on top of src/wire's (hashes, constant-time
// comparison, random bytes, hex and base64url): random tokens and texts.
// Nothing here keeps a secret longer than the call that uses it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "wire/encoding.hpp"
#include "wire/secrets.hpp"

namespace asterism::server {

// A random token of `bytes` bytes, written as unpadded base64url (URL and
// header safe). 32 bytes give a 43-character token.
std::string random_token(std::size_t bytes = 32);

// `length` characters drawn uniformly from `alphabet` (rejection sampling, so
// no character is more likely than another).
std::string random_text(std::size_t length, std::string_view alphabet);

}  // namespace asterism::server
