// Listens to the push-messaging client and notes in the debug log when the
// device gets a registration token ("Received Reg Token:", the token itself
// is never written anywhere) and when a message arrives ("Received a new
// Message from:" followed directly by the sender). Keeps no data.
#pragma once

#include "platform/cloud.hpp"
#include "platform/world.hpp"

namespace asterism {

class Messaging : public Component {
    ASTERISM_COMPONENT(Messaging)

protected:
    void start() override;

private:
    void OnTokenReceived(std::string_view token);
    void OnMessageReceived(const cloud::Message& message);

    cloud::Subscription token_;
    cloud::Subscription message_;
};

}  // namespace asterism
