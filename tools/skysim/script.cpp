/*
 * Turns scenario text into typed commands and writes out the grammar it checks them by.
 * parseScript cuts the text into lines, lexLine splits a line into tokens, and the first token
 * decides the way on: expect and print go through parseQuery, other verbs are looked up in the
 * command table. matchGrammar then tries a verb's alternatives in order, with a fresh Matcher for
 * each, and returns the matched arguments. Both tables are built from pattern strings on first use
 * and serve the matching as well as the usage text. Failures travel as ScriptError and are
 * collected line by line in parseScript.
 */
#include "script.hpp"

#include "sky_commands.hpp"

#include <cstdlib>
#include <cstring>

namespace asterism::skysim {

// ---------------------------------------------------------------------------
// Lexing

std::vector<Token> lexLine(std::string_view line, int lineNo) {
    // An empty, blank or comment-only line gives no tokens, which parseScript takes as nothing to
    // do. Columns in messages count from 1.
    std::vector<Token> out;
    std::size_t i = 0, n = line.size();
    // Carriage return counts as a blank, so lines ending in CR LF lex like those ending in LF.
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; };
    while (i < n) {
        while (i < n && blank(line[i])) ++i;
        if (i >= n || line[i] == '#') break;
        Token t;
        if (line[i] == '"') {
            // The flag outlives the quotes because later steps treat a quoted word as plain text:
            // it is never a verb, keyword, operator or `static`. An empty pair of quotes still
            // yields a token, with empty text.
            t.quoted = true;
            std::size_t start = i++;
            bool closed = false;
            while (i < n) {
                char c = line[i];
                if (c == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                if (c == '\\') {
                    // A backslash as the last character leaves `closed` false, so it is reported
                    // as an unterminated quote and line[i + 1] is never read past the end.
                    if (i + 1 >= n) break;
                    char e = line[i + 1];
                    if (e != '"' && e != '\\')
                        throw ScriptError(lineNo, std::string("unknown escape \\") + e +
                                                      " in quoted text (only \\\" and \\\\ are known)");
                    t.text += e;
                    i += 2;
                    continue;
                }
                t.text += c;
                ++i;
            }
            if (!closed) throw ScriptError(lineNo, "unterminated quoted text starting at column " + std::to_string(start + 1));
            // Without this check `"a"b` would quietly become two words. A comment may follow the
            // closing quote directly.
            if (i < n && !blank(line[i]) && line[i] != '#')
                throw ScriptError(lineNo, "text right after a closing quote at column " + std::to_string(i + 1) +
                                              " (put a blank between words)");
        } else {
            // A `#` ends a word even without a blank before it: `a#b` gives the word `a` and a
            // comment. A word that needs the sign has to be quoted.
            while (i < n && !blank(line[i]) && line[i] != '#') {
                if (line[i] == '"')
                    throw ScriptError(lineNo, "a double quote inside a word at column " + std::to_string(i + 1) +
                                                  " (quote the whole word)");
                t.text += line[i++];
            }
        }
        out.push_back(std::move(t));
    }
    return out;
}

// ---------------------------------------------------------------------------
// Grammars
//
// An alternative is a list of items written in a small notation:
//   word|word  one of these keywords        #NAME  a number
//   %NAME      a whole number               $NAME  any word
//   &NAME      a scene name (one word, or `static` and one word)
//   @          a screen point: X Y, or @OBJ
//   key=%NAME  a word `key=` followed by a whole number (key=#NAME: number)
//   *NAME      the remaining words, none or more; +NAME one or more
//   [ ... ]    an optional group, only at the end
// The usage text shown in messages is generated from the same notation.

namespace {

// One parsed piece of a pattern. `key` keeps its equals sign, so `taps=%N` is stored as key
// `taps=`, valueType Integer and name `N`; `name` is what messages and usage show, and `restMin`
// matters to Rest items only.
struct Item {
    enum class Type { Literal, Number, Integer, Word, Ref, Point, KeyValue, Rest } type = Type::Word;
    std::vector<std::string> literals;
    std::string name;
    std::string key;              // KeyValue
    Type valueType = Type::Word;  // KeyValue
    int restMin = 0;
};

// The optional items are matched all together or not at all, see Matcher::run. `usage` already
// starts with the verb.
struct Alternative {
    std::vector<Item> required;
    std::vector<Item> optional;
    std::string usage;
};

// `verb` is a borrowed pointer, so it must point at text that outlives the table; the tables here
// use string literals.
struct Grammar {
    const char* verb;
    std::vector<Alternative> alternatives;
};

// The mark an item starts with and what it reads (`@` and key= aside).
struct Sigil {
    char mark;
    Item::Type type;
    int restMin;
};
constexpr Sigil kSigils[] = {
    {'#', Item::Type::Number, 0}, {'%', Item::Type::Integer, 0}, {'$', Item::Type::Word, 0},
    {'&', Item::Type::Ref, 0},    {'*', Item::Type::Rest, 0},    {'+', Item::Type::Rest, 1},
};

// Reads one blank-free pattern word, which must not be empty since w[0] is read at once. Marks are
// tested before `=` and `|`, so a `$` word may hold those characters in its name, as the pattern
// of `clock` does.
Item parseItem(std::string_view w) {
    Item it;
    if (w[0] == '@') {
        it.type = Item::Type::Point;
        it.name = "X Y";
        return it;
    }
    for (const Sigil& s : kSigils)
        if (w[0] == s.mark) {
            it.type = s.type;
            it.name = std::string(w.substr(1));
            it.restMin = s.restMin;
            return it;
        }
    if (auto eq = w.find('='); eq != std::string_view::npos) {
        it.type = Item::Type::KeyValue;
        it.key = std::string(w.substr(0, eq + 1));
        // Only `%` selects a whole number; another character after the equals sign means a plain
        // number. That character is skipped in either case, so a pattern has to have one there.
        it.valueType = w[eq + 1] == '%' ? Item::Type::Integer : Item::Type::Number;
        it.name = std::string(w.substr(eq + 2));
        return it;
    }
    it.type = Item::Type::Literal;
    std::size_t start = 0;
    while (true) {
        std::size_t bar = w.find('|', start);
        // For the last keyword `bar` is npos and the length wraps to a huge value, which substr
        // cuts to the end of the word. `0|1|2` thus gives three literals.
        it.literals.emplace_back(w.substr(start, bar - start));
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    return it;
}

// A Rest item that may be empty brings its own brackets, so `*ARGS` shows as `[ARGS...]` while
// `+VALUE` shows as `VALUE...`.
std::string itemUsage(const Item& it) {
    switch (it.type) {
        case Item::Type::Literal: {
            std::string s;
            for (auto& l : it.literals) s += (s.empty() ? "" : "|") + l;
            return s;
        }
        case Item::Type::KeyValue: return it.key + it.name;
        case Item::Type::Rest: return it.restMin ? it.name + "..." : "[" + it.name + "...]";
        default: return it.name;
    }
}

// Builds the item lists and the usage text in one pass. For verb `touch`, the pattern `begin %ID @
// [ taps=%N ]` gives three required items, one optional item and the usage `touch begin ID X Y
// [taps=N]`. An empty pattern gives no items and the bare verb.
Alternative parseAlternative(std::string_view verb, std::string_view pattern) {
    Alternative a;
    bool inGroup = false;
    std::string usage(verb);
    std::size_t i = 0;
    while (i < pattern.size()) {
        while (i < pattern.size() && pattern[i] == ' ') ++i;
        if (i >= pattern.size()) break;
        std::size_t j = pattern.find(' ', i);
        if (j == std::string_view::npos) j = pattern.size();
        std::string_view w = pattern.substr(i, j - i);
        i = j;
        // Brackets count as group marks only when they stand alone between blanks; inside a word
        // they are part of its name.
        if (w == "[") {
            inGroup = true;
            usage += " [";
            continue;
        }
        // `inGroup` stays set after the closing bracket, which relies on the group being the last
        // thing in a pattern.
        if (w == "]") {
            usage += "]";
            continue;
        }
        Item it = parseItem(w);
        usage += (usage.back() == '[' ? "" : " ") + itemUsage(it);
        (inGroup ? a.optional : a.required).push_back(std::move(it));
    }
    a.usage = std::move(usage);
    return a;
}

// Keeps the order of verbs and alternatives as given. The order of alternatives decides which one
// matches first, and the order of verbs is that of the printed reference.
std::vector<Grammar> makeGrammars(std::initializer_list<std::pair<const char*, std::vector<const char*>>> list) {
    std::vector<Grammar> out;
    for (auto& [verb, specs] : list) {
        Grammar g{verb, {}};
        for (const char* s : specs) g.alternatives.push_back(parseAlternative(verb, s));
        out.push_back(std::move(g));
    }
    return out;
}

const std::vector<Grammar>& commandGrammars() {
    // expect and print are absent because parseScript handles them before it looks here. A verb
    // added here is accepted by the parser and appears in the reference page by itself, but
    // parsing alone does not make it run.
    static const std::vector<Grammar> g = makeGrammars({
        // set-up
        {"screen", {"%W %H"}},
        {"load", {"$SCENE"}},
        {"object", {"$NAME [ #X #Y #Z ]"}},
        {"add", {"&OBJ $KIND"}},
        {"bind", {"&C.field &OBJ"}},
        {"set", {"&C.field +VALUE"}},
        {"show", {"&OBJ"}},
        {"hide", {"&OBJ"}},
        {"enable", {"&COMP"}},
        {"disable", {"&COMP"}},
        {"name", {"&OBJ $TEXT"}},
        {"tag", {"&OBJ $TEXT"}},
        {"collider", {"&OBJ sphere #R", "&OBJ box #X #Y #Z"}},
        {"camera", {"&OBJ fov #DEG", "&OBJ ortho #SIZE", "&OBJ perspective"}},
        {"material", {"$NAME [ #R #G #B #A ]"}},
        {"place", {"&OBJ #X #Y #Z"}},
        {"turn", {"&OBJ #X #Y #Z"}},
        {"setting", {"$NAME $VALUE"}},
        {"account", {"$NAME $PASSWORD"}},
        {"appcheck", {"ok|missing"}},
        {"look", {"&OBJ"}},
        // time and input
        {"frame", {"[ #DT ]"}},
        {"frames", {"%N [ #DT ]"}},
        {"wait", {"#S [ #DT ]"}},
        {"touch", {"begin %ID @ [ taps=%N ]", "move %ID @", "stay %ID", "end %ID [ @ ]", "cancel %ID"}},
        {"pointer", {"@"}},
        {"button", {"0|1|2 down|up"}},
        {"axis", {"$NAME #VALUE"}},
        {"gyro", {"none", "attitude #X #Y #Z #W"}},
        {"clock", {"$YYYY-MM-DDTHH:MM:SS[.mmm][Z|+HH:MM]"}},
        {"where", {"none", "$LAT $LON [ $HEIGHT ]"}},
        {"type", {"&FIELD $TEXT"}},
        {"keys", {"&FIELD $TEXT"}},
        {"call", {"$C.OPERATION *ARGS"}},
        {"db", {"set $PATH $VALUE", "delete $PATH"}},
        {"push", {"token $TEXT", "message $SENDER"}},
        {"clearlog", {""}},
    });
    return g;
}

const std::vector<Grammar>& queryGrammars() {
    // Alternatives with keywords stand before a more general one: in `drawn`, an unquoted `count`
    // is the keyword, while a quoted `"count"` fails both keyword alternatives and is read as the
    // name of an object.
    static const std::vector<Grammar> g = makeGrammars({
        {"active", {"&OBJ"}},
        {"enabled", {"&COMP"}},
        {"value", {"&C.field"}},
        {"fov", {"&OBJ"}},
        {"ortho", {"&OBJ"}},
        {"position", {"&OBJ"}},
        {"localposition", {"&OBJ"}},
        {"rotation", {"&OBJ"}},
        {"localrotation", {"&OBJ"}},
        {"euler", {"&OBJ"}},
        {"localeuler", {"&OBJ"}},
        {"float", {"&MAT $PROP"}},
        {"color", {"&MAT"}},
        {"alpha", {"&MAT"}},
        {"writes", {"&MAT $PROP"}},
        {"text", {"&OBJ"}},
        {"playing", {"&OBJ"}},
        {"plays", {"&OBJ"}},
        {"trigger", {"&OBJ $NAME"}},
        {"skymat", {"&OBJ"}},
        {"screenpos", {"&OBJ"}},
        {"scene", {""}},
        {"opened", {""}},
        {"quit", {""}},
        {"analytics", {""}},
        {"db", {"$PATH"}},
        {"log", {""}},
        {"call", {"$C.OPERATION *ARGS"}},
        {"name", {"&OBJ"}},
        {"tag", {"&OBJ"}},
        {"held", {"$C.SLOT"}},
        {"altaz", {"$BODY"}},
        {"radec", {"$BODY"}},
        {"phase", {"$BODY"}},
        {"up", {"$BODY"}},
        {"drawn", {"count", "highlighted", "&OBJ"}},
    });
    return g;
}

// Returns null for an unknown verb. The pointer stays valid because the lists passed in are the
// static tables.
const Grammar* findGrammar(const std::vector<Grammar>& list, std::string_view verb) {
    for (const auto& g : list)
        if (verb == g.verb) return &g;
    return nullptr;
}

// Joins words for a message: `0`, `1`, `2` becomes `0, 1 or 2`; a single word stays as it is.
std::string orList(const std::vector<std::string>& words) {
    std::string s;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i) s += i + 1 == words.size() ? " or " : ", ";
        s += words[i];
    }
    return s;
}

// Quoting turns an operator into ordinary text, so a query argument can be `"=="`. The list words
// has, lacks and count are not included here; parseExpect handles them after the query has been
// matched.
bool isOperatorWord(const Token& t) { return !t.quoted && (t.text == "==" || t.text == "~=" || t.text == "!="); }

// Matches the words of one alternative. `prefix`: words may be left over
// (a query inside `expect`); Rest items then stop at a comparison operator.
struct Matcher {
    Matcher(const std::vector<Token>& t, bool p) : toks(t), prefix(p) {}
    // Held by reference: the token vector has to outlive the matcher.
    const std::vector<Token>& toks;
    bool prefix;
    // Index of the next unread word. After a failure it stays where matching stopped, and
    // matchGrammar uses it to judge how far this alternative got.
    std::size_t pos = 0;
    std::string reason;
    // Set when the failure was a missing or wrong keyword, so that matchGrammar can merge the
    // keywords of several alternatives into one message.
    bool literalMiss = false;
    std::vector<std::string> missedLiterals;

    // Returns false so that callers can record the reason and leave in one statement.
    bool fail(std::string why) {
        reason = std::move(why);
        return false;
    }

    // Checks the text and fills `number` and `kind`, leaving the argument's text as written.
    // Whether the word was quoted is not looked at, so `"5"` passes as a number too.
    bool value(Item::Type type, const std::string& name, std::string_view text, Arg& a) {
        if (type == Item::Type::Number) {
            if (!parseNumber(text, a.number)) return fail(name + " must be a number, got " + quoteWord(text));
            a.kind = Arg::Kind::Number;
        } else if (type == Item::Type::Integer) {
            long long v = 0;
            if (!parseInteger(text, v)) return fail(name + " must be a whole number, got " + quoteWord(text));
            a.number = double(v);
            a.kind = Arg::Kind::Number;
        }
        return true;
    }

    // Matches one item and appends its argument, moving `pos` past the words used. Most items take
    // one word; a Ref with `static` and a point given as X Y take two, and Rest takes what is
    // left.
    bool item(const Item& it, std::vector<Arg>& out) {
        // In prefix mode a comparison operator counts as the end of the words, so `expect call
        // C.OP 1 == 2` gives the call the single argument `1`.
        auto more = [&] { return pos < toks.size() && !(prefix && isOperatorWord(toks[pos])); };
        if (it.type == Item::Type::Rest) {
            std::size_t n = 0;
            while (more()) {
                Arg a;
                a.kind = Arg::Kind::Word;
                a.text = toks[pos].text;
                a.quoted = toks[pos].quoted;
                out.push_back(std::move(a));
                ++pos, ++n;
            }
            if (int(n) < it.restMin) return fail("missing " + it.name);
            return true;
        }
        if (!more()) {
            if (it.type == Item::Type::Literal) {
                literalMiss = true;
                missedLiterals = it.literals;
                return fail("missing " + orList(it.literals));
            }
            return fail("missing " + it.name);
        }
        const Token& t = toks[pos];
        Arg a;
        a.text = t.text;
        a.quoted = t.quoted;
        switch (it.type) {
            case Item::Type::Literal: {
                for (const auto& l : it.literals)
                    if (!t.quoted && t.text == l) {
                        a.kind = Arg::Kind::Keyword;
                        out.push_back(std::move(a));
                        ++pos;
                        return true;
                    }
                literalMiss = true;
                missedLiterals = it.literals;
                return fail("expected " + orList(it.literals) + ", got " + quoteWord(t.text));
            }
            case Item::Type::Number:
            case Item::Type::Integer:
                if (!value(it.type, it.name, t.text, a)) return false;
                break;
            case Item::Type::Word: a.kind = Arg::Kind::Word; break;
            case Item::Type::Ref:
                a.kind = Arg::Kind::Ref;
                // `static` is a prefix only when another word follows; as the last word, or in
                // quotes, it is itself the name. Both words become one argument that holds the
                // second word's text.
                if (!t.quoted && t.text == "static" && pos + 1 < toks.size()) {
                    a.isStatic = true;
                    ++pos;
                    a.text = toks[pos].text;
                    a.quoted = toks[pos].quoted;
                }
                // Only an empty quoted word can get here with no text, as the lexer makes no other
                // empty tokens.
                if (a.text.empty()) return fail(it.name + " is empty");
                break;
            case Item::Type::Point:
                a.kind = Arg::Kind::Point;
                // `@ball` sets `atRef` and stores `ball`; the coordinates keep their defaults. A
                // quoted `"@ball"` is not taken as a reference and goes on to the number check.
                if (!t.quoted && !t.text.empty() && t.text[0] == '@') {
                    if (t.text.size() == 1) return fail("@ must be followed by an object name");
                    a.atRef = true;
                    a.text = t.text.substr(1);
                    break;
                }
                if (!parseNumber(t.text, a.number)) return fail("X must be a number or @OBJ, got " + quoteWord(t.text));
                // Moving on before Y is checked makes a bad or missing Y count as one word further
                // than a bad X when alternatives are compared.
                ++pos;
                if (!more()) return fail("missing Y");
                if (!parseNumber(toks[pos].text, a.y)) return fail("Y must be a number, got " + quoteWord(toks[pos].text));
                a.text = t.text + " " + toks[pos].text;
                break;
            case Item::Type::KeyValue:
                if (t.quoted || t.text.compare(0, it.key.size(), it.key) != 0)
                    return fail("expected " + it.key + it.name + ", got " + quoteWord(t.text));
                // The equals sign is dropped here: `taps=2` gives key `taps` and number 2, while
                // `text` keeps the whole word.
                a.key = it.key.substr(0, it.key.size() - 1);
                if (!value(it.valueType, it.key + it.name, std::string_view(t.text).substr(it.key.size()), a)) return false;
                break;
            case Item::Type::Rest: break;
        }
        out.push_back(std::move(a));
        ++pos;
        return true;
    }

    // On failure `out` may already hold some arguments, so each alternative needs a vector and a
    // matcher of its own.
    bool run(const Alternative& alt, std::vector<Arg>& out) {
        for (const auto& it : alt.required)
            if (!item(it, out)) return false;
        bool left = pos < toks.size() && !(prefix && isOperatorWord(toks[pos]));
        // Any word left over commits to the whole group: `object ball` is accepted, but `object
        // ball 1 2` fails with `missing Z`.
        if (!alt.optional.empty() && left) {
            for (const auto& it : alt.optional)
                if (!item(it, out)) return false;
        }
        // In prefix mode leftover words are the caller's business; parseExpect reads them as the
        // operator and the expected values.
        if (!prefix && pos < toks.size()) return fail("unexpected " + quoteWord(toks[pos].text));
        return true;
    }
};

// Matches `toks[first..]` against a grammar; on success `consumed` is the
// index after the last word used. Throws with the best message otherwise.
std::vector<Arg> matchGrammar(const Grammar& g, const std::vector<Token>& all, std::size_t first, bool prefix, int line,
                              std::size_t& consumed) {
    // Positions in the matcher count from the start of this copy, which is why `first` is added
    // back to get `consumed`.
    std::vector<Token> toks(all.begin() + std::ptrdiff_t(first), all.end());
    struct Failure {
        std::size_t pos;
        std::string reason;
        bool literalMiss;
        std::vector<std::string> literals;
        const Alternative* alt;
    };
    std::vector<Failure> failures;
    for (const auto& alt : g.alternatives) {
        Matcher m(toks, prefix);
        std::vector<Arg> out;
        if (m.run(alt, out)) {
            consumed = first + m.pos;
            return out;
        }
        failures.push_back({m.pos, m.reason, m.literalMiss, m.missedLiterals, &alt});
    }
    // The alternative that got furthest is most likely the one meant. For `touch move x 5 5` the
    // `move` form stops at word 1 and the others at word 0, so only the complaint about ID and the
    // usage of `move` are shown.
    std::size_t best = 0;
    for (auto& f : failures) best = std::max(best, f.pos);
    // Pointers into `failures` are fine from here on because that vector no longer grows.
    std::vector<const Failure*> top;
    for (auto& f : failures)
        if (f.pos == best) top.push_back(&f);
    std::string reason = top.front()->reason;
    bool allLiteral = true;
    for (auto* f : top) allLiteral &= f->literalMiss;
    // When the tied alternatives all missed a keyword, their keywords are listed together:
    // `collider ball cone` expects `sphere or box`. Otherwise the first tied alternative gives the
    // reason, and the usages of all tied ones are still shown.
    if (allLiteral && top.size() > 1) {
        std::vector<std::string> lits;
        for (auto* f : top)
            for (auto& l : f->literals) lits.push_back(l);
        reason = best < toks.size() ? "expected " + orList(lits) + ", got " + quoteWord(toks[best].text)
                                    : "missing " + orList(lits);
    }
    std::string usage;
    for (auto* f : top) usage += (usage.empty() ? "" : " | ") + f->alt->usage;
    throw ScriptError(line, std::string(g.verb) + ": " + reason + " (usage: " + usage + ")");
}

// Joins the tokens in [from, to), clipped to the end of the list. Blanks between words are reduced
// to one and comments are gone, so the result can differ from the line in the file.
std::string joinSource(const std::vector<Token>& toks, std::size_t from, std::size_t to) {
    std::string s;
    for (std::size_t i = from; i < to && i < toks.size(); ++i) s += (s.empty() ? "" : " ") + quoteWord(toks[i].text);
    return s;
}

// `first` is the index of the query's name and `consumed` becomes the index after its last word.
// `context` is the command named in messages. With `prefix` false, as for print, leftover words
// are an error.
Query parseQuery(const std::vector<Token>& toks, std::size_t first, bool prefix, int line, std::size_t& consumed,
                 const char* context) {
    if (first >= toks.size()) throw ScriptError(line, std::string(context) + ": missing the query (active, value, log, ...)");
    const Token& q = toks[first];
    const Grammar* g = q.quoted ? nullptr : findGrammar(queryGrammars(), q.text);
    if (!g) {
        std::string names;
        for (const auto& gr : queryGrammars()) names += (names.empty() ? "" : " ") + std::string(gr.verb);
        throw ScriptError(line, std::string(context) + ": unknown query " + quoteWord(q.text) + " (queries: " + names + ")");
    }
    Query out;
    out.name = q.text;
    out.args = matchGrammar(*g, toks, first + 1, prefix, line, consumed);
    out.source = joinSource(toks, first, consumed);
    return out;
}

bool isListQuery(const std::string& name) { return name == "log" || name == "opened"; }

// Reads the query first and then decides by the next word. For `expect value ball.speed ~= 2
// tol=0.1` the query ends at index 3, the operator is Near, the value is `2` and the tolerance is
// 0.1.
Expectation parseExpect(const std::vector<Token>& toks, int line) {
    Expectation e;
    std::size_t pos = 0;
    e.query = parseQuery(toks, 1, true, line, pos, "expect");
    e.source = joinSource(toks, 1, toks.size());
    if (pos >= toks.size()) throw ScriptError(line, "expect: missing ==, ~= or != after " + e.query.source);
    const Token& op = toks[pos];
    bool listOp = !op.quoted && (op.text == "has" || op.text == "lacks" || op.text == "count");
    if (listOp) {
        if (!isListQuery(e.query.name))
            throw ScriptError(line, "expect: " + op.text + " works on the lists log and opened, not on " + e.query.name);
        if (pos + 1 >= toks.size()) throw ScriptError(line, "expect: missing the line after " + op.text);
        e.values.push_back(toks[pos + 1]);
        if (op.text == "count") {
            e.op = CompareOp::Count;
            // The length test comes first and so guards the reads at pos + 2 and pos + 3. In
            // `expect log count "hit" == 2` pos is 2 and there are six tokens, which fits.
            if (pos + 4 != toks.size() || toks[pos + 2].quoted || toks[pos + 2].text != "==" ||
                !parseInteger(toks[pos + 3].text, e.count) || e.count < 0)
                throw ScriptError(line, "expect: count takes LINE == N with N a whole number (usage: expect " + e.query.name +
                                            " count \"LINE\" == N)");
            return e;
        }
        e.op = op.text == "has" ? CompareOp::Has : CompareOp::Lacks;
        // At least pos + 2 tokens are known to exist here, so a mismatch means there are more and
        // toks[pos + 2] can be quoted in the message.
        if (pos + 2 != toks.size())
            throw ScriptError(line, "expect: " + op.text + " takes one line, got also " + quoteWord(toks[pos + 2].text) +
                                        " (quote a line that holds blanks)");
        return e;
    }
    if (!isOperatorWord(op))
        throw ScriptError(line, "expect: expected ==, ~= or != after " + e.query.source + ", got " + quoteWord(op.text));
    e.op = op.text == "==" ? CompareOp::Equal : op.text == "~=" ? CompareOp::Near : CompareOp::NotEqual;
    std::size_t end = toks.size();
    // Only an unquoted last word after the operator is read as the tolerance; a quoted `"tol=1"`
    // stays an expected value. Taking it off `end` keeps it out of `values`.
    if (end > pos + 1 && !toks[end - 1].quoted && toks[end - 1].text.rfind("tol=", 0) == 0) {
        if (e.op != CompareOp::Near) throw ScriptError(line, "expect: tol= goes with ~= only");
        std::string_view t = std::string_view(toks[end - 1].text).substr(4);
        if (!parseNumber(t, e.tolerance) || e.tolerance < 0)
            throw ScriptError(line, "expect: tol= must be a number of at least 0, got " + quoteWord(t));
        --end;
    }
    e.values.assign(toks.begin() + std::ptrdiff_t(pos + 1), toks.begin() + std::ptrdiff_t(end));
    return e;
}

// Called for its exception alone: a bad time is reported while parsing rather than when the
// command runs. The error is thrown again because clockFromText is given only the text and cannot
// know the script line.
void checkClock(const Arg& a, int line) {
    try {
        clockFromText(a.text);
    } catch (const ScriptError& e) {
        throw ScriptError(line, e.what());
    }
}
}  // namespace

std::string grammarReference() {
    std::string out =
        "# Scenario grammar\n\n"
        "The words each command and query takes, as skysim's parser checks them.\n"
        "Generated from the parser's own table (tools/skysim/script.cpp) by\n"
        "`skysim --grammar`; a unit test keeps this page current. What the\n"
        "commands do and what the queries give: [scenario.md](scenario.md).\n\n"
        "Notation: UPPER words are values (numbers where a number is expected,\n"
        "names of objects, components and fields elsewhere); `a|b` is one of\n"
        "the keywords; `[...]` is optional; `X Y` may be `@OBJ`, the object's\n"
        "place on the screen; `NAME...` takes the remaining words.\n";
    // Prints one line per alternative from the stored usage, so the page follows the tables
    // without further work.
    auto section = [&](const char* title, const std::vector<Grammar>& list, const char* prefix) {
        out += std::string("\n## ") + title + "\n\n```\n";
        for (const Grammar& g : list)
            for (const Alternative& a : g.alternatives) out += prefix + a.usage + "\n";
        out += "```\n";
    };
    section("Commands", commandGrammars(), "");
    section("Queries (after expect or print)", queryGrammars(), "");
    // The checks have no table entry, so these lines are written by hand and must be changed
    // together with parseExpect.
    out +=
        "\n## Checks\n\n```\n"
        "expect QUERY == VALUE...\n"
        "expect QUERY ~= VALUE... [tol=T]\n"
        "expect QUERY != VALUE...\n"
        "expect log|opened has|lacks LINE\n"
        "expect log|opened count LINE == N\n"
        "print QUERY\n"
        "```\n";
    return out;
}

// The two allowed lengths make the fixed positions below valid to read. A time with a zone at its
// end has another length and is refused. `f` may be partly written when the result is false.
bool parseClockText(std::string_view s, int f[7]) {
    // Positions: 0000-00-00T00:00:00[.000]
    if (s.size() != 19 && s.size() != 23) return false;
    auto digits = [&](std::size_t at, std::size_t n, int& out) {
        out = 0;
        for (std::size_t i = at; i < at + n; ++i) {
            if (s[i] < '0' || s[i] > '9') return false;
            out = out * 10 + (s[i] - '0');
        }
        return true;
    };
    if (s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':') return false;
    if (!digits(0, 4, f[0]) || !digits(5, 2, f[1]) || !digits(8, 2, f[2]) || !digits(11, 2, f[3]) || !digits(14, 2, f[4]) ||
        !digits(17, 2, f[5]))
        return false;
    // Without a fraction the milliseconds are zero rather than whatever the caller's array held.
    f[6] = 0;
    if (s.size() == 23 && (s[19] != '.' || !digits(20, 3, f[6]))) return false;
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must be checked before it is used as an index into kDays.
    if (f[1] < 1 || f[1] > 12) return false;
    // 2000 is a leap year and 1900 is not, so 2000-02-29 passes and 1900-02-29 fails. The year has
    // no range check of its own, and second 60 is refused.
    bool leap = (f[0] % 4 == 0 && f[0] % 100 != 0) || f[0] % 400 == 0;
    int days = kDays[f[1] - 1] + (f[1] == 2 && leap ? 1 : 0);
    return f[2] >= 1 && f[2] <= days && f[3] < 24 && f[4] < 60 && f[5] < 60;
}

Script parseScript(std::string_view text, std::vector<ScriptError>& errors) {
    Script script;
    int lineNo = 0;
    std::size_t start = 0;
    // `<=` lets empty text, and the rest after a final newline, count as one more empty line; it
    // yields no command. The loop then ends at the break, as no newline is found.
    while (start <= text.size()) {
        std::size_t nl = text.find('\n', start);
        std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        // Counted for blank, comment and bad lines too, so the numbers agree with the script as
        // the user sees it.
        ++lineNo;
        try {
            std::vector<Token> toks = lexLine(line, lineNo);
            if (!toks.empty()) {
                Command c;
                c.line = lineNo;
                c.verb = toks[0].text;
                const Token& v = toks[0];
                if (!v.quoted && v.text == "expect") {
                    c.expect = parseExpect(toks, lineNo);
                } else if (!v.quoted && v.text == "print") {
                    std::size_t used = 0;
                    c.query = parseQuery(toks, 1, false, lineNo, used, "print");
                } else {
                    const Grammar* g = v.quoted ? nullptr : findGrammar(commandGrammars(), v.text);
                    if (!g) throw ScriptError(lineNo, "unknown command " + quoteWord(v.text));
                    std::size_t used = 0;
                    c.args = matchGrammar(*g, toks, 1, false, lineNo, used);
                    // The grammar of `clock` requires one word, so args[0] exists once
                    // matchGrammar has returned.
                    if (c.verb == "clock") checkClock(c.args[0], lineNo);
                }
                script.commands.push_back(std::move(c));
            }
        } catch (const ScriptError& e) {
            // Catching inside the loop lets the next lines be checked too, with at most one error
            // for each line. Commands from good lines stay in the result, so the caller has to
            // look at `errors` before running it.
            errors.push_back(e);
        }
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return script;
}

}  // namespace asterism::skysim
