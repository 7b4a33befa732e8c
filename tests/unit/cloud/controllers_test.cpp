// The cloud controllers on small worlds built in code, against the
// in-process cloud: the event list, start-up, messaging and the login.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "app/registry.hpp"
#include "cloud/cloud_startup.hpp"
#include "cloud/load_data.hpp"
#include "cloud/local_cloud.hpp"
#include "cloud/login_manager.hpp"
#include "cloud/messaging.hpp"

namespace asterism {
namespace {

// Runs the cloud components inside a World whose Services are filled by an in-process LocalCloud.
// A rig creates the objects, wires the components' public fields, wakes the world and then steps
// frames by hand. Notices and answers from the cloud reach a component in a later frame, so the
// tests change the cloud or call the component, run a frame, and then read labels, log lines or
// the pending scene load. Checks placed before that frame pin down the delay itself.
constexpr double kFrame = 1.0 / 60.0;
// The first event's key has no number while the others do, so the paths cannot be built from one
// pattern. Index k here belongs to inputs[k] and labels[k] in the rig.
const char* const kDatePaths[] = {"Events/Event 1/EventDate", "Events/Event 2/EventDate2", "Events/Event 3/EventDate3",
                                  "Events/Event 4/EventDate4", "Events/Event 5/EventDate5"};

// Member order matters: services is filled from cloud, and world is built from services.
// Destruction runs in reverse, so the world and its components go while the cloud still exists.
struct CloudRig {
    cloud::LocalCloud cloud;
    Services services = [this] {
        Services s;
        cloud.plugInto(s);
        return s;
    }();
    World world{appRegistry(), services};
    void frame() { world.frame(kFrame); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    int count(const std::string& line) const {
        // Counts whole lines equal to the given one, not lines that merely contain it; each
        // comparison adds 0 or 1.
        int n = 0;
        for (const auto& l : world.logLines()) n += l == line;
        return n;
    }
};

struct EventListRig : CloudRig {
    LoadData* list = nullptr;
    std::array<InputField*, 5> inputs{};
    std::array<Label*, 5> labels{};

    EventListRig() {
        Object& host = world.createObject("EventList");
        list = &world.add<LoadData>(host);
        // The text "before" tells a label that was never written from one that was set to empty.
        for (int k = 0; k < 5; ++k) {
            inputs[k] = &world.add<InputField>(world.createObject("EventDate" + std::to_string(k + 1)));
            labels[k] = &world.add<Label>(world.createObject("showLoadedScene" + std::to_string(k + 1)));
            labels[k]->text = "before";
            list->EventDate[k] = inputs[k];
            list->showLoadedScene[k] = labels[k];
        }
        // Waking comes last, so the component already has its inputs and labels when it wakes.
        world.awakeAll();
    }
    std::vector<std::string> shown() const {
        std::vector<std::string> out;
        for (Label* l : labels) out.push_back(l->text);
        return out;
    }
};

using Texts = std::vector<std::string>;

// Display takes two frames: the first registers the listener, the second brings the stored values.
// Events 2, 3 and 5 have nothing stored, so their labels must go from "before" to empty instead of
// staying as they were.
TEST(LoadData, ShowsTheStoredValuesFromItsFirstFramesAndAbsentOnesAsEmpty) {
    EventListRig r;
    r.cloud.set(kDatePaths[0], "1 May");
    r.cloud.set(kDatePaths[3], "4 August");
    r.frame();  // start, then the first step registers the listener
    EXPECT_TRUE(r.list->listening());
    EXPECT_TRUE(r.list->reference.valid());
    EXPECT_TRUE(r.list->reference.keys().empty()) << "the root";
    EXPECT_EQ(r.shown(), Texts(5, "before")) << "the first value arrives at the next frame";
    r.frame();
    EXPECT_EQ(r.shown(), (Texts{"1 May", "", "", "4 August", ""}));
}

TEST(LoadData, FiveSavesRefreshAllLabelsAndReachTheDatabase) {
    EventListRig r;
    // Two frames let the first snapshot pass, so the labels checked later come from the save.
    r.frames(2);
    const Texts typed{"1 May", "2 June 20:00", "", "  spaced  ", "Fünf"};
    for (int k = 0; k < 5; ++k) r.inputs[k]->text = typed[k];
    // The database is checked right after this call with no frame between, so the writes must be
    // made during the call; only the labels wait for a frame.
    r.list->SaveData();
    // The empty field keeps what is stored (here: nothing).
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(r.cloud.get(kDatePaths[k]), typed[k].empty() ? nlohmann::json() : nlohmann::json(typed[k])) << kDatePaths[k];
    // Five fields less the empty one make four events. Storing an empty string for event 3 would
    // make it five.
    EXPECT_EQ(r.cloud.tree()["Events"].size(), 4u) << "nothing else under Events";
    r.frame();
    EXPECT_EQ(r.shown(), typed);
    // The inputs keep their texts.
    EXPECT_EQ(r.inputs[1]->text, "2 June 20:00");
}

TEST(LoadData, FollowsChangesFromAnotherDeviceAndIgnoresOtherKeys) {
    EventListRig r;
    r.frames(2);
    struct Step {
        const char* what;
        std::function<void(cloud::LocalCloud&)> change;
        Texts shown;
    };
    // The steps run on one rig and build on each other, so each expected row includes what earlier
    // steps left: event 2 deleted after all five were set leaves d1, empty, d3, d4, d5. Writing a
    // child below event 4's text turns that value into an object, and the label then shows its
    // JSON. Reordering the steps changes the expected texts.
    const Step steps[] = {
        {"event 3 from elsewhere", [](cloud::LocalCloud& c) { c.set(kDatePaths[2], "3 July"); }, {"", "", "3 July", "", ""}},
        {"a sixth event", [](cloud::LocalCloud& c) { c.set("Events/Event 6/EventDate6", "6 June"); }, {"", "", "3 July", "", ""}},
        {"a date key under another event",
         [](cloud::LocalCloud& c) { c.set("Events/Event 1/EventDate2", "wrong place"); },
         {"", "", "3 July", "", ""}},
        {"all five",
         [](cloud::LocalCloud& c) {
             for (int k = 0; k < 5; ++k) c.set(kDatePaths[k], "d" + std::to_string(k + 1));
         },
         {"d1", "d2", "d3", "d4", "d5"}},
        {"event 2 deleted", [](cloud::LocalCloud& c) { c.remove("Events/Event 2"); }, {"d1", "", "d3", "d4", "d5"}},
        {"a value that is not a string",
         [](cloud::LocalCloud& c) { c.set("Events/Event 4/EventDate4/part", "x"); },
         {"d1", "", "d3", "{\"part\":\"x\"}", "d5"}},
        {"the whole list deleted", [](cloud::LocalCloud& c) { c.remove("Events"); }, {"", "", "", "", ""}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.change(r.cloud);
        r.frame();
        EXPECT_EQ(r.shown(), s.shown);
    }
    // Foreign keys, deletions and the object value are all ordinary changes, so none of them may
    // write a line.
    EXPECT_TRUE(r.world.logLines().empty());
    // The sixth event is still only there because another device wrote it;
    // a save leaves it alone.
    r.cloud.set("Events/Event 6/EventDate6", "6 June");
    r.list->SaveData();
    EXPECT_EQ(r.cloud.get("Events/Event 6/EventDate6"), nlohmann::json("6 June"));
}

TEST(LoadData, AnErrorNoticeKeepsTheLabelsAndWritesOneLine) {
    EventListRig r;
    r.cloud.set(kDatePaths[0], "1 May");
    // If each frame added a listener, the failure below would be logged many times and the
    // comparison with a single line would fail.
    r.frames(30);  // many frames: still one listener
    r.cloud.failListeners("Events", "permission denied");
    r.frame();
    EXPECT_EQ(r.shown(), (Texts{"1 May", "", "", "", ""}));
    EXPECT_EQ(r.world.logLines(),
              (Texts{"LoadData::LoadData_ValueChanged(): the event list could not be read: permission denied"}));
    // The list goes on with the next snapshot.
    r.cloud.set(kDatePaths[1], "2 May");
    // No new registration is made by the test, so this update shows that an error does not end the
    // listening.
    r.frame();
    EXPECT_EQ(r.shown(), (Texts{"1 May", "2 May", "", "", ""}));
}

TEST(LoadData, ASaveBeforeTheFirstFrameIsNotLost) {
    EventListRig r;
    r.inputs[0]->text = "early";
    // The world is awake but has run no frame, so the listener is not registered yet; saving must
    // not depend on it.
    r.list->SaveData();
    EXPECT_EQ(r.cloud.get(kDatePaths[0]), nlohmann::json("early"));
}

// The cloud and services are declared outside the inner block so that they outlive the world,
// which leaves the cloud able to send notices after the component is destroyed.
TEST(LoadData, StopsListeningWhenItsWorldGoes) {
    cloud::LocalCloud cloud;
    Services services;
    cloud.plugInto(services);
    {
        World world(appRegistry(), services);
        Object& host = world.createObject("EventList");
        Label& label = world.add<Label>(world.createObject("Label"));
        LoadData& list = world.add<LoadData>(host);
        list.showLoadedScene[0] = &label;
        world.awakeAll();
        world.frame(kFrame);
        // No frame follows, so the world is destroyed with this notice still queued.
        cloud.set(kDatePaths[0], "posted, never run");  // a notice waiting in the world's queue
    }
    // Nothing reaches the component that is gone, now or later.
    cloud.set(kDatePaths[0], "after");
    // A second world on the same services gets a frame, giving anything still registered with the
    // cloud a chance to run.
    World next(appRegistry(), services);
    next.frame(kFrame);
    // Arriving here without a crash is the result; there is no label left to compare.
    SUCCEED();
}

// ---- start-up and messaging ----

TEST(CloudStartup, SwitchesAnalyticsOnWhenTheCheckCompletesWhateverItReports) {
    // Each status gets its own rig, so the check count and the analytics switch start afresh.
    for (auto status : {cloud::DependencyStatus::Available, cloud::DependencyStatus::Missing}) {
        SCOPED_TRACE(status == cloud::DependencyStatus::Available ? "ok" : "missing");
        CloudRig r;
        r.cloud.setAppCheck(status);
        r.world.add<CloudStartup>(r.world.createObject("Cloud"));
        r.world.awakeAll();
        // The first frame starts the check, which is counted at once; its completion arrives in
        // the second, and only then may analytics be on.
        r.frame();
        EXPECT_EQ(r.cloud.dependencyChecks(), 1);
        EXPECT_FALSE(r.cloud.analyticsCollectionEnabled()) << "before the completion";
        r.frame();
        EXPECT_TRUE(r.cloud.analyticsCollectionEnabled());
        r.frames(10);
        EXPECT_EQ(r.cloud.dependencyChecks(), 1) << "once per component";
        EXPECT_TRUE(r.world.logLines().empty());
    }
}

TEST(Messaging, NotesTokensWithoutTheTokenAndMessagesWithTheirSender) {
    CloudRig r;
    r.world.add<Messaging>(r.world.createObject("Cloud"));
    r.world.awakeAll();
    r.frame();
    const std::string token = "fQ3k9-registration-token";
    r.cloud.deliverToken(token);
    r.frame();
    r.cloud.deliverMessage("Observatory", "Meteor shower tonight");
    // An empty sender still gets its line, ending at the colon. Both messages are delivered before
    // one frame and must be logged in the order sent.
    r.cloud.deliverMessage("");
    r.frame();
    r.cloud.deliverToken(token + "-refreshed");
    r.frame();
    EXPECT_EQ(r.world.logLines(), (Texts{"Received Reg Token:", "Received a new Message from:Observatory",
                                         "Received a new Message from:", "Received Reg Token:"}));
    // The refreshed token begins with the first one, so a single search for the shared prefix
    // covers both.
    for (const auto& line : r.world.logLines()) {
        EXPECT_EQ(line.find("fQ3k9"), std::string::npos) << line;
        EXPECT_EQ(line.find("Meteor"), std::string::npos) << "only the sender is read: " << line;
    }
}

// ---- the login ----

struct LoginRig : CloudRig {
    LoginManager* login = nullptr;
    InputField* name = nullptr;
    InputField* password = nullptr;
    Object* panel = nullptr;
    Object* notice = nullptr;
    Object* back = nullptr;

    // Sets up the state before any attempt: panel shown, notice and back button hidden. The two
    // fields are children of the panel. The closing frame lets the components start, so tests can
    // call MyFunction straight away.
    LoginRig() {
        cloud.setAccount("StarGazer042", "Orion#7b", 1000);
        login = &world.add<LoginManager>(world.createObject("Login"));
        panel = &world.createObject("LoginPanel");
        name = &world.add<InputField>(world.createObject("UserName", panel));
        password = &world.add<InputField>(world.createObject("Password", panel));
        notice = &world.createObject("UnsuccLogin");
        back = &world.createObject("BackButton");
        notice->setActive(false);
        back->setActive(false);
        login->userName = name;
        login->password = password;
        login->loginPanel = panel;
        login->unsuccLogin = notice;
        login->BackButton = back;
        world.awakeAll();
        frame();
    }
    // The answer to the login check arrives a frame after MyFunction, so the outcome can be read
    // as soon as this returns.
    void attempt(const std::string& n, const std::string& p) {
        name->text = n;
        password->text = p;
        login->MyFunction();
        frame();
    }
    // All three objects are checked here and in loginShown, so a half-switched screen satisfies
    // neither.
    bool failureShown() const { return !panel->activeSelf() && notice->activeSelf() && back->activeSelf(); }
    bool loginShown() const { return panel->activeSelf() && !notice->activeSelf() && !back->activeSelf(); }
};

TEST(LoginManager, TheAcceptedAccountLoadsSceneOne) {
    LoginRig r;
    r.name->text = "StarGazer042";
    r.password->text = "Orion#7b";
    // Called directly instead of through attempt, so the state between the request and its answer
    // can be seen: the typed values are already copied, but no load is pending.
    r.login->MyFunction();
    EXPECT_EQ(r.login->uName, "StarGazer042");
    EXPECT_EQ(r.login->pass, "Orion#7b");
    EXPECT_FALSE(r.world.pendingLoad()) << "the answer comes at the next frame";
    r.frame();
    // Stops the test when no load is pending, because the next line dereferences it.
    ASSERT_TRUE(r.world.pendingLoad());
    EXPECT_EQ(*r.world.pendingLoad(), 1);
    EXPECT_TRUE(r.loginShown());
    EXPECT_EQ(r.world.logLines(), (Texts{"StarGazer042"}));
    EXPECT_TRUE(r.cloud.hasSession());
}

TEST(LoginManager, EveryMismatchGivesTheSameNoticeAndLine) {
    struct Case {
        const char* what;
        std::string name, password;
    };
    const Case cases[] = {
        {"password differing only in case", "StarGazer042", "orion#7B"},
        {"name with a trailing space", "StarGazer042 ", "Orion#7b"},
        {"password with a trailing space", "StarGazer042", "Orion#7b "},
        {"name in another case", "stargazer042", "Orion#7b"},
        {"both empty", "", ""},
        {"unknown name", "Someone", "Orion#7b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh rig per row keeps the log to this attempt alone: the typed name, then the same
        // refusal whichever part was wrong. With both fields empty the first line is an empty
        // string.
        LoginRig r;
        r.attempt(c.name, c.password);
        EXPECT_TRUE(r.failureShown());
        EXPECT_FALSE(r.world.pendingLoad());
        EXPECT_EQ(r.world.logLines(), (Texts{c.name, "I Don't Know You!"}));
        EXPECT_EQ(r.name->text, c.name) << "the typed texts stay";
        EXPECT_EQ(r.password->text, c.password);
    }
}

TEST(LoginManager, BackReturnsToThePanelAndASecondFailureShowsTheNoticeAgain) {
    LoginRig r;
    r.attempt("StarGazer042", "ORION#7B");
    EXPECT_TRUE(r.failureShown());
    // The panel must be back as soon as BackFun returns, with no frame run in between.
    r.login->BackFun();
    EXPECT_TRUE(r.loginShown());
    EXPECT_EQ(r.name->text, "StarGazer042");
    EXPECT_EQ(r.password->text, "ORION#7B");
    r.attempt("StarGazer042", "ORION#7B");
    EXPECT_TRUE(r.failureShown());
    EXPECT_EQ(r.count("I Don't Know You!"), 2);
    r.login->BackFun();
    r.attempt("StarGazer042", "Orion#7b");
    // A missing load becomes -1 and fails the comparison. The two earlier refusals must not stop
    // the right password from working.
    EXPECT_EQ(r.world.pendingLoad().value_or(-1), 1);
}

TEST(LoginManager, NoAttemptWritesThePassword) {
    LoginRig r;
    // The accepted password is among them, so both the success and the refusal path are searched.
    const std::string passwords[] = {"Orion#7b", "orion#7b", "Orion#7b ", "hunter2"};
    for (const std::string& p : passwords) {
        r.attempt("StarGazer042", p);
        r.login->BackFun();
    }
    // Without this, an empty log would let the loop below pass having checked nothing.
    ASSERT_FALSE(r.world.logLines().empty());
    for (const auto& line : r.world.logLines())
        for (const std::string& p : passwords) EXPECT_EQ(line.find(p), std::string::npos) << line;
    // Nothing that reads fields by name can read it either.
    EXPECT_EQ(LoginManager::staticInfo().field("pass"), nullptr);
    // Finding uName shows that the lookup works, so the null for pass means that the field really
    // is not listed.
    EXPECT_NE(LoginManager::staticInfo().field("uName"), nullptr);
}

TEST(LoginManager, WithoutALoginCheckTheAttemptFailsWithoutClaimingAMismatch) {
    // Services left as constructed, with no cloud plugged in. The password field and back button
    // are not assigned either, so MyFunction has to manage without them.
    Services none;
    World world(appRegistry(), none);
    LoginManager& login = world.add<LoginManager>(world.createObject("Login"));
    Object& panel = world.createObject("LoginPanel");
    Object& notice = world.createObject("UnsuccLogin");
    notice.setActive(false);
    InputField& name = world.add<InputField>(world.createObject("UserName"));
    login.userName = &name;
    login.loginPanel = &panel;
    login.unsuccLogin = &notice;
    world.awakeAll();
    name.text = "StarGazer042";
    // No frame follows: with no answer to wait for, the failure must show during the call itself.
    login.MyFunction();
    EXPECT_FALSE(panel.activeSelf());
    EXPECT_TRUE(notice.activeSelf());
    // The name is still logged, but the second line reports an unreachable check instead of "I
    // Don't Know You!", since nothing was compared.
    EXPECT_EQ(world.logLines(), (Texts{"StarGazer042", "LoginManager::MyFunction(): the login check could not be reached"}));
}

}  // namespace
}  // namespace asterism
