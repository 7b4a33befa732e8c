// "Log out": the login is kept across starts of the app (the browser's
// session cookie) until it expires or the person logs out here. LogOut ends
// the session on the server and in this app and shows the login screen
// (scene 0) again.
#pragma once

#include "platform/cloud.hpp"
#include "platform/world.hpp"

namespace asterism {

class AccountSession : public Component {
    ASTERISM_COMPONENT(AccountSession)
public:
    void LogOut();

private:
    cloud::Subscription out_;
};

}  // namespace asterism
