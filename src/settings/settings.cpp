/*
 * Carries out the menu, settings, sound and page operations by showing and hiding bound objects.
 * It keeps no record of which screen is open; that lives in the objects themselves. The menu,
 * settings and sound operations also act on the sky view when there is one, and do their own part
 * either way. The class table at the end publishes the fields and operations by name.
 */
#include "settings/settings.hpp"

#include "sky/camera_lerp.hpp"

namespace asterism {

namespace {
// The sky view publishes itself at creation; before that there is nothing to
// switch, and the operation does only its own part.
CameraLerp* sky(World& w) { return CameraLerp::instance.get(w); }
}  // namespace

void Settings::Menufun() {
    if (CameraLerp* s = sky(world())) {
        hide(s->Menupanel);
        hide(s->gyroscopButton);
    }
    show(menuPanel);
}

// Shows both sky controls outright rather than restoring a remembered state, so it gives the same
// result however often it runs.
void Settings::Menufunclose() {
    if (CameraLerp* s = sky(world())) {
        show(s->Menupanel);
        show(s->gyroscopButton);
    }
    hide(menuPanel);
}

// Unlike Menufun, this leaves the sky view's Menupanel as it is and takes away only the gyroscope
// button.
void Settings::SettingFun() {
    if (CameraLerp* s = sky(world())) hide(s->gyroscopButton);
    show(settingPanel);
}

// The menu panel is not touched here, so closing the settings leaves it open or closed as it was.
void Settings::SettingFunClose() {
    if (CameraLerp* s = sky(world())) show(s->gyroscopButton);
    hide(settingPanel);
}

// The two indicators switch even without a sky view or a bound source. Only spaceAudio is started;
// the focus view's audisource is left alone.
void Settings::SoundEnable() {
    if (CameraLerp* s = sky(world()))
        if (s->spaceAudio) s->spaceAudio->play();
    show(soundon);
    hide(soundoff);
}

void Settings::SoundMute() {
    if (CameraLerp* s = sky(world()))
        if (s->spaceAudio) s->spaceAudio->stop();
    hide(soundon);
    show(soundoff);
}

void Settings::CloeApp() { world().quit(); }
// From here on each operation touches a single panel of its own: opening one does not close
// another, so several can be shown at once.
void Settings::FAQ() { show(FaQPanel); }
void Settings::FAQClose() { hide(FaQPanel); }
void Settings::PrivacyPolicyPanel() { show(PrivacyPolicy); }
void Settings::PrivacyPolicyPanelClose() { hide(PrivacyPolicy); }
void Settings::NewsPanel() { show(news); }
void Settings::NewsPanelClose() { hide(news); }

// Built on the first call and shared afterwards. The strings are the lookup names, so a renamed
// method keeps its binding only while its string stays the same, unusual spellings such as
// "CloeApp" included.
const ClassInfo& Settings::staticInfo() {
    static const ClassInfo info = ClassBuilder<Settings>("Settings")
                                      .field("menuPanel", &Settings::menuPanel)
                                      .field("settingPanel", &Settings::settingPanel)
                                      .field("soundon", &Settings::soundon)
                                      .field("soundoff", &Settings::soundoff)
                                      .field("FaQPanel", &Settings::FaQPanel)
                                      .field("PrivacyPolicy", &Settings::PrivacyPolicy)
                                      .field("news", &Settings::news)
                                      .op("Menufun", &Settings::Menufun)
                                      .op("Menufunclose", &Settings::Menufunclose)
                                      .op("SettingFun", &Settings::SettingFun)
                                      .op("SettingFunClose", &Settings::SettingFunClose)
                                      .op("SoundEnable", &Settings::SoundEnable)
                                      .op("SoundMute", &Settings::SoundMute)
                                      .op("CloeApp", &Settings::CloeApp)
                                      .op("FAQ", &Settings::FAQ)
                                      .op("FAQClose", &Settings::FAQClose)
                                      .op("PrivacyPolicyPanel", &Settings::PrivacyPolicyPanel)
                                      .op("PrivacyPolicyPanelClose", &Settings::PrivacyPolicyPanelClose)
                                      .op("NewsPanel", &Settings::NewsPanel)
                                      .op("NewsPanelClose", &Settings::NewsPanelClose)
                                      .build();
    return info;
}

}  // namespace asterism
