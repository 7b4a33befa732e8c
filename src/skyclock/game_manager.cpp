#include "skyclock/game_manager.hpp"

#include <cstdio>

namespace asterism {

void GameManager::changeSky(int i) {
    char line[48];
    std::snprintf(line, sizeof line, "Skybox changed int0 : %d", i);
    world().log(line);
    if (i < 0 || std::size_t(i) >= mats.size()) return;
    if (skybox) skybox->material = mats[std::size_t(i)];
}

void TimeScript::update() {
    // Three separate readings: a frame that straddles a minute can mix them.
    hour = world().localTime().hour;
    minutes = world().localTime().minute;
    seconds = world().localTime().second;
}

void triggerscrpt::start() { recount(); }

void triggerscrpt::recount() {
    // Each routine waits once, fires, and hands over to a fresh one.
    startRoutine([this, waited = false]() mutable -> Wait {
        if (!waited) {
            waited = true;
            return Wait::forSeconds(double(time));
        }
        if (Animator* a = object().get<Animator>()) a->setTrigger("start");
        recount();
        return Wait::done();
    });
}

const ClassInfo& GameManager::staticInfo() {
    static const ClassInfo info = ClassBuilder<GameManager>("GameManager")
                                      .field("mats", &GameManager::mats)
                                      .field("skybox", &GameManager::skybox)
                                      .op("changeSky", &GameManager::changeSky)
                                      .build();
    return info;
}

const ClassInfo& TimeScript::staticInfo() {
    static const ClassInfo info = ClassBuilder<TimeScript>("TimeScript")
                                      .field("hour", &TimeScript::hour)
                                      .field("minutes", &TimeScript::minutes)
                                      .field("seconds", &TimeScript::seconds)
                                      .build();
    return info;
}

const ClassInfo& triggerscrpt::staticInfo() {
    static const ClassInfo info = ClassBuilder<triggerscrpt>("triggerscrpt").field("time", &triggerscrpt::time).build();
    return info;
}

}  // namespace asterism
