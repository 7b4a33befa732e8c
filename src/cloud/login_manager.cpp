#include "cloud/login_manager.hpp"

namespace asterism {

namespace {

constexpr const char* kRefusedLine = "I Don't Know You!";
// Not a mismatch: the check itself could not be made, so the notice is shown
// and the attempt can be repeated, but the line does not claim a mismatch.
constexpr const char* kUnavailableLine = "LoginManager::MyFunction(): the login check could not be reached";

}  // namespace

// `pass` is left out of the table on purpose: nothing that reads fields by
// name (scene files, the DOM bridge, skysim) can show the typed password.
const ClassInfo& LoginManager::staticInfo() {
    static const ClassInfo info = ClassBuilder<LoginManager>("LoginManager")
                                      .field("userName", &LoginManager::userName)
                                      .field("password", &LoginManager::password)
                                      .field("uName", &LoginManager::uName, /*sceneSettable=*/false)
                                      .field("unsuccLogin", &LoginManager::unsuccLogin)
                                      .field("BackButton", &LoginManager::BackButton)
                                      .field("loginPanel", &LoginManager::loginPanel)
                                      .op("MyFunction", &LoginManager::MyFunction)
                                      .op("BackFun", &LoginManager::BackFun)
                                      .build();
    return info;
}

void LoginManager::start() {
    cloud::Accounts* accounts = world().services().accounts;
    if (!accounts) return;
    resume_ = accounts->resume(world(), [this](bool kept) {
        if (kept) {
            world().requestLoad(1);
            return;
        }
        stopWaiting();
    });
    if (resume_.active() && loginPanel && loginPanel->activeSelf()) {
        loginPanel->setActive(false);
        waitingSince_ = world().time().time;
    }
}

void LoginManager::update() {
    // A server slow to answer does not keep the person from logging in.
    if (waitingSince_ >= 0 && world().time().time - waitingSince_ >= kResumeWaitSeconds) stopWaiting();
}

void LoginManager::stopWaiting() {
    if (waitingSince_ < 0) return;
    waitingSince_ = -1;
    if (loginPanel && !(unsuccLogin && unsuccLogin->activeSelf())) loginPanel->setActive(true);
}

void LoginManager::MyFunction() {
    // The typed account name goes to the log, but not out of it to a console
    // or file; the password never does.
    world().logPersonal(userName ? userName->text : std::string());
    uName = userName ? userName->text : std::string();
    pass = password ? password->text : std::string();
    cloud::Accounts* accounts = world().services().accounts;
    if (!accounts) {
        refused(kUnavailableLine);
        return;
    }
    check_ = accounts->verify(uName, pass, world(), [this](cloud::LoginResult result) {
        switch (result) {
            case cloud::LoginResult::Accepted: world().requestLoad(1); break;
            case cloud::LoginResult::Refused: refused(kRefusedLine); break;
            case cloud::LoginResult::Unavailable: refused(kUnavailableLine); break;
        }
    });
}

void LoginManager::refused(const char* line) {
    if (loginPanel) loginPanel->setActive(false);
    if (unsuccLogin) unsuccLogin->setActive(true);
    if (BackButton) BackButton->setActive(true);
    world().log(line);
}

void LoginManager::BackFun() {
    if (unsuccLogin) unsuccLogin->setActive(false);
    if (BackButton) BackButton->setActive(false);
    if (loginPanel) loginPanel->setActive(true);
}

}  // namespace asterism
