// The event list: five labels show the dates stored under "Events" in the
// realtime database and follow every change live; SaveData writes the five
// input fields back to the same places.
//
// Layout (keys exactly as stored, including the space in "Event 1" and the
// missing digit in the first date key):
//   Events / Event 1 / EventDate   <- EventDate,  shown in showLoadedScene
//   Events / Event 2 / EventDate2  <- EventDate2, shown in showLoadedScene2
//   ... up to Event 5 / EventDate5.
// Nothing else under "Events" is read or written.
//
// A value absent from the snapshot (never saved, or deleted) shows as an
// empty text, and the other labels are refreshed all the same. A change
// notice that carries a database error instead of a snapshot leaves every
// label as it was and writes one debug line naming the error.
//
// The input fields hold the stored values too, so that a save changes only
// what the user changed: each field takes every new stored value as long as
// it still holds the last one it was given (the user has not typed into it);
// a field the user is editing keeps what was typed. A save writes every field
// that holds a text, all at once; a field left empty keeps its stored value,
// and ClearDate(k) is the way to empty event k's date on purpose. The save's
// outcome, once every write has been answered, goes to `saveStatus` in plain
// words: "Saved", or what kept the dates from being saved.
#pragma once

#include <array>
#include <string>

#include "platform/cloud.hpp"
#include "platform/world.hpp"

namespace asterism {

class LoadData : public Component {
    ASTERISM_COMPONENT(LoadData)
public:
    static constexpr int kEvents = 5;

    // The root of the default database, taken before the first frame.
    cloud::Reference reference;
    // EventDate, EventDate2..EventDate5 (slot k holds event k+1).
    std::array<InputField*, kEvents> EventDate{};
    // showLoadedScene, showLoadedScene2..showLoadedScene5.
    std::array<Label*, kEvents> showLoadedScene{};

    // Registers the change listener on "Events" (once per component).
    void LoadedData();
    // The change handler: refreshes all five labels from the snapshot.
    void LoadData_ValueChanged(const cloud::Reference& sender, const cloud::ValueChange& e);
    // Writes every field that holds a text, "Event 1" first, all at once;
    // their outcome goes to saveStatus.
    void SaveData();
    // Empties the stored date of event k (1..5) and its field; other k do nothing.
    void ClearDate(int k);

    // Where a save's progress and outcome are shown (none: not shown).
    Label* saveStatus = nullptr;
    static constexpr const char* kSaving = "Saving…";
    static constexpr const char* kSaved = "Saved";

    bool listening() const { return listening_; }

protected:
    void start() override;
    void update() override;

private:
    // Whether `reference` reaches the database (taken now when the first
    // frame has not come yet); when not, says so in the status.
    bool connected();
    // Forgets the writes of a save under way: their answers no longer report.
    void dropWrites();
    void write(int k, std::string value);
    void setStatus(std::string text);

    cloud::Reference events_;
    cloud::Subscription listener_;
    bool listening_ = false;
    // The last stored value each field was given (a field still holding it
    // follows the store).
    std::array<std::string, kEvents> given_{};
    // The writes of the save under way and the first failure among them.
    std::array<cloud::Subscription, kEvents> writes_{};
    int pending_ = 0;
    std::string failure_;
};

}  // namespace asterism
