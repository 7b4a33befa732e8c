// The in-process cloud: store paths, the tree's put/remove rules, value
// listeners and their snapshots, delivery only at the start of a frame, the
// account hash check, messaging, the dependency check and analytics.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/registry.hpp"
#include "cloud/local_cloud.hpp"
#include "wire/encoding.hpp"
#include "wire/secrets.hpp"

namespace asterism::cloud {
namespace {

using nlohmann::json;

// Member order matters here: members are built from top to bottom, so the cloud exists before the
// services that plug into it, and the services before the world that takes them. Destruction runs
// the other way, so the world goes first and the cloud last.
struct Fixture {
    LocalCloud cloud;
    // A lambda called on the spot, because plugInto() fills an existing Services object and the
    // member needs a finished value. It reaches the cloud through this, which works only because
    // cloud is declared above.
    Services services = [this] {
        Services s;
        cloud.plugInto(s);
        return s;
    }();
    World world{appRegistry(), services};
    // Runs one frame of a sixtieth of a second. The tests call it wherever posted results should
    // arrive, so what is checked before the call shows that nothing came early.
    void frame() { world.frame(1.0 / 60.0); }
};

using wire::toHex;

// ---- paths ----

TEST(CloudPath, ParsesGoodPathsAndNamesTheFaultOfBadOnes) {
    // A row is a good path when fault is null, and then keys holds the expected split. Otherwise
    // fault is a fragment to be found in the message, and keys is not looked at.
    struct Case {
        const char* what;
        std::string path;
        std::vector<std::string> keys;  // when good
        const char* fault;              // part of the message when bad
    };
    // Key numbers in the messages count from 1, so "a//b" has its empty key at 2 and "/a" at 1.
    // The byte cases are a two-byte UTF-8 sequence cut after its lead byte, and the slash written
    // in two bytes where one is enough. The root is a good path with no keys.
    const Case cases[] = {
        {"root", "", {}, nullptr},
        {"space in a key", "Events/Event 1/EventDate", {"Events", "Event 1", "EventDate"}, nullptr},
        {"UTF-8 key", "Ereignisse/Mär", {"Ereignisse", "Mär"}, nullptr},
        {"trailing slash", "Events/", {}, "key 2 of \"Events/\": a key is empty"},
        {"double slash", "a//b", {}, "key 2"},
        {"leading slash", "/a", {}, "key 1"},
        {"dot", "a.b", {}, "none of . # $ [ ] / may appear"},
        {"dollar", "a/$x", {}, "'$'"},
        {"bracket", "a[0]", {}, "'['"},
        {"control character", std::string("a\tb"), {}, "control character"},
        {"broken UTF-8", std::string("a\xC3"), {}, "not valid UTF-8"},
        {"overlong UTF-8", std::string("\xC0\xAF"), {}, "not valid UTF-8"},
        {"key too long", std::string(769, 'k'), {}, "769 bytes long; at most 768"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The vector starts with a stale entry, so the checks below also prove that parsePath()
        // clears or replaces its output. Without it, a refusal that left the keys untouched would
        // pass unnoticed.
        Keys keys{"left over"};
        auto fault = parsePath(c.path, keys);
        if (c.fault) {
            ASSERT_TRUE(fault.has_value());
            EXPECT_NE(fault->find(c.fault), std::string::npos) << *fault;
            EXPECT_TRUE(keys.empty());
        } else {
            EXPECT_FALSE(fault.has_value()) << *fault;
            EXPECT_EQ(keys, c.keys);
        }
    }
    // The other side of the length limit: 768 bytes in one key pass, while the 769 in the table
    // fail.
    std::string longest(768, 'k');
    Keys keys;
    EXPECT_FALSE(parsePath(longest, keys).has_value());

    // The text starts with one key and the loop adds 31 more, which makes exactly the 32 allowed.
    // One further "/k" gives 33 and must be refused.
    std::string deep = "k";
    for (int i = 1; i < 32; ++i) deep += "/k";
    EXPECT_FALSE(parsePath(deep, keys).has_value());
    EXPECT_EQ(keys.size(), 32u);
    auto fault = parsePath(deep + "/k", keys);
    ASSERT_TRUE(fault.has_value());
    EXPECT_NE(fault->find("more than 32 keys"), std::string::npos);
}

// ---- the tree ----

TEST(LocalCloudTree, SetAndRemoveFollowTheStoreRules) {
    // One action on the tree and the state it must leave. For a removal the value is null and is
    // never passed on.
    struct Step {
        const char* what;
        bool remove;
        const char* path;
        const char* value;
        json tree;  // the whole tree afterwards
    };
    // The steps build on each other, so their order is part of the test: each expected tree is the
    // one before it with a single change. A step inserted or moved changes what the later rows
    // must say. In the nested braces, a list of pairs that each begin with a text becomes a JSON
    // object.
    const Step steps[] = {
        {"a leaf with its inner nodes",
         false,
         "Events/Event 1/EventDate",
         "1 May",
         {{"Events", {{"Event 1", {{"EventDate", "1 May"}}}}}}},
        {"a sibling",
         false,
         "Events/Event 2/EventDate2",
         "2 May",
         {{"Events", {{"Event 1", {{"EventDate", "1 May"}}}, {"Event 2", {{"EventDate2", "2 May"}}}}}}},
        {"an empty text is a value",
         false,
         "Events/Event 2/EventDate2",
         "",
         {{"Events", {{"Event 1", {{"EventDate", "1 May"}}}, {"Event 2", {{"EventDate2", ""}}}}}}},
        {"a leaf replaces the subtree below it",
         false,
         "Events/Event 2",
         "gone",
         {{"Events", {{"Event 1", {{"EventDate", "1 May"}}}, {"Event 2", "gone"}}}}},
        {"a path through a leaf replaces the leaf",
         false,
         "Events/Event 2/EventDate2",
         "back",
         {{"Events", {{"Event 1", {{"EventDate", "1 May"}}}, {"Event 2", {{"EventDate2", "back"}}}}}}},
        {"removing the last leaf removes the empty nodes above",
         true,
         "Events/Event 2/EventDate2",
         nullptr,
         {{"Events", {{"Event 1", {{"EventDate", "1 May"}}}}}}},
        {"removing what is absent changes nothing",
         true,
         "Events/Event 9/EventDate9",
         nullptr,
         {{"Events", {{"Event 1", {{"EventDate", "1 May"}}}}}}},
        {"removing below a leaf changes nothing",
         true,
         "Events/Event 1/EventDate/x",
         nullptr,
         {{"Events", {{"Event 1", {{"EventDate", "1 May"}}}}}}},
        {"removing an inner node", true, "Events", nullptr, json::object()},
    };
    // One cloud serves all the steps, since each starts from the tree the last one left.
    LocalCloud cloud;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.remove) cloud.remove(s.path);
        else cloud.set(s.path, s.value);
        // Comparing the whole tree also catches side effects away from the path, such as an empty
        // parent left behind by a removal.
        EXPECT_EQ(cloud.tree(), s.tree);
    }
}

TEST(LocalCloudTree, ReadsAndRefusesBadPathsWithoutChangingAnything) {
    LocalCloud cloud;
    cloud.set("Events/Event 3/EventDate3", "3 June");
    EXPECT_EQ(cloud.get("Events/Event 3/EventDate3"), json("3 June"));
    EXPECT_EQ(cloud.get("Events/Event 3"), json({{"EventDate3", "3 June"}}));
    // A read that finds nothing gives a JSON null and does not throw, whether the key is absent,
    // as here, or the path tries to go on below a leaf, as in the next line. Only a malformed path
    // throws.
    EXPECT_TRUE(cloud.get("Events/Event 4").is_null());
    EXPECT_TRUE(cloud.get("Events/Event 3/EventDate3/deeper").is_null());
    // The empty path names the root: it may be read, though writing or removing it is refused
    // below.
    EXPECT_EQ(cloud.get(""), cloud.tree());

    // A copy, not a reference, so later changes to the cloud cannot alter what the checks compare
    // with.
    const json before = cloud.tree();
    struct Bad {
        const char* what;
        std::function<void()> call;
        const char* message;
    };
    // Each message opens with the method that refused, so the rows also check that set(), remove()
    // and get() report under their own names. The root has a separate message for writing and for
    // removing, because its path parses without a fault.
    const Bad bad[] = {
        {"set with a dot", [&] { cloud.set("Events/Event.3", "x"); }, "LocalCloud::set(): key 2 of \"Events/Event.3\""},
        {"set at the root", [&] { cloud.set("", "x"); }, "LocalCloud::set(): the root cannot be written"},
        {"remove with an empty key", [&] { cloud.remove("Events//x"); }, "LocalCloud::remove(): key 2"},
        {"remove the root", [&] { cloud.remove(""); }, "LocalCloud::remove(): the root cannot be removed"},
        {"get with a bracket", [&] { (void)cloud.get("a]"); }, "LocalCloud::get(): key 1"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        // Caught by hand and not with EXPECT_THROW, because the text of the message is checked
        // too. An exception of another type is not caught here and fails the test.
        try {
            b.call();
            ADD_FAILURE() << "no error";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << e.what();
        }
        // Checked after every refused call, so a path must be judged before the tree is touched. A
        // set() that created "Events" and then stopped at the bad second key would show up here.
        EXPECT_EQ(cloud.tree(), before);
    }
}

// ---- listeners and snapshots ----

TEST(LocalCloudListeners, CurrentValueOnRegisteringThenEveryRelatedChangeAtTheNextFrame) {
    Fixture f;
    // Both writes come before the listener exists. It must hear of them as one snapshot of the
    // current "Events" node, without "Other".
    f.cloud.set("Events/Event 1/EventDate", "1 May");
    f.cloud.set("Other/x", "elsewhere");
    std::vector<json> seen;
    Subscription sub = f.cloud.rootReference().child("Events").addValueListener(f.world, [&](const ValueChange& e) {
        // A failed ASSERT leaves only this lambda, not the test. The value is then not recorded,
        // and the size checks after the frame fail as well.
        ASSERT_FALSE(e.failed());
        EXPECT_EQ(e.snapshot.key(), "Events");
        seen.push_back(e.snapshot.exportValue());
    });
    EXPECT_TRUE(sub.active());
    EXPECT_TRUE(seen.empty()) << "delivered inside the registering call";
    f.frame();
    // ASSERT and not EXPECT, as the next line reads element 0 and must not run on an empty vector.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], json({{"Event 1", {{"EventDate", "1 May"}}}}));

    // For a change that must not be heard, value is unused. A null value on a heard row means that
    // the listener is told the node is now absent.
    struct Change {
        const char* what;
        std::function<void()> make;
        bool heard;
        json value;
    };
    // The rows run in order on one cloud, so each value includes what earlier rows left. "Events2"
    // is there because comparing paths as plain text would take it for something under "Events";
    // the match has to go key by key. Removing an absent node is no change and is not announced,
    // while writing an equal value is.
    const Change changes[] = {
        {"below",
         [&] { f.cloud.set("Events/Event 2/EventDate2", "2 May"); },
         true,
         {{"Event 1", {{"EventDate", "1 May"}}}, {"Event 2", {{"EventDate2", "2 May"}}}}},
        {"a same value again still counts as a write",
         [&] { f.cloud.set("Events/Event 2/EventDate2", "2 May"); },
         true,
         {{"Event 1", {{"EventDate", "1 May"}}}, {"Event 2", {{"EventDate2", "2 May"}}}}},
        {"elsewhere", [&] { f.cloud.set("Other/y", "no"); }, false, nullptr},
        {"a sibling whose name starts the same", [&] { f.cloud.set("Events2/x", "no"); }, false, nullptr},
        {"a delete below", [&] { f.cloud.remove("Events/Event 1"); }, true, {{"Event 2", {{"EventDate2", "2 May"}}}}},
        {"a delete of what is absent", [&] { f.cloud.remove("Events/Event 7"); }, false, nullptr},
        {"the node itself removed", [&] { f.cloud.remove("Events"); }, true, nullptr},
        {"above: a leaf put over the followed node", [&] { f.cloud.set("Events", "flat"); }, true, "flat"},
        {"a write from this app",
         [&] { f.cloud.rootReference().child("Events/Event 5/EventDate5").setValueAsync("5 May"); },
         true,
         {{"Event 5", {{"EventDate5", "5 May"}}}}},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        // Cleared for each row, so the count after the frame belongs to this change alone.
        seen.clear();
        c.make();
        EXPECT_TRUE(seen.empty());
        f.frame();
        // A heard change gives exactly one delivery carrying the whole followed node, not just the
        // part that changed. Writing "Event 2", for example, still brings "Event 1" along.
        if (c.heard) {
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0], c.value);
        } else {
            EXPECT_TRUE(seen.empty());
        }
    }

    // A handle let go stops the deliveries, also one already posted.
    seen.clear();
    // The write comes while the handle is live, so its delivery is pending when reset() is called
    // and must be dropped. The second write, after the reset, covers the plain case of a listener
    // that is already gone.
    f.cloud.set("Events/Event 1/EventDate", "late");
    sub.reset();
    EXPECT_FALSE(sub.active());
    f.frame();
    f.cloud.set("Events/Event 1/EventDate", "later");
    f.frame();
    EXPECT_TRUE(seen.empty());
}

TEST(LocalCloudListeners, ErrorsGoToTheListenersAtOrBelowThePath) {
    Fixture f;
    std::vector<std::string> events, elsewhere, bad;
    // Errors are recorded with a prefix, so one vector shows both the kind and the order of what
    // arrived. A snapshot of an absent node records an empty text.
    Subscription a = f.cloud.rootReference().child("Events").addValueListener(
        f.world, [&](const ValueChange& e) { events.push_back(e.failed() ? "error: " + e.error : e.snapshot.text()); });
    Subscription b = f.cloud.rootReference().child("Other").addValueListener(
        f.world, [&](const ValueChange& e) { elsewhere.push_back(e.failed() ? e.error : e.snapshot.text()); });
    // A malformed path does not throw at registration. The refusal reaches the callback at the
    // next frame as an error, and the handle turns inactive after it.
    Subscription c = f.cloud.rootReference().child("Events/Bad.Key").addValueListener(f.world, [&](const ValueChange& e) {
        bad.push_back(e.error);
    });
    f.frame();
    // Nothing has been written yet, but both listeners still get their first delivery: an absent
    // value, whose text is empty.
    EXPECT_EQ(events, (std::vector<std::string>{""}));
    EXPECT_EQ(elsewhere, (std::vector<std::string>{""}));
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_EQ(bad[0],
              "Database::follow(): key 2 of \"Events/Bad.Key\": a key holds '.'; none of . # $ [ ] / may appear in a key");
    EXPECT_FALSE(c.active()) << "a one-shot refusal leaves the handle inactive";

    // The failure is given for "Events", so the listener on "Other" must stay at its one delivery.
    f.cloud.failListeners("Events", "permission denied");
    f.frame();
    EXPECT_EQ(events, (std::vector<std::string>{"", "error: permission denied"}));
    EXPECT_EQ(elsewhere.size(), 1u);
    f.cloud.set("Events/Bad", "x");  // the refused listener hears nothing more
    f.frame();
    EXPECT_EQ(bad.size(), 1u);
}

// Unlike LocalCloud::set(), which throws, a write through a Reference reports a bad path in its
// completion, and that comes at the next frame just as a success does.
TEST(LocalCloudWrites, CompletionsSayWhatWasWrongAndBadWritesChangeNothing) {
    Fixture f;
    struct Case {
        const char* what;
        std::string path;
        std::string error;  // "" = applied
    };
    // The expected errors are beginnings of messages, not whole ones: the '#' row stops right
    // after the character it names.
    const Case cases[] = {
        {"applied", "Events/Event 1/EventDate", ""},
        {"bad key", "Events/Event#1/EventDate", "Database::write(): key 2 of \"Events/Event#1/EventDate\": a key holds '#'"},
        {"empty key", "Events//EventDate", "Database::write(): key 2 of \"Events//EventDate\": a key is empty"},
        {"root", "", "Database::write(): the root cannot be written; name at least one key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const json before = f.cloud.tree();
        // Empty until the completion runs, which tells "not called yet" apart from "called with an
        // error". It is declared before the subscription, so it outlives the callback that writes
        // to it.
        std::optional<WriteResult> result;
        Reference ref = c.path.empty() ? f.cloud.rootReference() : f.cloud.rootReference().child(c.path);
        // The handle is kept in a variable until after the frame, because letting go of a handle
        // early stops its delivery.
        Subscription s = ref.setValueAsync("value", f.world, [&](const WriteResult& r) { result = r; });
        EXPECT_FALSE(result) << "completed inside the call";
        f.frame();
        ASSERT_TRUE(result);
        if (c.error.empty()) {
            EXPECT_TRUE(result->ok());
            EXPECT_EQ(f.cloud.get(c.path), json("value"));
        } else {
            // Cuts the message to the length of the expected text, so this checks the beginning
            // and leaves the ending free.
            EXPECT_EQ(result->error.substr(0, c.error.size()), c.error);
            EXPECT_EQ(f.cloud.tree(), before);
        }
    }
}

TEST(Snapshot, ChildrenTextsAndAbsentValues) {
    // The four children cover the shapes a value can take on the way down: a node with a text, one
    // with a number, one with a deeper node, and a leaf where a node might be expected.
    Snapshot s("Events", json{{"Event 1", {{"EventDate", "1 May"}}},
                              {"Event 2", {{"EventDate2", 42}}},
                              {"Event 3", {{"EventDate3", {{"deeper", "x"}}}}},
                              {"Event 4", "a leaf"}});
    struct Case {
        const char* path;
        bool exists;
        const char* key;
        const char* text;
    };
    // text() gives a string without quotes, a number as its digits, and an object as compact JSON.
    // A child that is not there has an empty key as well as an empty text, so key() does not
    // repeat the name that was asked for.
    const Case cases[] = {
        {"Event 1", true, "Event 1", "{\"EventDate\":\"1 May\"}"},
        {"Event 1/EventDate", true, "EventDate", "1 May"},
        {"Event 2/EventDate2", true, "EventDate2", "42"},
        {"Event 3/EventDate3", true, "EventDate3", "{\"deeper\":\"x\"}"},
        {"Event 4/EventDate4", false, "", ""},  // a leaf in the way
        {"Event 5/EventDate5", false, "", ""},
        {"event 1/EventDate", false, "", ""},  // keys are exact
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Snapshot child = s.child(c.path);
        EXPECT_EQ(child.exists(), c.exists);
        EXPECT_EQ(child.key(), c.key);
        EXPECT_EQ(child.text(), c.text);
        // One step at a time gives the same as a path.
        std::string p = c.path;
        // Split at the first slash: "Event 1/EventDate" becomes child("Event 1") and then
        // child("EventDate"). For "Event 5/EventDate5" the second step starts from an absent
        // snapshot, which must answer with another absent one.
        auto slash = p.find('/');
        if (slash != std::string::npos) {
            EXPECT_EQ(s.child(p.substr(0, slash)).child(p.substr(slash + 1)).text(), c.text);
        }
    }
    EXPECT_TRUE(s.child("Event 5").exportValue().is_null());
    // A default-made snapshot behaves like an absent child, and asking it for children is allowed.
    Snapshot absent;
    EXPECT_FALSE(absent.exists());
    EXPECT_EQ(absent.child("x").text(), "");
    // Children keep the value alive on their own.
    Snapshot kept = Snapshot("r", json{{"a", "b"}}).child("a");
    // The parent snapshot was a temporary and is gone by this line, so the child must hold the
    // value itself or share in owning it.
    EXPECT_EQ(kept.text(), "b");
}

// ---- the account ----

TEST(AccountHash, Pbkdf2Sha256MatchesPublishedVectors) {
    // RFC 7914, section 11 (PBKDF2-HMAC-SHA256 test vectors), and one more
    // computed with an independent implementation (Python's hashlib).
    struct Case {
        const char* password;
        const char* salt;
        std::uint32_t iterations;
        std::size_t length;
        const char* hex;
    };
    // SHA-256 yields 32 bytes, so the 64-byte rows need two output blocks joined together, while
    // the last row needs one. The expected hex has two digits per byte.
    const Case cases[] = {
        {"passwd", "salt", 1, 64,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
        {"Password", "NaCl", 80000, 64,
         "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
        {"password", "salt", 4096, 32, "c5e99f135ad1f1ab1a7a8b1647f2e6c444cbc2788dc83cdd2b05aa5405d79f43"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        EXPECT_EQ(toHex(wire::pbkdf2Sha256(c.password, c.salt, c.iterations, c.length)), c.hex);
    }
    // Zero iterations would give no derived key at all, so the function refuses them by throwing.
    EXPECT_THROW(wire::pbkdf2Sha256("x", "salt", 0), std::invalid_argument);
}

TEST(AccountHash, AcceptsOnlyTheExactNameAndPassword) {
    // Few iterations keep the test quick; the rule is the same at 600,000.
    const AccountRecord account = AccountRecord::create("StarGazer042", "Orion#7b", 1000);
    // Sizes are in bytes here; the JSON form tested further down has twice as many characters.
    EXPECT_EQ(account.salt.size(), 16u);
    EXPECT_EQ(account.hash.size(), 32u);
    // Derives the hash again from the record's own salt and the same iteration count. The length
    // is left to its default, which has to be 32 bytes for the two to be equal.
    EXPECT_EQ(account.hash, wire::pbkdf2Sha256("Orion#7b", account.salt, 1000)) << "the stored hash is of the password";
    struct Case {
        const char* what;
        std::string name, password;
        bool accepted;
    };
    // Names and passwords are compared as they stand, with no trimming and no folding of case. The
    // swapped row makes sure each value is checked against its own field.
    const Case cases[] = {
        {"exact", "StarGazer042", "Orion#7b", true},
        {"password in another case", "StarGazer042", "orion#7b", false},
        {"password all capitals", "StarGazer042", "ORION#7B", false},
        {"name in another case", "stargazer042", "Orion#7b", false},
        {"name with a trailing space", "StarGazer042 ", "Orion#7b", false},
        {"name with a leading space", " StarGazer042", "Orion#7b", false},
        {"password with a trailing space", "StarGazer042", "Orion#7b ", false},
        {"password cut short", "StarGazer042", "Orion#7", false},
        {"empty password", "StarGazer042", "", false},
        {"empty name", "", "Orion#7b", false},
        {"values swapped", "Orion#7b", "StarGazer042", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(account.accepts(c.name, c.password), c.accepted);
    }
    // An empty text matches only an empty setting.
    const AccountRecord empty = AccountRecord::create("", "", 1000);
    EXPECT_TRUE(empty.accepts("", ""));
    EXPECT_FALSE(empty.accepts(" ", ""));
    EXPECT_FALSE(empty.accepts("", " "));
    // Two records of one password differ by their salt.
    EXPECT_NE(AccountRecord::create("a", "p", 1000).hash, AccountRecord::create("a", "p", 1000).hash);
}

TEST(AccountHash, SettingFormRoundTripsAndBadRecordsSayWhy) {
    const AccountRecord account = AccountRecord::create("StarGazer042", "Orion#7b", 1000);
    const json j = account.toJson();
    EXPECT_EQ(j["name"], "StarGazer042");
    // Hex doubles the length: the 16-byte salt becomes 32 digits and the 32-byte hash 64.
    EXPECT_EQ(j["salt"].get<std::string>().size(), 32u);
    EXPECT_EQ(j["hash"].get<std::string>().size(), 64u);
    EXPECT_EQ(j["iterations"], 1000);
    // Searches the whole dumped text, so the password would be found under any key and not only an
    // expected one.
    EXPECT_EQ(j.dump().find("Orion#7b"), std::string::npos) << "the password is never kept";
    // A record read back must still judge logins properly, which needs the salt, hash and
    // iteration count all to survive. The second check changes one character to show that it still
    // refuses.
    const AccountRecord back = AccountRecord::fromJson(j);
    EXPECT_TRUE(back.accepts("StarGazer042", "Orion#7b"));
    EXPECT_FALSE(back.accepts("StarGazer042", "Orion#7c"));

    struct Bad {
        const char* what;
        std::function<void(json&)> spoil;
        const char* message;
    };
    // Each row spoils one thing in an otherwise good record, so the message must name that field.
    // "zz" has an even length but no hex digits, "abc" has hex digits but an odd length, and
    // "abcd" is good hex but only 2 bytes where the hash needs 32.
    const Bad bad[] = {
        {"not an object", [](json& x) { x = "text"; }, "must be an object"},
        {"no name", [](json& x) { x.erase("name"); }, "\"name\" must be a text"},
        {"salt not hex", [](json& x) { x["salt"] = "zz"; }, "\"salt\" must be hex digits"},
        {"salt odd length", [](json& x) { x["salt"] = "abc"; }, "\"salt\" must be hex digits"},
        {"short hash", [](json& x) { x["hash"] = "abcd"; }, "\"hash\" must be 64 hex digits"},
        {"zero iterations", [](json& x) { x["iterations"] = 0; }, "\"iterations\" must be a whole number"},
        {"negative iterations", [](json& x) { x["iterations"] = -5; }, "\"iterations\" must be a whole number"},
        {"iterations as text", [](json& x) { x["iterations"] = "600000"; }, "\"iterations\" must be a whole number"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        // A fresh copy for each row, so the damage from one does not carry over to the next.
        json spoilt = j;
        b.spoil(spoilt);
        try {
            (void)AccountRecord::fromJson(spoilt);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << e.what();
            // rfind() with position 0 can match only at the very start, so this checks that the
            // message begins with the prefix.
            EXPECT_EQ(std::string(e.what()).rfind("AccountRecord::fromJson(): ", 0), 0u);
        }
    }
}

TEST(LocalAccounts, VerifyAnswersAtTheNextFrameAndASuccessKeepsASession) {
    Fixture f;
    std::vector<LoginResult> results;
    // One complete login: start the check, see that nothing has been answered, run a frame, and
    // expect exactly one new result. The handle lives through the frame and is then passed to the
    // caller.
    auto ask = [&](const char* name, const char* password) {
        const std::size_t before = results.size();
        Subscription s = f.cloud.verify(name, password, f.world, [&](LoginResult r) { results.push_back(r); });
        EXPECT_EQ(results.size(), before) << "answered inside the call";
        f.frame();
        EXPECT_EQ(results.size(), before + 1);
        return s;
    };
    // With no account set the answer is still an ordinary Refused at the next frame, and it counts
    // towards loginChecks() below.
    Subscription s1 = ask("anyone", "anything");  // no account set: nobody is accepted
    f.cloud.setAccount("StarGazer042", "Orion#7b", 1000);
    Subscription s2 = ask("StarGazer042", "orion#7b");
    // Checked between the refused and the accepted login, so the session seen later can come only
    // from the accepted one.
    EXPECT_FALSE(f.cloud.hasSession());
    Subscription s3 = ask("StarGazer042", "Orion#7b");
    EXPECT_EQ(results, (std::vector<LoginResult>{LoginResult::Refused, LoginResult::Refused, LoginResult::Accepted}));
    EXPECT_TRUE(f.cloud.hasSession());
    EXPECT_EQ(f.cloud.loginChecks(), 3);

    // A result whose handle was let go is not delivered.
    {
        // The handle is destroyed at the closing brace, before the frame runs. The login itself
        // would be accepted, so only the dropped handle can explain why the count stays at 3.
        Subscription dropped = f.cloud.verify("StarGazer042", "Orion#7b", f.world, [&](LoginResult r) { results.push_back(r); });
    }
    f.frame();
    EXPECT_EQ(results.size(), 3u);
}

// ---- messaging, the dependency check, analytics ----

TEST(LocalMessaging, TokensReachListenersAndMessagesWaitForOne) {
    Fixture f;
    // Sent before there is a listener, and so is the token on the next line. Both must be kept and
    // then handed over at the first frame after registering.
    f.cloud.deliverMessage("early sender", "hello");  // nobody listens yet: held
    f.cloud.deliverToken("token-1");
    std::vector<std::string> tokens, messages;
    Subscription t = f.cloud.onTokenReceived(f.world, [&](std::string_view tok) { tokens.emplace_back(tok); });
    Subscription m = f.cloud.onMessageReceived(f.world,
                                               [&](const Message& msg) { messages.push_back(msg.from + "|" + msg.text); });
    EXPECT_TRUE(tokens.empty());
    f.frame();
    EXPECT_EQ(tokens, (std::vector<std::string>{"token-1"})) << "the token already held, once";
    EXPECT_EQ(messages, (std::vector<std::string>{"early sender|hello"}));

    f.cloud.deliverToken("token-2");
    // Sent without a text, which arrives as an empty one and is therefore recorded as "S|".
    f.cloud.deliverMessage("S");
    f.frame();
    EXPECT_EQ(tokens, (std::vector<std::string>{"token-1", "token-2"}));
    EXPECT_EQ(messages, (std::vector<std::string>{"early sender|hello", "S|"}));
    // token() gives the latest token, independent of what the listeners have already received.
    EXPECT_EQ(*f.cloud.token(), "token-2");

    // With both handles let go, the token and message that follow must not reach these callbacks,
    // so the counts stay at 2.
    t.reset();
    m.reset();
    f.cloud.deliverToken("token-3");
    f.cloud.deliverMessage("after");
    f.frame();
    EXPECT_EQ(tokens.size(), 2u);
    EXPECT_EQ(messages.size(), 2u);
}

TEST(LocalAppCheck, ReportsTheStatusLastSetAtTheNextFrame) {
    Fixture f;
    std::vector<DependencyStatus> seen;
    // Returns the handle so the caller can keep it until the frame; a dropped one could lose the
    // answer.
    auto check = [&] { return f.cloud.checkAndFixDependencies(f.world, [&](DependencyStatus s) { seen.push_back(s); }); };
    Subscription a = check();
    // Set between two checks that are both still waiting. The first must report Available, the
    // status when it began, and the second Missing. An answer looked up at delivery would give
    // Missing twice.
    f.cloud.setAppCheck(DependencyStatus::Missing);  // the answer is taken when the check starts
    Subscription b = check();
    EXPECT_TRUE(seen.empty());
    f.frame();
    EXPECT_EQ(seen, (std::vector<DependencyStatus>{DependencyStatus::Available, DependencyStatus::Missing}));
    EXPECT_EQ(f.cloud.dependencyChecks(), 2);
    // A check answers once, so its handle is inactive after the delivery without any reset().
    EXPECT_FALSE(a.active());
}

TEST(LocalAnalytics, RecordsEventsOnlyWhileCollectionIsOn) {
    LocalCloud cloud;
    // Collection is off in a new cloud, so the first event is dropped and not stored for later.
    EXPECT_FALSE(cloud.analyticsCollectionEnabled());
    cloud.logEvent("before");
    cloud.setAnalyticsCollectionEnabled(true);
    cloud.logEvent("opened", json{{"slot", 7}});
    // This event and the two after it arrive while collection is on and are dropped for their
    // content: an empty name, a name of 41 characters, and parameters that are an array and not an
    // object. None of them throws.
    cloud.logEvent("");                    // no name
    cloud.logEvent(std::string(41, 'n'));  // name too long
    cloud.logEvent("bad params", json::array());
    cloud.setAnalyticsCollectionEnabled(false);
    cloud.logEvent("after");
    // Of the six events logged, only "opened" remains. It also outlasts switching collection off,
    // which stops new records but does not erase the old ones.
    ASSERT_EQ(cloud.analyticsEvents().size(), 1u);
    EXPECT_EQ(cloud.analyticsEvents()[0].name, "opened");
    EXPECT_EQ(cloud.analyticsEvents()[0].params, json({{"slot", 7}}));
}

}  // namespace
}  // namespace asterism::cloud
