// Find's name matching (see find_match.hpp).
#include "search/find_match.hpp"

#include <algorithm>
#include <array>

namespace asterism {

namespace {

// Latin-1 letters U+00C0..U+00FF as plain letters ("" = a sign).
constexpr std::array<const char*, 64> kLatin1 = {
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",   // C0
    "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "ss",  // D0
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i",  "i",   // E0
    "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "th", "y",   // F0
};

// Latin Extended-A, U+0100..U+017F, by runs of one base letter.
struct Run {
    char32_t first, last;
    const char* plain;
};
// The runs are inclusive and together cover the block without a gap, so the search in plainOf ends
// at a run for each code point of it. U+0142 (ł) falls in 0x139..0x142 and reads "l".
constexpr Run kLatinA[] = {
    {0x100, 0x105, "a"}, {0x106, 0x10D, "c"},  {0x10E, 0x111, "d"}, {0x112, 0x11B, "e"}, {0x11C, 0x123, "g"}, {0x124, 0x127, "h"},
    {0x128, 0x131, "i"}, {0x132, 0x133, "ij"}, {0x134, 0x135, "j"}, {0x136, 0x138, "k"}, {0x139, 0x142, "l"}, {0x143, 0x14B, "n"},
    {0x14C, 0x151, "o"}, {0x152, 0x153, "oe"}, {0x154, 0x159, "r"}, {0x15A, 0x161, "s"}, {0x162, 0x167, "t"}, {0x168, 0x173, "u"},
    {0x174, 0x175, "w"}, {0x176, 0x178, "y"},  {0x179, 0x17E, "z"}, {0x17F, 0x17F, "s"},
};

// Greek letters U+03B1..U+03C9 (the capitals map onto them).
constexpr std::array<const char*, 25> kGreek = {
    "alpha", "beta",    "gamma", "delta", "epsilon", "zeta",  "eta", "theta",   "iota", "kappa", "lambda", "mu",    "nu",
    "xi",    "omicron", "pi",    "rho",   "sigma",   "sigma", "tau", "upsilon", "phi",  "chi",   "psi",    "omega",
};

// One code point from UTF-8 at `i` (advancing it); a byte that starts no
// whole sequence reads as itself, i.e. as Latin-1.
char32_t decode(std::string_view s, std::size_t& i) {
    auto b = static_cast<unsigned char>(s[i]);
    // The high bits of the first byte tell how many bytes follow: 110 one, 1110 two, 11110 three.
    // The value 4 marks a byte that cannot start a sequence, such as a stray continuation byte.
    std::size_t extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : 4;
    if (extra == 4 || i + extra >= s.size()) {
        ++i;
        return b;
    }
    char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k <= extra; ++k) {
        auto n = static_cast<unsigned char>(s[i + k]);
        // Only the first byte is used up here, so the bytes after it are decoded again on their
        // own and no letter behind a broken sequence is lost.
        if ((n & 0xC0) != 0x80) {
            ++i;
            return b;
        }
        // Each continuation byte adds six bits: é is C3 A9, so 3 shifted by six, plus 0x29, gives
        // 0xE9.
        c = (c << 6) | (n & 0x3F);
    }
    i += extra + 1;
    return c;
}

// What a code point folds to: plain text, "" for a sign, nullptr to keep its
// bytes as they are (scripts without case folding here).
const char* plainOf(char32_t c, char (&one)[2]) {
    // ASCII letters and digits are returned in the caller's buffer `one`, so that result lasts
    // only until the next call with the same buffer.
    if (c < 0x80) {
        if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            one[0] = char(c);
            one[1] = 0;
            return one;
        }
        return "";
    }
    // The marker is distinct from "" because a sign would split the word: e followed by U+0301
    // must stay inside its word. A real byte 1 in the text cannot be mistaken for it, as the ASCII
    // branch gives "".
    if (c >= 0x300 && c <= 0x36F) return "\x01";  // a combining mark: nothing, not a sign
    if (c >= 0xC0 && c <= 0xFF) return kLatin1[c - 0xC0];
    if (c >= 0x100 && c <= 0x17F) {
        for (const Run& r : kLatinA)
            if (c >= r.first && c <= r.last) return r.plain;
    }
    // Capitals lie in the same order as the small letters. 0x3A2 is left out because it is
    // unassigned; its small counterpart is the final sigma, which is why kGreek holds "sigma"
    // twice.
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return kGreek[c - 0x391];
    if (c >= 0x3B1 && c <= 0x3C9) return kGreek[c - 0x3B1];
    if (c == 0xA0 || c == 0x2009 || c == 0x2005 || (c >= 0x2000 && c <= 0x200A) || c == 0x2019 || c == 0x2013 || c == 0x2014 ||
        c == 0xB7)
        return "";  // spaces, dashes and quotes of typesetting
    return nullptr;
}

// The length is that of the folded query without spaces, so "mras" may have one typo and
// "betelguese" two. Under three letters a single edit would let far too many names through.
std::uint8_t typoAllowance(std::size_t queryLength) { return queryLength >= 6 ? 2 : queryLength >= 3 ? 1 : 0; }

// The least edits (insertions, deletions, substitutions, swaps of neighbours)
// that turn `q` into some beginning of `s`; anything above `limit` reads as limit + 1.
int prefixDistance(std::string_view q, std::string_view s, int limit) {
    // Edit distance by columns: after column j, cur[i] is the cost of turning the first i letters
    // of `q` into the first j of `s`. Only three columns are kept. The smallest last entry over
    // the columns is the answer, which leaves the rest of `s` free of charge.
    constexpr std::size_t kMax = FindMatcher::kMaxFolded;
    std::size_t m = std::min(q.size(), kMax);
    std::array<int, kMax + 1> rows[3];
    int* before = rows[0].data();  // the row two columns back, for swaps
    int* prev = rows[1].data();
    int* cur = rows[2].data();
    for (std::size_t i = 0; i <= m; ++i) prev[i] = int(i);
    // The empty beginning of `s` counts too: it costs deleting the whole query.
    int best = int(m);
    for (std::size_t j = 1; j <= s.size(); ++j) {
        cur[0] = int(j);
        int rowMin = cur[0];
        for (std::size_t i = 1; i <= m; ++i) {
            int cost = q[i - 1] == s[j - 1] ? 0 : 1;
            int v = std::min({prev[i] + 1, cur[i - 1] + 1, prev[i - 1] + cost});
            // A swap continues from two columns back. For "mras" against "mars", i = j = 3 finds
            // "ra" against "ar" and takes before[1] + 1 = 1. The test j > 1 also keeps `before`
            // from being read until a column has been moved into it.
            if (i > 1 && j > 1 && q[i - 1] == s[j - 2] && q[i - 2] == s[j - 1]) v = std::min(v, before[i - 2] + 1);
            cur[i] = v;
            rowMin = std::min(rowMin, v);
        }
        best = std::min(best, cur[m]);
        // Stopping is right even with swaps, which skip a column: an entry v leaves one of at most
        // v + 1 in the next column, so a swap cannot get back within the limit once a whole column
        // is above it.
        if (rowMin > limit) break;  // every longer beginning costs more
        int* spare = before;
        before = prev;
        prev = cur;
        cur = spare;
    }
    return best > limit ? limit + 1 : best;
}

// A bit for each letter, one for the digits and one for everything else.
std::uint32_t letterBit(char c) {
    if (c >= 'a' && c <= 'z') return 1u << (c - 'a');
    // Sharing a bit can only make the filter in find() let more through: "m31" and "m42" look
    // alike to it, and the edit distance then decides.
    if (c >= '0' && c <= '9') return 1u << 26;
    return 1u << 27;
}

// Orders hits: better first.
struct Rank {
    FindMatchKind kind;
    std::uint8_t typos, word;
    int priority;
    std::uint32_t length;
    int index;
    // The enum's order is the order of quality, so FindMatchKind must stay sorted best first. The
    // index comes last and differs between entries, so no two hits tie and the result does not
    // depend on the sort.
    bool operator<(const Rank& o) const {
        if (kind != o.kind) return kind < o.kind;
        if (typos != o.typos) return typos < o.typos;
        if (word != o.word) return word < o.word;
        if (priority != o.priority) return priority < o.priority;
        if (length != o.length) return length < o.length;
        return index < o.index;
    }
};

}  // namespace

// A space is only noted when signs are met and written before the next letter. That merges runs
// and leaves none at either end: " M--31 " becomes "m 31". Names and queries must both pass
// through here, or their keys would not compare.
std::size_t FindMatcher::fold(std::string_view text, std::span<char> out) {
    std::size_t n = 0;
    bool pendingSpace = false;
    char one[2];
    for (std::size_t i = 0; i < text.size();) {
        std::size_t start = i;
        char32_t c = decode(text, i);
        const char* plain = plainOf(c, one);
        if (plain && plain[0] == '\x01') continue;
        if (plain && plain[0] == 0) {
            pendingSpace = n > 0;
            continue;
        }
        if (pendingSpace && n < out.size()) out[n++] = ' ';
        pendingSpace = false;
        if (plain) {
            for (const char* p = plain; *p && n < out.size(); ++p) out[n++] = *p;
        } else {
            // A code point without a folding keeps its own UTF-8 bytes, so such scripts still
            // match, but only byte for byte.
            for (std::size_t k = start; k < i && n < out.size(); ++k) out[n++] = text[k];
        }
    }
    return n;
}

// The factors are estimates of bytes and words per name, not limits: longer names just make the
// buffers grow. The keys get twice the room since each name is stored with and without spaces.
void FindMatcher::reserve(std::size_t names) {
    entries_.reserve(names);
    text_.reserve(names * 16);
    keys_.reserve(names * 32);
    wordStarts_.reserve(names * 3);
}

// Entries hold offsets into the shared buffers rather than pointers, so they stay valid when a
// later add makes a buffer grow. "Ursa Major" stores "ursa major", then "ursamajor", with word
// starts 0 and 4.
void FindMatcher::add(std::string_view name, int priority) {
    std::array<char, kMaxFolded> folded{};
    std::size_t len = fold(name, folded);
    Entry e{};
    e.original = std::uint32_t(text_.size());
    e.originalLength = std::uint32_t(name.size());
    text_.append(name);
    e.spaced = std::uint32_t(keys_.size());
    e.spacedLength = std::uint32_t(len);
    keys_.append(folded.data(), len);
    e.compact = std::uint32_t(keys_.size());
    e.words = std::uint32_t(wordStarts_.size());
    std::size_t compactLen = 0;
    bool wordStart = true;
    for (std::size_t i = 0; i < len; ++i) {
        if (folded[i] == ' ') {
            wordStart = true;
            continue;
        }
        // An offset fits in a byte because a folded name has at most kMaxFolded, 64, bytes.
        // Raising that limit above 256 would need a wider type.
        if (wordStart) wordStarts_.push_back(std::uint8_t(compactLen));
        wordStart = false;
        keys_.push_back(folded[i]);
        e.letters |= letterBit(folded[i]);
        ++compactLen;
    }
    e.compactLength = std::uint32_t(compactLen);
    e.wordCount = std::uint32_t(wordStarts_.size() - e.words);
    e.priority = priority;
    entries_.push_back(e);
}

// The view points into text_, so a later add may leave it dangling. An index out of range gives an
// empty view.
std::string_view FindMatcher::name(int index) const {
    if (index < 0 || std::size_t(index) >= entries_.size()) return {};
    const Entry& e = entries_[std::size_t(index)];
    return std::string_view(text_).substr(e.original, e.originalLength);
}

// Goes through the entries once, gives each the best kind it qualifies for, and keeps the leading
// ones in a fixed array on the stack.
std::size_t FindMatcher::find(std::string_view query, std::span<FindHit> out) const {
    if (out.empty()) return 0;
    std::array<char, kMaxFolded> qs{}, qc{};
    std::size_t qsLen = fold(query, qs);
    std::size_t qcLen = 0;
    for (std::size_t i = 0; i < qsLen; ++i)
        if (qs[i] != ' ') qc[qcLen++] = qs[i];
    if (qcLen == 0) return 0;
    std::string_view spacedQ(qs.data(), qsLen), compactQ(qc.data(), qcLen);
    const int allowance = typoAllowance(qcLen);
    std::array<std::uint32_t, kMaxFolded> queryBits{};
    for (std::size_t i = 0; i < qcLen; ++i) queryBits[i] = letterBit(qc[i]);

    // The best out.size() so far, kept in order by insertion.
    constexpr std::size_t kKeep = 64;
    std::array<Rank, kKeep> best{};
    std::size_t keep = std::min(out.size(), kKeep), count = 0;
    auto offer = [&](const Rank& r) {
        // A full list drops a hit that does not beat its last one; otherwise the last is
        // overwritten and the new hit moves up. `keep` is at least 1, as an empty `out` has
        // returned already.
        if (count == keep && !(r < best[count - 1])) return;
        std::size_t at = count < keep ? count++ : count - 1;
        while (at > 0 && r < best[at - 1]) {
            best[at] = best[at - 1];
            --at;
        }
        best[at] = r;
    };

    // Cutting pieces from a view makes no copies; substr on the string itself would build a new
    // string for each entry.
    const std::string_view keys(keys_);
    for (std::size_t k = 0; k < entries_.size(); ++k) {
        const Entry& e = entries_[k];
        std::string_view spaced = keys.substr(e.spaced, e.spacedLength);
        std::string_view compact = keys.substr(e.compact, e.compactLength);
        Rank r{FindMatchKind::Typo, 0, 0, e.priority, e.compactLength, int(k)};
        if (spaced == spacedQ || compact == compactQ) {
            r.kind = FindMatchKind::Exact;
        } else if (spaced.starts_with(spacedQ) || compact.starts_with(compactQ)) {
            r.kind = FindMatchKind::Prefix;
        } else {
            bool found = false;
            // Word 0 was covered by the prefix test. Comparing in the compact text lets a query
            // run on into the following words, and the first word that fits is the one reported.
            for (std::uint32_t w = 1; w < e.wordCount && !found; ++w) {
                if (compact.substr(wordStarts_[e.words + w]).starts_with(compactQ)) {
                    r.kind = FindMatchKind::WordPrefix;
                    r.word = std::uint8_t(w);
                    found = true;
                }
            }
            if (!found && (spaced.find(spacedQ) != std::string_view::npos || compact.find(compactQ) != std::string_view::npos)) {
                r.kind = FindMatchKind::Substring;
                found = true;
            }
            if (!found) {
                if (allowance == 0) continue;
                // Each letter of the query that the name lacks costs an edit:
                // too many, and no beginning of it can be near enough.
                int missing = 0;
                for (std::size_t i = 0; i < qcLen && missing <= allowance; ++i) missing += (queryBits[i] & e.letters) == 0;
                if (missing > allowance) continue;
                int least = allowance + 1;
                std::uint8_t word = 0;
                for (std::uint32_t w = 0; w < std::max<std::uint32_t>(e.wordCount, 1); ++w) {
                    std::size_t from = e.wordCount ? wordStarts_[e.words + w] : 0;
                    // A later word has to need strictly fewer edits than the best so far, so on a
                    // tie the earlier word stays. The lower limit also ends the distance search
                    // sooner.
                    int d = prefixDistance(compactQ, compact.substr(from), std::min(least - 1, allowance));
                    if (d < least) {
                        least = d;
                        word = std::uint8_t(w);
                    }
                    // One edit is the least possible here: with none, the query would have matched
                    // as a prefix of the name or of a word above.
                    if (least == 1) break;
                }
                if (least > allowance) continue;
                r.typos = std::uint8_t(least);
                r.word = word;
            }
        }
        offer(r);
    }
    for (std::size_t i = 0; i < count; ++i) out[i] = FindHit{best[i].index, best[i].kind, best[i].typos, best[i].word};
    return count;
}

}  // namespace asterism
