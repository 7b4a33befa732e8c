// Connects the app to its cloud services at start: has the cloud app client
// check (and where it can, repair) what the services need on this device,
// and once that check completes switches analytics collection on, whatever
// status it reports. Keeps no data; writes no debug lines.
#pragma once

#include "platform/cloud.hpp"
#include "platform/world.hpp"

namespace asterism {

class CloudStartup : public Component {
    ASTERISM_COMPONENT(CloudStartup)

protected:
    void start() override;

private:
    cloud::Subscription check_;  // the pending dependency check
};

}  // namespace asterism
