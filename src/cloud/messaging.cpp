#include "cloud/messaging.hpp"

#include <string>

namespace asterism {

const ClassInfo& Messaging::staticInfo() {
    static const ClassInfo info = ClassBuilder<Messaging>("Messaging").build();
    return info;
}

void Messaging::start() {
    cloud::Messaging* client = world().services().messaging;
    if (!client) return;  // a host without cloud clients delivers nothing
    // Token handler first, then the message handler; kept for the
    // component's lifetime.
    token_ = client->onTokenReceived(world(), [this](std::string_view token) { OnTokenReceived(token); });
    message_ = client->onMessageReceived(world(), [this](const cloud::Message& m) { OnMessageReceived(m); });
}

void Messaging::OnTokenReceived(std::string_view) {
    // The token is a credential of this device: it stays out of the log.
    world().log("Received Reg Token:");
}

void Messaging::OnMessageReceived(const cloud::Message& message) {
    // Only the sender is read; the message's other contents are not.
    world().log("Received a new Message from:" + message.from);
}

}  // namespace asterism
