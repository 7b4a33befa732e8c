// The rules for keys of the event store, shared by the app's cloud clients and
// the server so that both refuse exactly the same paths: a key is 1 to 768
// bytes of valid UTF-8 with no control characters and none of . # $ [ ] /;
// a path has at most 32 keys.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "wire/limits.hpp"

namespace asterism::store {

using wire::kMaxKeyBytes;
using wire::kMaxPathKeys;

// Why a key is not acceptable (naming the rule broken), or nullopt.
std::optional<std::string> keyFault(std::string_view key);

}  // namespace asterism::store
