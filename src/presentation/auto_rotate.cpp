#include "presentation/auto_rotate.hpp"

namespace asterism {

const ClassSlot<AutoRotate> AutoRotate::autorot;
const ClassSlot<BotAutoRotte> BotAutoRotte::autorot;

const ClassInfo& AutoRotate::staticInfo() {
    static const ClassInfo info = describe<AutoRotate>("AutoRotate", AutoRotate::autorot);
    return info;
}

const ClassInfo& BotAutoRotte::staticInfo() {
    static const ClassInfo info = describe<BotAutoRotte>("BotAutoRotte", BotAutoRotte::autorot);
    return info;
}

void AutoRotate::start() { autorot.set(world(), this); }

void BotAutoRotte::start() { autorot.set(world(), this); }

}  // namespace asterism
