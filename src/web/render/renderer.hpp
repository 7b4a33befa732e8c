// The WebGL2 renderer: draws what the live cameras of a world see.
//
// Per frame, for each live, enabled camera in order of `depth` (lower first),
// into the camera's viewport:
//   1. the background: a camera whose object carries a Skybox with a material
//      draws that material's colour as a gradient (a touch lighter toward the
//      bottom of the view), in one pass with the Milky Way of the first star
//      field that shows it; one without a Skybox clears to its `background`
//      colour when that colour's alpha is above 0, and otherwise draws over
//      what the cameras before it drew (an overlay camera). The first camera
//      always clears.
//   2. the star fields (StarField): the Milky Way as a soft glow (a sphere
//      whose vertices carry its brightness), then (after the line sets, so
//      that lines never dim the stars they join) the
//      catalogue's stars down to the field's magnitude limit as point sprites
//      (size from magnitude, colour from the colour index, additive); the
//      field sits at infinity and turns with its object's world rotation,
//      unless that object is a camera's: then it is the camera's sky and keeps
//      to the celestial sphere's orientation in the world, its `frame`
//      (identity: the scene's frame); its `daylight` brightens the background
//      and dims the Milky Way;
//   3. line sets (constellation figures), as antialiased quads of `width` CSS
//      pixels, in the set's colour times its material's opacity
//      (sky_geometry.hpp: materialOpacity);
//   4. point sets (the constellation models) as star sprites at their 3D
//      positions, scaled by `sizeScale`;
//   5. sprites (constellation signs): the picture in its object's local x-y
//      plane, facing along its forward axis, `size` scene units tall.
// Every camera draws every live drawable; the scenes decide what is live.
//
// An enabled Animation on an object moves what is drawn of it and its
// children, without touching the scene's own placement: "spin" turns it about
// its local y axis at 20 degrees per second times `speed`, "pulse" swells it
// by up to 6 %, "float" bobs it up and down by 0.1 scene units; other clip
// names draw it still.
//
// Geometry is uploaded when the world changes or a drawable's data changes
// (its size or storage; edits in place of the same size are not seen); a frame
// only sets uniforms and draws. No allocation per frame.
#pragma once

#include <GLES3/gl3.h>

#include <memory>
#include <string>
#include <vector>

#include "app/catalogue.hpp"
#include "platform/world.hpp"
#include "web/render/sky_geometry.hpp"

namespace asterism::web {

class Renderer {
public:
    Renderer() = default;
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Compiles the programs; the WebGL2 context must be current. False with
    // `error` set when a program does not build.
    bool init(std::string& error);

    // The star catalogue; the star and Milky Way buffers are built from it.
    void setCatalogue(std::shared_ptr<const Catalogue> catalogue);
    const std::shared_ptr<const Catalogue>& catalogue() const { return catalogue_; }

    // Forgets everything held for the previous world.
    void worldChanged(World& world);

    // Draws the frame into a drawing buffer of `width` x `height` device
    // pixels; `dpr` is device pixels per CSS pixel.
    void draw(World& world, int width, int height, float dpr);

    // Night mode: everything drawn keeps only its red, on black.
    void setRedOnly(bool on) { redOnly_ = on; }
    bool redOnly() const { return redOnly_; }

    // A sprite picture finished loading (called from the page).
    void textureLoaded(GLuint texture, int width, int height);

    struct Stats {
        int cameras = 0;
        int drawCalls = 0;
        int stars = 0;  // star sprites drawn, over all cameras
    };
    const Stats& stats() const { return stats_; }

private:
    struct LineDraw {
        LineSet* set = nullptr;
        GLuint vao = 0, vbo = 0;
        std::size_t size = 0;
        const float* data = nullptr;
    };
    struct PointDraw {
        PointSet* set = nullptr;
        GLuint vao = 0, vbo = 0;
        std::size_t size = 0;
        const float* data = nullptr;
        int count = 0;
    };
    struct Picture {
        std::string source;
        GLuint texture = 0;
        bool ready = false;
        float aspect = 1;  // width / height
    };
    struct SpriteDraw {
        Sprite* sprite = nullptr;
        int picture = -1;
        std::string source;  // what `picture` was made for
    };

    void collect(World& world);
    void releaseWorld();
    void buildStars();
    void buildMilkyWay();
    void drawCamera(World& world, Camera& camera, bool first, int width, int height, float dpr);
    // `light`: the star field whose daylight brightens the background, if any.
    void drawBackground(Camera& camera, bool first, const StarField* light);
    // Where a field's sphere sits for this camera.
    Mat4 fieldModel(const StarField& field, const Camera& camera, double time) const;
    // The Milky Way of a field; with a sky material also the background
    // under it (opaque), else added to what is there. `rows`: the viewport's
    // first row and height in pixels.
    void drawGlow(const StarField& field, Camera& camera, const Mat4& viewProj, double time, const Material* sky,
                  const float rows[2]);
    void drawStars(const StarField& field, Camera& camera, const Mat4& viewProj, float dpr, double time);
    void drawLines(LineDraw& d, const Mat4& viewProj, float viewportW, float viewportH, float dpr, double time);
    void drawPoints(PointDraw& d, const Mat4& viewProj, float dpr, float fovGain, double time);
    void drawSprite(SpriteDraw& d, const Mat4& viewProj, double time);
    int pictureFor(const std::string& source);

    bool ready_ = false;
    bool redOnly_ = false;
    GLuint skyProgram_ = 0, milkyProgram_ = 0, starProgram_ = 0, lineProgram_ = 0, spriteProgram_ = 0;
    struct {
        GLint top, bottom;
    } skyU_{};
    struct {
        GLint mvp, color, top, bottom, rows;
    } milkyU_{};
    struct {
        GLint mvp, pixelScale, brightness;
    } starU_{};
    struct {
        GLint mvp, viewport, width, color;
    } lineU_{};
    struct {
        GLint mvp, color, picture;
    } spriteU_{};
    GLuint emptyVao_ = 0;
    GLuint quadVbo_ = 0;   // unit quad corners, shared by lines and sprites
    GLuint spriteVao_ = 0;

    std::shared_ptr<const Catalogue> catalogue_;
    GLuint starVao_ = 0, starVbo_ = 0;
    std::vector<float> starMags_;  // magnitudes of the uploaded stars, brightest first
    bool starsBuilt_ = false;
    GLuint milkyVao_ = 0, milkyVbo_ = 0, milkyIbo_ = 0;
    int milkyIndexCount_ = 0;
    bool milkyBuilt_ = false;

    World* world_ = nullptr;
    std::size_t objectCount_ = 0;
    std::vector<Camera*> cameras_;
    std::vector<Camera*> order_;  // this frame's live cameras by depth (capacity reused)
    std::vector<StarField*> starFields_;
    std::vector<LineDraw> lines_;
    std::vector<PointDraw> points_;
    std::vector<SpriteDraw> sprites_;
    std::vector<Picture> pictures_;  // kept across worlds: the same signs come back

    Stats stats_;
};

}  // namespace asterism::web
