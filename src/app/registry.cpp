#include "app/registry.hpp"

#include "platform/kinds.hpp"

// Controllers, by subsystem (keep the includes and the adds in the same order).

namespace asterism {

namespace {

Registry makeRegistry() {
    Registry r;
    registerEngineKinds(r);
    // sky
    // search
    // presentation
    // controls
    // gallery
    // skyclock
    // settings
    // cloud
    return r;
}

}  // namespace

const Registry& appRegistry() {
    static const Registry registry = makeRegistry();
    return registry;
}

}  // namespace asterism
