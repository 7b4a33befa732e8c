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
#pragma once

#include <array>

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
    // Starts the five writes, "Event 1" first; their outcome is not awaited.
    void SaveData();

    bool listening() const { return listening_; }

protected:
    void start() override;
    void update() override;

private:
    cloud::Reference events_;
    cloud::Subscription listener_;
    bool listening_ = false;
};

}  // namespace asterism
