#include "cloud/load_data.hpp"

#include <string>

namespace asterism {

namespace {

constexpr const char* kEventKeys[] = {"Event 1", "Event 2", "Event 3", "Event 4", "Event 5"};
constexpr const char* kDateKeys[] = {"EventDate", "EventDate2", "EventDate3", "EventDate4", "EventDate5"};
static_assert(std::size(kEventKeys) == LoadData::kEvents && std::size(kDateKeys) == LoadData::kEvents);

constexpr const char* kFirstInput[] = {"EventDate"};
constexpr const char* kFirstLabel[] = {"showLoadedScene"};

cloud::Database* database(World& w) { return w.services().database; }

}  // namespace

const ClassInfo& LoadData::staticInfo() {
    static const ClassInfo info = [] {
        // Declared alternating, as the scene lists them: EventDate,
        // showLoadedScene, EventDate2, showLoadedScene2, ...
        ClassBuilder<LoadData> b("LoadData");
        b.named(kFirstInput, &LoadData::EventDate).named(kFirstLabel, &LoadData::showLoadedScene);
        for (int k = 2; k <= kEvents; ++k)
            b.family("EventDate", k, 1, &LoadData::EventDate, k - 1)
                .family("showLoadedScene", k, 1, &LoadData::showLoadedScene, k - 1);
        return b.op("LoadedData", &LoadData::LoadedData).op("SaveData", &LoadData::SaveData).build();
    }();
    return info;
}

void LoadData::start() {
    if (cloud::Database* db = database(world())) reference = db->rootReference();
}

void LoadData::update() {
    if (!listening_) LoadedData();
}

void LoadData::LoadedData() {
    if (listening_) return;
    listening_ = true;
    cloud::Database* db = database(world());
    if (!db) {
        world().log("LoadData::LoadedData(): this host has no database client; the event list stays empty");
        return;
    }
    events_ = db->rootReference().child("Events");
    listener_ = events_.addValueListener(world(), [this](const cloud::ValueChange& e) { LoadData_ValueChanged(events_, e); });
}

void LoadData::LoadData_ValueChanged(const cloud::Reference& sender, const cloud::ValueChange& e) {
    (void)sender;
    if (e.failed()) {
        // The labels keep the last snapshot received.
        world().log("LoadData::LoadData_ValueChanged(): the event list could not be read: " + e.error);
        return;
    }
    for (int k = 0; k < kEvents; ++k) {
        std::string text = e.snapshot.child(kEventKeys[k]).child(kDateKeys[k]).text();
        if (showLoadedScene[k]) showLoadedScene[k]->text = std::move(text);
    }
}

void LoadData::SaveData() {
    // A save before the first frame still reaches the database.
    if (!reference.valid())
        if (cloud::Database* db = database(world())) reference = db->rootReference();
    for (int k = 0; k < kEvents; ++k) {
        if (!EventDate[k]) continue;
        reference.child("Events").child(kEventKeys[k]).child(kDateKeys[k]).setValueAsync(EventDate[k]->text);
    }
}

}  // namespace asterism
