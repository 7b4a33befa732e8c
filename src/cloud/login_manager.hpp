// The login screen: asks for an account name and a password and, when both
// match the one accepted account, loads the scene with build number 1. On a
// mismatch the login panel gives way to a failure notice and a back control.
//
// A login kept from an earlier start (the browser's session cookie) is asked
// about first: while the answer is out the login panel waits hidden (at most
// kResumeWaitSeconds), and a login still good goes straight on to scene 1,
// as a successful attempt does. Without one the panel shows as before.
//
// The accepted account is a setting, never part of the code: the check goes
// to the Accounts client (the server's login for the browser; the local
// account, kept as a salted hash, headlessly), which answers on the main
// thread at the start of the next frame. The comparison is exact: same
// characters, case counting, no trimming; the password is never logged.
#pragma once

#include <string>

#include "platform/cloud.hpp"
#include "platform/world.hpp"

namespace asterism {

class LoginManager : public Component {
    ASTERISM_COMPONENT(LoginManager)
public:
    InputField* userName = nullptr;  // where the account name is typed
    InputField* password = nullptr;  // where the password is typed
    std::string uName;               // the account name as typed at the last attempt
    std::string pass;                // the password as typed at the last attempt; memory only
    Object* unsuccLogin = nullptr;   // the failure notice
    Object* BackButton = nullptr;    // leaves the failure notice
    Object* loginPanel = nullptr;    // the login panel

    // The login attempt (bound to the login control).
    void MyFunction();
    // Leaves the failure notice for the login panel (bound to BackButton).
    void BackFun();

    static constexpr double kResumeWaitSeconds = 3;

protected:
    void start() override;
    void update() override;

private:
    void refused(const char* line);

    // The attempt being checked; a newer attempt replaces it.
    cloud::Subscription check_;
    // The kept login being asked about, and since when the panel waits for it.
    cloud::Subscription resume_;
    double waitingSince_ = -1;
    void stopWaiting();
};

}  // namespace asterism
