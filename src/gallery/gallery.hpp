// The gallery: 32 pages with three pictures each, encyclopedia links to 53
// constellation articles and 32 encyclopedia panels. Every operation is bound
// to a control; none runs per frame.
#pragma once

#include <array>
#include <string_view>

#include "platform/known_settings.hpp"
#include "platform/world.hpp"

namespace asterism {

// Base address of the encyclopedia (scheme and host, no trailing slash), used
// when the "encyclopedia" setting is not given.
inline constexpr std::string_view kDefaultEncyclopedia = settings::kEncyclopedia.fallback;

struct GalleryLink {
    const char* operation;       // link operation, e.g. "WOrion"
    const char* path;            // already in URL form; passed on byte for byte
    const char* panelOperation;  // null when the entry has a link only
    int panel;                   // 1-based index of the wpN panel, 0 for none
};

// The 53 entries in declaration order.
inline constexpr std::array<GalleryLink, 53> kGalleryLinks = {{
    {"WSagittarious", "/wiki/Sagittarius_(astrology)", "pWSagittarious", 1},
    {"WScor", "/wiki/Scorpius", "pWScor", 2},
    {"WUrsa", "/wiki/Ursa", "pWUrsa", 3},
    {"WLeo", "/wiki/Leo", "pWLeo", 4},
    {"WTaurus", "/wiki/Taurus", "pWTaurus", 5},
    {"WCassi", "/wiki/Cassiopeia_(constellation)", "pWCassi", 6},
    {"WLibra", "/wiki/Libra_(astrology)", "pWLibra", 7},
    {"WOrion", "/wiki/Orion_(constellation)", "pWOrion", 8},
    {"WCygunus", "/wiki/Cygnus_(constellation)", "pWCygunus", 9},
    {"WCorona", "/wiki/Corona_Borealis", "pWCorona", 10},
    {"WHydra", "/wiki/Hydra_(constellation)", "pWHydra", 11},
    {"WLynx", "/wiki/Lynx_(constellation)", "pWLynx", 12},
    {"WLaceter", "/wiki/Lacerta", nullptr, 0},
    {"WCamelo", "/wiki/Camelopardalis", "pWCamelo", 14},
    {"WAries", "/wiki/Aries_(constellation)", nullptr, 0},
    {"WCephew", "/wiki/Cepheus_(constellation)", "pWCephew", 16},
    {"WSculptor", "/wiki/Sculptor_(constellation)", "pWSculptor", 17},
    {"WLepus", "/wiki/Lepus_(constellation)", "pWLepus", 18},
    {"WHercules", "/wiki/Hercules_(constellation)", "pWHercules", 19},
    {"WPercecus", "/wiki/Perseus_(constellation)", "pWPercecus", 20},
    {"WAndromeda", "/wiki/Andromeda_(constellation)", "pWAndromeda", 21},
    {"WColumba", "/wiki/Columba_(constellation)", "pWColumba", 22},
    {"WVigro", "/wiki/Virgo_(constellation)", "pWVigro", 23},
    {"WPisec", "/wiki/Pisces_(constellation)", nullptr, 0},
    {"WAquaries", "/wiki/Aquarius_(constellation)", nullptr, 0},
    {"WGemini", "/wiki/Gemini_(constellation)", "pWGemini", 26},
    {"WCanes", "/wiki/Canes_Venatici", nullptr, 0},
    {"WPegasus", "/wiki/Pegasus_(constellation)", nullptr, 0},
    {"WCapricons", "/wiki/Capricornus", nullptr, 0},
    {"WHologram", "/wiki/Horologium_(constellation)", nullptr, 0},
    {"WCrux", "/wiki/Crux", "pWCrux", 31},
    {"WPictor", "/wiki/Pictor", nullptr, 0},
    {"WTriangulum", "/wiki/Triangulum", nullptr, 0},
    {"WCaelum", "/wiki/Caelum", nullptr, 0},
    {"WPyxis", "/wiki/Pyxis", "pWPyxis", 15},
    {"WNorma", "/wiki/Norma_(constellation)", nullptr, 0},
    {"WBootes", "/wiki/Bo%C3%B6tes", "pWBootes", 24},
    {"WMonoceros", "/wiki/Monoceros", "pWMonoceros", 25},
    {"WDraco", "/wiki/Draco_(constellation)", "pWDraco", 13},
    {"WTelescopium", "/wiki/Telescopium", nullptr, 0},
    {"WMicroscopium", "/wiki/Microscopium", nullptr, 0},
    {"WCreater", "/wiki/Crater_(constellation)", "pWCrater", 27},
    {"WLupus", "/wiki/Lupus_(constellation)", nullptr, 0},
    {"WAuriga", "/wiki/Auriga_(constellation)", "pWAuriga", 28},
    {"WCanis", "/wiki/Canis_Major", nullptr, 0},
    {"WIndus", "/wiki/Indus_(constellation)", nullptr, 0},
    {"WPhoenix", "/wiki/Phoenix_(constellation)", nullptr, 0},
    {"WVulpecula", "/wiki/Vulpecula", nullptr, 0},
    {"WOpchi", "/wiki/Ophiuchus", "pWOpchi", 30},
    {"WAra", "/wiki/Ara_(constellation)", "pWAra", 32},
    {"WReticulum", "/wiki/Reticulum", nullptr, 0},
    {"WSaggita", "/wiki/Sagitta", nullptr, 0},
    {"Wcancer", "/wiki/Cancer_(constellation)", "pWCancer", 29},
}};


// Page operations in declaration order with the page each shows;
// "Panels299" is a second control for page 26.
struct PageOp {
    const char* name;
    int page;
};
constexpr std::array<PageOp, 33> kPageOps = {{
    {"Panels", 1},    {"Panels2", 2},   {"Panels3", 3},   {"Panels4", 4},   {"Panels5", 5},   {"Panels6", 6},    {"Panels7", 7},
    {"Panels8", 8},   {"Panels9", 9},   {"Panels10", 10}, {"Panels11", 11}, {"Panels12", 12}, {"Panels13", 13},  {"Panels14", 14},
    {"Panels15", 15}, {"Panels16", 16}, {"Panels17", 17}, {"Panels18", 18}, {"Panels19", 19}, {"Panels20", 20},  {"Panels21", 21},
    {"Panels22", 22}, {"Panels23", 23}, {"Panels24", 24}, {"Panels25", 25}, {"Panels26", 26}, {"Panels299", 26}, {"Panels27", 27},
    {"Panels28", 28}, {"Panels29", 29}, {"Panels30", 30}, {"Panels31", 31}, {"Panels32", 32},
}};

// The first operation that shows `page` (1-based), the one the gallery's own
// index button uses; nullptr for a page no operation shows.
constexpr const char* pageOperation(int page) {
    for (const PageOp& op : kPageOps)
        if (op.page == page) return op.name;
    return nullptr;
}


class Gallery : public Component {
    ASTERISM_COMPONENT(Gallery)
public:
    static constexpr int kPages = 32;
    static constexpr int kPictures = 96;
    static constexpr int kPanels = 32;
    // The families' names by index; the class table declares them from these.
    static constexpr SlotNames kPageNames{nullptr, "p", 0, kPages};           // p1..p32
    static constexpr SlotNames kPanelNames{nullptr, "wp", 0, kPanels};        // wp1..wp32
    static constexpr SlotNames kPictureOps{nullptr, "PImage", 0, kPictures};  // PImage1..PImage96

    std::array<Object*, kPages> p{};            // p1..p32
    bool Image = false;                         // one toggle flag for all pictures
    std::array<Object*, kPictures> pictures{};  // O1, O2, o3..o96
    std::array<Object*, kPanels> wp{};          // wp1..wp32

    void openLink(int entry);   // index into kGalleryLinks
    void showPanel(int entry);  // index into kGalleryLinks, entry with a panel
    void showPage(int page);    // 1-based page
    void PanelClose();
    void togglePicture(int k);  // 1-based picture
    void start_() {}            // the scene's "start" control does nothing
};

}  // namespace asterism
