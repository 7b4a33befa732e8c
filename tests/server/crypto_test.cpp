#include "crypto.hpp"
#include "settings.hpp"

#include <gtest/gtest.h>

#include <set>

namespace asterism::server {
namespace {

TEST(Crypto, Pbkdf2MatchesPublishedVectors) {
    // PBKDF2-HMAC-SHA256 test vectors published with RFC 7914 (section 11).
    EXPECT_EQ(wire::toHex(wire::pbkdf2Sha256("passwd", "salt", 1, 64)),
              "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
              "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
    EXPECT_EQ(wire::toHex(wire::pbkdf2Sha256("Password", "NaCl", 80000, 64)),
              "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
              "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
}

TEST(Crypto, Sha256AndHex) {
    EXPECT_EQ(wire::toHex(wire::sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(wire::fromHex("00ff7a"), std::string("\x00\xff\x7a", 3));
    EXPECT_EQ(wire::fromHex("abc"), std::nullopt);
    EXPECT_EQ(wire::fromHex("zz"), std::nullopt);
}

TEST(Crypto, Base64UrlHasNoPaddingOrUnsafeCharacters) {
    const struct {
        std::string raw;
        const char* encoded;
    } cases[] = {{"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"foob", "Zm9vYg"}, {"\xfb\xff", "-_8"}};
    for (const auto& c : cases) EXPECT_EQ(wire::toBase64Url(c.raw), c.encoded) << c.raw;
    EXPECT_EQ(random_token().size(), 43u);
}

TEST(Crypto, RandomTextUsesOnlyItsAlphabet) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const std::string t = random_text(12, "ab3");
        EXPECT_EQ(t.size(), 12u);
        EXPECT_EQ(t.find_first_not_of("ab3"), std::string::npos) << t;
        seen.insert(t);
    }
    EXPECT_GT(seen.size(), 45u);  // 3^12 choices: repeats are rare
}

TEST(Crypto, ConstantTimeEquality) {
    EXPECT_TRUE(wire::equalConstantTime("secret", "secret"));
    EXPECT_FALSE(wire::equalConstantTime("secret", "Secret"));
    EXPECT_FALSE(wire::equalConstantTime("secret", "secret "));
    EXPECT_TRUE(wire::equalConstantTime("", ""));
}

TEST(Account, AcceptsOnlyTheExactNameAndPassword) {
    Account account = Account::create("Stargazer12", "pa55 Word");
    EXPECT_GE(account.iterations, 600000u);
    EXPECT_EQ(account.salt.size(), 16u);
    EXPECT_NE(Account::create("Stargazer12", "pa55 Word").salt, account.salt);

    // Fewer rounds for the table below; the rule under test is the comparison.
    account.iterations = 1000;
    account.hash = wire::pbkdf2Sha256("pa55 Word", account.salt, account.iterations);
    const struct {
        const char* name;
        const char* password;
        bool accepted;
    } cases[] = {
        {"Stargazer12", "pa55 Word", true},   {"stargazer12", "pa55 Word", false},
        {"Stargazer12 ", "pa55 Word", false}, {" Stargazer12", "pa55 Word", false},
        {"Stargazer12", "PA55 WORD", false},  {"Stargazer12", "pa55 Word ", false},
        {"Stargazer12", "pa55Word", false},   {"", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(account.accepts(c.name, c.password), c.accepted) << "\"" << c.name << "\" / \"" << c.password << "\"";
    }
    Account empty;
    empty.name = "";
    empty.salt = std::string(16, 's');
    empty.iterations = 1;
    empty.hash = wire::pbkdf2Sha256("", empty.salt, 1);
    EXPECT_TRUE(empty.accepts("", ""));
    EXPECT_FALSE(empty.accepts(" ", ""));
}

}  // namespace
}  // namespace asterism::server
