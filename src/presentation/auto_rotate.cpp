#include "presentation/auto_rotate.hpp"

namespace asterism {

AutoRotate* AutoRotate::autorot = nullptr;
BotAutoRotte* BotAutoRotte::autorot = nullptr;

const ClassInfo& AutoRotate::staticInfo() {
    static const ClassInfo info = describe<AutoRotate>("AutoRotate", &AutoRotate::autorot);
    return info;
}

const ClassInfo& BotAutoRotte::staticInfo() {
    static const ClassInfo info = describe<BotAutoRotte>("BotAutoRotte", &BotAutoRotte::autorot);
    return info;
}

void AutoRotate::start() { autorot = this; }

void BotAutoRotte::start() { autorot = this; }

}  // namespace asterism
