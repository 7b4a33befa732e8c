// The main sky's menu and settings screens, the sound switch and quitting.
// Reaches the sky view's menu panel, gyroscope button and main-sky sound
// through CameraLerp::instance (its world's) at the moment of each call.
#pragma once

#include "platform/world.hpp"

namespace asterism {

class Settings : public Component {
    ASTERISM_COMPONENT(Settings)
public:
    Object* menuPanel = nullptr;
    Object* settingPanel = nullptr;
    Object* soundon = nullptr;
    Object* soundoff = nullptr;
    Object* FaQPanel = nullptr;
    Object* PrivacyPolicy = nullptr;
    Object* news = nullptr;

    void Menufun();
    void Menufunclose();
    void SettingFun();
    void SettingFunClose();
    void SoundEnable();
    void SoundMute();
    void CloeApp();
    void FAQ();
    void FAQClose();
    void PrivacyPolicyPanel();
    void PrivacyPolicyPanelClose();
    void NewsPanel();
    void NewsPanelClose();
};

}  // namespace asterism
