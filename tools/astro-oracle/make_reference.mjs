// Writes tests/unit/astro/reference.json: positions, sidereal times, rise,
// transit and set times computed by the astronomy-engine package (a
// devDependency used only here, as an independent oracle for the C++
// astronomy). The unit test reads the committed file, so the tests do not
// need this script; running it again reproduces the file.
//
//   node tools/astro-oracle/make_reference.mjs
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const require = createRequire(import.meta.url);
const A = require('astronomy-engine');
const version = JSON.parse(readFileSync(path.join(root, 'node_modules/astronomy-engine/package.json'), 'utf8')).version;

// Places: the tropics, the southern hemisphere, both sides beyond the polar
// circles, high sites, and the poles themselves.
const places = [
  { name: 'Singapore', lat: 1.3521, lon: 103.8198, height: 15 },
  { name: 'Quito', lat: -0.1807, lon: -78.4678, height: 2850 },
  { name: 'Sydney', lat: -33.8688, lon: 151.2093, height: 40 },
  { name: 'Greenwich', lat: 51.4769, lon: -0.0005, height: 46 },
  { name: 'Mauna Kea', lat: 19.8207, lon: -155.4681, height: 4205 },
  { name: 'Tromso', lat: 69.6492, lon: 18.9553, height: 10 },
  { name: 'Longyearbyen', lat: 78.2232, lon: 15.6267, height: 20 },
  { name: 'McMurdo', lat: -77.8419, lon: 166.6863, height: 10 },
  { name: 'North Pole', lat: 90, lon: 0, height: 0 },
  { name: 'South Pole', lat: -90, lon: 0, height: 2835 },
];

// UTC dates across 1900-2100.
const dates = [
  [1900, 1, 1, 0, 0], [1915, 6, 21, 12, 0], [1937, 3, 10, 3, 30], [1962, 9, 23, 18, 45],
  [1985, 12, 31, 23, 59], [2000, 1, 1, 12, 0], [2012, 6, 6, 2, 0], [2024, 4, 8, 18, 17],
  [2026, 12, 25, 0, 0], [2049, 8, 15, 7, 10], [2077, 2, 14, 21, 0], [2099, 12, 31, 12, 0],
];

const bodies = ['Sun', 'Moon', 'Mercury', 'Venus', 'Mars', 'Jupiter', 'Saturn', 'Uranus', 'Neptune'];

// Bright stars, J2000 (ICRS) RA in degrees and Dec; far enough that the
// oracle's annual parallax is nothing.
const stars = [
  { name: 'Sirius', ra: 101.287155, dec: -16.716116 },
  { name: 'Canopus', ra: 95.987958, dec: -52.695661 },
  { name: 'Arcturus', ra: 213.915300, dec: 19.182409 },
  { name: 'Vega', ra: 279.234735, dec: 38.783689 },
  { name: 'Polaris', ra: 37.954561, dec: 89.264109 },
  { name: 'Acrux', ra: 186.649563, dec: -63.099093 },
  { name: 'Betelgeuse', ra: 88.792939, dec: 7.407064 },
];

const round = (x, d) => Number(x.toFixed(d));
const jdOf = t => round(t.ut + 2451545.0, 8);

const out = { generator: `astronomy-engine ${version}`, places, dates: [], stars: [] };

for (const [y, mo, d, h, mi] of dates) {
  const time = A.MakeTime(new Date(Date.UTC(y, mo - 1, d, h, mi)));
  const entry = { civil: [y, mo, d, h, mi], jdUt: jdOf(time), gastHours: round(A.SiderealTime(time), 10),
                  geocentric: {}, magnitude: {}, phase: {}, topocentric: [] };
  for (const b of bodies) {
    // Geocentric apparent place of date: light-time and aberration corrected,
    // turned from J2000 to the true equator of date.
    const v = A.GeoVector(b, time, true);
    const rot = A.Rotation_EQJ_EQD(time);
    const eqd = A.EquatorFromVector(A.RotateVector(rot, v));
    entry.geocentric[b] = [round(eqd.ra * 15, 7), round(eqd.dec, 7), round(eqd.dist, 9)];
    if (b !== 'Sun') {
      const ill = A.Illumination(b, time);
      entry.magnitude[b] = round(ill.mag, 3);
      entry.phase[b] = round(ill.phase_fraction, 5);
    } else {
      entry.magnitude[b] = round(A.Illumination(b, time).mag, 3);
    }
  }
  for (let p = 0; p < places.length; ++p) {
    const pl = places[p];
    const obs = new A.Observer(pl.lat, pl.lon, pl.height);
    const row = { place: p, bodies: {}, events: {} };
    for (const b of bodies) {
      const eq = A.Equator(b, time, obs, true, true);
      const geo = A.Horizon(time, obs, eq.ra, eq.dec);
      const refr = A.Horizon(time, obs, eq.ra, eq.dec, 'normal');
      row.bodies[b] = { ra: round(eq.ra * 15, 7), dec: round(eq.dec, 7), alt: round(geo.altitude, 6),
                        az: round(geo.azimuth, 6), altRefracted: round(refr.altitude, 6) };
    }
    // Events within the 24 h that start at the date.
    for (const b of ['Sun', 'Moon', 'Venus', 'Mars', 'Jupiter']) {
      const rise = A.SearchRiseSet(b, obs, +1, time, 1);
      const set = A.SearchRiseSet(b, obs, -1, time, 1);
      const tr = A.SearchHourAngle(b, obs, 0, time, +1);
      row.events[b] = { rise: rise ? jdOf(rise) : null, set: set ? jdOf(set) : null,
                        transit: tr.time.ut - time.ut <= 1 ? jdOf(tr.time) : null,
                        altitudeAtStart: round(A.Horizon(time, obs, A.Equator(b, time, obs, true, true).ra,
                                                           A.Equator(b, time, obs, true, true).dec).altitude, 4) };
    }
    row.twilight = {};
    for (const [kind, alt] of [['civil', -6], ['nautical', -12], ['astronomical', -18]]) {
      const dawn = A.SearchAltitude('Sun', obs, +1, time, 1, alt);
      const dusk = A.SearchAltitude('Sun', obs, -1, time, 1, alt);
      row.twilight[kind] = { dawn: dawn ? jdOf(dawn) : null, dusk: dusk ? jdOf(dusk) : null };
    }
    entry.topocentric.push(row);
  }
  out.dates.push(entry);
}

stars.forEach(s => {
  A.DefineStar(A.Body.Star1, s.ra / 15, s.dec, 1000);
  const places = [];
  for (const [y, mo, d, h, mi] of dates) {
    const time = A.MakeTime(new Date(Date.UTC(y, mo - 1, d, h, mi)));
    const v = A.GeoVector(A.Body.Star1, time, true);
    const eqd = A.EquatorFromVector(A.RotateVector(A.Rotation_EQJ_EQD(time), v));
    places.push([jdOf(time), round(eqd.ra * 15, 7), round(eqd.dec, 7)]);
  }
  out.stars.push({ name: s.name, ra: s.ra, dec: s.dec, apparent: places });
});

// Compact, with a line per date, place and star so that a change reads in a diff.
const text = JSON.stringify(out).replace(/(\{"civil":|\{"place":|\{"name":)/g, '\n$1');
writeFileSync(path.join(root, 'tests/unit/astro/reference.json'), text + '\n');
console.log(`wrote tests/unit/astro/reference.json (${out.dates.length} dates, ${places.length} places)`);
