// The hover targets' names read as signed 16-bit numbers: which names open a
// sign (and which one), and which count as no number.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "presentation/constilation_script.hpp"

namespace asterism {
namespace {

// Checks parseInt16 first against a table that pairs each name with the number it should give, or
// nullopt for none, then against slices cut from a longer buffer. Expected numbers are held as
// int, so results are widened before they are compared.
struct NameCase {
    const char* what;
    std::string_view name;
    std::optional<int> number;
};

// The range is uneven, -32768 to 32767, so each end has the last value that fits and the first
// that doesn't. The non-breaking space row splits its literal because a hex escape takes every hex
// digit after it and would swallow the 7.
const NameCase kNames[] = {
    {"plain digit", "7", 7},
    {"leading zero", "07", 7},
    {"many leading zeros", "0000000000000000000007", 7},
    {"plus sign", "+7", 7},
    {"minus sign", "-7", -7},
    {"blanks around", " 7 ", 7},
    {"tab, line feed, vertical tab, form feed, return", "\t\n\v\f\r7\r\f\v\n\t", 7},
    {"sign after white space", "  -12", -12},
    {"zero", "0", 0},
    {"minus zero", "-0", 0},
    {"largest", "32767", 32767},
    {"smallest", "-32768", -32768},
    {"one above the largest", "32768", std::nullopt},
    {"one below the smallest", "-32769", std::nullopt},
    {"far out of range", "40000", std::nullopt},
    {"digits that overflow 64 bits", "99999999999999999999999", std::nullopt},
    {"trailing letter", "7a", std::nullopt},
    {"leading letter", "a7", std::nullopt},
    {"empty", "", std::nullopt},
    {"only blanks", "   ", std::nullopt},
    {"sign alone", "+", std::nullopt},
    {"two signs", "+-7", std::nullopt},
    {"blank between sign and digits", "- 7", std::nullopt},
    {"blank inside the digits", "1 2", std::nullopt},
    {"decimal point", "7.0", std::nullopt},
    {"hexadecimal", "0x7", std::nullopt},
    {"non-breaking space is not white space",
     "\xC2\xA0"
     "7",
     std::nullopt},
    {"trailing sign", "7-", std::nullopt},
    {"a word", "water", std::nullopt},
};

TEST(NameNumber, ReadsSigned16BitDecimalNames) {
    for (const NameCase& c : kNames) {
        SCOPED_TRACE(c.what);
        std::optional<std::int16_t> got = parseInt16(c.name);
        // A mismatch ends the whole test, so later rows don't run; past it, a present result
        // guarantees that c.number can be dereferenced.
        ASSERT_EQ(got.has_value(), c.number.has_value());
        if (got) {
            EXPECT_EQ(int(*got), *c.number);
        }
    }
}

// The name is read in place: a view into a larger buffer stops at its end.
TEST(NameNumber, ReadsOnlyTheViewedCharacters) {
    constexpr std::string_view buffer = "12345";
    // A parser running on past the view would return 12345, which also fits in 16 bits.
    EXPECT_EQ(parseInt16(buffer.substr(0, 2)), std::optional<std::int16_t>(12));
    EXPECT_EQ(parseInt16(buffer.substr(1, 0)), std::nullopt);
}

}  // namespace
}  // namespace asterism
