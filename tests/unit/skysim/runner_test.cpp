// skysim's runner: every command group and query against small worlds that
// the scripts build themselves, with a probe controller that has one field of
// each kind, operations, a family, a class-wide slot and a function, and that
// writes the input it sees to the debug log.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "engine/scene_io.hpp"
#include "platform/cloud.hpp"
#include "platform/world.hpp"
#include "runner.hpp"

using namespace asterism;
using namespace asterism::skysim;

namespace {

// Listed in the order of Mode's enumerators, so a name's index is the enumerator's number: "busy"
// is index 1 and Mode::Busy is 1. Adding or reordering a mode means changing both. The test of
// failing names also quotes the list in its message, "expected one of idle, busy".
const std::vector<std::string> kModes = {"idle", "busy"};
// Position gives the element of lamps: "red" is lamps[0] and "green" is lamps[1]. Scripts use the
// bare names, so "set Probe.green 4" must leave Probe.red at 0.
const char* const kLampNames[] = {"red", "green"};

// Its defaults are part of the fixture: scripts read speed 1.5, the two FOVS entries, the empty
// label and the null references without setting them first, so a changed default breaks expects in
// several tests.
class Probe : public Component {
    ASTERISM_COMPONENT(Probe)
public:
    enum class Mode : int { Idle, Busy };
    bool flag = false;
    int count = 0;
    float speed = 1.5f;
    double big = 0;
    std::string label;
    Vec2 v2;
    Vec3 v3;
    Quat q;
    Color tint;
    Mode mode = Mode::Idle;
    // The two starting entries are relied on: the error for FOVS[5] says the list has 2 entries,
    // the print test wants "60 15", and a near match compares against 60.00001 15.
    std::vector<float> FOVS{60, 15};
    std::vector<std::string> words;
    Object* target = nullptr;
    Camera* cam = nullptr;
    // (A field of the class's own type would make the table refer to itself
    // while it is built; peers here are labels and cameras.)
    Label* peer = nullptr;
    Material* mat = nullptr;
    std::vector<Object*> items;
    std::vector<Camera*> peers;
    std::vector<Material*> mats;
    // The array has one element more than the family has names: b[0] is in no table entry, so
    // scripts reach only b[1] to b[3].
    std::array<Object*, 4> b{};  // b2..b4 in b[1..3]
    std::array<int, 2> lamps{};  // red, green
    bool watchInput = false;     // log the input of every frame
    std::string loadOn;          // load scene 4 once the object's input field holds this
    // Counts update() calls, which lets a script prove how many frames a command ran. A script may
    // set it back to 0 first, as the timing test does.
    int frames = 0;
    // Holds one Probe per world, set in awake(). Scripts read it with "expect held Probe.instance"
    // and call through it with "static Probe.instance".
    static const ClassSlot<Probe> instance;

    void Ping() { world().log("Ping " + object().name()); }
    void focus(int slot) { world().log("focus " + std::to_string(slot)); }

protected:
    void awake() override {
        // Every Probe overwrites the slot as it awakes, so the one that awoke last holds it. The
        // hidden-object test depends on this: after Shelf, Book and Live have awoken, the slot
        // holds Live.
        instance.set(world(), this);
        world().log("awake " + object().name());
    }
    void update() override {
        ++frames;
        // Stands before the watchInput return so that the load works without input logging. The
        // empty check matters because an untouched loadOn would otherwise equal the text of an
        // empty input field and request the load at once.
        if (auto* f = object().get<InputField>(); f && !loadOn.empty() && f->text == loadOn) world().requestLoad(4);
        if (!watchInput) return;
        const Input& in = world().input();
        // Indexed by the numeric value of the touch phase, so the words must stay in the order of
        // that enum's values, and there must be one for each of them.
        static const char* kPhases[] = {"began", "moved", "stationary", "ended", "canceled"};
        for (int i = 0; i < in.touchCount(); ++i) {
            const Touch& t = in.touch(i);
            // snprintf never writes past the buffer; a longer line would be cut short, not
            // overflow. %g drops trailing zeros, which is why the expected lines read "100 200"
            // and not "100.000000 200.000000".
            char buf[160];
            std::snprintf(buf, sizeof buf, "touch %d %s %g %g d %g %g taps %d", t.fingerId, kPhases[int(t.phase)],
                          double(t.position.x), double(t.position.y), double(t.deltaPosition.x), double(t.deltaPosition.y),
                          t.tapCount);
            world().log(buf);
        }
        // Logs a button if it is held or changed in this frame. The frame of a press gives "button
        // 0 held down" because both states are true then, and the frame of the release gives
        // "button 0 up".
        for (int b = 0; b < 3; ++b)
            if (in.button(b) || in.buttonDown(b) || in.buttonUp(b))
                world().log("button " + std::to_string(b) + (in.button(b) ? " held" : "") + (in.buttonDown(b) ? " down" : "") +
                            (in.buttonUp(b) ? " up" : ""));
        // std::to_string prints six decimals, so 0.25 is logged as "Mouse X 0.250000". A resting
        // axis leaves no line, which keeps the exact log comparisons short.
        if (float x = in.axis(Axis::MouseX); x != 0) world().log("Mouse X " + std::to_string(x));
        // One buffer serves the pointer, gyro and clock lines in turn, so each must be logged
        // before the next is formatted. The pointer and clock lines appear in every watched frame,
        // even when there is no other input.
        char p[64];
        std::snprintf(p, sizeof p, "pointer %g %g", double(in.pointer().x), double(in.pointer().y));
        world().log(p);
        const Gyroscope& g = in.gyro();
        // Without a gyroscope there is no line at all, so after "gyro none" the expected log goes
        // straight from the pointer to the clock.
        if (g.supported) {
            std::snprintf(p, sizeof p, "gyro %g %g %g %g", double(g.attitude.x), double(g.attitude.y), double(g.attitude.z),
                          double(g.attitude.w));
            world().log(p);
        }
        // The clock has already moved by this frame's time when update() runs: set to 21:30:00.500
        // and stepped by 0.5, it logs 21:30:01.000.
        LocalTime t = world().localTime();
        std::snprintf(p, sizeof p, "clock %04d-%02d-%02dT%02d:%02d:%02d.%03d", t.year, t.month, t.day, t.hour, t.minute, t.second,
                      t.millisecond);
        world().log(p);
    }
};

const ClassSlot<Probe> Probe::instance;

const ClassInfo& Probe::staticInfo() {
    // Built once, on the first call, and shared from then on. The numbers of a family are its
    // first name, its count and its first slot: "b", 2, 3 with slot 1 maps b2, b3, b4 to b[1],
    // b[2], b[3], and the operations c2 to c4 pass slots 1 to 3, so c3 logs "focus 2". The flag
    // after an operation's parameter types is true for Add, which yields a value, and false for
    // Say, which yields none.
    static const ClassInfo info =
        ClassBuilder<Probe>("Probe")
            .field("flag", &Probe::flag)
            .field("count", &Probe::count)
            .field("speed", &Probe::speed)
            .field("big", &Probe::big)
            .field("label", &Probe::label)
            .field("v2", &Probe::v2)
            .field("v3", &Probe::v3)
            .field("q", &Probe::q)
            .field("tint", &Probe::tint)
            .enumField("mode", &Probe::mode, kModes)
            .field("FOVS", &Probe::FOVS)
            .field("words", &Probe::words)
            .field("target", &Probe::target)
            .field("cam", &Probe::cam)
            .field("peer", &Probe::peer)
            .field("mat", &Probe::mat)
            .field("items", &Probe::items)
            .field("peers", &Probe::peers)
            .field("mats", &Probe::mats)
            .family("b", 2, 3, &Probe::b, 1)
            .named(kLampNames, &Probe::lamps)
            .field("watchInput", &Probe::watchInput)
            .field("loadOn", &Probe::loadOn)
            .field("frames", &Probe::frames)
            .op("Ping", &Probe::Ping)
            .op("Add", {FieldType::Int, FieldType::Float}, true,
                [](Probe&, std::span<const Value> a) { return Value::real(float(a[0].i) + float(a[1].d)); })
            .op("Say", {FieldType::String, FieldType::Bool}, false,
                [](Probe& p, std::span<const Value> a) {
                    // The second argument picks the ending, so a test can see that both arguments
                    // arrived with their types: "hello there" with true logs "hello there!", and
                    // with false it would end in a full stop.
                    p.world().log(a[0].s + (a[1].b ? "!" : "."));
                    return Value{};
                })
            .opFamily("c", 2, 3, 1, [](Probe& p, int slot) { p.focus(slot); })
            .slot("instance", Probe::instance)
            .function("Twice", {FieldType::Float}, [](std::span<const Value> a) { return Value::real(float(a[0].d * 2)); })
            .function("Up", {FieldType::Vec3},
                      [](std::span<const Value> a) {
                          // Raises only the middle component, so 1 2 3 gives 1 3 3; a mix-up in
                          // the order of the components would show.
                          return Value::vec3({a[0].v[0], a[0].v[1] + 1, a[0].v[2]});
                      })
            .build();
    return info;
}

// Listens to every cloud client from its first frame and logs what arrives.
class CloudProbe : public Component {
    ASTERISM_COMPONENT(CloudProbe)
public:
    void Login(const std::string& name, const std::string& password) {
        // The answer comes later through the callback, not from this call: the test has to run a
        // frame before it reads the log. The subscriptions go into a list because a script can
        // start a second login before the first is answered, as the cloud test does.
        logins_.push_back(world().services().accounts->verify(name, password, world(), [this](cloud::LoginResult r) {
            world().log(r == cloud::LoginResult::Accepted ? "login accepted" : "login refused");
        }));
    }

protected:
    void start() override {
        Services& s = world().services();
        // The listener also reports what the database already holds, so an entry set before the
        // component existed is logged as its first event. Each event carries the whole Events tree
        // as text, not just the part that changed.
        events_ = s.database->rootReference().child("Events").addValueListener(
            world(), [this](const cloud::ValueChange& c) { world().log("events " + c.snapshot.text()); });
        // Logs the bare word "token" and leaves out the text received, so the expected log does
        // not depend on it.
        token_ = s.messaging->onTokenReceived(world(), [this](std::string_view) { world().log("token"); });
        message_ = s.messaging->onMessageReceived(world(),
                                                  [this](const cloud::Message& m) { world().log("message from " + m.from); });
        // Analytics collection is switched on whichever status arrives. The test uses this as a
        // second sign that the callback ran: analytics reads false before the first frame and true
        // after "dependencies missing".
        check_ = s.appCheck->checkAndFixDependencies(world(), [this](cloud::DependencyStatus d) {
            world().log(d == cloud::DependencyStatus::Available ? "dependencies available" : "dependencies missing");
            world().services().analytics->setAnalyticsCollectionEnabled(true);
        });
    }

private:
    // Kept as members because the callbacks come in later frames, long after start() or Login()
    // has returned, and they capture this component.
    cloud::Subscription events_, token_, message_, check_;
    std::vector<cloud::Subscription> logins_;
};

const ClassInfo& CloudProbe::staticInfo() {
    static const ClassInfo info = ClassBuilder<CloudProbe>("CloudProbe")
                                      .op("Login", {FieldType::String, FieldType::String}, false,
                                          [](CloudProbe& p, std::span<const Value> a) {
                                              p.Login(a[0].s, a[1].s);
                                              return Value{};
                                          })
                                      .build();
    return info;
}

const Registry& testRegistry() {
    // The lambda fills a local registry and hands it over finished, so the shared one can be
    // const. It is built on first use and serves all the tests; a component class that a script
    // names in "add" or a scene lists must be registered here.
    static const Registry r = [] {
        Registry reg;
        registerEngineKinds(reg);
        reg.add(Probe::staticInfo());
        reg.add(CloudProbe::staticInfo());
        return reg;
    }();
    return r;
}

// Scenes by build number, from texts.
class MemoryScenes : public SceneLibrary {
public:
    // The transparent comparison std::less<> lets find() take the string_view key directly,
    // without building a std::string for the lookup.
    std::map<std::string, std::string, std::less<>> texts;
    std::optional<std::string> sceneText(std::string_view key, std::string& fileName) override {
        // Set before the lookup so that a failed load can still name the file: "load 3" reports no
        // scene "3" (mem3.json).
        fileName = "mem" + std::string(key) + ".json";
        auto it = texts.find(key);
        if (it == texts.end()) return std::nullopt;
        return it->second;
    }
};

// Failed expects and prints arrive in out, while errors that stop a script arrive in err. A script
// can therefore have failures and still have an empty err.
struct ScriptRun {
    Outcome outcome;
    std::vector<std::string> out, err;
    // Joins both lists into one text for failure messages, with errors marked ERR and placed after
    // the output, so the order between the two lists is lost.
    std::string all() const {
        std::string s;
        for (auto& l : out) s += l + "\n";
        for (auto& l : err) s += "ERR " + l + "\n";
        return s;
    }
};

ScriptRun run(const std::string& script, MemoryScenes* scenes = nullptr) {
    // Stands in when the caller has no scenes, so any load in such a script fails. It is a local
    // of this function because the runner uses the library by reference while the script runs.
    MemoryScenes none;
    ScriptRun r;
    Output o;
    // The handlers store copies of the lines, so the collected text stays valid after the views
    // passed to them are gone.
    o.out = [&](std::string_view s) { r.out.emplace_back(s); };
    o.err = [&](std::string_view s) { r.err.emplace_back(s); };
    r.outcome = runScript(testRegistry(), scenes ? *scenes : none, "t.sim", script, o);
    return r;
}

// Builds the common fixture: a main camera at the origin looking along +z and
// a probe object P ten units in front of it.
const char* kWorld = R"(
object Cam 0 0 0
add Cam Camera
tag Cam MainCamera
object P 0 0 10
add P Probe
)";

// A script that must pass every expect, with no error and no output.
void expectPasses(const std::string& body, int expects) {
    ScriptRun r = run(std::string(kWorld) + body);
    EXPECT_FALSE(r.outcome.error) << r.all();
    EXPECT_EQ(r.outcome.failed, 0) << r.all();
    // Comparing the exact count catches an expect that was skipped or not recognised, which a
    // check for zero failures would miss. Adding an expect to a body means raising the number
    // passed in.
    EXPECT_EQ(r.outcome.passed, expects) << r.all();
}

TEST(SkysimRunner, SetsAndReadsFieldsOfEveryKind) {
    // Writing FOVS[4] after a list of three grows it and fills the gap with 0, giving 30 20 10 0
    // 5. Speed is a float and big a double, yet both must equal 0.1: the float nearest 0.1 differs
    // from the double, so the compare has to respect the field's precision. The expected
    // quaternion has all signs flipped, which is the same rotation and passes with ~=.
    expectPasses(R"(
set P:Probe.flag true
set Probe.count 7
set Probe.speed 0.1
set Probe.big 0.1
set Probe.label "two words"
set Probe.v2 1 2
set Probe.v3 1 2 3
set Probe.q 0 0.7071068 0 0.7071068
set Probe.tint 1 0.5 0.25 1
set Probe.mode busy
set Probe.FOVS 30 20 10
set Probe.FOVS[4] 5
set Probe.words a "b c"
set Probe.b3 Cam
set Probe.green 4
expect value Probe.flag == true
expect value P:Probe.count == 7
expect value Probe.speed == 0.1
expect value Probe.big == 0.1
expect value Probe.label == "two words"
expect value Probe.label == two words
expect value Probe.v2 == 1 2
expect value Probe.v3 == 1 2 3
expect value Probe.q ~= 0 -0.7071068 0 -0.7071068
expect value Probe.tint == 1 0.5 0.25 1
expect value Probe.mode == busy
expect value Probe.FOVS == 30 20 10 0 5
expect value Probe.FOVS[1] == 20
expect value Probe.words == a "b c"
expect value Probe.b3 == Cam
expect value Probe.b2 == null
expect value Probe.green == 4
expect value Probe.red == 0
)",
                 18);
}

TEST(SkysimRunner, BindsReferencesAndFollowsThemInNames) {
    // Binding an object to a component field picks its component of that type, and binding
    // Box:Probe to an object list stores Box. Binding entry 2 of an empty list fills the earlier
    // ones with null. Peer is Box's Label, so it differs from Box:Camera although both sit on one
    // object. Dotted names follow references: P:Probe.peer.text reads the text of Box's Label.
    expectPasses(R"(
object Box 1 2 3
add Box Probe
add Box Label
add Box Camera
material Glow 1 1 1 0.5
bind P:Probe.target Box
bind P:Probe.cam Cam
bind P:Probe.peer Box
bind P:Probe.mat mat:Glow
bind P:Probe.items[2] Box:Probe
bind P:Probe.peers[1] Box
bind P:Probe.mats[1] mat:Glow
set Box:Probe.count 9
set Box:Label.text hello
camera Box fov 20
expect value P:Probe.target == Box
expect value P:Probe.cam == Cam
expect value P:Probe.cam == Cam:Camera
expect value P:Probe.peer != Box:Camera
expect value P:Probe.items == null null Box
expect value P:Probe.mats == null Glow
expect position P:Probe.target == 1 2 3
expect value P:Probe.peer.text == hello
expect value P:Probe.peers[1].fieldOfView == 20
expect value P:Probe.items[2]:Probe.count == 9
expect value P:Probe.target:Probe.count == 9
expect fov P:Probe.cam == 60
expect alpha P:Probe.mat == 0.5
expect alpha P:Probe.mats[1] == 0.5
bind P:Probe.target null
expect value P:Probe.target == null
)",
                 15);
}

TEST(SkysimRunner, ObjectsAndPlacement) {
    // The child starts 5 units along +z from its parent. Turning the parent 90 degrees about y
    // swings +z to +x, so the child lands at 10 + 5 = 15 on x while its local position stays 0 0
    // 5. "turn" works in the parent's frame: -90 under a parent at 90 gives a world angle of 0.
    // "active" reads the object's own flag, so Child stays true under a hidden Parent.
    expectPasses(R"(
object Parent 10 0 0
object Parent/Child 10 0 5
turn Parent 0 90 0
expect localposition Parent/Child ~= 0 0 5
expect position Child ~= 15 0 0 tol=1e-4
expect localeuler Parent ~= 0 90 0
expect euler Child ~= 0 90 0
expect rotation Child ~= 0 0.7071068 0 0.7071068
expect localrotation Child == 0 0 0 1
place Child 0 0 0
expect position Child ~= 0 0 0
turn Child 0 -90 0
expect euler Child ~= 0 0 0
expect euler Child ~= 360 0 0
hide Parent
expect active Parent == false
expect active Child == true
show Parent
expect active Parent == true
name Child Kid
expect name Child == Kid
expect name Kid == Kid
expect name Parent/Kid == Kid
expect name Kid != Child
tag Kid Player
expect tag Child == Player
expect tag Parent == Untagged
)",
                 18);
}

TEST(SkysimRunner, EngineKindsCamerasMaterialsAndSounds) {
    // P lies straight ahead of the camera, so it projects to the middle of the screen, 540 960.
    // "camera Cam ortho 4" switches the projection as well as setting the size, and "perspective"
    // switches it back. The collider command works without an earlier "add P Collider".
    expectPasses(R"(
add P Audio
add P Animator
add P Label
add P Skybox
material Night 0 0 0.2 1
bind P:Skybox.material mat:Night
camera Cam fov 30
expect fov Cam == 30
camera Cam ortho 4
expect ortho Cam == 4
expect value Cam:Camera.orthographic == true
camera Cam perspective
expect value Cam:Camera.orthographic == false
expect screenpos P ~= 540 960
expect skymat P == Night
expect color mat:Night == 0 0 0.2 1
expect playing P == false
expect plays P:Audio == 0
expect trigger P pulse == 0
expect text P == ""
set P:Label.text "Orion"
expect text P == Orion
expect writes mat:Night _glow == 0
collider P sphere 2
expect value P:Collider.radius == 2
collider P box 1 2 3
expect value P:Collider.shape == box
expect value P:Collider.size == 1 2 3
enable P:Probe
disable P:Audio
expect enabled P:Audio == false
expect enabled Probe == true
)",
                 18);
}

TEST(SkysimRunner, LookTurnsTheMainCameraOnly) {
    // Star is as far to the right as it is ahead, so the yaw is 45 degrees. High is as far up as
    // it is ahead; looking up is a negative pitch, and -45 reads as 315. Once looked at, an object
    // projects to the middle of the screen.
    expectPasses(R"(
object Star 10 0 10
look Star
expect euler Cam ~= 0 45 0
expect screenpos Star ~= 540 960 tol=1e-3
object High 0 10 10
look High
expect euler Cam ~= 315 0 0
)",
                 3);
}

TEST(SkysimRunner, CallsOperationsFamiliesAndFunctions) {
    // "expect call" really runs the operation, so Ping is logged again by the expect that compares
    // its result with null. The call through the static slot makes the third "Ping P". The opening
    // clearlog removes "awake P", without which the exact log comparison would fail.
    expectPasses(R"(
clearlog
call Probe.Ping
call Probe.c3
call P:Probe.Say "hello there" true
expect call Probe.Add 2 0.5 == 2.5
expect call Probe.Ping == null
expect call Probe.Twice 1.25 == 2.5
expect call Probe.Up 1 2 3 == 1 3 3
expect log == "Ping P" "focus 2" "hello there!" "Ping P"
expect held Probe.instance == P
expect value static Probe.instance.count == 0
call static Probe.instance.Ping
expect log count "Ping P" == 3
)",
                 8);
}

TEST(SkysimRunner, TimeInputAndTyping) {
    // A touch drives the pointer, so the earlier "pointer 1 1" is overridden by 100 200. The axis
    // value stays until it is set again. A bare "frame" advances a sixtieth of a second with
    // milliseconds cut off: 01.500 becomes 01.516, and two more frames give 01.550. Ended and
    // canceled touches are seen for one frame. The frame counts add up as 3 + 5 + 1 = 9, since a
    // wait shorter than its step still takes one frame; "keys" adds one frame per character, 3 for
    // "ïon", and "type" adds none.
    expectPasses(R"(
set Probe.watchInput true
clock 2026-03-20T21:30:00.500
clearlog
touch begin 0 100 200
pointer 1 1
button 0 down
axis "Mouse X" 0.25
gyro attitude 0 0 0 1
frame 0.5
expect log == "touch 0 began 100 200 d 0 0 taps 1" "button 0 held down" "Mouse X 0.250000" "pointer 100 200" "gyro 0 0 0 1" "clock 2026-03-20T21:30:01.000"
clearlog
touch move 0 110 190
button 0 up
gyro none
frame 0.5
expect log == "touch 0 moved 110 190 d 10 -10 taps 1" "button 0 up" "Mouse X 0.250000" "pointer 110 190" "clock 2026-03-20T21:30:01.500"
clearlog
axis "Mouse X" 0
frame
expect log == "touch 0 stationary 110 190 d 0 0 taps 1" "pointer 110 190" "clock 2026-03-20T21:30:01.516"
touch end 0
clearlog
frame
expect log has "touch 0 ended 110 190 d 0 0 taps 1"
clearlog
frame
expect log == "pointer 110 190" "clock 2026-03-20T21:30:01.550"
touch begin 1 @P taps=2
clearlog
frame
expect log has "touch 1 began 540 960 d 0 0 taps 2"
touch cancel 1
clearlog
frame
expect log has "touch 1 canceled 540 960 d 0 0 taps 2"
set Probe.watchInput false
set Probe.frames 0
frames 3 0.1
wait 0.5 0.1
wait 0.05 0.1
expect value Probe.frames == 9
add P InputField
type P "or"
expect text P == or
keys P "ïon"
expect text P == orïon
expect value Probe.frames == 12
)",
                 11);
}

TEST(SkysimRunner, TapsCountWithinTheSettings) {
    // The second touch is 10 pixels from the first and follows shortly after, so it counts as tap
    // 2. With tappixels lowered to 5, the next touch is again 10 pixels from the one before it,
    // now too far, and the count restarts at 1.
    expectPasses(R"(
set Probe.watchInput true
touch begin 0 100 100
frame 0.1
touch end 0
frame 0.1
touch begin 0 110 100
clearlog
frame 0.1
expect log has "touch 0 began 110 100 d 0 0 taps 2"
touch end 0
frame 0.1
setting tappixels 5
touch begin 0 120 100
clearlog
frame 0.1
expect log has "touch 0 began 120 100 d 0 0 taps 1"
)",
                 2);
}

TEST(SkysimRunner, FailedExpectsSayWhatWasExpectedAndWhatCame) {
    // A failed expect does not stop the script: six fail and the seventh still runs and passes.
    // The position is off by 1, twice the given tolerance of 0.5.
    ScriptRun r = run(std::string(kWorld) + R"(
expect fov Cam == 61
expect position P ~= 0 0 9 tol=0.5
expect name P != P
expect log has "nothing"
expect log count "awake P" == 2
expect value Probe.label == "x y"
expect active P == true
)");
    EXPECT_FALSE(r.outcome.error) << r.all();
    EXPECT_EQ(r.outcome.passed, 1);
    EXPECT_EQ(r.outcome.failed, 6);
    // Messages quote a value where it holds a blank or is empty, so nothing appears bare while
    // "awake P" and "" are quoted. The order must be that of the script, because the whole list is
    // compared.
    const std::vector<std::string> want = {
        "t.sim:8: expected fov Cam == 61, got 60",
        "t.sim:9: expected position P ~= 0 0 9 tol=0.5, got 0 0 10",
        "t.sim:10: expected name P != P, got P",
        "t.sim:11: expected log has nothing, got \"awake P\"",
        "t.sim:12: expected log count \"awake P\" == 2, got 1 in \"awake P\"",
        "t.sim:13: expected value Probe.label == \"x y\", got \"\"",
    };
    EXPECT_EQ(r.out, want);
}

TEST(SkysimRunner, NamesThatDoNotExistStopTheFileWithItsLine) {
    // Each script is the common world (lines 1-6) and a frame (line 7), so
    // the bad line of a one-line body is line 8.
    const std::pair<const char*, const char*> cases[] = {
        {"show Nobody", "t.sim:8: show: no object or class named Nobody"},
        {"enable Cam", "t.sim:8: enable: Cam is an object, not a component (name one of its components: Cam:Class)"},
        {"expect fov P == 60", "t.sim:8: expect: object P has no Camera"},
        {"expect value Probe.nothing == 1", "t.sim:8: expect: Probe has no field nothing"},
        {"expect value Probe.Ping == 1", "Probe has no field Ping (Ping is an operation: use call)"},
        {"call Probe.Nothing", "t.sim:8: call: Probe has no operation Nothing"},
        {"call Probe.count", "Probe has no operation count (count is a field: use set or value)"},
        {"call Probe.Add 1", "t.sim:8: call: Probe.Add takes int, float, got 1 words"},
        {"call Probe.Add 1.5 2", "call: Probe.Add: argument 1 must be a whole number, got 1.5"},
        {"call Probe.Say hi maybe", "call: Probe.Say: argument 2 must be true or false, got maybe"},
        {"call Ping", "call: expected C.OPERATION"},
        {"add P Probe\nexpect value Probe.count == 0",
         "t.sim:9: expect: 2 Probe components in the scene (name one by its object: OBJ:Probe)"},
        {"expect value Animator.controller == x", "t.sim:8: expect: no Animator component in the scene"},
        {"object Twin\nobject Twin\nshow Twin", "t.sim:10: show: 2 objects are named Twin (use its path, e.g. Twin)"},
        {"expect value Probe.target.count == 1", "Probe.target is null (nothing is bound to it)"},
        {"expect position Probe.target == 1", "Probe.target is null (nothing is bound to it)"},
        {"expect value Probe.FOVS[5] == 1", "Probe.FOVS[5]: the list has 2 entries, no [5]"},
        {"expect value Probe.speed[0] == 1", "Probe.speed is not a list field, so it has no [0]"},
        {"expect value Probe.FOVS[x] == 1", "list index [x] in Probe.FOVS[x] is not a whole number of at least 0"},
        {"expect value Probe.FOVS[0:Probe == 1", "missing ] in Probe.FOVS[0:Probe"},
        {"expect value P:Nope.x == 1", "no class named Nope"},
        {"expect position Probe.speed == 1", "Probe.speed holds a float, not an object, component or material"},
        {"expect value P.count == 1",
         "P is an object, not a component, so it has no field count (name its component: P:Class.count)"},
        {"expect alpha mat:Nope == 1", "no material named Nope"},
        {"expect alpha P == 1", "P is not a material (name one as mat:NAME or by a material field)"},
        {"expect value Probe == 1", "Probe is not a field (name one as C.field)"},
        {"expect held Probe.nothing == null", "class Probe has no class-wide slot nothing (it has instance)"},
        {"expect held Camera.main == null", "class Camera has no class-wide slot main (it has none)"},
        {"expect held Nope.x == null", "no class named Nope"},
        {"expect text Cam == x", "object Cam has no InputField or Label"},
        {"expect float mat:Glow _x == 1", "no material named Glow"},
        {"material Glow\nexpect float mat:Glow _x == 1", "material Glow has no float property _x (it has none)"},
        {"set Probe.count 1.5", "t.sim:8: set: Probe.count is an int: expected a whole number, got 1.5"},
        {"set Probe.flag yes", "Probe.flag is a bool: expected true or false, got yes"},
        {"set Probe.v3 1 2", "Probe.v3 is a 3-vector: expected 3 numbers, got 2 words"},
        {"set Probe.label two words", "Probe.label is a text: expected one value, got 2 words (quote a text that holds blanks)"},
        {"set Probe.mode frantic", "set: Probe.mode: no value \"frantic\" (expected one of idle, busy)"},
        {"set Probe.cam P", "set: Probe.cam: object P has no Camera"},
        {"bind Probe.count P", "bind: Probe.count is a int field, not a reference (use set)"},
        {"bind Probe.items P", "bind: Probe.items is a list; bind one entry (Probe.items[0]) or set the whole list"},
        {"bind Probe.mat P", "bind: Probe.mat: expected a material"},
        {"add P Engine", "add: no class named Engine"},
        {"object Nowhere/Child", "object: no object or class named Nowhere"},
        {"name P a/b", "name: object names must be non-empty and hold no '/'"},
        {"camera P fov 30", "camera: object P has no Camera"},
        {"camera Cam fov 0", "camera: fov must lie between 0 and 180 degrees, got 0"},
        {"camera Cam ortho -1", "camera: ortho SIZE must be more than 0, got -1"},
        {"collider P sphere -1", "collider: the radius must be at least 0, got -1"},
        {"screen 0 100", "screen: W and H must be at least 1 pixel"},
        {"setting colour red", "setting: unknown setting colour (known: encyclopedia, tapseconds, tappixels, viewinsets)"},
        {"setting tapseconds soon",
         "setting: tapseconds (longest time between taps that still count together, seconds) must be a number above 0, got soon"},
        {"load 3", "load: no scene \"3\" (mem3.json)"},
        {"frame -1", "frame: DT must be at least 0 seconds, got -1"},
        {"frame 1e308", "frame: DT must be at most 86400 seconds (a day), got 1e308"},
        {"frame 1e400", "frame: DT must be at most 86400 seconds (a day), got 1e400"},
        {"frames 2 1e6", "frames: DT must be at most 86400 seconds (a day), got 1e6"},
        {"wait 1e9", "wait: S must be at most 86400 seconds (a day), got 1e9"},
        {"wait 1 0", "wait: DT must be more than 0 seconds, got 0"},
        {"frames -2", "frames: N must be at least 0, got -2"},
        {"touch move 0 1 1", "touch move: finger 0 is not down (touch begin it first)"},
        {"touch begin 0 1 1\ntouch begin 0 1 1", "t.sim:9: touch begin: finger 0 is down already (end or cancel it first)"},
        {"touch begin 0 1 1 taps=0", "touch begin: taps= must be at least 1, got taps=0"},
        {"touch begin 0 @Nobody", "touch: no object or class named Nobody"},
        {"axis Sideways 1",
         "axis: unknown axis Sideways (known: \"Mouse X\", \"Mouse Y\", \"Mouse ScrollWheel\", \"Vertical\", \"Horizontal\")"},
        {"gyro attitude 0 0 0 2", "gyro: the attitude must be a unit quaternion"},
        {"type P orion", "type: object P has no InputField"},
        {"look Cam:Camera.nope", "look: Camera has no field nope"},
    };
    for (const auto& [body, message] : cases) {
        // The expect added at the end would pass if it were reached, so a count of zero passes
        // shows that the script stopped at the bad line.
        ScriptRun r = run(std::string(kWorld) + "frame\n" + body + "\nexpect active P == true\n");
        EXPECT_TRUE(r.outcome.error) << body;
        EXPECT_EQ(r.outcome.passed, 0) << body << ": the file must stop at the error";
        // ASSERT, not EXPECT, because the next line reads err[0]. Exactly one error is wanted: a
        // bad name is found while running, and running ends there.
        ASSERT_EQ(r.err.size(), 1u) << body << "\n" << r.all();
        EXPECT_NE(r.err[0].find(message), std::string::npos) << body << "\n  got:  " << r.err[0] << "\n  want: " << message;
    }
}

TEST(SkysimRunner, NoMainCameraIsAnErrorForScreenPositions) {
    // These scripts leave out the common world, so no camera exists. Each reaches the main camera
    // another way: a screen position, a touch placed on an object with @A, and look.
    for (const char* body : {"object A\nexpect screenpos A == 1 1", "object A\ntouch begin 0 @A", "object A\nlook A"}) {
        ScriptRun r = run(body);
        EXPECT_TRUE(r.outcome.error) << body;
        ASSERT_EQ(r.err.size(), 1u) << r.all();
        EXPECT_NE(r.err[0].find("there is no main camera (a live, enabled Camera on an object tagged MainCamera)"),
                  std::string::npos)
            << r.err[0];
    }
}

TEST(SkysimRunner, ParseErrorsStopTheFileBeforeAnythingRuns) {
    ScriptRun r = run("expect scene == -1\nframe soon\nscreen 1\n");
    EXPECT_TRUE(r.outcome.error);
    EXPECT_EQ(r.outcome.passed, 0);
    ASSERT_EQ(r.err.size(), 2u);
    // rfind with position 0 tests for a prefix, so the message may go on after the part given
    // here.
    EXPECT_EQ(r.err[0].rfind("t.sim:2: frame: DT must be a number, got soon", 0), 0u) << r.err[0];
    EXPECT_EQ(r.err[1].rfind("t.sim:3: screen: missing H", 0), 0u) << r.err[1];
}

TEST(SkysimRunner, LoadReplacesTheWorldAndForgetsEarlierNames) {
    MemoryScenes scenes;
    scenes.texts["4"] = R"({"scene": "test", "build": 4, "materials": [{"name": "Sky", "color": [0, 0, 1, 1]}],
        "objects": [{"name": "Root", "components": [{"class": "Probe", "fields": {"count": 3, "mat": "Sky"}}],
                     "children": [{"name": "Leaf", "active": false}]}]})";
    // The same text under a second key lets the script load the scene by name and by number.
    // Either way "scene" reads 4, the build number written in the text.
    scenes.texts["test"] = scenes.texts["4"];
    scenes.texts["5"] = R"({"scene": "broken", "objects": [{"name": "X", "components": [{"class": "Nope"}]}]})";
    // Before any load the scene number is -1. The log outlives a load: the second one adds another
    // "awake Root" to the first. Yours is a name from the replaced world, so the last line must
    // fail.
    ScriptRun r = run(R"(
expect scene == -1
object Mine
name Mine Yours
load test
expect scene == 4
expect value Probe.count == 3
expect color Probe.mat == 0 0 1 1
expect active Root/Leaf == false
expect log == "awake Root"
load 4
expect log == "awake Root" "awake Root"
show Yours
)",
                      &scenes);
    EXPECT_EQ(r.outcome.passed, 7) << r.all();
    ASSERT_EQ(r.err.size(), 1u) << r.all();
    EXPECT_EQ(r.err[0], "t.sim:13: show: no object or class named Yours");

    // Errors inside a scene text are passed on with the file name, object and class, after the
    // script's own position.
    ScriptRun bad = run("load 5\n", &scenes);
    ASSERT_EQ(bad.err.size(), 1u);
    EXPECT_NE(bad.err[0].find("t.sim:1: load: mem5.json: object X: unknown component class \"Nope\""), std::string::npos)
        << bad.err[0];
}

TEST(SkysimRunner, KeysStopWhenTheSceneChangesUnderTheField) {
    MemoryScenes scenes;
    scenes.texts["4"] = R"({"scene": "next", "build": 4, "objects": [{"name": "Other"}]})";
    // Characters are typed one per frame. After "ab" the Probe requests scene 4, which replaces
    // the world, so "c" no longer has a field to go to and the command fails.
    ScriptRun r = run(std::string(kWorld) + "add P InputField\nset Probe.loadOn ab\nkeys P abc\n", &scenes);
    ASSERT_EQ(r.err.size(), 1u) << r.all();
    EXPECT_EQ(r.err[0], "t.sim:9: keys: the scene changed while typing; the rest of the text has no field");
    // The same change of scene is fine when it follows the last character, because nothing is left
    // to type.
    ScriptRun whole = run(std::string(kWorld) + "add P InputField\nset Probe.loadOn ab\nkeys P ab\nexpect scene == 4\n", &scenes);
    EXPECT_EQ(whole.outcome.passed, 1) << whole.all();
}

TEST(SkysimRunner, RenamedObjectsAnswerToBothNames) {
    // Old names keep working across several renames: after P, Probe2 and P3 all three find the
    // object. A new object that is really called P takes that name over, so P then stands at the
    // origin while P3 is still at 0 0 10.
    expectPasses(R"(
name P Probe2
expect name P == Probe2
expect name Probe2 == Probe2
name Probe2 P3
expect name P == P3
expect name Probe2 == P3
object P
expect position P == 0 0 0
expect position P3 == 0 0 10
)",
                 6);
}

TEST(SkysimRunner, NearMatchesTakeToleranceAnglesAndNegatedQuaternions) {
    // ~= allows a small difference by default: 1.00005 passes for 1, while 1.01 needs tol=0.02.
    // Angles wrap, so 359.99999 is near 0, and a quaternion matches its negation. == and !=
    // compare exactly, so the negated quaternion counts as different. A list of another length is
    // different too.
    expectPasses(R"(
set Probe.speed 1.00005
expect value Probe.speed ~= 1
expect value Probe.speed != 1
set Probe.speed 1.01
expect value Probe.speed ~= 1 tol=0.02
turn P 0 359.99999 0
expect localeuler P ~= 0 0 0
set Probe.q 0 0 0 -1
expect value Probe.q ~= 0 0 0 1
expect value Probe.q != 0 0 0 1
expect value Probe.FOVS != 60
expect value Probe.FOVS ~= 60.00001 15
)",
                 8);
    // Beyond the default tolerance, 1.01 fails. Comparing a 3-vector with two numbers counts as a
    // failed expect, not as an error that stops the script.
    ScriptRun r = run(std::string(kWorld) +
                      "set Probe.speed 1.01\nexpect value Probe.speed ~= 1\nexpect value Probe.v3 ~= 0 0\n");
    EXPECT_EQ(r.outcome.failed, 2) << r.all();
}

TEST(SkysimRunner, PrintShowsTheValueAsAScriptWouldWriteIt) {
    ScriptRun r = run(
        std::string(kWorld) +
        "set Probe.label \"a \\\"b\\\"\"\nprint value Probe.label\nprint value Probe.FOVS\nprint log\nprint value Probe.target\nbind Probe.cam Cam\nprint value Probe.cam\n");
    const std::vector<std::string> want = {
        "t.sim:8: value Probe.label = \"a \\\"b\\\"\"", "t.sim:9: value Probe.FOVS = 60 15",      "t.sim:10: log = \"awake P\"",
        "t.sim:11: value Probe.target = null",          "t.sim:13: value Probe.cam = Cam:Camera",
    };
    EXPECT_EQ(r.out, want) << r.all();
}

TEST(SkysimRunner, CloudCommandsReachTheClientsBetweenFrames) {
    // Account hashing at the real iteration count is slow under the
    // sanitizers; one login pair is enough to show the wiring.
    ScriptRun r = run(R"(
appcheck missing
account "star gazer" "pass word"
db set "Events/Event 1/EventDate" "1 May"
object C
add C CloudProbe
expect analytics == false
frame
frame
expect log == "events {\"Event 1\":{\"EventDate\":\"1 May\"}}" "dependencies missing"
expect analytics == true
clearlog
db set "Events/Event 2/EventDate2" "2 June"
db delete "Events/Event 1"
push token secret-token
push message "Sender One"
expect log ==
frame
expect log == "events {\"Event 1\":{\"EventDate\":\"1 May\"},\"Event 2\":{\"EventDate2\":\"2 June\"}}" "events {\"Event 2\":{\"EventDate2\":\"2 June\"}}" "token" "message from Sender One"
expect db "Events/Event 2/EventDate2" == "2 June"
expect db "Events/Event 2" == "{\"EventDate2\":\"2 June\"}"
expect db "Events/Event 1" == null
clearlog
call CloudProbe.Login "star gazer" "pass word"
call CloudProbe.Login "star gazer" "Pass word"
frame
expect log == "login accepted" "login refused"
)");
    EXPECT_FALSE(r.outcome.error) << r.all();
    EXPECT_EQ(r.outcome.failed, 0) << r.all();
    EXPECT_EQ(r.outcome.passed, 9) << r.all();

    // Keys of a path are counted from 1, so Bad.Key in Events/Bad.Key is key 2.
    ScriptRun bad = run("db set \"Events/Bad.Key\" x\n");
    ASSERT_EQ(bad.err.size(), 1u);
    EXPECT_NE(bad.err[0].find("t.sim:1: db set: LocalCloud::set(): key 2 of \"Events/Bad.Key\": a key holds '.'"),
              std::string::npos)
        << bad.err[0];
    // The path in a query is checked as well: an empty key between two slashes is an error, not a
    // null result.
    ScriptRun badQuery = run("expect db \"a//b\" == null\n");
    ASSERT_EQ(badQuery.err.size(), 1u);
    EXPECT_NE(badQuery.err[0].find("t.sim:1: expect: db: "), std::string::npos) << badQuery.err[0];
}

TEST(SkysimRunner, ComponentsAddedToHiddenObjectsWaitUntilTheyAreLive) {
    // A component awakes when its object and all the parents are shown. Showing Book is not enough
    // while Shelf is hidden; showing Shelf wakes both, the parent first, although Book's Probe was
    // added earlier. On a live object it awakes as soon as it is added.
    expectPasses(R"(
clearlog
object Shelf
hide Shelf
object Shelf/Book
add Book Probe
add Shelf Probe
expect log ==
show Book
expect log ==
show Shelf
expect log == "awake Shelf" "awake Book"
object Live
add Live Probe
expect log == "awake Shelf" "awake Book" "awake Live"
expect held Probe.instance == Live
)",
                 5);
}

TEST(SkysimRunner, LogLinesAreEchoedWhenAsked) {
    std::vector<std::string> echoed;
    Output o;
    o.log = [&](std::string_view s) { echoed.emplace_back(s); };
    MemoryScenes none;
    // clearlog empties the log that expects read, not what has been echoed, so the line logged
    // before it stays and the one after it follows.
    Outcome r = runScript(testRegistry(), none, "t.sim", std::string(kWorld) + "call Probe.Ping\nclearlog\ncall Probe.Ping\n", o);
    EXPECT_FALSE(r.error);
    // The echo is every line as written, unaffected by clearlog.
    const std::vector<std::string> want = {"awake P", "Ping P", "Ping P"};
    EXPECT_EQ(echoed, want);
}

TEST(SkysimRunner, EachScriptStartsFromAFreshEngine) {
    // Leaves an object, a changed setting and a set clock behind. The second run must not find the
    // object and must again report scene -1.
    ScriptRun a = run("object A\nsetting tapseconds 2\nclock 2020-01-01T00:00:00\n");
    ASSERT_FALSE(a.outcome.error) << a.all();
    ScriptRun b = run("expect scene == -1\nshow A\n");
    ASSERT_EQ(b.err.size(), 1u);
    EXPECT_EQ(b.err[0], "t.sim:2: show: no object or class named A");
}

// A host with the engine alone, as the live page is: no clock to set, no
// in-process cloud, no screen of the script's own.
class EngineOnlyHost : public LocalHost {
public:
    using LocalHost::LocalHost;
    // The runner asks this for what a command or query needs; answering yes to None alone leaves
    // just those that work on the engine itself.
    bool has(Need n) const override { return n == Need::None; }
    std::string_view name() const override { return "the test host"; }
    // Finishes the sentence in the error message: "not available in the test host, because it has
    // the engine alone".
    std::string_view lacks(Need) const override { return "has the engine alone"; }
};

TEST(SkysimRunner, CommandsAHostLacksAreRefusedBeforeAnythingRuns) {
    MemoryScenes none;
    const struct {
        const char* line;
        const char* word;
    } cases[] = {
        {"clock 2020-01-01T00:00:00", "clock"}, {"account a b", "account"},       {"appcheck missing", "appcheck"},
        {"db set Events/E/D x", "db"},          {"push token T", "push"},         {"screen 10 10", "screen"},
        {"expect db Events/E/D == x", "db"},    {"print analytics", "analytics"},
    };
    // For expect and print the message names the query, such as db or analytics, not the command
    // in front of it. Every case gets its own host, so the check for object A cannot be affected
    // by an earlier case.
    for (const auto& c : cases) {
        EngineOnlyHost host(testRegistry(), none);
        std::vector<std::string> out, err;
        Output o;
        o.out = [&](std::string_view s) { out.emplace_back(s); };
        o.err = [&](std::string_view s) { err.emplace_back(s); };
        // Placed between the position and the message, which gives "t.sim:3: error: clock: ...".
        o.errorMark = "error: ";
        Outcome r = runScript(host, "t.sim", std::string("object A\nexpect active A == true\n") + c.line + "\n", o);
        EXPECT_TRUE(r.error) << c.line;
        EXPECT_EQ(r.passed + r.failed, 0) << c.line << ": nothing runs, not even the lines before";
        ASSERT_EQ(err.size(), 1u) << c.line;
        EXPECT_EQ(err[0],
                  std::string("t.sim:3: error: ") + c.word + ": not available in the test host, because it has the engine alone")
            << c.line;
        EXPECT_EQ(host.engine().world().find("A"), nullptr) << c.line;
    }
    // What needs the engine alone runs on such a host.
    EngineOnlyHost host(testRegistry(), none);
    Output o;
    Outcome r = runScript(host, "t.sim", std::string(kWorld) + "setting tapseconds 2\nframe\nexpect quit == false\n", o);
    EXPECT_FALSE(r.error);
    EXPECT_EQ(r.passed, 1);
}

TEST(SkysimRunner, ASessionRunsScriptsOneAfterAnotherOnOneWorld) {
    MemoryScenes none;
    LocalHost host(testRegistry(), none);
    std::vector<std::string> err;
    Output o;
    o.err = [&](std::string_view s) { err.emplace_back(s); };
    // The session keeps its host's world between scripts: the second one moves finger 3, which the
    // first put down, and still finds P. Either would be an error in a fresh world.
    Session s(host, "run", o);
    s.run(std::string(kWorld) + "touch begin 3 1 1\nframe\n");
    s.run("touch move 3 2 2\nframe\nexpect active P == true\n");
    // err[0] is evaluated only when the check fails, and then the list has at least one entry.
    EXPECT_TRUE(err.empty()) << err[0];
    // The outcome belongs to the session, not to one script; the first script holds no expect, so
    // the total is 1.
    EXPECT_EQ(s.outcome.passed, 1);
}

}  // namespace
