// The menu and settings screens: menu, settings (sound, sky background), FAQ,
// privacy policy and news, each with its own close control.
#include "app/scene_builder.hpp"
#include "cloud/account_session.hpp"
#include "controls/manager.hpp"
#include "presentation/reference_circles.hpp"
#include "settings/choice_mark.hpp"
#include "settings/settings.hpp"

namespace asterism {

namespace {

// The returned reference points into the JSON tree itself, so it holds only while that tree lives
// and the value stays unchanged. A key that is absent or holds something other than a string ends
// the build with an error naming the key.
const std::string& text(const nlohmann::json& j, const char* key) {
    if (!j.contains(key) || !j[key].is_string())
        throw std::runtime_error(std::string("buildSettings(): texts: missing \"") + key + "\"");
    return j[key].get_ref<const std::string&>();
}

// A list of [title, text] pairs as headed paragraphs.
void pairs(SceneBuilder& b, Object& parent, const nlohmann::json& list, const char* stem) {
    // Counting starts at 1 and goes into the entry's name: with the stem "Q" the first two pairs
    // become Q1 and Q2. An empty list adds nothing to the parent.
    int n = 0;
    for (const auto& item : list) {
        ++n;
        Object& entry = b.panel(std::string(stem) + std::to_string(n), &parent, "entry");
        // Every entry reuses the names Title and Text, so only the numbered parent tells them
        // apart. An item with fewer than two elements, or with one that is not a string, throws
        // here and stops the build.
        b.label("Title", &entry, item.at(0).get<std::string>(), "subheading");
        b.label("Text", &entry, item.at(1).get<std::string>(), "body");
    }
}

}  // namespace

// The optional parts depend on names published by other builders (Menupanel, GalleryIndex,
// managerScript, Lines2, SkyPicker). Those must exist before this runs, because a missing one is
// skipped without an error. buildSearch() in turn reads menuPanel and news from the Settings
// component made here, so it has to come later.
void buildSettings(SceneBuilder& b) {
    Object& host = b.object("SettingsController");
    Settings& s = b.add<Settings>(host);

    // The menu opener sits on the main sky's menu panel, which Menufun hides.
    Object* mainMenu = b.has("Menupanel") ? &b.named("Menupanel") : nullptr;
    b.button("MenuButton", mainMenu, "Menu", s, "Menufun", "btn round menu", "Open the menu");

    Object& menu = b.panel("MenuScreen", nullptr, "panel menu", false, "Menu");
    s.menuPanel = &menu;
    b.label("MenuTitle", &menu, "asterism", "heading");
    b.label("About", &menu, text(b.texts.at("menu"), "about"), "body");
    Object& items = b.panel("MenuItems", &menu, "menu-items");
    // A button is bound to a component and to one of its operations by a string. The string must
    // match the component's own spelling, as with "CloeApp" below, whatever the visible caption
    // says.
    b.button("Settings", &items, "Settings", s, "SettingFun", "btn", "Open the settings");
    b.button("FAQ", &items, "Help", s, "FAQ", "btn", "Help: open the questions and answers");
    b.button("News", &items, "Sky news", s, "NewsPanel", "btn", "Open the sky news");
    b.button("Privacy", &items, "Privacy", s, "PrivacyPolicyPanel", "btn", "Open the privacy policy");
    // The login is kept across starts; this ends it.
    AccountSession& account = b.add<AccountSession>(host);
    // The target is the account component, not `s`, although both sit on the same host object.
    b.button("LogOut", &items, "Log out", account, "LogOut", "btn", "Log out");
    b.button("Quit", &items, "Quit", s, "CloeApp", "btn danger", "Quit the app");
    b.button("CloseMenu", &menu, "Close", s, "Menufunclose", "btn close", "Close the menu");
    // The gallery's index lives in the menu.
    if (b.has("GalleryIndex")) b.named("GalleryIndex").setParent(&menu, false);

    Object& settings = b.panel("SettingsScreen", nullptr, "panel settings", false, "Settings");
    s.settingPanel = &settings;
    b.label("SettingsTitle", &settings, "Settings", "heading");
    Object& sound = b.panel("Sound", &settings, "row");
    b.label("SoundLabel", &sound, "Sound", "subheading");
    Label& on = b.label("SoundOn", &sound, "Sound is on", "indicator on");
    Label& off = b.label("SoundOff", &sound, "Sound is off", "indicator off");
    // Only one of the two indicators shows at a time from the start, beginning with "Sound is on".
    off.object().setActive(false);
    s.soundon = &on.object();
    s.soundoff = &off.object();
    Button& soundOn = b.button("SoundEnable", &sound, "On", s, "SoundEnable", "btn small", "Turn the sound on");
    Button& soundOff = b.button("SoundMute", &sound, "Off", s, "SoundMute", "btn small", "Turn the sound off");
    // The marks keep no sound state of their own: each is tied to an indicator object. The
    // pointers are copied here, so soundon and soundoff have to be set first.
    b.choiceMark(soundOn, "sound", "on").whileShown = s.soundon;
    b.choiceMark(soundOff, "sound", "off").whileShown = s.soundoff;
    // How a drag turns the sky: by a fixed rate, or keeping the sky under the finger.
    if (b.has("managerScript"))
        if (manager* look = b.named("managerScript").get<manager>()) {
            // The row is built only if the managerScript object really carries a manager, since
            // its buttons and marks all act on that component.
            Object& drag = b.panel("DragRow", &settings, "row", true, "Sky stays under the finger");
            b.label("DragLabel", &drag, "Sky stays under the finger", "subheading");
            // Within this block `on` and `off` are the row's buttons and hide the sound labels of
            // the same names.
            Button& on = b.button("DragUnderFinger", &drag, "On", *look, "SkyUnderFingerOn", "btn small",
                                  "Sky stays under the finger: on");
            Button& off = b.button("DragFixedRate", &drag, "Off", *look, "SkyUnderFingerOff", "btn small",
                                   "Sky stays under the finger: off");
            ChoiceMark& markOn = b.choiceMark(on, "drag", "finger");
            markOn.target = look;
            markOn.flag = "underFinger";
            // Both marks read the one flag underFinger, and this one inverts it, so the two cannot
            // disagree: with the flag false, "On" is unmarked and "Off" is marked.
            ChoiceMark& markOff = b.choiceMark(off, "drag", "rate");
            markOff.target = look;
            markOff.flag = "underFinger";
            markOff.inverted = true;
        }
    // The celestial equator and the ecliptic on the main sky: shown or not.
    if (b.has("Lines2")) {
        ReferenceCircles& rc = b.add<ReferenceCircles>(host);
        // The component lives on the settings host and reaches the circles through this pointer.
        // The circles' name labels are children of Lines2, so they belong to the same object.
        rc.circles = &b.named("Lines2");
        Object& row = b.panel("CirclesRow", &settings, "row", true, "Equator and ecliptic");
        b.label("CirclesLabel", &row, "Equator and ecliptic", "subheading");
        Button& on = b.button("ShowCircles", &row, "On", rc, "ShowCircles", "btn small", "Equator and ecliptic: on");
        Button& off = b.button("HideCircles", &row, "Off", rc, "HideCircles", "btn small", "Equator and ecliptic: off");
        ChoiceMark& markOn = b.choiceMark(on, "circles", "shown");
        markOn.target = &rc;
        markOn.flag = "shown";
        ChoiceMark& markOff = b.choiceMark(off, "circles", "hidden");
        markOff.target = &rc;
        markOff.flag = "shown";
        // As in the drag row, a single flag drives both marks, here `shown` on the
        // ReferenceCircles component.
        markOff.inverted = true;
    }
    // The sky background is chosen on the settings screen.
    if (b.has("SkyPicker")) {
        // This `sky` is a row of the settings screen, not the root of the celestial objects. The
        // picker itself is made elsewhere and only moved under the row.
        Object& sky = b.panel("SkyRow", &settings, "row");
        b.label("SkyLabel", &sky, "Sky background", "subheading");
        b.named("SkyPicker").setParent(&sky, false);
    }
    b.button("CloseSettings", &settings, "Close", s, "SettingFunClose", "btn close", "Close the settings");

    Object& faq = b.panel("FAQScreen", nullptr, "panel faq", false, "Questions and answers");
    s.FaQPanel = &faq;
    b.label("FAQTitle", &faq, "Questions and answers", "heading");
    pairs(b, faq, b.texts.at("faq"), "Q");
    b.button("CloseFAQ", &faq, "Close", s, "FAQClose", "btn close", "Close the questions and answers");

    Object& privacy = b.panel("PrivacyScreen", nullptr, "panel privacy", false, "Privacy policy");
    s.PrivacyPolicy = &privacy;
    b.label("PrivacyTitle", &privacy, "Privacy policy", "heading");
    // The policy is one string in one label, unlike the lists of pairs on the help and news
    // screens. A missing or non-string entry throws.
    b.label("PrivacyText", &privacy, b.texts.at("privacy").get<std::string>(), "body");
    b.button("ClosePrivacy", &privacy, "Close", s, "PrivacyPolicyPanelClose", "btn close", "Close the privacy policy");

    Object& news = b.panel("NewsScreen", nullptr, "panel news", false, "Sky news");
    // buildSearch() copies this pointer so that opening a constellation by search can hide the
    // news.
    s.news = &news;
    b.label("NewsTitle", &news, "Sky news", "heading");
    pairs(b, news, b.texts.at("news"), "N");
    b.button("CloseNews", &news, "Close", s, "NewsPanelClose", "btn close", "Close the sky news");
    // This is the only screen published here, which lets other builders look it up by the name
    // "news".
    b.publish("news", news);
}

}  // namespace asterism
