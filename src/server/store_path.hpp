// Paths of the event store: a list of keys, below the root of one JSON tree.
//
// In URLs a path is written as percent-encoded segments (`Events/Event%201`,
// wire::percentEncode and wire::percentDecode).
// Inside the server a path is kept as its keys; its canonical text form joins
// the decoded keys with '/', which is unambiguous because no key may contain
// '/'. That text form is the SQLite row key and the "path" named in stream
// events.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "wire/encoding.hpp"
#include "wire/store_keys.hpp"

namespace asterism::server {

using store::kMaxKeyBytes;
using store::kMaxPathKeys;

// An empty key list is the root of the tree.
using StorePath = std::vector<std::string>;

// Why a key is not acceptable, or nullopt when it is. The text names the rule
// broken, for a 400 answer.
std::optional<std::string> key_fault(std::string_view key);

// Outcome of parsing a path: the keys, or what was wrong with it.
struct PathParse {
    StorePath path;
    std::string fault;  // empty when `path` is valid
    bool ok() const { return fault.empty(); }
};

// `encoded` is the part of a URL after "/db/" (or a `follow=` value, already
// split from the query): segments separated by '/', each percent-encoded.
// An empty text is the root. Empty segments ("a//b", "a/") are faults.
PathParse parse_store_path(std::string_view encoded, bool plus_is_space = false);

// A `follow=` value of a query string: decoded first (with '+' as a space,
// as form encoding writes it), then split at '/'. Clients building the query
// with form encoding turn '/' into %2F; since no key holds '/', decoding
// before splitting reads both spellings the same.
PathParse parse_follow_path(std::string_view raw_value);

// Canonical text form: decoded keys joined by '/'; "" for the root.
std::string path_text(const StorePath& path);

// Splits a canonical text form back into keys (no validation: the text came
// from path_text).
StorePath split_path_text(std::string_view text);

// True when `ancestor` is `path` itself or lies above it.
bool is_at_or_above(std::string_view ancestor_text, std::string_view path_text);

}  // namespace asterism::server
