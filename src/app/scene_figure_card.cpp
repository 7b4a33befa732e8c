// The card for the figures of the main sky that have no page of their own:
// their names, a line about each (data/texts.json "figures") with the
// brightest star of its figure, and where each lies on the sky.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <stdexcept>

#include "app/figure_svg.hpp"
#include "app/scene_builder.hpp"
#include "sky/figure_card.hpp"

namespace asterism {

namespace {

constexpr float kReachMarginDeg = 2;          // beyond the figure's own reach
constexpr float kStarMatchCos = 0.99999848f;  // a figure point and its star within 0.1 degrees

Vec3 skyDir(float ra, float dec) {
    const auto d = skyDirection(ra, dec);
    return {d[0], d[1], d[2]};
}

// "Its brightest star is Diphda (magnitude 2.0)." from the catalogue's stars
// at the figure's points; "" when none of them is in the catalogue, or when
// `line` names that star already.
std::string brightestStar(const Catalogue& cat, const ConstellationFigure& f, const std::string& line) {
    int best = -1;
    for (const auto& line : f.lines)
        for (const auto& [ra, dec] : line) {
            const Vec3 p = skyDir(ra, dec);
            // Brightest first: the first match is the brightest at this point.
            for (std::size_t s = 0; s < cat.stars.size(); ++s) {
                if (best >= 0 && s >= std::size_t(best)) break;
                if (dot(skyDir(cat.stars[s].ra, cat.stars[s].dec), p) >= kStarMatchCos) {
                    best = int(s);
                    break;
                }
            }
        }
    if (best < 0) return {};
    char mag[16];
    std::snprintf(mag, sizeof mag, "%.1f", double(cat.stars[std::size_t(best)].mag));
    auto named = std::lower_bound(cat.starNames.begin(), cat.starNames.end(), std::uint32_t(best),
                                  [](const StarName& n, std::uint32_t s) { return n.star < s; });
    if (named != cat.starNames.end() && named->star == std::uint32_t(best)) {
        if (line.find(named->name) != std::string::npos) return {};
        return "Its brightest star is " + named->name + " (magnitude " + mag + ").";
    }
    return std::string("Its brightest star is of magnitude ") + mag + ".";
}

}  // namespace

void buildFigureCard(SceneBuilder& b) {
    Object* skyRoot = b.world.find("Sky");
    if (!skyRoot) return;
    std::set<std::string> slotIds;
    for (const auto& c : b.texts.at("constellations")) slotIds.insert(c.at("id").get<std::string>());
    const nlohmann::json& about = b.texts.contains("figures") ? b.texts.at("figures") : nlohmann::json::object();

    Object& host = b.object("FigureCard");
    FigureCard& fc = b.add<FigureCard>(host);
    fc.sky = skyRoot;
    for (const ConstellationFigure& f : b.catalogue.figures) {
        if (slotIds.count(f.id) || f.lines.empty()) continue;
        if (!about.contains(f.id) || !about.at(f.id).is_string())
            throw std::runtime_error("buildFigureCard(): texts.json: \"figures\" has no line about " + f.name + " (" + f.id +
                                     ")");
        const SkyPoint c = figureCentre(f);
        const Vec3 d = skyDir(c.first, c.second);
        fc.names.push_back(f.name);
        std::string line = about.at(f.id).get<std::string>();
        if (std::string star = brightestStar(b.catalogue, f, line); !star.empty()) line += " " + star;
        fc.lines.push_back(std::move(line));
        fc.centres.insert(fc.centres.end(), {d.x, d.y, d.z});
        fc.reaches.push_back(figureRadius(f) + kReachMarginDeg);
    }

    Object& card = b.panel("FigureCardPanel", nullptr, "panel card figure-card", false, "About the constellation");
    fc.card = &card;
    fc.title = &b.label("Name", &card, "", "panel-title");
    fc.text = &b.label("Line", &card, "", "body");
    b.label("NoPage", &card, "This constellation has no page of its own in the app.", "caption");
    b.button("Close", &card, "Close", fc, "Close", "btn close", "Close the card");
}

}  // namespace asterism
