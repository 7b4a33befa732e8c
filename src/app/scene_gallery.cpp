// The gallery: an index in the menu, 32 pages with three pictures each,
// encyclopedia panels and links. Pictures are drawn from the catalogue.
#include <string>

#include "app/figure_svg.hpp"
#include "app/scene_builder.hpp"
#include "settings/choice_mark.hpp"
#include "gallery/gallery.hpp"

namespace asterism {

namespace {

// The link entry whose panel belongs to slot k (panel wp<k+1>).
const GalleryLink& linkOfSlot(int slot) {
    // Panel numbers in the table count from 1 and slots from 0, so slot 0 looks for panel 1 and
    // slot 31 for panel 32. The first match wins, and a slot without an entry stops the build.
    for (const GalleryLink& l : kGalleryLinks)
        if (l.panel == slot + 1) return l;
    throw std::runtime_error("buildGallery(): no encyclopedia entry for slot " + std::to_string(slot));
}

// Checks presence and type before reading, because indexing a const JSON object with a missing key
// is undefined. A missing key and a value that isn't a string give the same error, which names the
// key.
std::string str(const nlohmann::json& j, const char* key) {
    if (!j.contains(key) || !j[key].is_string())
        throw std::runtime_error(std::string("buildGallery(): texts: missing \"") + key + "\"");
    return j[key].get<std::string>();
}

}  // namespace

// Each slot is one pass that builds an index button, a page and a summary panel, and stores the
// page, pictures and panel in the Gallery component, whose operations the buttons call by name.
// The slot number ties them together, so the order of "constellations" in the texts decides which
// page a constellation gets. Missing data throws instead of leaving a slot half filled.
void buildGallery(SceneBuilder& b) {
    Object& host = b.object("GalleryController");
    Gallery& g = b.add<Gallery>(host);

    const auto& constellations = b.texts.at("constellations");
    Object& layer = b.panel("Gallery", nullptr, "gallery-layer");
    Object& index = b.panel("GalleryIndex", nullptr, "gallery-index", true, "Gallery");
    index.get<Panel>()->drawer = true;
    b.label("GalleryTitle", &index, "Gallery", "heading");
    Object& grid = b.panel("GalleryGrid", &index, "grid");
    b.publish("GalleryIndex", index);

    for (int slot = 0; slot < 32; ++slot) {
        // The checked at() throws if the texts hold fewer than 32 constellations; entries past the
        // 32nd are ignored here.
        const nlohmann::json& c = constellations.at(std::size_t(slot));
        const std::string name = str(c, "name"), id = str(c, "id");
        const nlohmann::json& gal = c.at("gallery");
        const ConstellationFigure* fig = b.catalogue.figure(id);
        if (!fig) throw std::runtime_error("buildGallery(): no catalogue figure \"" + id + "\" for " + name);
        const int n = slot + 1;

        b.button("Open" + std::to_string(n), &grid, name, g, pageOperation(n), "btn tile", "Open the " + name + " page");

        // The page.
        Object& page = b.panel(Gallery::kPageNames.name(slot), &layer, "panel gallery-page", false, name);
        g.p[std::size_t(slot)] = &page;
        b.label("Title", &page, str(gal, "title"), "heading");
        b.label("Caption", &page, str(gal, "caption"), "caption");
        b.label("Text", &page, str(gal, "text"), "body");
        Object& pics = b.panel("Pictures", &page, "pictures");
        // This table, kKinds and kButtons are parallel: index k must mean the same picture in all
        // three.
        static const FigureStyle kStyles[3] = {FigureStyle::Figure, FigureStyle::Stars, FigureStyle::Named};
        static const char* const kKinds[3] = {"the figure", "the stars as the eye sees them", "the brightest stars by name"};
        // Each button says what its picture shows, and shows whether it is open.
        static const char* const kButtons[3] = {"Figure", "Stars", "Star names"};
        for (int k = 0; k < 3; ++k) {
            // Pictures are numbered from 1 across all pages: slot 2 with k = 1 gives 2 * 3 + 1 + 1
            // = 8, stored at index 7. The array and the operation name both use picture - 1, so a
            // button and its picture stay paired.
            const int picture = slot * 3 + k + 1;
            std::string file = "gallery/" + id + "-" + std::to_string(k + 1) + ".svg";
            b.asset(file, figureSvg(b.catalogue, *fig, kStyles[k]));
            Image& im = b.image("Picture" + std::to_string(k + 1), &pics, file, name + ": " + kKinds[k], "picture");
            // Pictures start hidden; the toggle's mark below watches this same object, so it
            // follows the picture's real state.
            im.object().setActive(false);
            g.pictures[std::size_t(picture - 1)] = &im.object();
            Button& toggle = b.button("Toggle" + std::to_string(k + 1), &pics, kButtons[k], g,
                                      Gallery::kPictureOps.name(picture - 1), "btn small", kButtons[k]);
            b.choiceMark(toggle, "", "").whileShown = &im.object();
        }
        const GalleryLink& link = linkOfSlot(slot);
        Object& actions = b.panel("Actions", &page, "actions");
        b.button("Encyclopedia", &actions, "Encyclopedia article", g, link.operation, "btn",
                 "Open the encyclopedia article on " + name);
        b.button("Summary", &actions, "Summary", g, link.panelOperation, "btn", "Show the encyclopedia summary of " + name);
        b.button("Close", &actions, "Close", g, "PanelClose", "btn close", "Close the gallery pages");

        // The encyclopedia panel.
        Object& wp = b.panel(Gallery::kPanelNames.name(link.panel - 1), &layer, "panel encyclopedia", false, name + " summary");
        // linkOfSlot matched panel to slot + 1, so this index equals slot, and page and summary
        // share one position in their arrays.
        g.wp[std::size_t(link.panel - 1)] = &wp;
        const nlohmann::json& info = c.at("info");
        b.label("Title", &wp, name, "heading");
        Object& facts = b.panel("Facts", &wp, "facts");
        int f = 0;
        // Each fact is a pair of strings, shown as "first: second"; a shorter entry makes at()
        // throw.
        for (const auto& fact : info.at("facts"))
            b.label("Fact" + std::to_string(++f), &facts, fact.at(0).get<std::string>() + ": " + fact.at(1).get<std::string>(),
                    "fact");
        b.button("Read", &wp, "Read the full article", g, link.operation, "btn", "Open the encyclopedia article on " + name);
        b.button("Close", &wp, "Close", g, "PanelClose", "btn close", "Close");
    }
    // The same page 26 has a second control of its own.
    b.button("FeaturedGemini", &index, "Featured: Gemini", g, "Panels299", "btn", "Open the featured Gemini page");

    // Articles on constellations that have no page here.
    Object& more = b.panel("More", &index, "more");
    b.label("MoreTitle", &more, "More constellations in the encyclopedia", "subheading");
    int m = 0;
    for (const GalleryLink& l : kGalleryLinks) {
        // A non-zero panel belongs to a slot and is already linked from its page, so only entries
        // with panel 0 are listed here.
        if (l.panel) continue;
        std::string path = l.path;
        // The title is the part after the last slash; without a slash, rfind gives npos, and npos
        // + 1 wraps to 0, which keeps the whole path.
        std::string title = path.substr(path.rfind('/') + 1);
        // Cuts a qualifier before underscores become spaces, since the search needs the "_(":
        // "Ara_(constellation)" becomes "Ara", and "Canis_Minor" becomes "Canis Minor".
        if (auto paren = title.find("_("); paren != std::string::npos) title = title.substr(0, paren);
        for (char& ch : title)
            if (ch == '_') ch = ' ';
        b.button("Link" + std::to_string(++m), &more, title, g, l.operation, "btn link",
                 "Open the encyclopedia article on " + title);
    }
}

}  // namespace asterism
