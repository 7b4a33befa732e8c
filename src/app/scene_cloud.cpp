// The cloud part of the main sky (scene 1): the live event list with its
// five input fields, five labels and save control, and the start-up and
// messaging components.
//
// The list's UI goes into the panel the sky view publishes as "eventpanel"
// (which then decides when it is shown); without one it gets a small panel
// of its own. LoadData itself sits on an object that is always live, so the
// labels follow the database even while the panel is hidden.
#include <string>

#include "app/scene_builder.hpp"
#include "cloud/cloud_startup.hpp"
#include "cloud/load_data.hpp"
#include "cloud/messaging.hpp"

namespace asterism {

void buildCloud(SceneBuilder& b) {
    Object& host = b.object("EventList");
    LoadData& list = b.add<LoadData>(host);

    Object& panel = b.has("eventpanel") ? b.named("eventpanel")
                                        : b.panel("EventPanel", nullptr, "panel eventpanel", true, "Event dates");
    if (Panel* p = panel.get<Panel>()) p->drawer = true;
    b.label("EventsTitle", &panel, "Event dates", "title");
    for (int k = 0; k < LoadData::kEvents; ++k) {
        // Objects carry the field names: EventDate, EventDate2, ...
        const std::string suffix = k == 0 ? std::string() : std::to_string(k + 1);
        const std::string what = "Event " + std::to_string(k + 1);
        Object& row = b.panel("EventRow" + std::to_string(k + 1), &panel, "event-row", true, what);
        list.EventDate[std::size_t(k)] = &b.inputField("EventDate" + suffix, &row, what + " date", "event-input", what + " date");
        list.showLoadedScene[std::size_t(k)] = &b.label("showLoadedScene" + suffix, &row, "", "event-date");
        Button& clear = b.button("ClearDate" + suffix, &row, "Clear", list, "ClearDate", "btn small event-clear",
                                 "Clear the " + what + " date");
        clear.argument = std::to_string(k + 1);
    }
    b.button("SaveButton", &panel, "Save", list, "SaveData", "primary", "Save the event dates");
    // Read out when it changes: "Saving…", then "Saved" or what went wrong.
    list.saveStatus = &b.label("SaveStatus", &panel, "", "save-status live");

    Object& cloud = b.object("Cloud");
    b.add<CloudStartup>(cloud);
    b.add<Messaging>(cloud);
}

}  // namespace asterism
