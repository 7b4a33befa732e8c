/*
 * Tests the rules for keys and paths in the store: which keys are accepted, how an URL path or a
 * query value becomes a list of keys, and how two paths are related. key_fault judges a single
 * key, and the two parsers report the same kinds of fault for a key inside a path. The parsers
 * differ in order: a URL path is split before it is decoded, while a follow value is decoded
 * before it is split.
 */
#include "store_path.hpp"

#include <gtest/gtest.h>

namespace asterism::server {
namespace {

struct KeyCase {
    const char* what;
    // A std::string, so that a key can contain a NUL byte.
    std::string key;
    bool ok;
    const char* fault_part;  // a piece of the fault text when refused
};

TEST(StorePath, KeyRules) {
    // The limit of 768 counts bytes, not characters. "\xc2\x85" is valid UTF-8 for U+0085 and is
    // refused as a control character, while a lone \x80 is not UTF-8 at all. "\xc0\xaf" would
    // decode to '/' in a decoder that accepts overlong forms, which would get round the slash
    // rule.
    const KeyCase cases[] = {
        {"plain key", "Events", true, ""},
        {"space inside", "Event 1", true, ""},
        {"UTF-8 letters", "\xc3\xa9v\xc3\xa9nement \xe2\x98\x85", true, ""},
        {"768 bytes", std::string(768, 'k'), true, ""},
        {"769 bytes", std::string(769, 'k'), false, "769 bytes"},
        {"empty", "", false, "empty"},
        {"dot", "a.b", false, "'.'"},
        {"hash", "a#b", false, "'#'"},
        {"dollar", "$a", false, "'$'"},
        {"open bracket", "a[", false, "'['"},
        {"close bracket", "]", false, "']'"},
        {"slash", "a/b", false, "'/'"},
        {"newline", "a\nb", false, "control"},
        {"NUL", std::string("a\0b", 3), false, "control"},
        {"DEL", "a\x7f", false, "control"},
        {"C1 control U+0085", "a\xc2\x85", false, "control"},
        {"lone continuation byte", "a\x80", false, "UTF-8"},
        {"overlong slash", "\xc0\xaf", false, "UTF-8"},
        {"surrogate", "\xed\xa0\x80", false, "UTF-8"},
        {"truncated sequence", "\xe2\x98", false, "UTF-8"},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        const auto fault = key_fault(c.key);
        EXPECT_EQ(!fault.has_value(), c.ok);
        if (fault) {
            EXPECT_NE(fault->find(c.fault_part), std::string::npos) << *fault;
        }
    }
}

TEST(StorePath, ParsesUrlSegments) {
    const PathParse p = parse_store_path("Events/Event%201/EventDate");
    ASSERT_TRUE(p.ok()) << p.fault;
    EXPECT_EQ(p.path, (StorePath{"Events", "Event 1", "EventDate"}));
    EXPECT_EQ(path_text(p.path), "Events/Event 1/EventDate");
    EXPECT_EQ(split_path_text(path_text(p.path)), p.path);
    // '+' is a plain character in a URL path.
    EXPECT_EQ(parse_store_path("a+b").path, (StorePath{"a+b"}));
    // The empty path is valid and has no keys. A refused path is empty as well, so only ok() tells
    // the two apart.
    EXPECT_TRUE(parse_store_path("").ok());
    EXPECT_TRUE(parse_store_path("").path.empty());

    const std::string encoded = wire::percentEncode("Event 1 \xe2\x98\x85%/");
    EXPECT_EQ(wire::percentDecode(encoded, false), std::optional<std::string>("Event 1 \xe2\x98\x85%/"));
}

TEST(StorePath, RefusesBadPaths) {
    std::string thirty_three;
    for (int i = 0; i < 33; ++i) thirty_three += (i ? "/k" : "k");
    std::string thirty_two;
    for (int i = 0; i < 32; ++i) thirty_two += (i ? "/k" : "k");
    // 32 keys is the longest path accepted; one more is refused below.
    EXPECT_TRUE(parse_store_path(thirty_two).ok());

    // Keys are numbered from 1 in the messages, so the gap in "a//b" is key 2. "a%2Fb" stays one
    // key when split, and the slash that appears on decoding is then refused.
    const struct {
        const char* what;
        std::string encoded;
        const char* fault_part;
    } cases[] = {
        {"33 keys", thirty_three, "more than 32 keys"},
        {"empty segment", "a//b", "key 2 of the path: a key is empty"},
        {"trailing slash", "a/", "key 2"},
        {"encoded slash inside a key", "a%2Fb", "'/'"},
        {"encoded dot", "a/%2E", "'.'"},
        {"malformed escape", "a%zz", "malformed"},
        {"truncated escape", "a%2", "malformed"},
        {"encoded control", "a%0A", "control"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PathParse p = parse_store_path(c.encoded);
        EXPECT_FALSE(p.ok());
        EXPECT_TRUE(p.path.empty());
        EXPECT_NE(p.fault.find(c.fault_part), std::string::npos) << p.fault;
    }
}

TEST(StorePath, FollowValuesReadBothQuerySpellings) {
    // Hand-written (%20, literal '/') and form-encoded ('+', %2F) spellings.
    for (const char* raw : {"Events/Event%201", "Events%2FEvent+1", "Events/Event+1"}) {
        SCOPED_TRACE(raw);
        const PathParse p = parse_follow_path(raw);
        ASSERT_TRUE(p.ok()) << p.fault;
        EXPECT_EQ(p.path, (StorePath{"Events", "Event 1"}));
    }
    // An escaped plus is how a follow value spells a real '+', as a bare one is read as a space.
    EXPECT_EQ(parse_follow_path("a%2Bb").path, (StorePath{"a+b"}));
    // Decodes to "Events//X", whose second key is empty.
    EXPECT_FALSE(parse_follow_path("Events%2F%2FX").ok());
    EXPECT_FALSE(parse_follow_path("a%2E").ok());
}

TEST(StorePath, AncestorRelation) {
    EXPECT_TRUE(is_at_or_above("", "Events"));
    EXPECT_TRUE(is_at_or_above("Events", "Events"));
    EXPECT_TRUE(is_at_or_above("Events", "Events/Event 1"));
    // "Events" is a prefix of the text "Events 2", but no '/' follows it, so they are different
    // keys.
    EXPECT_FALSE(is_at_or_above("Events", "Events 2"));
    EXPECT_FALSE(is_at_or_above("Events/Event 1", "Events"));
    EXPECT_FALSE(is_at_or_above("Event", "Events"));
}

}  // namespace
}  // namespace asterism::server
