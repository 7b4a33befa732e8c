// The times of the sky on the shown day at the place, for the time panel:
// a body's rise, transit and set within the local day, and tonight's
// twilights (dusk and the next dawn) from the local noon.
#pragma once

#include <string>

#include "astro/astro.hpp"

namespace asterism::web {

// Unix milliseconds of a Julian date (UT) and back.
double unixMsOfJulianDay(double jd);
double julianDayOfUnixMs(double ms);

// JSON: {"body":NAME,"kind":"normal"|"always up"|"never up","rise":MS|null,
// "transit":MS|null,"set":MS|null,"twilight":{"civil":[DUSK,DAWN],
// "nautical":[...],"astronomical":[...]}} with Unix milliseconds (null where
// the event does not happen, as in a summer night that stays light).
// `dayStartMs` is the local midnight that starts the day, `noonMs` its noon.
std::string skyTimesJson(astro::Body body, double dayStartMs, double noonMs, const astro::Place& place);

}  // namespace asterism::web
