#include "cloud/account_session.hpp"

namespace asterism {

const ClassInfo& AccountSession::staticInfo() {
    static const ClassInfo info = ClassBuilder<AccountSession>("AccountSession").op("LogOut", &AccountSession::LogOut).build();
    return info;
}

void AccountSession::LogOut() {
    cloud::Accounts* accounts = world().services().accounts;
    if (!accounts) {
        world().requestLoad(0);
        return;
    }
    // The login screen comes once the server has ended the session, so a
    // reload at that moment cannot find it still good.
    out_ = accounts->logout(world(), [this] { world().requestLoad(0); });
}

}  // namespace asterism
