// skysim's script parser: words and quoting, numbers, and the message every
// malformed line gets (file order, line numbers, what was expected).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "script.hpp"

using namespace asterism::skysim;

namespace {

std::string joined(const std::vector<Token>& toks) {
    std::string s;
    for (const auto& t : toks) s += "<" + std::string(t.quoted ? "q:" : "") + t.text + ">";
    return s;
}

TEST(SkysimLex, SplitsWordsQuotesAndComments) {
    // Each word as <text>, quoted ones as <q:text>.
    const std::pair<const char*, const char*> cases[] = {
        {"frame", "<frame>"},
        {"  touch \tbegin 0  @Orion  ", "<touch><begin><0><@Orion>"},
        {"expect log has \"Double Touch\"", "<expect><log><has><q:Double Touch>"},
        {"type F \" \"", "<type><F><q: >"},
        {"type F \"\"", "<type><F><q:>"},
        {"type F \"say \\\"hi\\\"\"", "<type><F><q:say \"hi\">"},
        {"type F \"back\\\\slash\"", "<type><F><q:back\\slash>"},
        {"frame # a comment", "<frame>"},
        {"frame#comment", "<frame>"},
        {"type F \"# not a comment\" # but this is", "<type><F><q:# not a comment>"},
        {"# only a comment", ""},
        {"", ""},
        {"frame\r", "<frame>"},
        {"set a.b \"==\"", "<set><a.b><q:==>"},
    };
    for (const auto& [line, words] : cases) EXPECT_EQ(joined(lexLine(line, 1)), words) << line;
}

TEST(SkysimLex, RejectsBrokenQuoting) {
    const std::pair<const char*, const char*> cases[] = {
        {"type F \"open", "unterminated quoted text starting at column 8"},
        {"type F \"ends with backslash\\", "unterminated quoted text"},
        {"type F \"bad \\n escape\"", "unknown escape \\n"},
        {"type F ab\"cd\"", "a double quote inside a word at column 10"},
        {"type F \"ab\"cd", "text right after a closing quote at column 12"},
    };
    for (const auto& [line, message] : cases) {
        try {
            lexLine(line, 4);
            ADD_FAILURE() << "no error for " << line;
        } catch (const ScriptError& e) {
            EXPECT_EQ(e.line(), 4);
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << line << " -> " << e.what();
        }
    }
}

TEST(SkysimLex, NumbersAreDecimalFloats) {
    const std::pair<const char*, double> good[] = {
        {"0", 0}, {"-1.5", -1.5}, {"+2", 2}, {".5", 0.5}, {"5.", 5}, {"3e-2", 0.03}, {"1E3", 1000},
    };
    for (const auto& [text, want] : good) {
        double d = -99;
        EXPECT_TRUE(parseNumber(text, d)) << text;
        EXPECT_DOUBLE_EQ(d, want) << text;
    }
    for (const char* bad : {"", "-", ".", "1e", "1.2.3", "inf", "nan", "0x10", "1,5", "12abc", " 1"}) {
        double d = 0;
        EXPECT_FALSE(parseNumber(bad, d)) << bad;
    }
    long long i = 0;
    EXPECT_TRUE(parseInteger("-42", i));
    EXPECT_EQ(i, -42);
    for (const char* bad : {"1.0", "+1", "", "-", "1e2", "9999999999999999999"}) EXPECT_FALSE(parseInteger(bad, i)) << bad;
}

TEST(SkysimLex, ClockTextIsCheckedFieldByField) {
    int f[7];
    ASSERT_TRUE(parseClockText("2024-02-29T23:59:58.125", f));
    const int want[7] = {2024, 2, 29, 23, 59, 58, 125};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(f[i], want[i]) << i;
    ASSERT_TRUE(parseClockText("2026-01-01T00:00:00", f));
    EXPECT_EQ(f[6], 0);
    for (const char* bad : {"2023-02-29T00:00:00", "1900-02-29T00:00:00", "2026-13-01T00:00:00", "2026-04-31T00:00:00",
                            "2026-01-01T24:00:00", "2026-01-01T00:60:00", "2026-01-01T00:00:60", "2026-01-01 00:00:00",
                            "2026-01-01T00:00:00.5", "2026-1-01T00:00:00", "2026-01-00T00:00:00"})
        EXPECT_FALSE(parseClockText(bad, f)) << bad;
}

std::vector<ScriptError> errorsOf(const std::string& text) {
    std::vector<ScriptError> errors;
    parseScript(text, errors);
    return errors;
}

TEST(SkysimParse, AcceptsEveryCommandForm) {
    const char* script = R"(
screen 720 1280
load 1
object Probe 1 2 3
object Parent/Child
add Probe Camera
bind A.target B
bind static C.instance:Camera.target null
set A.FOVS 60 15
set A.text "two words"
show X
hide X
enable X:Camera
disable X:Camera
name X "New Name"
tag X MainCamera
collider X sphere 0.5
collider X box 1 2 3
camera X fov 30
camera X ortho 5
camera X perspective
material Glow 1 0.5 0.25 1
material Plain
place X 1 2 3
turn X 0 90 0
setting tapseconds 0.3
account user "pass word"
appcheck ok
appcheck missing
look Target
frame
frame 0.02
frames 10
frames 3 0.5
wait 1.5
wait 2 0.1
touch begin 0 100 200
touch begin 1 @Orion taps=2
touch move 0 110 210
touch move 0 @Orion
touch stay 0
touch end 0
touch end 0 5 5
touch cancel 1
pointer 10 20
pointer @Orion
button 0 down
button 2 up
axis "Mouse X" -0.5
gyro none
gyro attitude 0 0 0 1
clock 2026-03-20T21:30:00
clock 2026-03-20T21:30:00.250
type Field "orion"
keys Field orion
call CameraLerp.Back
call ExtensionMethods.Remap 5 0 10 0 100
db set "Events/Event 3/EventDate3" "1 May"
db delete "Events/Event 3"
push token abc
push message "sender one"
clearlog
expect active X == true
expect value A.FOVS == 60 15
expect rotation X ~= 0 0 0 1 tol=1e-3
expect euler X ~= 0 90 0
expect position static C.instance != 0 0 0
expect log == "a" "b"
expect log ==
expect log has "Double Touch"
expect log lacks "x"
expect log count "x" == 2
expect opened has "https://example.org/"
expect call ExtensionMethods.Remap 5 0 10 0 100 == 50
expect call CameraLerp.EnableGyro == true
expect float mat:Glow _transparancy ~= 0.5
expect writes A.mat _transparancy == 1
expect trigger X pulse == 0
expect held AutoRotate.autorot == null
expect db "Events/Event 3/EventDate3" == "1 May"
expect analytics == true
expect scene == 1
expect quit == false
expect screenpos X ~= 540 960 tol=0.5
print value A.FOVS
print log
)";
    auto errors = errorsOf(script);
    for (const auto& e : errors) ADD_FAILURE() << "line " << e.line() << ": " << e.what();
}

TEST(SkysimParse, ReportsWhatIsWrongWithEachBadLine) {
    // Each line alone is a whole script; the message must hold the text.
    const std::pair<const char*, const char*> cases[] = {
        {"jump 3", "unknown command jump"},
        {"\"frame\"", "unknown command frame"},
        {"screen 720", "screen: missing H (usage: screen W H)"},
        {"screen 720 wide", "screen: H must be a whole number, got wide"},
        {"screen 720.5 1280", "screen: W must be a whole number, got 720.5"},
        {"frame fast", "frame: DT must be a number, got fast (usage: frame [DT])"},
        {"frame 1 2", "frame: unexpected 2"},
        {"frames", "frames: missing N"},
        {"object", "object: missing NAME"},
        {"object A 1 2", "object: missing Z (usage: object NAME [X Y Z])"},
        {"touch begin 0 100", "touch: missing Y (usage: touch begin ID X Y [taps=N])"},
        {"touch begin 0 100 200 taps=two", "touch: taps=N must be a whole number, got two"},
        {"touch begin 0 100 200 2", "touch: expected taps=N, got 2"},
        {"touch begin zero 1 2", "touch: ID must be a whole number, got zero"},
        {"touch lift 0", "touch: expected begin, move, stay, end or cancel, got lift"},
        {"touch", "touch: missing begin, move, stay, end or cancel"},
        {"touch begin 0 @", "touch: @ must be followed by an object name"},
        {"touch move 0 @A @B", "touch: unexpected @B (usage: touch move ID X Y)"},
        {"button 3 down", "button: expected 0, 1 or 2, got 3"},
        {"button 0 press", "button: expected down or up, got press"},
        {"gyro on", "gyro: expected none or attitude, got on"},
        {"gyro attitude 0 0 1", "gyro: missing W (usage: gyro attitude X Y Z W)"},
        {"collider X cube 1", "collider: expected sphere or box, got cube"},
        {"collider X box 1 2", "collider: missing Z (usage: collider OBJ box X Y Z)"},
        {"camera X zoom 2", "camera: expected fov, ortho or perspective, got zoom"},
        {"appcheck maybe", "appcheck: expected ok or missing, got maybe"},
        {"set A.b", "set: missing VALUE (usage: set C.field VALUE...)"},
        {"clock 2026-02-30T00:00:00", "clock: expected a local time YYYY-MM-DDTHH:MM:SS[.mmm] with valid fields"},
        {"db put a b", "db: expected set or delete, got put"},
        {"push token", "push: missing TEXT (usage: push token TEXT)"},
        {"clearlog now", "clearlog: unexpected now"},
        {"expect", "expect: missing the query"},
        {"expect colour X == 1", "expect: unknown query colour"},
        {"expect active X", "expect: missing ==, ~= or != after active X"},
        {"expect active X is true", "expect: expected ==, ~= or != after active X, got is"},
        {"expect active X Y == true", "expect: expected ==, ~= or != after active X, got Y"},
        {"expect active == true", "active: missing OBJ"},
        {"expect fov X == 60 tol=1", "expect: tol= goes with ~= only"},
        {"expect fov X ~= 60 tol=wide", "expect: tol= must be a number of at least 0, got wide"},
        {"expect active X has true", "expect: has works on the lists log and opened, not on active"},
        {"expect log has", "expect: missing the line after has"},
        {"expect log has Double Touch", "expect: has takes one line, got also Touch"},
        {"expect log count \"x\" 2", "expect: count takes LINE == N"},
        {"expect log count \"x\" == -1", "expect: count takes LINE == N"},
        {"print", "print: missing the query"},
        {"print fov X == 60", "fov: unexpected =="},
        {"print scene now", "scene: unexpected now"},
    };
    for (const auto& [line, message] : cases) {
        auto errors = errorsOf(line);
        ASSERT_EQ(errors.size(), 1u) << line;
        EXPECT_EQ(errors[0].line(), 1) << line;
        EXPECT_NE(std::string(errors[0].what()).find(message), std::string::npos)
            << line << "\n  got: " << errors[0].what() << "\n  want: " << message;
    }
}

TEST(SkysimParse, ReportsEveryBadLineWithItsNumber) {
    auto errors = errorsOf("frame\nframe x\n# fine\n\nscreen 1\nframe\n\"unterminated\n");
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0].line(), 2);
    EXPECT_EQ(errors[1].line(), 5);
    EXPECT_EQ(errors[2].line(), 7);
}

TEST(SkysimParse, StaticNamesTakeTwoWordsAndPointsTakeAnObject) {
    std::vector<ScriptError> errors;
    Script s = parseScript("show static AutoRotate.autorot\ntouch begin 3 @CameraLerp.constilationsHide[7] taps=2\n", errors);
    ASSERT_TRUE(errors.empty());
    ASSERT_EQ(s.commands.size(), 2u);
    const Arg& ref = s.commands[0].args[0];
    EXPECT_TRUE(ref.isStatic);
    EXPECT_EQ(ref.text, "AutoRotate.autorot");
    const auto& touch = s.commands[1].args;
    ASSERT_EQ(touch.size(), 4u);
    EXPECT_TRUE(touch[2].atRef);
    EXPECT_EQ(touch[2].text, "CameraLerp.constilationsHide[7]");
    EXPECT_EQ(touch[3].key, "taps");
    EXPECT_EQ(touch[3].number, 2);
}

TEST(SkysimParse, ExpectSplitsQueryOperatorValuesAndTolerance) {
    std::vector<ScriptError> errors;
    Script s = parseScript("expect call ExtensionMethods.Remap 5 0 10 0 100 ~= 50 tol=0.5\nexpect text F == \"==\"\n", errors);
    ASSERT_TRUE(errors.empty());
    const Expectation& e = *s.commands[0].expect;
    EXPECT_EQ(e.query.name, "call");
    EXPECT_EQ(e.query.args.size(), 6u);
    EXPECT_EQ(e.op, CompareOp::Near);
    ASSERT_EQ(e.values.size(), 1u);
    EXPECT_EQ(e.values[0].text, "50");
    EXPECT_DOUBLE_EQ(e.tolerance, 0.5);
    // A quoted "==" is a value, not the operator.
    const Expectation& q = *s.commands[1].expect;
    EXPECT_EQ(q.op, CompareOp::Equal);
    ASSERT_EQ(q.values.size(), 1u);
    EXPECT_EQ(q.values[0].text, "==");
}

// The grammar page in docs/ is the parser's table as it stands.
TEST(SkysimGrammar, ThePageInDocsIsCurrent) {
    std::FILE* f = std::fopen(ASTERISM_GRAMMAR_PAGE, "rb");
    ASSERT_NE(f, nullptr) << ASTERISM_GRAMMAR_PAGE << " is missing";
    std::string page;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) page.append(buf, n);
    std::fclose(f);
    EXPECT_EQ(page, grammarReference()) << "regenerate it: build/bin/skysim --grammar > docs/scenario-grammar.md";
    // Every command and query the parser knows is on it.
    for (const char* word :
         {"\nscreen W H\n", "\nload SCENE\n", "\nclearlog\n", "\nheld C.SLOT\n", "\ntouch begin ID X Y [taps=N]\n"})
        EXPECT_NE(page.find(word), std::string::npos) << word;
}

}  // namespace
