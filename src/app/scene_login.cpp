// The login scene (build number 0), the app's first: the night sky as a
// background behind the login panel, its failure notice and back control.
// The accepted account is not here: it is a setting of the login check.
#include "app/scene_builder.hpp"
#include "cloud/login_manager.hpp"

namespace asterism {

void buildLoginScene(SceneBuilder& b) {
    Object& camera = b.object("Main Camera");
    camera.setTag("MainCamera");
    Camera& cam = b.add<Camera>(camera);
    cam.fieldOfView = 60;
    // Looking a little above the horizon, where most of the bright stars are.
    camera.setLocalEuler({-20, 0, 0});

    // The stars turn slowly about the vertical, a drifting sky behind the form.
    Object& stars = b.object("Stars");
    StarField& field = b.add<StarField>(stars);
    field.magnitudeLimit = 6.5f;
    field.milkyWay = true;
    Animation& drift = b.add<Animation>(stars);
    drift.clip = clips::kSpin;
    drift.speed = 0.05f;  // 1 degree per second

    Object& host = b.object("Login");
    LoginManager& login = b.add<LoginManager>(host);

    // A form to the page, so that the browser's password manager offers and keeps the account.
    Object& panel = b.panel("LoginPanel", nullptr, "panel login-panel form", true, "Log in");
    b.label("Title", &panel, "Asterism", "title");
    b.label("Prompt", &panel, "Log in to open the night sky.", "prompt");
    InputField& name = b.inputField("UserName", &panel, "Account name", "login-field", "Account name");
    name.autocomplete = "username";
    InputField& password = b.inputField("Password", &panel, "Password", "login-field", "Password");
    password.password = true;
    b.button("LoginButton", &panel, "Log in", login, "MyFunction", "primary", "Log in");

    Object& notice = b.panel("UnsuccLogin", nullptr, "panel notice login-failed", false, "Login failed");
    b.label("NoticeText", &notice, "This account name and password are not known here.", "notice-text");
    Button& back = b.button("BackButton", nullptr, "Back", login, "BackFun", "back", "Back to the login");
    back.object().setActive(false);

    login.userName = &name;
    login.password = &password;
    login.loginPanel = &panel;
    login.unsuccLogin = &notice;
    login.BackButton = &back.object();
}

}  // namespace asterism
