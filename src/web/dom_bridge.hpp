// The scene's UI controls as real DOM elements.
//
// Every Panel, Button, InputField, Image and Label of the world becomes an
// element: a panel a <div>, a button a <button>, an input field an <input>, an
// image an <img>, a label a <div> of text. An object's first control (in that
// order) is its element and holds the elements of its child objects; further
// controls on the same object go inside it (a button with a picture). An
// element without a UI ancestor goes into the page's UI layer; a label with
// `worldSpace` goes into the sky-label layer, placed each frame at its
// object's screen position as the frame's draw list drew it: through the
// last-drawn camera that shows that point (in its viewport, in front of it,
// within its clip planes), draws the label's part of the scene, and is not
// covered by a camera with a background of its own drawn later. A label no
// drawing camera shows is hidden, so a view drawn over the main sky (a focus
// view) never carries the main sky's names at their old places, and a name
// is never placed through a camera that does not draw its object.
//
// Classes: each element gets "ui-<kind>" plus the control's own `style`
// words; shown and hidden by the object's liveness and the component's
// enabled flag, compared each frame and changed on the page only when it
// changed. Accessible names: a button's `label`, else its text, else its
// object's name; a field's `label`, else its placeholder, else the name; a
// panel's `label` when it has one (it is then a named group).
//
// Text flows both ways for input fields: what the user types is queued and
// handed to the engine one value per frame, so a per-frame reader sees each
// letter even when two arrive between frames; when the engine changes a
// field's text itself (a search clearing its field), the page's field follows
// and any typing still queued for it is dropped. A button press first hands
// every field all of its typing, so the operation reads what the page shows.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/draw_list.hpp"
#include "platform/world.hpp"

namespace asterism::web {

class DomBridge {
public:
    // Removes every element of the previous world and makes the world's.
    void build(World& world);
    // Forgets everything (the world is going away) and empties the page's layers.
    void clear();

    // Before the engine's frame: hands each field its next typed value.
    void beforeFrame();
    // After the frame: shown flags, texts, values and sky-label places, the
    // labels placed as `drawn` (the frame's draw list) has the cameras.
    // `heightPx` is the drawing buffer's height in device pixels.
    void sync(World& world, const DrawList& drawn, float dpr, int heightPx);
    // Only the sky labels, for a picture drawn again without a frame (driven
    // mode), so that they stay on what the picture shows.
    void placeSkyLabels(const World& world, const DrawList& drawn, float dpr, int heightPx);

    // From the page. A click on a button performs its bound operation; false
    // with `error` when the id is no shown button or the operation failed.
    bool click(int id, std::string& error);
    // The text of an input field after the user's edit.
    void typed(int id, std::string text);

    // The element id of an object's element (0 when it has none), for tests.
    int elementOf(const Object& o) const;
    std::size_t elementCount() const { return elements_.size(); }

private:
    enum class Kind : std::uint8_t { Panel, Button, Input, Image, Label };
    struct Element {
        int id = 0;
        Kind kind = Kind::Panel;
        Component* component = nullptr;
        Object* object = nullptr;
        bool primary = false;
        bool worldSpace = false;
        bool shown = false;
        std::string text;                // what the page shows (label, button text, field value)
        std::string name;                // buttons: the accessible name the page has
        std::string source;              // image address
        std::deque<std::string> queued;  // input fields: typed values not yet handed over
        float x = -1e9f, y = -1e9f;      // sky labels: last place on the page (CSS px)
        bool onScreen = false;
        // Sky labels: the part of the scene that must be drawn (drawnAncestor()).
        const Object* drawnWith = nullptr;
        int pressed = -1;  // buttons of a choice: what the page shows (-1: nothing yet)
    };

    // The nearest of the object and its ancestors with something drawn on
    // it or below it: a sky label is shown only by a camera that draws that.
    static const Object* drawnAncestor(const Object& o);
    // Places a sky label as `list` drew the frame; whether it is shown.
    bool place(Element& e, const DrawList& list, const World& world, float dpr, int heightPx);

    void create(Element& e, int parent);
    Element* find(int id);

    std::vector<Element> elements_;
    float fov_ = 0;  // the main sky's field of view the page was last told
};

}  // namespace asterism::web
