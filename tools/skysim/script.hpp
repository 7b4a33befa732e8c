// Scenario scripts: lexing and parsing. A script is parsed completely before
// any of it runs, so a mistyped line fails the file at once with its line
// number instead of after half the scenario has run.
//
// Lines: one command each; `#` outside double quotes starts a comment; words
// split on blanks; a double-quoted word may hold blanks, `\"` and `\\`.
// Every command has a small grammar (the tables in script.cpp, written out in
// docs/scenario-grammar.md) that checks its words and their kinds (numbers,
// whole numbers, names, screen points). What they do: docs/scenario.md.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/fields.hpp"

namespace asterism::skysim {

// A parse or run error: `line` is the script line (0 for none); the message
// says what was expected or wrong, without the file and line.
class ScriptError : public std::runtime_error {
public:
    ScriptError(int line, const std::string& what) : std::runtime_error(what), line_(line) {}
    int line() const { return line_; }

private:
    int line_;
};

struct Token {
    std::string text;
    bool quoted = false;
};

// Splits one line into words. Throws ScriptError on an unterminated quote, an
// unknown escape or a quote inside an unquoted word.
std::vector<Token> lexLine(std::string_view line, int lineNo);

// Numbers and quoting as the engine reads words (engine/fields.hpp).
using ::asterism::parseInteger;
using ::asterism::parseNumber;
using ::asterism::quoteWord;

// Local time YYYY-MM-DDTHH:MM:SS[.mmm] into year, month, day, hour, minute,
// second, millisecond; false when the form or a field's range is wrong.
bool parseClockText(std::string_view text, int fields[7]);

// One matched word of a command, of the kind its grammar asked for.
struct Arg {
    enum class Kind { Keyword, Word, Number, Ref, Point };
    Kind kind = Kind::Word;
    std::string text;  // the word; for Ref the name (after `static`), for Point the `@` name
    bool quoted = false;
    double number = 0;      // Number; Point x
    double y = 0;           // Point y
    bool isStatic = false;  // Ref written `static C.SLOT`
    bool atRef = false;     // Point written `@OBJ` (text holds OBJ)
    std::string key;        // `taps=N`, `tol=T`: the key
};

// A query: its name and the matched words.
struct Query {
    std::string name;
    std::vector<Arg> args;
    std::string source;  // the words as written, for messages
};

enum class CompareOp { Equal, Near, NotEqual, Has, Lacks, Count };

struct Expectation {
    Query query;
    CompareOp op = CompareOp::Equal;
    std::vector<Token> values;  // the expected words (for Count: the line)
    double tolerance = 1e-4;
    long long count = 0;  // Count: the expected number of lines
    std::string source;   // the whole check as written, for messages
};

struct Command {
    int line = 0;
    std::string verb;
    std::vector<Arg> args;
    std::optional<Expectation> expect;  // `expect`
    std::optional<Query> query;         // `print`
};

struct Script {
    std::vector<Command> commands;
};

// The grammar of every command, query and check as a Markdown page
// (docs/scenario-grammar.md), made from the same table the parser uses.
std::string grammarReference();

// Parses a whole script. Every bad line is reported (file order); the script
// is usable only when `errors` stays empty.
Script parseScript(std::string_view text, std::vector<ScriptError>& errors);


}  // namespace asterism::skysim
