#include "cloud/cloud_startup.hpp"

namespace asterism {

const ClassInfo& CloudStartup::staticInfo() {
    static const ClassInfo info = ClassBuilder<CloudStartup>("CloudStartup").build();
    return info;
}

void CloudStartup::start() {
    cloud::AppCheck* check = world().services().appCheck;
    if (!check) return;  // a host without cloud clients has nothing to switch on
    // The completion runs on the main thread at the start of a frame; a
    // failed check switches collection on all the same.
    check_ = check->checkAndFixDependencies(world(), [this](cloud::DependencyStatus) {
        if (cloud::Analytics* analytics = world().services().analytics) analytics->setAnalyticsCollectionEnabled(true);
    });
}

}  // namespace asterism
