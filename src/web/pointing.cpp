#include "web/pointing.hpp"

#include <cmath>
#include <cstdlib>

#include "astro/geomag.hpp"
#include "web/orientation.hpp"

namespace asterism::web {

namespace {

// The sky look controller faces the scene's -x (west) at alpha 0, and alpha
// turns counter-clockwise: facing the scene's +z (north) takes alpha 270.
constexpr double kSceneAlphaOfNorth = 270;

bool number(std::string_view word, double& out) {
    std::string w(word);
    char* end = nullptr;
    out = std::strtod(w.c_str(), &end);
    return end && *end == '\0' && !w.empty() && std::isfinite(out);
}

}  // namespace

std::optional<astro::Place> placeFromSetting(std::string_view text) {
    double v[3] = {0, 0, 0};
    int n = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        std::size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
        if (start == i) break;
        if (n == 3 || !number(text.substr(start, i - start), v[n])) return std::nullopt;
        ++n;
    }
    if (n < 2) return std::nullopt;
    astro::Place p{v[0], v[1], v[2]};
    if (!astro::validPlace(p)) return std::nullopt;
    return p;
}

void Pointing::setPlace(std::optional<astro::Place> place, double decimalYear) {
    place_ = place;
    declination_ = place ? astro::magneticDeclination(place->lat, place->lon, place->height / 1000.0, decimalYear) : 0;
    if (!std::isfinite(declination_)) declination_ = 0;
    filter_.reset();
}

void Pointing::placeSetting(std::string_view text, double decimalYear) {
    if (text == placeText_) return;
    placeText_ = std::string(text);
    setPlace(placeFromSetting(text), decimalYear);
}

void Pointing::setSmoothing(bool on) {
    auto s = filter_.settings();
    s.enabled = on;
    filter_.setSettings(s);
    filter_.reset();
}

double Pointing::trueAlpha(const OrientationReading& r) const {
    // alpha counts counter-clockwise, headings clockwise; true = magnetic + declination.
    double magneticAlpha = r.heading == Heading::Compass ? 360.0 - r.compassHeading : r.alpha;
    return magneticAlpha - declination_;
}

Quat Pointing::attitude(const OrientationReading& r) {
    const bool absolute = r.heading != Heading::Relative;
    if (!absolute || !place_) {
        if (pointing_) filter_.reset();
        pointing_ = false;
        return deviceAttitude(r.alpha, r.beta, r.gamma, r.screenAngle);
    }
    if (!pointing_) filter_.reset();
    pointing_ = true;
    Quat q = deviceAttitude(std::fmod(trueAlpha(r) + kSceneAlphaOfNorth, 360.0), r.beta, r.gamma, r.screenAngle);
    return filter_.update(q, r.timeSeconds);
}

}  // namespace asterism::web
