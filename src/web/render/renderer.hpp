// The WebGL2 renderer: draws a frame's draw list (engine/draw_list.hpp).
// What is drawn, by which camera, in which order and where, is decided by
// the list; this backend only turns it into as few GL calls as it can.
//
// Per camera of the list, into its viewport:
//   1. the background: a sky material's colour as a gradient (a touch
//      lighter toward the bottom of the view), painted in one opaque pass with
//      the camera's first Milky Way; a clear to the camera's colour; or
//      nothing (an overlay camera draws over what is there). The star field's
//      `daylight` brightens the background and washes out the Milky Way;
//   2. further Milky Way glows, added;
//   3. line sets, every set of the world in one buffer: one instanced call
//      over the span from the camera's first set to its last, the sets in
//      between that it does not draw dropping out in the vertex shader (all
//      the main sky's figures are one call). Each set's model matrix,
//      colour times opacity, width and end gap live in a small float texture,
//      written only when one of them changed; the lines are antialiased quads
//      of `width` CSS pixels that stop `gap` CSS pixels short of their ends;
//   4. the catalogue's stars, one call per star field: a point spread whose
//      size and intensity grow with brightness (starSpread), in the black-body
//      colour of the colour index, the same size in CSS pixels at every pixel
//      ratio; near the horizon they twinkle gently when the real sky is shown
//      (not in night mode, not with reduced motion);
//   5. point sets (the models' stars), all in one buffer like the lines;
//   6. sprites, one call each (a few signs and reflections); the bodies' pictures
//      (material shader "body") show the background's light where they
//      cover without light of their own.
//
// Geometry is uploaded when the list's geometry changes (a new world, new
// drawables, or a drawable's data of a new size or storage); a steady frame
// sets uniforms and draws, and allocates nothing.
#pragma once

#include <GLES3/gl3.h>

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/catalogue.hpp"
#include "engine/draw_list.hpp"
#include "web/render/gl_program.hpp"
#include "web/render/sky_geometry.hpp"

namespace asterism::web {

class Renderer : public DrawBackend {
public:
    Renderer() = default;
    ~Renderer() override;
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Sets up the buffers; the WebGL2 context must be current. `parallel`:
    // the GL compiles programs in the background (KHR_parallel_shader_compile).
    bool init(bool parallelCompile, std::string& error);
    // Goes on building the programs: with a parallel compiler starts them all
    // and takes those done, else builds the next one (one a call); false with
    // `error` set when one does not build. Frames are drawn once all are.
    bool prepare(std::string& error);
    bool ready() const { return ready_; }
    // How many of the shader programs prepare() has taken so far.
    int programsTaken() const;

    // The star catalogue; the star buffer is built from it.
    void setCatalogue(std::shared_ptr<const Catalogue> catalogue);
    const std::shared_ptr<const Catalogue>& catalogue() const { return catalogue_; }
    // The Milky Way's glow, prepared at build time (data/milkyway.bin).
    void setMilkyWay(std::shared_ptr<const MilkyWayGlow> glow);
    bool hasStars() const { return catalogue_ != nullptr; }
    // Builds the next of the buffers made once from the data (the stars, the
    // Milky Way) if one is due. A frame does it itself
    // otherwise; the host calls this in frames of their own before the sky's
    // first, which would else take them all. Returns what it built ("the
    // stars", "the Milky Way"), or null when nothing was due.
    const char* buildNext();
    // Whether buildNext has pieces left to build.
    bool buildsLeft() const { return ready_ && ((!starsBuilt_ && catalogue_) || (!milkyBuilt_ && (glow_ || catalogue_))); }

    // The drawing buffer: `width` x `height` device pixels, `dpr` device
    // pixels per CSS pixel.
    void setSurface(int width, int height, float dpr);

    // What the sky is shown as, for the stars' twinkle.
    struct Conditions {
        bool realSky = false;  // the sky of a real place and time, with its horizon
        bool nightMode = false;
        bool reducedMotion = false;
    };
    void setConditions(const Conditions& c) { conditions_ = c; }

    // Draws the frame the list describes.
    void submit(const DrawList& list) override;
    // Draws the plain dark sky shown while the data is still arriving.
    void drawWaiting();
    // While held, every submitted frame is drawn as the waiting sky.
    void setHolding(bool hold) { holding_ = hold; }

    // Night mode: everything drawn keeps only its red, on black.
    void setRedOnly(bool on) { redOnly_ = on; }
    bool redOnly() const { return redOnly_; }

    // A sprite picture finished loading (called from the page), with its
    // texels, 4 bytes each, straight alpha (null: draw it whole, sampled).
    void textureLoaded(GLuint texture, int width, int height, const std::uint8_t* rgba);

    struct Stats {
        int cameras = 0;
        int drawCalls = 0;
        int stars = 0;        // star sprites drawn, over all cameras
        int items = 0;        // draw-list items drawn
        int lineItems = 0;    // line sets drawn, over all cameras
        int lineCalls = 0;    // draw calls they took
        int uploads = 0;      // buffer and texture uploads this frame
        int sprites = 0;      // sprites drawn, over all cameras
        int spriteCells = 0;  // of them, drawn only over the cells their picture shows
        int spriteDiscs = 0;  // of them, with their picture's middle from its colours (pictureDisc)
    };
    const Stats& stats() const { return stats_; }

private:
    struct Picture {
        std::string source;
        GLuint texture = 0;
        bool ready = false;
        float aspect = 1;  // width / height
        int width = 0, height = 0;
        GLuint cellVao = 0, cellEbo = 0;  // the cells it covers, when drawn by cells
        int cellIndices = 0;
        GLuint discVao = 0, discVbo = 0, discEbo = 0;  // when its middle is drawn from its colours
        int discIndices = 0;
        PictureDisc disc;  // without its vertices and indices, which are in the buffers
    };
    // Where one set's data lies in a merged buffer, and its slot row.
    struct Span {
        std::uint32_t geometry = 0;
        std::uint32_t version = 0;
        int first = 0, count = 0;  // segments (lines) or vertices (points)
        int slot = -1;
    };
    struct Merged {
        GLuint vao = 0, vbo = 0, slots = 0;  // slots: RGBA32F texture, one row per span
        std::vector<Span> spans;             // indexed by geometry id; slot -1 for other kinds
        std::vector<float> slotData, uploaded;
        int slotWidth = 0, rows = 0;
        std::uint64_t generation = ~std::uint64_t(0);
    };

    void locateUniforms();
    void buildStars();
    void buildMilkyWay();
    template <class Append>
    int syncMerged(Merged& m, const DrawList& list, DrawKind kind, Append append);
    void syncLines(const DrawList& list);
    void syncPoints(const DrawList& list);
    void writeSlots(Merged& m, const DrawList& list);
    void drawCamera(const DrawList& list, const DrawCamera& camera, int cameraIndex);
    static const StarField* lightOf(const DrawList& list, const DrawCamera& camera);
    void showCssSky(bool on, Color top, Color bottom);
    void drawGradient(const Material& sky, const StarField* light);
    void drawGlow(const DrawItem& item, const DrawCamera& camera);
    void drawStars(const DrawItem& item, const DrawCamera& camera);
    void drawRuns(Merged& m, const DrawList& list, const DrawCamera& camera, int cameraIndex, DrawKind kind);
    void drawSprite(const DrawItem& item, const DrawCamera& camera);
    int pictureFor(const std::string& source);
    float fovGain(const Camera& c) const;

    static constexpr int kPrograms = 7;
    bool parallelCompile_ = false;
    int prepareCalls_ = 0;
    std::array<PendingProgram, kPrograms> pending_{};
    // The star vertices built ahead of their buffer (buildNext's first piece).
    std::vector<StarVertex> pendingStarVertices_;
    bool ready_ = false;
    bool redOnly_ = false;
    bool holding_ = false;
    GLuint skyProgram_ = 0, milkyProgram_ = 0, starProgram_ = 0, lineProgram_ = 0, pointProgram_ = 0, spriteProgram_ = 0,
           discProgram_ = 0;
    struct {
        GLint top, bottom;
    } skyU_{};
    struct {
        GLint mvp, color, core, model, viewProj, air;
    } milkyU_{};
    struct {
        GLint mvp, pixelScale, brightness, twinkle, time, model, viewProj, air;
    } starU_{};
    struct {
        GLint viewProj, viewport, pixelScale, slots, cameraBit;
    } lineU_{};
    struct {
        GLint viewProj, pixelScale, slots, cameraBit;
    } pointU_{};
    struct {
        GLint mvp, color, picture, skyLight, skyTop, skyBottom, skyView;
    } spriteU_{};
    // The camera being drawn's background colours, for the bodies' pictures.
    struct {
        bool on = false;
        Color top, bottom;
    } skyBehind_;
    struct {
        GLint mvp, color;
    } discU_{};
    GLuint emptyVao_ = 0;
    GLuint quadVbo_ = 0;  // unit quad corners, shared by lines and sprites
    GLuint spriteVao_ = 0;
    GLuint gridVbo_ = 0;  // the picture grid's points, shared by every picture drawn by cells

    std::shared_ptr<const Catalogue> catalogue_;
    std::shared_ptr<const MilkyWayGlow> glow_;
    GLuint starVao_ = 0, starVbo_ = 0, starIbo_ = 0;
    // The stars by cell of the sky for the cull (buildStars, cullStars):
    // cell c's vertex numbers are cellStars_[cellStart_[c] .. cellStart_[c+1]),
    // brightest first, cellMags_ beside them; cellSpheres_ x y z r per cell.
    static constexpr int kCells = 36 * 18;
    std::vector<int> cellStart_;
    std::vector<std::uint16_t> cellStars_, culled_;
    std::vector<float> cellMags_, cellSpheres_;
    std::vector<std::uint8_t> cellShown_;  // per cell as last culled (2: not yet)
    float culledLimit_ = 0;
    int culledCount_ = 0;
    bool starsCulled_ = false;  // this frame's cull is done (one camera culls)
    // `lifted`: the air lifts the stars (a cell just under the view may show).
    int cullStars(const Mat4& mvp, float magnitudeLimit, bool lifted);
    std::vector<float> starMags_;  // magnitudes of the uploaded stars, brightest first
    bool starsBuilt_ = false;
    GLuint milkyVao_ = 0, milkyVbo_ = 0, milkyIbo_ = 0;
    int milkyIndexCount_ = 0;
    float milkyPeak_ = 0;  // the glow's brightest vertex
    bool milkyBuilt_ = false;

    Merged lines_, points_;
    GLuint lineIbo_ = 0;                      // six indices per segment quad, in the lines VAO
    std::vector<std::uint32_t> lineIndices_;  // kept for its capacity
    std::vector<float> scratch_;              // vertex data being merged (kept for its capacity)
    std::vector<std::pair<int, int>> runs_;   // a camera's sets (first, count), kept for its capacity
    std::vector<Picture> pictures_;           // kept across worlds: the same signs come back
    std::vector<int> spritePictures_;         // geometry id -> picture, -1 when not yet asked
    std::uint64_t spritesGeneration_ = 0;

    int width_ = 1, height_ = 1;
    float dpr_ = 1;
    Conditions conditions_;
    double time_ = 0;
    float airNow_ = 0;  // the frame's DrawList::air()
    Stats stats_;
    bool cssSky_ = false;                 // this frame's first camera's sky is the page's background
    std::array<int, 7> cssSkyShown_{-1};  // what the page was last told (see showCssSky)
};

}  // namespace asterism::web
