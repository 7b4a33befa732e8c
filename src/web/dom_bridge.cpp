#include "web/dom_bridge.hpp"

#include <emscripten/emscripten.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <unordered_map>

// The page's side: asterismPage.dom in shell/glue.js.
// clang-format off
EM_JS(void, asterism_js_dom_reset, (), { window.asterismPage.dom.reset(); });
EM_JS(void, asterism_js_dom_create,
      (int id, int kind, int parent, const char* cls, const char* text, const char* name, const char* extra, int flags), {
          window.asterismPage.dom.create(id, kind, parent, UTF8ToString(cls), UTF8ToString(text), UTF8ToString(name),
                                         UTF8ToString(extra), flags);
      });
EM_JS(void, asterism_js_dom_show, (int id, int on), { window.asterismPage.dom.show(id, !!on); });
EM_JS(void, asterism_js_dom_text, (int id, const char* text, int length),
      { window.asterismPage.dom.text(id, UTF8ToString(text, length)); });
EM_JS(void, asterism_js_dom_value, (int id, const char* text, int length),
      { window.asterismPage.dom.value(id, UTF8ToString(text, length)); });
EM_JS(void, asterism_js_dom_src, (int id, const char* text, int length),
      { window.asterismPage.dom.src(id, UTF8ToString(text, length)); });
EM_JS(void, asterism_js_dom_name, (int id, const char* text, int length),
      { window.asterismPage.dom.name(id, UTF8ToString(text, length)); });
EM_JS(void, asterism_js_dom_pressed, (int id, int on), { window.asterismPage.dom.pressed(id, !!on); });
EM_JS(void, asterism_js_dom_zoom, (float fov), { window.asterismPage.dom.zoom(fov); });
EM_JS(void, asterism_js_dom_place, (int id, float x, float y, int on), { window.asterismPage.dom.place(id, x, y, !!on); });
// clang-format on

namespace asterism::web {

namespace {

// Layers of the page an element can go into instead of a parent element.
constexpr int kUiLayer = 0;
constexpr int kSkyLabelLayer = -1;

// Flags for asterism_js_dom_create.
constexpr int kPassword = 1;
constexpr int kGyroControl = 2;   // asks for the orientation sensor's permission first where the browser wants that
constexpr int kShownAtStart = 4;  // live when the scene loaded
constexpr int kUserName = 8;      // an account name, for the browser's password manager
constexpr int kDrawer = 16;       // a panel that folds into a drawer when shown from the start

const std::string& firstNonEmpty(const std::string& a, const std::string& b, const std::string& c) {
    return !a.empty() ? a : (!b.empty() ? b : c);
}

}  // namespace

void DomBridge::clear() {
    elements_.clear();
    fov_ = 0;
    asterism_js_dom_reset();
}

void DomBridge::build(World& world) {
    clear();
    // Object -> id of its element, for parenting (creation order puts parents first).
    std::unordered_map<const Object*, int> elementOfObject;
    auto parentElement = [&](const Object& o) {
        for (const Object* p = o.parent(); p; p = p->parent()) {
            auto it = elementOfObject.find(p);
            if (it != elementOfObject.end()) return it->second;
        }
        return kUiLayer;
    };
    for (const auto& obj : world.objects()) {
        Object& o = *obj;
        // The object's controls in element order: panel, button, field, image, label.
        Component* controls[5] = {o.get<Panel>(), o.get<Button>(), o.get<InputField>(), o.get<Image>(), o.get<Label>()};
        int primary = 0;
        for (int k = 0; k < 5; ++k) {
            if (!controls[k]) continue;
            Element e;
            e.id = int(elements_.size()) + 1;
            e.kind = Kind(k);
            e.component = controls[k];
            e.object = &o;
            e.primary = primary == 0;
            e.worldSpace = e.kind == Kind::Label && static_cast<Label*>(controls[k])->worldSpace;
            if (e.worldSpace) e.drawnWith = drawnAncestor(o);
            int parent = e.worldSpace ? kSkyLabelLayer : (primary ? primary : parentElement(o));
            elements_.push_back(std::move(e));
            create(elements_.back(), parent);
            if (!primary) {
                primary = elements_.back().id;
                elementOfObject[&o] = primary;
            }
        }
    }
}

void DomBridge::create(Element& e, int parent) {
    std::string cls, text, name, extra;
    int flags = 0;
    const std::string& objectName = e.object->name();
    switch (e.kind) {
        case Kind::Panel: {
            auto& p = *static_cast<Panel*>(e.component);
            cls = "ui-panel " + p.style;
            name = p.label;
            if (p.drawer) flags |= kDrawer;
            break;
        }
        case Kind::Button: {
            auto& b = *static_cast<Button*>(e.component);
            cls = "ui-button " + b.style;
            text = b.text;
            name = firstNonEmpty(b.label, b.text, objectName);
            extra = b.operation;
            if (b.orientation) flags |= kGyroControl;
            break;
        }
        case Kind::Input: {
            auto& f = *static_cast<InputField*>(e.component);
            cls = "ui-input " + f.style;
            text = f.text;
            name = firstNonEmpty(f.label, f.placeholder, objectName);
            extra = f.placeholder;
            if (f.password) flags |= kPassword;
            if (f.autocomplete == "username") flags |= kUserName;
            break;
        }
        case Kind::Image: {
            auto& im = *static_cast<Image*>(e.component);
            cls = "ui-image " + im.style;
            name = im.alt;
            extra = im.source;
            e.source = im.source;
            break;
        }
        case Kind::Label: {
            auto& l = *static_cast<Label*>(e.component);
            cls = std::string(e.worldSpace ? "ui-label sky-label " : "ui-label ") + l.style;
            text = l.text;
            break;
        }
    }
    e.text = text;
    if (e.kind == Kind::Button) e.name = name;
    if (e.object->live() && e.component->enabled()) flags |= kShownAtStart;
    // Every element is made hidden and shown by the first sync, so that a
    // world label appears only once it has its place.
    e.shown = false;
    asterism_js_dom_create(e.id, int(e.kind), parent, cls.c_str(), text.c_str(), name.c_str(), extra.c_str(), flags);
}

DomBridge::Element* DomBridge::find(int id) {
    if (id < 1 || std::size_t(id) > elements_.size()) return nullptr;
    return &elements_[std::size_t(id - 1)];
}

int DomBridge::elementOf(const Object& o) const {
    for (const Element& e : elements_)
        if (e.object == &o && e.primary) return e.id;
    return 0;
}

void DomBridge::beforeFrame() {
    for (Element& e : elements_) {
        if (e.kind != Kind::Input || e.queued.empty()) continue;
        auto& f = *static_cast<InputField*>(e.component);
        f.text = std::move(e.queued.front());
        e.queued.pop_front();
        e.text = f.text;
    }
}

void DomBridge::typed(int id, std::string text) {
    Element* e = find(id);
    if (!e || e->kind != Kind::Input) return;
    e->queued.push_back(std::move(text));
}

bool DomBridge::click(int id, std::string& error) {
    Element* e = find(id);
    if (!e || e->kind != Kind::Button) {
        error = "DomBridge::click(): element " + std::to_string(id) + " is no button";
        return false;
    }
    if (!e->object->live() || !e->component->enabled()) {
        error = "DomBridge::click(): " + e->object->path() + " is hidden";
        return false;
    }
    // What the user typed before pressing is what the operation reads, even
    // when no frame has handed all of it over yet (a login typed and sent
    // within one frame).
    for (Element& f : elements_) {
        if (f.kind != Kind::Input || f.queued.empty()) continue;
        auto& field = *static_cast<InputField*>(f.component);
        field.text = std::move(f.queued.back());
        f.queued.clear();
        f.text = field.text;
    }
    return static_cast<Button*>(e->component)->click(&error);
}

namespace {

bool drawsSomething(const Object& o) {
    for (const auto& c : o.components()) {
        const ClassInfo& cls = c->info();
        if (cls.isA(StarField::staticInfo()) || cls.isA(LineSet::staticInfo()) || cls.isA(PointSet::staticInfo()) ||
            cls.isA(Sprite::staticInfo()))
            return true;
    }
    for (const Object* child : o.children())
        if (drawsSomething(*child)) return true;
    return false;
}

}  // namespace

const Object* DomBridge::drawnAncestor(const Object& o) {
    for (const Object* p = &o; p; p = p->parent())
        if (drawsSomething(*p)) return p;
    return nullptr;
}

bool DomBridge::place(Element& e, const DrawList& list, const World& world, float dpr, int heightPx) {
    bool shown = e.object->live() && e.component->enabled();
    float x = 0, y = 0;
    bool onScreen = false;
    if (shown && list.world() == &world) {
        if (auto s = list.screenPoint(world.seenPosition(*e.object), e.drawnWith)) {
            x = s->at.x / dpr;
            y = (float(heightPx) - s->at.y) / dpr;
            onScreen = true;
        }
    }
    if (onScreen != e.onScreen || (onScreen && (std::fabs(x - e.x) > 0.25f || std::fabs(y - e.y) > 0.25f))) {
        e.onScreen = onScreen;
        e.x = x;
        e.y = y;
        asterism_js_dom_place(e.id, x, y, onScreen ? 1 : 0);
    }
    return shown && onScreen;
}

void DomBridge::placeSkyLabels(const World& world, const DrawList& list, float dpr, int heightPx) {
    for (Element& e : elements_) {
        if (!e.worldSpace) continue;
        const bool shown = place(e, list, world, dpr, heightPx);
        if (shown != e.shown) {
            e.shown = shown;
            asterism_js_dom_show(e.id, shown ? 1 : 0);
        }
    }
}

void DomBridge::sync(World& world, const DrawList& drawn, float dpr, int heightPx) {
    if (Camera* main = world.mainCamera(); main && std::fabs(main->fieldOfView - fov_) > 0.05f) {
        fov_ = main->fieldOfView;
        asterism_js_dom_zoom(fov_);
    }
    for (Element& e : elements_) {
        bool shown = e.object->live() && e.component->enabled();
        switch (e.kind) {
            case Kind::Label: {
                const std::string& t = static_cast<Label*>(e.component)->text;
                if (t != e.text) {
                    e.text = t;
                    asterism_js_dom_text(e.id, t.data(), int(t.size()));
                }
                break;
            }
            case Kind::Button: {
                const auto& b = *static_cast<Button*>(e.component);
                if (b.text != e.text) {
                    e.text = b.text;
                    asterism_js_dom_text(e.id, b.text.data(), int(b.text.size()));
                }
                // A button that says its state in its text (on, off) is
                // named by it too.
                const std::string& name = firstNonEmpty(b.label, b.text, e.object->name());
                if (name != e.name) {
                    e.name = name;
                    asterism_js_dom_name(e.id, name.data(), int(name.size()));
                }
                if (b.toggle && int(b.pressed) != e.pressed) {
                    e.pressed = int(b.pressed);
                    asterism_js_dom_pressed(e.id, e.pressed);
                }
                break;
            }
            case Kind::Input: {
                const std::string& t = static_cast<InputField*>(e.component)->text;
                // Typing still queued means the page is ahead of the engine;
                // only a change the engine made itself is written back.
                if (t != e.text) {
                    e.text = t;
                    e.queued.clear();
                    asterism_js_dom_value(e.id, t.data(), int(t.size()));
                }
                break;
            }
            case Kind::Image: {
                const std::string& s = static_cast<Image*>(e.component)->source;
                if (s != e.source) {
                    e.source = s;
                    asterism_js_dom_src(e.id, s.data(), int(s.size()));
                }
                break;
            }
            case Kind::Panel: break;
        }
        if (e.worldSpace) shown = place(e, drawn, world, dpr, heightPx);
        if (shown != e.shown) {
            e.shown = shown;
            asterism_js_dom_show(e.id, shown ? 1 : 0);
        }
    }
}

}  // namespace asterism::web
