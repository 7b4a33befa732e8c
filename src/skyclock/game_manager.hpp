// Sky background switching, the local clock sample, and a repeating
// animation trigger.
#pragma once

#include <vector>

#include "platform/world.hpp"

namespace asterism {

// Swaps the material of a camera's sky background on request.
class GameManager : public Component {
    ASTERISM_COMPONENT(GameManager)
public:
    std::vector<Material*> mats;  // the sky materials, by index from 0
    Skybox* skybox = nullptr;     // whose material changeSky replaces

    // Logs the request; an index outside `mats` changes nothing.
    void changeSky(int i);
};

// Samples the local clock into three fields every frame, one reading each.
class TimeScript : public Component {
    ASTERISM_COMPONENT(TimeScript)
public:
    int hour = 0;
    int minutes = 0;
    int seconds = 0;

protected:
    void update() override;
};

// Fires the trigger "start" on its object's Animator every `time` seconds,
// the first time `time` seconds after its first frame.
class triggerscrpt : public Component {
    ASTERISM_COMPONENT(triggerscrpt)
public:
    int time = 5;

protected:
    void start() override;

private:
    void recount();
};

}  // namespace asterism
