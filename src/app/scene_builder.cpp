#include "app/scene_builder.hpp"

#include "settings/choice_mark.hpp"

#include <stdexcept>

#include "engine/fields.hpp"

namespace asterism {

Object& SceneBuilder::object(std::string name, Object* parent, Vec3 localPosition) {
    Object& o = world.createObject(std::move(name), parent);
    o.setLocalPosition(localPosition);
    return o;
}

Object& SceneBuilder::canvas() {
    if (!canvas_) {
        canvas_ = &object("Canvas");
        add<Panel>(*canvas_).style = "canvas";
    }
    return *canvas_;
}

Object& SceneBuilder::panel(std::string name, Object* parent, std::string style, bool shown, std::string label) {
    Object& o = object(std::move(name), parent ? parent : &canvas());
    Panel& p = add<Panel>(o);
    p.style = std::move(style);
    p.label = std::move(label);
    if (!shown) o.setActive(false);
    return o;
}

Label& SceneBuilder::label(std::string name, Object* parent, std::string text, std::string style) {
    Object& o = object(std::move(name), parent ? parent : &canvas());
    Label& l = add<Label>(o);
    l.text = std::move(text);
    l.style = std::move(style);
    return l;
}

Button& SceneBuilder::button(std::string name, Object* parent, std::string text, Component& target, std::string operation,
                             std::string style, std::string accessibleName) {
    if (!target.info().operation(operation))
        throw std::runtime_error("SceneBuilder::button(): " + target.info().name + " has no operation \"" + operation + "\"");
    Object& o = object(std::move(name), parent ? parent : &canvas());
    Button& bt = add<Button>(o);
    bt.text = std::move(text);
    bt.style = std::move(style);
    bt.label = std::move(accessibleName);
    bt.target = &target;
    bt.operation = std::move(operation);
    return bt;
}

InputField& SceneBuilder::inputField(std::string name, Object* parent, std::string placeholder, std::string style,
                                     std::string accessibleName) {
    Object& o = object(std::move(name), parent ? parent : &canvas());
    InputField& f = add<InputField>(o);
    f.placeholder = std::move(placeholder);
    f.style = std::move(style);
    f.label = std::move(accessibleName);
    return f;
}

ChoiceMark& SceneBuilder::choiceMark(Button& button, std::string remember, std::string choice) {
    std::string where = button.object().path();
    for (char& c : where)
        if (c == '/') c = ' ';
    Object& host = object("Choice " + where);
    ChoiceMark& mark = add<ChoiceMark>(host);
    mark.button = &button;
    mark.remember = std::move(remember);
    mark.choice = std::move(choice);
    return mark;
}

Image& SceneBuilder::image(std::string name, Object* parent, std::string source, std::string alt, std::string style) {
    Object& o = object(std::move(name), parent ? parent : &canvas());
    Image& im = add<Image>(o);
    im.source = std::move(source);
    im.alt = std::move(alt);
    im.style = std::move(style);
    return im;
}

AudioSource& SceneBuilder::sound(std::string name, Object* parent, std::string_view clip, bool loop) {
    AudioSource& s = add<AudioSource>(object(std::move(name), parent));
    s.clip = clip;
    s.loop = loop;
    return s;
}

Object& SceneBuilder::named(const std::string& key) const {
    auto it = named_.find(key);
    if (it == named_.end()) throw std::runtime_error("SceneBuilder::named(): nothing published as \"" + key + "\"");
    return *it->second;
}

void SceneBuilder::set(Component& c, std::string_view field, const Value& v, int index) {
    const FieldInfo* f = c.info().field(field);
    if (!f) throw std::runtime_error("SceneBuilder::set(): " + c.info().name + " has no field \"" + std::string(field) + "\"");
    std::string err;
    if (!writeField(c, *f, v, err, index))
        throw std::runtime_error("SceneBuilder::set(): " + c.info().name + "." + std::string(field) + ": " + err);
}

void buildMainSkyScene(SceneBuilder& b) {
    buildSkyView(b);
    buildFigureCard(b);
    buildControls(b);
    buildPresentation(b);
    buildFocusTitle(b);
    buildGallery(b);
    buildSkyClock(b);
    buildSettings(b);
    // After the menus, whose panels the search hides, and before the event
    // list, which fills the events panel the search publishes.
    buildSearch(b);
    buildCloud(b);
    // Last: it turns the roots the others made, after their per-frame steps.
    buildRealSky(b);
}

}  // namespace asterism
