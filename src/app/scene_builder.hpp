// Helpers for the scene generator: each subsystem's builder adds its objects,
// components and bindings to the world through these, and publishes the
// objects other builders bind to under a key ("Menupanel", "MainCamera").
// The generator then writes the world as a scene file.
#pragma once

#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "app/catalogue.hpp"
#include "platform/world.hpp"

namespace asterism {

class AudioSource;
class ChoiceMark;

class SceneBuilder {
public:
    SceneBuilder(World& world, const Catalogue& catalogue, const nlohmann::json& texts)
        : world(world), catalogue(catalogue), texts(texts) {}

    World& world;
    const Catalogue& catalogue;
    const nlohmann::json& texts;  // data/texts.json

    Object& object(std::string name, Object* parent = nullptr, Vec3 localPosition = {});
    template <class T>
    T& add(Object& o) {
        return world.add<T>(o);
    }

    // The screen-space root every UI element hangs under ("Canvas").
    Object& canvas();
    // A DOM container; hidden ones start hidden.
    Object& panel(std::string name, Object* parent, std::string style, bool shown = true, std::string label = "");
    Label& label(std::string name, Object* parent, std::string text, std::string style = "");
    Button& button(std::string name, Object* parent, std::string text, Component& target, std::string operation,
                   std::string style = "", std::string accessibleName = "");
    InputField& inputField(std::string name, Object* parent, std::string placeholder, std::string style = "",
                           std::string accessibleName = "");
    Image& image(std::string name, Object* parent, std::string source, std::string alt, std::string style = "");
    // A sound on an object of its own below `parent`; `clip` is one of sounds::.
    AudioSource& sound(std::string name, Object* parent, std::string_view clip, bool loop = true);
    // Marks `button` as the current one of a choice while its condition
    // holds (set on the mark it returns), kept for the next start under
    // "choice.<remember>" as `choice`. Its object hangs at the root, always
    // shown.
    ChoiceMark& choiceMark(Button& button, std::string remember, std::string choice);

    // Objects other builders need, by key. `named` throws a clear error when
    // the key was never published (a builder ran out of order).
    void publish(const std::string& key, Object& o) { named_[key] = &o; }
    Object& named(const std::string& key) const;
    bool has(const std::string& key) const { return named_.count(key) != 0; }

    // Sets a field by name through the reflection table; throws naming the
    // class and field when it does not exist or the value does not fit.
    void set(Component& c, std::string_view field, const Value& v, int index = -1);

    // Files the scene refers to (pictures), written next to the scene files
    // under their relative path ("gallery/Ori-1.svg").
    void asset(const std::string& relativePath, std::string content) { assets_[relativePath] = std::move(content); }
    const std::map<std::string, std::string>& assets() const { return assets_; }

private:
    std::map<std::string, std::string> assets_;
    std::map<std::string, Object*> named_;
    Object* canvas_ = nullptr;
};

// The unit vector of right ascension `ra` and declination `dec` (degrees) in
// the scene's frame (skyDirection).
inline Vec3 skyVector(float ra, float dec) {
    const std::array<float, 3> d = skyDirection(ra, dec);
    return {d[0], d[1], d[2]};
}

// The login scene (build number 0).
void buildLoginScene(SceneBuilder& b);
// The main sky (build number 1), assembled from every subsystem in this order.
void buildMainSkyScene(SceneBuilder& b);

// One builder per subsystem for the main sky, each in its own file.
void buildSkyView(SceneBuilder& b);       // scene_sky.cpp: camera, sky objects, focus cameras, panels
void buildControls(SceneBuilder& b);      // scene_controls.cpp
void buildFigureCard(SceneBuilder& b);    // scene_figure_card.cpp: the figures with no page of their own
void buildPresentation(SceneBuilder& b);  // scene_presentation.cpp
void buildFocusTitle(SceneBuilder& b);    // scene_sky.cpp: the focus view's title (after the controls)
void buildSearch(SceneBuilder& b);        // scene_search.cpp
void buildGallery(SceneBuilder& b);       // scene_gallery.cpp
void buildSkyClock(SceneBuilder& b);      // scene_skyclock.cpp
void buildSettings(SceneBuilder& b);      // scene_settings.cpp
void buildCloud(SceneBuilder& b);         // scene_cloud.cpp
void buildRealSky(SceneBuilder& b);       // scene_realsky.cpp: bodies, ground, horizon, the sky's turning

}  // namespace asterism
