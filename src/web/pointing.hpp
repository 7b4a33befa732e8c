// Pointing the phone at the sky: with the observer's place known and a
// compass direction in the readings, the device attitude is turned from
// magnetic to true north (by the World Magnetic Model's declination at the
// place) and into the main sky's horizon frame, so that the centre of the
// screen shows the sky point the back of the phone faces; the readings are
// smoothed (astro::OrientationFilter) unless that is switched off.
//
// The browser gives the compass direction in one of two ways:
//   Absolute  alpha itself is measured from magnetic north (the
//             "deviceorientationabsolute" event, or "deviceorientation" with
//             absolute set), counter-clockwise as alpha always is;
//   Compass   alpha is relative, and a separate compass heading (degrees
//             clockwise from magnetic north, where the back of the phone
//             faces: "webkitCompassHeading") stands in for it.
// A reading with neither (Relative), or any reading without a place, is
// passed on as today's gyroscope mode takes it: unturned, unsmoothed.
//
// The sky look controller maps an attitude of alpha 0 (the phone's top, or
// its back when upright, toward alpha's zero) onto the scene's -x; the horizon
// frame has +z north and +x east, so true north becomes alpha 270 before the
// attitude is made.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "astro/astro.hpp"
#include "astro/orientation_filter.hpp"
#include "platform/math.hpp"

namespace asterism::web {

enum class Heading : int { Relative = 0, Absolute = 1, Compass = 2 };

struct OrientationReading {
    double alpha = 0, beta = 0, gamma = 0;  // degrees, as the browser gives them
    double screenAngle = 0;                 // screen.orientation.angle
    Heading heading = Heading::Relative;
    double compassHeading = 0;  // Compass: degrees clockwise from magnetic north
    double timeSeconds = 0;     // any clock that runs forward
};

// The place setting's text ("LAT LON [HEIGHT]", empty or "none" for no place);
// nullopt for no place or a text that is not one.
std::optional<astro::Place> placeFromSetting(std::string_view text);

class Pointing {
public:
    // The place (none: no pointing) at a decimal year, for the declination.
    void setPlace(std::optional<astro::Place> place, double decimalYear);
    // The place setting's text: re-read only when it changed.
    void placeSetting(std::string_view text, double decimalYear);
    void setSmoothing(bool on);
    bool smoothing() const { return filter_.settings().enabled; }

    // The attitude for the engine (device attitude as web/orientation.hpp
    // makes it).
    Quat attitude(const OrientationReading& reading);

    // The alpha of true north's convention (degrees, counter-clockwise from
    // true north) for an absolute or compass reading.
    double trueAlpha(const OrientationReading& reading) const;

    // Whether the last reading was turned to the real sky.
    bool pointing() const { return pointing_; }
    double declinationDeg() const { return declination_; }

private:
    std::optional<astro::Place> place_;
    std::string placeText_ = "\x01";  // nothing read yet
    double declination_ = 0;
    bool pointing_ = false;
    astro::OrientationFilter filter_;
};

}  // namespace asterism::web
