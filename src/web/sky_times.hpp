// The times of the sky on the shown day at the place, for the time panel:
// a body's rise, transit and set within the local day, and the night's
// twilights (dusk and the next dawn): the night in progress or the coming one.
#pragma once

#include <string>

#include "astro/astro.hpp"

namespace asterism::web {

// Unix milliseconds of a Julian date (UT) and back.
double unixMsOfJulianDay(double jd);
double julianDayOfUnixMs(double ms);

// JSON: {"body":NAME,"kind":"normal"|"always up"|"never up","rise":MS|null,
// "transit":MS|null,"set":MS|null,"night":"tonight"|"now","twilight":{"civil":
// [DUSK,DAWN],"nautical":[...],"astronomical":[...]}} with Unix milliseconds
// (null where the event does not happen, as in a summer night that stays
// light). `dayStartMs` is the local midnight that starts the day, `noonMs`
// its noon, `shownMs` the time shown. The twilights are those of the night
// in progress ("now": from the evening before's dusk, while its dawn is still
// to end it; in a night where no twilight ends, while its sunrise is to come)
// or else of the coming night ("tonight": from `noonMs`).
std::string skyTimesJson(astro::Body body, double dayStartMs, double noonMs, double shownMs, const astro::Place& place);

}  // namespace asterism::web
