// Scene files (JSON): objects with name, tag, layer, shown flag, placement,
// components with their field values, and references by object path.
//
// {
//   "scene": "main", "build": 1,
//   "materials": [{"name": "Overlay", "color": [1,1,1,1], "shader": "overlay",
//                  "texture": "", "floats": {"_transparancy": 0.1}}],
//   "objects": [{"name": "Main Camera", "tag": "MainCamera", "layer": 0, "active": true,
//                "position": [0,0,0], "rotation": [0,0,0,1], "scale": [1,1,1],
//                "components": [{"class": "Camera", "enabled": true, "fields": {"fieldOfView": 60}}],
//                "children": [ ... ]}]
// }
//
// References: an object is written as its path ("UI/Menu/Close"); a component
// as "path:Class", or just the path when the field names the class it needs;
// a material as its name. Lists are arrays of those; null leaves a reference
// empty. A bad file fails the whole load with the file, object and field
// named; the world is then left untouched.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "engine/fields.hpp"
#include "platform/world.hpp"

namespace asterism {

class SceneError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How deeply objects and lists may lie inside each other in a scene file
// (the app's scenes need 14; an object nests two levels: itself and its
// "children"). Deeper files are refused before they are read.
constexpr int kMaxSceneDepth = 200;

// Builds the scene described by `json` (the file's text) into `world`, which
// must be new. Throws SceneError naming file, object and field; the caller
// then discards the half-built world. Does not run creation steps: the caller
// runs world.awakeAll().
void loadScene(World& world, std::string_view json, std::string_view fileName);

// A scene file's text read as JSON and checked to be a scene's object, not
// yet built into a world: loadScene in two steps, for a host that gives each
// a frame of its own (the browser's start, where running the reading code
// the first time is a good part of the load).
class ParsedScene {
public:
    ParsedScene(ParsedScene&&) noexcept;
    ParsedScene& operator=(ParsedScene&&) noexcept;
    ~ParsedScene();
    const std::string& fileName() const { return file_; }

private:
    struct Document;
    ParsedScene(std::string file, std::unique_ptr<Document> doc);
    std::string file_;
    std::unique_ptr<Document> doc_;
    friend ParsedScene parseScene(std::string_view, std::string_view);
    friend void loadScene(World&, const ParsedScene&);
};

// Throws SceneError naming the file when the text is nested too deeply, is
// not JSON or is not a JSON object.
ParsedScene parseScene(std::string_view json, std::string_view fileName);
// Builds a parsed scene into `world`, as loadScene above.
void loadScene(World& world, const ParsedScene& scene);

// Writes the world's objects and materials as a scene file.
std::string saveScene(const World& world, std::string_view sceneName, int buildNumber);

}  // namespace asterism
