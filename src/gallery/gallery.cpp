/*
 * Turns the gallery's control operations into shown or hidden objects, or into an encyclopedia
 * address to open. staticInfo() registers the operations mostly from constant tables, and the
 * link, panel and page handlers each carry a table index or page number into one shared method.
 * The numbers in the tables are 1-based, while the object arrays they select from are 0-based.
 */
#include "gallery/gallery.hpp"

#include <string>
#include <vector>

namespace asterism {


namespace {

// Runs at compile time: 32 of the 53 links have a non-zero panel, so adding or dropping one
// without changing kPanels stops the build.
constexpr int countPanels() {
    int n = 0;
    for (const GalleryLink& l : kGalleryLinks) n += l.panel != 0;
    return n;
}
static_assert(countPanels() == Gallery::kPanels, "every panel has exactly one entry");


}  // namespace

void Gallery::openLink(int entry) {
    std::string url = world().setting(settings::kEncyclopedia.name, kDefaultEncyclopedia);
    // The paths start with '/' and are already percent-encoded ("Bo%C3%B6tes"), so encoding them
    // again here would break them.
    url += kGalleryLinks[std::size_t(entry)].path;
    world().openUrl(url);
}

// Needs an entry whose panel is not 0, since 0 - 1 would index far outside wp. Entry 38 (WDraco)
// has panel 13 and shows wp[12].
void Gallery::showPanel(int entry) { show(wp[std::size_t(kGalleryLinks[std::size_t(entry)].panel - 1)]); }

void Gallery::showPage(int page) { show(p[std::size_t(page - 1)]); }

// Leaves the pictures and the Image flag as they are.
void Gallery::PanelClose() {
    for (Object* o : p) hide(o);
    for (Object* o : wp) hide(o);
}

void Gallery::togglePicture(int k) {
    // The first three pictures' controls also write their own trace lines.
    const bool chatty = k <= 3;
    if (chatty) world().log("hi");
    if (Image) {
        if (chatty) world().log("no");
        hide(pictures[std::size_t(k - 1)]);
        Image = false;
        world().log("false");
    } else {
        if (chatty) world().log("hi");
        show(pictures[std::size_t(k - 1)]);
        Image = true;
        world().log("true");
    }
}

const ClassInfo& Gallery::staticInfo() {
    // Built once, on the first call; later calls return the same object.
    static const ClassInfo info = [] {
        static const char* const kFirstPictures[] = {"O1", "O2"};
        ClassBuilder<Gallery> b("Gallery");
        // The first two pictures have names of their own; the "o" family starts at number 3 and
        // slot 2, so o3 is pictures[2] and o96 is pictures[95].
        b.family(kPageNames, &Gallery::p)
            .field("Image", &Gallery::Image)
            .named(kFirstPictures, &Gallery::pictures)
            .family("o", 3, kPictures - 2, &Gallery::pictures, 2)
            .family(kPanelNames, &Gallery::wp);
        for (std::size_t i = 0; i < kGalleryLinks.size(); ++i) {
            // Captured by value, because the handler runs after the loop has ended.
            const int entry = int(i);
            b.op(kGalleryLinks[i].operation, {}, false, [entry](Gallery& g, std::span<const Value>) {
                g.openLink(entry);
                return Value{};
            });
        }
        // Panel operations follow their own declaration order: the link table's
        // order, skipping the entries without a panel.
        for (std::size_t i = 0; i < kGalleryLinks.size(); ++i) {
            if (!kGalleryLinks[i].panelOperation) continue;
            const int entry = int(i);
            b.op(kGalleryLinks[i].panelOperation, {}, false, [entry](Gallery& g, std::span<const Value>) {
                g.showPanel(entry);
                return Value{};
            });
        }
        for (const PageOp& op : kPageOps) {
            const int page = op.page;
            b.op(op.name, {}, false, [page](Gallery& g, std::span<const Value>) {
                g.showPage(page);
                return Value{};
            });
        }
        b.op("PanelClose", &Gallery::PanelClose);
        // The family index k is 0-based: PImage1 arrives as 0 and toggles picture 1.
        b.opFamily(kPictureOps, [](Gallery& g, int k) { g.togglePicture(k + 1); });
        b.op("start", &Gallery::start_);
        return b.build();
    }();
    return info;
}

}  // namespace asterism
