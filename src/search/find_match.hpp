// Find: forgiving name matching as one types, over every name the app can
// turn to (constellations, named stars, the Sun, the Moon, the planets, the
// Messier objects).
//
// Names and queries are folded alike: lower case, accents dropped (é -> e,
// ß -> ss, ł -> l, decomposed marks too), Greek letters spelt out (α ->
// alpha), and every run of other signs (spaces, hyphens, apostrophes) made one
// space; each name is also compared with its spaces removed, so "m 31" finds
// "M31" and "ursamajor" finds "Ursa Major". Matches rank, best first:
//   exact > prefix of the name > prefix of one of its words > anywhere within
//   > a small typo (the query within 1 edit of the name's beginning or of a
//     word's beginning from 3 letters on, within 2 from 6 letters on; a swap
//     of two neighbouring letters is one edit),
// then by fewer typos, an earlier word, the caller's priority (lower first,
// e.g. brighter stars), a shorter name, and the order the names were added.
//
// Setting up (add) allocates; find() does not: the caller gives the room for
// the results.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace asterism {

enum class FindMatchKind : std::uint8_t { Exact, Prefix, WordPrefix, Substring, Typo };

struct FindHit {
    int index = -1;  // the name's, in the order added
    FindMatchKind kind = FindMatchKind::Typo;
    std::uint8_t typos = 0;  // edits, for a Typo match
    std::uint8_t word = 0;   // which word matched (0 = the first)
};

class FindMatcher {
public:
    // Folded queries and names keep this many bytes (longer ones are cut).
    static constexpr std::size_t kMaxFolded = 64;

    void add(std::string_view name, int priority = 0);
    void reserve(std::size_t names);
    std::size_t size() const { return entries_.size(); }
    std::string_view name(int index) const;

    // The best matches of `query`, best first, written to `out`; returns how
    // many (at most out.size()). An empty query, or one of nothing but signs,
    // matches nothing.
    std::size_t find(std::string_view query, std::span<FindHit> out) const;

    // `text` folded as above into `out` (cut at out.size()); returns the length.
    static std::size_t fold(std::string_view text, std::span<char> out);

private:
    struct Entry {
        std::uint32_t original, originalLength;  // in text_
        std::uint32_t spaced, spacedLength;      // folded, in keys_
        std::uint32_t compact, compactLength;    // folded without spaces, in keys_
        std::uint32_t words, wordCount;          // word starts (compact offsets), in wordStarts_
        std::uint32_t letters;                   // which of a..z (and 0-9, others) occur in it
        int priority;
    };
    std::string text_, keys_;
    std::vector<std::uint8_t> wordStarts_;
    std::vector<Entry> entries_;
};

}  // namespace asterism
