// Reading typed coordinates (see place_text.hpp).
#include "astro/place_text.hpp"

#include <cmath>
#include <cstdio>
#include <vector>

namespace asterism::astro {

namespace {

// Turns a typed latitude, longitude and optional height into a checked place, or into a sentence
// saying why the text was refused. Control runs in stages: the text becomes tokens, the tokens are
// grouped into values of up to three numbers, each value is folded into signed degrees or a
// height, and the results are fitted to latitude, longitude and height before the range checks.
// The first problem met ends the reading, so a result carries either a place or one message.
// Nothing is kept between calls.
enum class Mark : std::uint8_t { None, Deg, Min, Sec, Metre };

// One struct serves all four kinds: value, negative and text matter for a Number, mark for a Unit
// and letter for a Letter. A default Token is a Separator.
struct Token {
    enum Kind : std::uint8_t { Number, Unit, Letter, Separator } kind = Separator;
    double value = 0;
    bool negative = false;
    std::string text;
    Mark mark = Mark::None;
    char letter = 0;  // N S E W

    static Token separator() { return Token{}; }
    static Token unit(Mark m) {
        Token t;
        t.kind = Unit;
        t.mark = m;
        return t;
    }
    static Token hemisphere(char c) {
        Token t;
        t.kind = Letter;
        t.letter = c;
        return t;
    }
};

// One coordinate or height being gathered. The position in parts gives a number its meaning (0
// degrees, 1 minutes, 2 seconds), and its Mark stays None unless a unit follows it. The sign is
// held once for the whole value.
struct Value {
    std::vector<std::pair<double, Mark>> parts;  // degrees, minutes, seconds
    bool negative = false;
    char letter = 0;
    std::string text;  // as typed, for messages
};

// Up to ten significant digits without trailing zeros, so a message shows 95 and not 95.000000.
std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

// ok keeps its default of false, so setting the message is enough to mark a refusal.
PlaceText fail(std::string message) {
    PlaceText r;
    r.error = std::move(message);
    return r;
}

const char* kExample = "like 51.48 N, 0.01 W or 51.48, -0.01";

// UTF-8 marks: ° (C2 B0), º (C2 BA), ′ (E2 80 B2), ″ (E2 80 B3), ’ (E2 80 99), ” (E2 80 9D).
bool readMark(std::string_view s, std::size_t& i, Mark& m) {
    // Near the end of the text substr returns fewer bytes, which compare unequal, so a mark cut
    // short is not matched.
    auto at = [&](std::string_view w) { return s.substr(i, w.size()) == w; };
    struct M {
        std::string_view text;
        Mark mark;
    };
    // The first match wins, so two single quotes must stand before one: otherwise 38'' would read
    // as two minute marks instead of seconds.
    static constexpr M kMarks[] = {{"\xC2\xB0", Mark::Deg},
                                   {"\xC2\xBA", Mark::Deg},
                                   {"\xE2\x80\xB2", Mark::Min},
                                   {"\xE2\x80\x99", Mark::Min},
                                   {"\xE2\x80\xB3", Mark::Sec},
                                   {"\xE2\x80\x9D", Mark::Sec},
                                   {"''", Mark::Sec},
                                   {"'", Mark::Min},
                                   {"\"", Mark::Sec}};
    for (const M& k : kMarks) {
        if (at(k.text)) {
            m = k.mark;
            i += k.text.size();
            return true;
        }
    }
    return false;
}

// ASCII only, so the bytes of a UTF-8 character never count as part of a word.
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Splits the text into tokens, or says what it could not read.
bool tokenize(std::string_view s, std::vector<Token>& out, std::string& error) {
    // The loop header does not advance i: each branch must move it past what it read or return, or
    // the loop would not end.
    for (std::size_t i = 0; i < s.size();) {
        char c = s[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++i;
            continue;
        }
        // A comma is a separator even between digits, so "51,48" gives the two values 51 and 48,
        // not a decimal fraction.
        if (c == ',' || c == ';' || c == '/') {
            out.push_back(Token::separator());
            ++i;
            continue;
        }
        Mark m;
        if (readMark(s, i, m)) {
            out.push_back(Token::unit(m));
            continue;
        }
        if (c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9') || s.substr(i, 3) == "\xE2\x88\x92") {
            std::size_t start = i;
            bool negative = false;
            if (c == '+' || c == '-') {
                negative = c == '-';
                ++i;
            } else if (s.substr(i, 3) == "\xE2\x88\x92") {  // a typeset minus
                negative = true;
                i += 3;
            }
            // The sign stays out of the parsed digits and lives in the flag. In "-0° 30′" the
            // number is 0, and a sign kept only in the value would be lost on the minutes.
            std::size_t digitsFrom = i;
            bool dot = false, digits = false;
            while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || (s[i] == '.' && !dot))) {
                if (s[i] == '.') dot = true;
                else digits = true;
                ++i;
            }
            if (!digits) {
                // Quotes one character beyond the sign or dot when there is one, so "-x" is shown
                // whole.
                error = "\"" + std::string(s.substr(start, i - start + (i < s.size() ? 1 : 0))) + "\" is not a number";
                return false;
            }
            Token t;
            t.kind = Token::Number;
            // strtod needs a terminated string, which a view does not promise, hence the copy.
            // Only digits and at most one dot reach it, so exponents and words such as "inf"
            // cannot get in this way.
            t.value = std::strtod(std::string(s.substr(digitsFrom, i - digitsFrom)).c_str(), nullptr);
            t.negative = negative;
            t.text = std::string(s.substr(start, i - start));
            out.push_back(t);
            continue;
        }
        if (isLetter(c)) {
            std::size_t start = i;
            while (i < s.size() && isLetter(s[i])) ++i;
            std::string word(s.substr(start, i - start));
            // Case is folded before comparing, and the whole run of letters is one word: "NE" is
            // not split into two hemispheres but refused, quoted as "ne".
            for (char& ch : word) ch = char(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
            auto unit = [&](Mark mk) { out.push_back(Token::unit(mk)); };
            if (word == "n" || word == "north") out.push_back(Token::hemisphere('N'));
            else if (word == "s" && !(out.size() && out.back().kind == Token::Number)) out.push_back(Token::hemisphere('S'));
            else if (word == "south") out.push_back(Token::hemisphere('S'));
            else if (word == "e" || word == "east") out.push_back(Token::hemisphere('E'));
            else if (word == "w" || word == "west") out.push_back(Token::hemisphere('W'));
            else if (word == "d" || word == "deg") unit(Mark::Deg);
            else if (word == "m" && out.size() && out.back().kind == Token::Number) unit(Mark::Min);
            else if (word == "s") {
                // After a number: seconds when minutes came before, else south.
                bool afterMinutes = out.size() >= 2 && out[out.size() - 2].kind == Token::Unit &&
                                    out[out.size() - 2].mark == Mark::Min;
                // In "51 d 28 m 38 s" the token before 38 is a minute mark, so s means seconds; in
                // "33 52 S" it is a plain number, so S means south.
                if (afterMinutes) unit(Mark::Sec);
                else out.push_back(Token::hemisphere('S'));
            } else if (word == "metres" || word == "meters" || word == "metre" || word == "meter") unit(Mark::Metre);
            else {
                error = "\"" + word + "\" is not a coordinate: " + kExample;
                return false;
            }
            continue;
        }
        // The lead byte tells how long the UTF-8 character is, so the message quotes all of it
        // rather than a broken first byte.
        std::size_t len = (static_cast<unsigned char>(c) & 0xE0) == 0xC0   ? 2
                          : (static_cast<unsigned char>(c) & 0xF0) == 0xE0 ? 3
                          : (static_cast<unsigned char>(c) & 0xF8) == 0xF0 ? 4
                                                                           : 1;
        error = "\"" + std::string(s.substr(i, len)) + "\" is not part of a coordinate: " + kExample;
        return false;
    }
    return true;
}

}  // namespace

PlaceText parsePlace(std::string_view text) {
    std::vector<Token> tokens;
    std::string error;
    if (!tokenize(text, tokens, error)) return fail(error);
    // These look over the whole text before grouping starts, because how a number is grouped can
    // depend on a letter or mark that comes later.
    bool anyNumber = false, anyLetter = false, anyDegreeMark = false, anySeparator = false;
    for (const Token& t : tokens) {
        anyNumber |= t.kind == Token::Number;
        anyLetter |= t.kind == Token::Letter;
        anySeparator |= t.kind == Token::Separator;
        anyDegreeMark |= t.kind == Token::Unit && t.mark == Mark::Deg;
    }
    if (!anyNumber) return fail(std::string("No coordinates: give a latitude and a longitude, ") + kExample);

    // Group the tokens into values: a hemisphere letter opens (when the text
    // starts with one) or closes each value; without letters, separators do;
    // without either, every number is a value of its own, or with degree
    // marks each number marked as degrees starts one.
    std::vector<Value> values;
    Value cur;
    // The first token settles the style for the whole text: with a letter in front, each letter
    // opens a value; otherwise each letter closes one.
    bool leading = !tokens.empty() && tokens[0].kind == Token::Letter;
    auto close = [&]() {
        // Closing with nothing gathered adds no value, so the comma in "51 N, 0 W", which follows
        // a letter that has already closed its value, does no harm. A letter alone is kept, to be
        // refused later with its own message.
        if (!cur.parts.empty() || cur.letter) values.push_back(cur);
        cur = Value{};
    };
    for (std::size_t k = 0; k < tokens.size(); ++k) {
        const Token& t = tokens[k];
        switch (t.kind) {
            case Token::Separator: close(); break;
            case Token::Letter:
                if (leading) {
                    close();
                    cur.letter = t.letter;
                } else {
                    // A separator has already closed the number in "51, N", so the letter finds
                    // nothing to belong to.
                    if (cur.parts.empty()) return fail(std::string("\"") + t.letter + "\" stands before its value; " + kExample);
                    cur.letter = t.letter;
                    close();
                }
                break;
            case Token::Unit: {
                // A mark belongs to the number just before it, and a number takes only one.
                if (cur.parts.empty() || cur.parts.back().second != Mark::None)
                    return fail(std::string("A mark of degrees, minutes or seconds stands without its number: ") + kExample);
                // The tokenizer reads "m" after a number as minutes. In "-33.87, 151.21, 40 m" two
                // values are already closed, so the mark on 40 becomes metres; in "51 d 28 m" it
                // stays minutes.
                Mark m = t.mark;
                // "m" after a value that is already whole degrees alone reads as metres.
                if (m == Mark::Min && cur.parts.size() == 1 && values.size() >= 2 && !anyDegreeMark) m = Mark::Metre;
                cur.parts.back().second = m;
                break;
            }
            case Token::Number: {
                // Without letters, separators or marks, each number is a value of its own.
                bool startsNew = false;
                // Decides whether this number continues the value or begins another. In "51° 28′
                // 0° 1′", 28 continues, since no degree mark follows it, while 0 is followed by
                // one and begins the second value. In "51.48 -0.01" nothing groups the numbers, so
                // each stands alone.
                if (!cur.parts.empty()) {
                    Mark last = cur.parts.back().second;
                    if (last == Mark::Sec || last == Mark::Metre) startsNew = true;
                    else if (!anyLetter && !anySeparator && !anyDegreeMark) startsNew = true;
                    else if (anyDegreeMark && !anyLetter && !anySeparator && last == Mark::None) startsNew = true;
                    else if (anyDegreeMark && k + 1 < tokens.size() && tokens[k + 1].kind == Token::Unit &&
                             tokens[k + 1].mark == Mark::Deg)
                        startsNew = true;
                }
                if (startsNew) close();
                // Must come after the close above: the minus in "51.48 -0.01" then opens a new
                // value and is accepted, while the one in "51 -28 N" falls inside a value and is
                // refused.
                if (!cur.parts.empty() && t.negative) return fail("\"" + t.text + "\": only the degrees may carry a sign");
                if (cur.parts.empty()) {
                    cur.negative = t.negative;
                    cur.text.clear();
                }
                if (!cur.text.empty()) cur.text += ' ';
                cur.text += t.text;
                cur.parts.push_back({t.value, Mark::None});
                break;
            }
        }
    }
    // The last value often has no separator or letter after it to close it.
    close();

    // The values: one per coordinate, and the height if a third is given.
    double lat = 0, lon = 0, height = 0;
    // Flags rather than a test of the numbers, since 0 is a valid latitude, longitude and height.
    bool haveLat = false, haveLon = false, haveHeight = false;
    struct Plain {
        double deg;
        // True for a single number without a mark, fraction or not; only such a value may serve as
        // a height without its unit.
        bool whole;
    };  // a value without a letter
    std::vector<Plain> plain;
    for (const Value& v : values) {
        // Happens when letters lead, as in "N W 5", where W closes N before any number has come.
        if (v.parts.empty()) return fail(std::string("\"") + v.letter + "\" has no value; " + kExample);
        // A value in metres is the height wherever it stands, and is taken out before the rules
        // for degrees.
        if (v.parts.size() == 1 && v.parts[0].second == Mark::Metre) {
            if (haveHeight) return fail("Two heights given");
            height = (v.negative ? -1 : 1) * v.parts[0].first;
            haveHeight = true;
            continue;
        }
        // Also keeps the index into kOrder below within its three entries.
        if (v.parts.size() > 3) return fail("\"" + v.text + "\" has more than degrees, minutes and seconds");
        // Degrees, minutes, seconds in that order, only the last with a fraction.
        constexpr Mark kOrder[3] = {Mark::Deg, Mark::Min, Mark::Sec};
        double deg = 0;
        for (std::size_t i = 0; i < v.parts.size(); ++i) {
            Mark m = v.parts[i].second;
            // An unmarked number takes its meaning from its position; a marked one must agree with
            // it, so "30′ N" is refused for lacking degrees.
            if (m != Mark::None && m != kOrder[i])
                return fail("\"" + v.text + "\": the degrees, minutes and seconds are out of order");
            double x = v.parts[i].first;
            if (i > 0 && x >= 60)
                return fail("\"" + v.text + "\": " + (i == 1 ? "minutes " : "seconds ") + number(x) + " must be below 60");
            // "51 28.5 N" passes as 51.475, but "51.5 28 N" is refused because the fraction of a
            // degree and the minutes would overlap.
            if (i > 0 && v.parts[i - 1].first != std::floor(v.parts[i - 1].first))
                return fail("\"" + v.text + "\": only the last of degrees, minutes and seconds may have a fraction");
            // For 51 28 38 the sum is 51 + 0.466667 + 0.010556 = 51.477222.
            deg += x / (i == 0 ? 1.0 : i == 1 ? 60.0 : 3600.0);
        }
        if (v.letter && v.negative)
            return fail("\"" + v.text + " " + v.letter + "\": a minus sign and a hemisphere letter together");
        // The sign is applied to the finished sum, so "-0° 30′" gives -0.5 and minutes and seconds
        // always add to the size of the angle.
        if (v.negative || v.letter == 'S' || v.letter == 'W') deg = -deg;
        if (v.letter == 'N' || v.letter == 'S') {
            if (haveLat) return fail("Two latitudes given (N or S twice)");
            lat = deg;
            haveLat = true;
        } else if (v.letter == 'E' || v.letter == 'W') {
            if (haveLon) return fail("Two longitudes given (E or W twice)");
            lon = deg;
            haveLon = true;
        } else {
            // Set aside until all lettered values are placed, since a later letter may claim the
            // latitude or longitude.
            plain.push_back({deg, v.parts.size() == 1 && v.parts[0].second == Mark::None});
        }
    }
    // Values without letters fill what is left, in order: latitude, longitude, height.
    for (const Plain& v : plain) {
        // In "0.01 W, 51.48" the longitude is already taken, so 51.48 passes the first two tests
        // and becomes the latitude.
        if (!haveLat && !haveLon) {
            lat = v.deg;
            haveLat = true;
        } else if (!haveLon) {
            lon = v.deg;
            haveLon = true;
        } else if (!haveLat) {
            lat = v.deg;
            haveLat = true;
        } else if (!haveHeight && v.whole) {
            height = v.deg;
            haveHeight = true;
        } else {
            return fail("Too many values: give a latitude, a longitude and at most a height in metres");
        }
    }
    if (!haveLat || !haveLon) return fail(std::string(haveLat ? "No longitude" : "No latitude") + ": give both, " + kExample);
    // The limits themselves are allowed. The negated form also refuses NaN, and a run of digits
    // too long for a double, read as infinity, fails here too.
    if (!(std::fabs(lat) <= 90)) return fail("Latitude " + number(lat) + " is outside -90 to 90");
    if (!(std::fabs(lon) <= 180)) return fail("Longitude " + number(lon) + " is outside -180 to 180");
    if (!(height >= -500 && height <= 10000)) return fail("Height " + number(height) + " m is outside -500 to 10000 m");
    // The only way to a result with ok set; each earlier return leaves it false.
    PlaceText r;
    r.ok = true;
    r.place = {lat, lon, height};
    return r;
}

}  // namespace asterism::astro
