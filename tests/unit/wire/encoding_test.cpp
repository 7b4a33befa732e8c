// The encodings both sides of the wire share: what one side writes the other
// reads back byte for byte, and malformed input is refused rather than
// guessed at.
#include <gtest/gtest.h>

#include <string>

#include "wire/encoding.hpp"

namespace asterism::wire {
namespace {

// The counter is an int because a char could never reach 256, so the loop would not end. The
// result holds a NUL byte and every byte above 0x7f.
std::string everyByte() {
    std::string all;
    for (int c = 0; c < 256; ++c) all.push_back(char(c));
    return all;
}

TEST(WireEncoding, HexAndPercentEncodingReadBackEveryByte) {
    const std::string all = everyByte();
    EXPECT_EQ(fromHex(toHex(all)), all);
    EXPECT_EQ(percentDecode(percentEncode(all), false), all);
    // percentEncode writes '+' as an escape, so turning plus into space on decoding must change
    // nothing here.
    EXPECT_EQ(percentDecode(percentEncode(all), true), all) << "an encoded '+' is not a space";
    // The dot is expected as %2E while '~', '-' and '_' stay as they are; the star's three UTF-8
    // bytes give three escapes.
    EXPECT_EQ(percentEncode("Event 1/\xe2\x98\x85~-_.a"), "Event%201%2F%E2%98%85~-_%2Ea");
    // The length is passed because the text starts with a NUL, at which the plain string
    // constructor would stop.
    EXPECT_EQ(toHex(std::string("\x00\xff\x7a", 3)), "00ff7a");
}

TEST(WireEncoding, PercentDecodingTakesEitherCaseAndRefusesMalformedEscapes) {
    // std::nullopt means refused, which differs from the empty text that decodes to an empty
    // string.
    const struct {
        const char* text;
        bool plusIsSpace;
        std::optional<std::string> decoded;
    } cases[] = {
        {"a%2fb%2Fc", false, "a/b/c"}, {"a+b", false, "a+b"},        {"a+b", true, "a b"},
        {"%", false, std::nullopt},    {"%4", false, std::nullopt},  {"ab%4", false, std::nullopt},
        {"%zz", false, std::nullopt},  {"%g0", false, std::nullopt}, {"", false, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(percentDecode(c.text, c.plusIsSpace), c.decoded) << c.text;
    // An odd number of digits is refused, and so is a non-hex digit; upper case is read although
    // toHex writes lower case.
    EXPECT_EQ(fromHex("0"), std::nullopt);
    EXPECT_EQ(fromHex("0g"), std::nullopt);
    EXPECT_EQ(fromHex("AbCd"), std::string("\xab\xcd"));
}

TEST(WireEncoding, Utf8SequencesAreCheckedAndLeadBytesMeasured) {
    const struct {
        std::string text;
        std::size_t length;  // 0: malformed
        char32_t cp;
    } cases[] = {
        {"A", 1, U'A'},
        {"\xc3\xa9", 2, U'\u00e9'},
        {"\xe2\x98\x85", 3, U'\u2605'},
        {"\xf0\x9f\x8c\x9f", 4, U'\U0001F31F'},
        {"\xc0\xaf", 0, 0},          // overlong '/'
        {"\xed\xa0\x80", 0, 0},      // a surrogate
        {"\xf4\x90\x80\x80", 0, 0},  // past U+10FFFF
        {"\xe2\x98", 0, 0},          // cut short
        {"\x80", 0, 0},              // a continuation byte alone
        {"\xe2\x28\xa1", 0, 0},      // a second byte that does not continue
    };
    for (const auto& c : cases) {
        // The code point is compared only for well-formed rows.
        char32_t cp = 0;
        EXPECT_EQ(utf8Sequence(c.text, 0, cp), c.length) << toHex(c.text);
        if (c.length) {
            EXPECT_EQ(cp, c.cp) << toHex(c.text);
        }
    }
    char32_t cp = 0;
    // An offset equal to the size yields 0, like malformed input.
    EXPECT_EQ(utf8Sequence("ab", 2, cp), 0u) << "past the end";
    EXPECT_EQ(utf8LeadLength('a'), 1u);
    EXPECT_EQ(utf8LeadLength(0xc3), 2u);
    EXPECT_EQ(utf8LeadLength(0xe2), 3u);
    EXPECT_EQ(utf8LeadLength(0xf0), 4u);
    // Bytes that cannot lead a sequence measure 1, so stepping by the result still moves forward.
    EXPECT_EQ(utf8LeadLength(0x80), 1u) << "a stray continuation byte";
    EXPECT_EQ(utf8LeadLength(0xf8), 1u) << "no sequence starts so";
}

}  // namespace
}  // namespace asterism::wire
