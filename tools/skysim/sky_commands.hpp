// The real sky's commands and queries for scenario scripts: `where`, the time
// zone of `clock`, the queries altaz, radec, phase and up, and the sky points
// (`star:NAME`, `con:NAME`) that screenpos, look and `@` accept. skysim and
// the browser's driven mode both run them through these functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/services.hpp"
#include "platform/world.hpp"
#include "script.hpp"

namespace asterism::skysim {

// The place setting's text for `where`'s words (LAT LON [HEIGHT], or none).
// Throws ScriptError naming the value and its range.
std::string whereSetting(const std::vector<Arg>& args);
// Hands the place to the world's real sky, when the scene has one; a scene
// loaded later reads it from the setting.
void applyPlace(World& world, const std::string& settingText);

// YYYY-MM-DDTHH:MM:SS[.mmm][Z|+HH:MM|-HH:MM]: the local time and its offset
// from UTC (none = UTC). False when the form or a field is wrong.
bool parseZonedClock(std::string_view text, LocalTime& out);
// The same, throwing ScriptError for a malformed text or a time whose UTC
// date lies outside the years the sky is computed for.
LocalTime clockFromText(std::string_view text);

bool isSkyQuery(std::string_view name);
// The value of altaz, radec, phase or up for BODY: numbers (alt az, ra dec,
// the fraction) or, for up, a truth value.
struct SkyValue {
    std::vector<double> numbers;
    bool truth = false;
    bool isTruth = false;
};
SkyValue skyQuery(World& world, std::string_view query, std::string_view body);

// Where a named star or a figure's centre stands in the world (on the sky's
// sphere around the main camera); nullopt for any other name, which names an
// object as usual (the bodies are objects).
std::optional<Vec3> skyPoint(World& world, std::string_view name);

}  // namespace asterism::skysim
