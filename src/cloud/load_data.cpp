/*
 * Keeps five labels and five input fields in step with the dates in the realtime database, and
 * writes the fields back on request. Dates come in through one listener, registered by the first
 * update() at the latest, whose snapshots go to the labels and to fields still holding their last
 * given value. They go out through SaveData and ClearDate, which check the connection, drop the
 * answers of an earlier save and then start writing. given_ links both directions, while pending_
 * and failure_ gather the answers into one status text.
 */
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
        // Slot 0 is named above because its names carry no digit; here k = 2 registers EventDate2
        // and showLoadedScene2 on slot 1.
        for (int k = 2; k <= kEvents; ++k)
            b.family("EventDate", k, 1, &LoadData::EventDate, k - 1)
                .family("showLoadedScene", k, 1, &LoadData::showLoadedScene, k - 1);
        return b.field("saveStatus", &LoadData::saveStatus)
            .op("LoadedData", &LoadData::LoadedData)
            .op("SaveData", &LoadData::SaveData)
            .op("ClearDate", &LoadData::ClearDate)
            .build();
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
    // Set before the database is looked up, so that a host without one gets a single log line
    // instead of one from every update().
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
        // given_[k] must still be the previous value here. If it is "May 1" and the user typed
        // "May 3", a stored "May 2" reaches the label and given_ but not the field. Once "May 3"
        // itself is stored, field and given_ agree again and the field follows the store.
        if (InputField* field = EventDate[k]; field && field->text == given_[k]) field->text = text;
        given_[k] = text;
        if (showLoadedScene[k]) showLoadedScene[k]->text = std::move(text);
    }
}

namespace {

// A write's failure in the words of the person saving.
std::string plainFailure(const std::string& error) {
    // The first match wins, so an error naming both a session and a refusal asks for a login. The
    // tests depend on the wording of the error texts; an unmatched one gets the general sentence.
    if (error.find("login") != std::string::npos || error.find("session") != std::string::npos)
        return "Not saved: log in again to change the dates.";
    if (error.find("at most") != std::string::npos) return "Not saved: a date is too long.";
    if (error.find("refused") != std::string::npos) return "Not saved: the server did not accept the dates.";
    return "Not saved: the dates could not be stored.";
}

}  // namespace

void LoadData::setStatus(std::string text) {
    if (saveStatus) saveStatus->text = std::move(text);
}

void LoadData::write(int k, std::string value) {
    ++pending_;
    writes_[std::size_t(k)] = reference.child("Events")
                                  .child(kEventKeys[k])
                                  .child(kDateKeys[k])
                                  .setValueAsync(std::move(value), world(), [this](const cloud::WriteResult& r) {
                                      // With five writes of which the second and fourth answers
                                      // fail, the second's error is kept, and the status changes
                                      // only when the fifth answer brings pending_ to 0.
                                      if (!r.ok() && failure_.empty()) failure_ = r.error;
                                      if (--pending_ > 0) return;
                                      if (failure_.empty()) {
                                          setStatus(kSaved);
                                      } else {
                                          world().log("LoadData::SaveData(): " + failure_);
                                          setStatus(plainFailure(failure_));
                                      }
                                  });
}

bool LoadData::connected() {
    // A save before the first frame still reaches the database.
    if (!reference.valid())
        if (cloud::Database* db = database(world())) reference = db->rootReference();
    if (!reference.valid()) setStatus("Not saved: this app has no connection to the event list.");
    return reference.valid();
}

// A save replaces one still waiting for its answers; only the last one reports.
void LoadData::dropWrites() {
    // Has to come before the first new write(): an answer still counted from the old save would
    // bring pending_ to 0 too early.
    pending_ = 0;
    failure_.clear();
    for (auto& w : writes_) w.reset();
}

void LoadData::SaveData() {
    if (!connected()) return;
    dropWrites();
    for (int k = 0; k < kEvents; ++k) {
        if (!EventDate[k]) continue;
        // An empty field keeps the stored date, and shows it again.
        if (EventDate[k]->text.empty()) EventDate[k]->text = given_[k];
        else write(k, EventDate[k]->text);
    }
    setStatus(pending_ > 0 ? kSaving : "Nothing to save: every date field is empty.");
}

void LoadData::ClearDate(int k) {
    if (k < 1 || k > kEvents) return;
    if (!connected()) return;
    if (InputField* field = EventDate[std::size_t(k - 1)]) field->text.clear();
    // Cleared together with the field, so the two stay equal and the field goes on following the
    // store; otherwise the next SaveData would put the old date back.
    given_[std::size_t(k - 1)].clear();
    dropWrites();
    write(k - 1, std::string());
    setStatus(kSaving);
}

}  // namespace asterism
