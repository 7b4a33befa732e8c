/*
 * Converts store paths between their URL spelling, their list of keys and their canonical text.
 * Both parsers end in split_and_check(), which reports the first bad key by its position, counted
 * from 1; they differ in whether decoding happens after or before the split. path_text() and
 * split_path_text() are inverses for valid paths, and is_at_or_above() compares paths in text form
 * without splitting them.
 */
#include "store_path.hpp"

namespace asterism::server {

std::optional<std::string> key_fault(std::string_view key) { return store::keyFault(key); }

namespace {

// Splits `text` at '/', decoding each segment when `decode` is set, and
// checks every key.
PathParse split_and_check(std::string_view text, bool decode, bool plus_is_space) {
    PathParse result;
    if (text.empty()) return result;  // the root
    std::size_t start = 0;
    std::size_t index = 0;
    // Clears the keys gathered so far, so a fault is never returned with half a path.
    const auto failed = [&](std::string fault) {
        result.path.clear();
        result.fault = std::move(fault);
        return result;
    };
    while (true) {
        const std::size_t slash = text.find('/', start);
        const std::string_view segment = text.substr(start,
                                                     slash == std::string_view::npos ? std::string_view::npos : slash - start);
        ++index;
        if (index > kMaxPathKeys) {
            return failed("the path has more than " + std::to_string(kMaxPathKeys) + " keys");
        }
        const std::string where = "key " + std::to_string(index) + " of the path: ";
        // "a//b" fails at key 2, and so does "a/", because the text after the last slash counts as
        // a segment too.
        if (segment.empty()) return failed(where + "a key is empty");
        // Here the split is already done, so "a%2Fb" stays one segment and the key check sees the
        // decoded "a/b".
        std::optional<std::string> key = decode ? wire::percentDecode(segment, plus_is_space)
                                                : std::optional<std::string>(segment);
        if (!key) return failed(where + "a malformed %-escape");
        if (auto fault = key_fault(*key)) return failed(where + *fault);
        result.path.push_back(std::move(*key));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return result;
}

}  // namespace

PathParse parse_store_path(std::string_view encoded, bool plus_is_space) { return split_and_check(encoded, true, plus_is_space); }

PathParse parse_follow_path(std::string_view raw_value) {
    // Decoding first turns "a%2Fb" into the two keys "a" and "b"; the split must then not decode
    // again, or a literal '%' in a key would be read as an escape.
    const std::optional<std::string> decoded = wire::percentDecode(raw_value, true);
    if (!decoded) {
        PathParse result;
        result.fault = "a malformed %-escape";
        return result;
    }
    return split_and_check(*decoded, false, false);
}

std::string path_text(const StorePath& path) {
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i > 0) out.push_back('/');
        out += path[i];
    }
    return out;
}

StorePath split_path_text(std::string_view text) {
    StorePath out;
    // Without this the loop would return one empty key for the root instead of no keys.
    if (text.empty()) return out;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = text.find('/', start);
        out.emplace_back(text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return out;
}

bool is_at_or_above(std::string_view ancestor, std::string_view path) {
    if (ancestor.empty()) return true;
    if (path.size() < ancestor.size() || path.substr(0, ancestor.size()) != ancestor) return false;
    // The match must end at a key boundary: "Events" is above "Events/1", where index 6 is '/',
    // but not above "EventsOld".
    return path.size() == ancestor.size() || path[ancestor.size()] == '/';
}

}  // namespace asterism::server
