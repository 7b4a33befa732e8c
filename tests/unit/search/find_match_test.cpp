// Find's forgiving matching: folding, the ranking of matches and typos, on a
// small list of real sky names.
#include "search/find_match.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using asterism::FindHit;
using asterism::FindMatcher;
using asterism::FindMatchKind;

namespace {

std::string folded(std::string_view text) {
    std::array<char, FindMatcher::kMaxFolded> out{};
    return std::string(out.data(), FindMatcher::fold(text, out));
}

struct Fixture {
    FindMatcher m;
    Fixture() {
        for (const char* n :
             {"Sirius",     "Canopus",    "Arcturus",    "Vega",        "Betelgeuse", "Rigel",      "Polaris",
              "Ursa Major", "Ursa Minor", "Canis Major", "Canis Minor", "Orion",      "Andromeda",  "Andromeda Galaxy",
              "M31",        "M13",        "M1",          "Crab Nebula", "Bélénos",    "α Centauri", "Barnard's Star",
              "Sun",        "Saturn",     "Moon",        "Mars",        "Mercury",    "Deneb",      "Deneb Kaitos",
              "Denebola",   "Gacrux",     "Acrux",       "仙女座"})
            m.add(n);
        m.add("Mira", 5);
        m.add("Mirach", 1);
        m.add("Mirfak", 2);
    }
    std::vector<std::string> names(std::string_view query, std::size_t room = 8) const {
        std::vector<FindHit> hits(room);
        std::size_t n = m.find(query, hits);
        std::vector<std::string> out;
        for (std::size_t i = 0; i < n; ++i) out.emplace_back(m.name(hits[i].index));
        return out;
    }
    FindHit first(std::string_view query) const {
        std::array<FindHit, 1> hit{};
        return m.find(query, hit) ? hit[0] : FindHit{};
    }
};

}  // namespace

TEST(FindMatch, FoldsCaseAccentsGreekAndSigns) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"Ursa Major", "ursa major"},
        {"  Bélénos ", "belenos"},
        {"Łódź", "lodz"},
        {"Straße", "strasse"},
        {"ŒUVRE", "oeuvre"},
        {"Æsir Ø", "aesir o"},
        {"e\xCC\x81toile", "etoile"},  // e + combining acute
        {"α Cen", "alpha cen"},
        {"ΩMEGA", "omegamega"},
        {"HIP\xE2\x80\x89"
         "123",
         "hip 123"},  // a thin space
        {"Barnard's Star", "barnard s star"},
        {"M-31", "m 31"},
        {"--", ""},
        {"仙女座", "仙女座"},
        // Bytes that are no UTF-8 are read as Latin-1, never skipped over.
        {"\xC3", "a"},
        {"ab\xFF"
         "cd",
         "abycd"},
        {"\x80x", "\x80x"},
    };
    for (const Case& c : cases) EXPECT_EQ(folded(c.in), c.out) << c.in;
    // Cut at the room given, never past it.
    std::array<char, 4> small{};
    EXPECT_EQ(FindMatcher::fold("Betelgeuse", small), 4u);
    EXPECT_EQ(std::string(small.data(), 4), "bete");
}

TEST(FindMatch, RanksExactPrefixWordSubstringThenTypos) {
    Fixture f;
    struct Case {
        const char* query;
        std::vector<std::string> best;
        FindMatchKind kind;
        int typos;
    };
    const Case cases[] = {
        {"sirius", {"Sirius"}, FindMatchKind::Exact, 0},
        {"SIR", {"Sirius"}, FindMatchKind::Prefix, 0},
        {"ursa", {"Ursa Major", "Ursa Minor"}, FindMatchKind::Prefix, 0},
        {"major", {"Ursa Major", "Canis Major"}, FindMatchKind::WordPrefix, 0},
        {"belenos", {"Bélénos"}, FindMatchKind::Exact, 0},
        {"BÉLÉ", {"Bélénos"}, FindMatchKind::Prefix, 0},
        {"ursamajor", {"Ursa Major"}, FindMatchKind::Exact, 0},
        {"m 31", {"M31"}, FindMatchKind::Exact, 0},
        {"M-31", {"M31"}, FindMatchKind::Exact, 0},
        {"m1", {"M1", "M13"}, FindMatchKind::Exact, 0},
        {"barnards", {"Barnard's Star"}, FindMatchKind::Prefix, 0},
        {"andromeda", {"Andromeda", "Andromeda Galaxy"}, FindMatchKind::Exact, 0},
        {"deneb", {"Deneb", "Denebola", "Deneb Kaitos"}, FindMatchKind::Exact, 0},
        {"nebula", {"Crab Nebula"}, FindMatchKind::WordPrefix, 0},
        {"rux", {"Acrux", "Gacrux"}, FindMatchKind::Substring, 0},
        {"alpha cen", {"α Centauri"}, FindMatchKind::Prefix, 0},
        {"centauri", {"α Centauri"}, FindMatchKind::WordPrefix, 0},
        {"仙女", {"仙女座"}, FindMatchKind::Prefix, 0},
        // Typos: a swap, a letter missing, one too many, one wrong.
        {"betelguese", {"Betelgeuse"}, FindMatchKind::Typo, 1},
        {"andromda", {"Andromeda", "Andromeda Galaxy"}, FindMatchKind::Typo, 1},
        {"sunn", {"Sun"}, FindMatchKind::Typo, 1},
        {"satrun", {"Saturn"}, FindMatchKind::Typo, 1},
        {"pilaris", {"Polaris"}, FindMatchKind::Typo, 1},
        {"arcturis", {"Arcturus"}, FindMatchKind::Typo, 1},
        {"bettelgese", {"Betelgeuse"}, FindMatchKind::Typo, 2},   // from 6 letters on, two edits
        {"galxy", {"Andromeda Galaxy"}, FindMatchKind::Typo, 1},  // a typo in a later word
        // Equally good matches by the caller's priority, then length.
        {"mir", {"Mirach", "Mirfak", "Mira"}, FindMatchKind::Prefix, 0},
        {"mira", {"Mira", "Mirach"}, FindMatchKind::Exact, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got = f.names(c.query);
        ASSERT_GE(got.size(), c.best.size()) << c.query;
        for (std::size_t i = 0; i < c.best.size(); ++i) EXPECT_EQ(got[i], c.best[i]) << c.query << " #" << i;
        FindHit h = f.first(c.query);
        EXPECT_EQ(h.kind, c.kind) << c.query;
        EXPECT_EQ(h.typos, c.typos) << c.query;
    }
    // Better kinds never rank below worse ones, whatever the query.
    for (const char* q : {"a", "ma", "mar", "can", "or", "star", "mino", "ra"}) {
        std::vector<FindHit> hits(40);
        std::size_t n = f.m.find(q, hits);
        for (std::size_t i = 1; i < n; ++i) EXPECT_LE(hits[i - 1].kind, hits[i].kind) << q;
    }
}

TEST(FindMatch, RefusesTooFarAndEmptyQueriesAndKeepsToItsRoom) {
    Fixture f;
    // Short queries forgive nothing; longer ones only so much.
    for (const char* q : {"sn", "xyzzy", "qirxab", "betelgoosey", "zz", "qqqq"}) EXPECT_TRUE(f.names(q).empty()) << q;
    for (const char* q : {"", " ", "--", "'"}) EXPECT_TRUE(f.names(q).empty()) << "[" << q << "]";
    // As many as there is room for, the best of them.
    std::vector<std::string> two = f.names("m", 2);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0], "M1");
    EXPECT_EQ(two[1], "M31");  // as short as M13, and added first
    EXPECT_EQ(f.m.find("m", std::span<FindHit>{}), 0u);
    // Long and broken input is cut, not overrun.
    EXPECT_TRUE(f.names(std::string(500, 'a')).empty());
    EXPECT_NO_FATAL_FAILURE(f.names("\xF0\x9F"));
    EXPECT_EQ(f.m.name(-1), "");
    EXPECT_EQ(f.m.name(int(f.m.size())), "");
    // Letter by letter a name stays the first hit from its first letters on.
    std::string typed;
    for (char ch : std::string("betelgeuse")) {
        typed += ch;
        if (typed.size() < 3) continue;  // "be" is Bélénos's beginning too, and shorter
        std::vector<std::string> got = f.names(typed);
        ASSERT_FALSE(got.empty()) << typed;
        EXPECT_EQ(got.front(), "Betelgeuse") << typed;
    }
}
