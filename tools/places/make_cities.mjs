// Writes data/cities.txt: the world's cities for the place picker, from the
// `city-timezones` package (a devDependency used only here): every city of at
// least 200,000 people and the largest city of every other country, with its
// province, country, position and IANA time zone, largest first. The page
// fetches the file only when the place picker opens; src/search/cities.cpp
// reads it.
//
//   node tools/places/make_cities.mjs
//
// One city a line, tab-separated: name, province (empty where none),
// country, time zone, latitude, longitude (degrees, north and east
// positive) and population. Lines starting with '#' are comments.
import { readFileSync, writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const pkg = path.join(root, 'node_modules/city-timezones');
const version = JSON.parse(readFileSync(path.join(pkg, 'package.json'), 'utf8')).version;
const all = JSON.parse(readFileSync(path.join(pkg, 'data/cityMap.json'), 'utf8'))
  .filter(c => c.timezone && c.city && Number.isFinite(c.lat) && Number.isFinite(c.lng));

const MIN_POPULATION = 200000;
const chosen = new Set(all.filter(c => c.pop >= MIN_POPULATION));
const largest = new Map();
for (const c of all) if (!largest.has(c.iso2) || largest.get(c.iso2).pop < c.pop) largest.set(c.iso2, c);
for (const c of largest.values()) chosen.add(c);
const cities = [...chosen].sort((a, b) => b.pop - a.pop || a.city.localeCompare(b.city));

const clean = s => String(s ?? '').replace(/[\t\r\n]+/g, ' ').trim();
const lines = cities.map(c => [clean(c.city), clean(c.province), clean(c.country), clean(c.timezone),
  c.lat.toFixed(4), c.lng.toFixed(4), Math.round(c.pop)].join('\t'));
const out = `# ${cities.length} cities from city-timezones ${version} (written by tools/places/make_cities.mjs; do not edit): ` +
  `every one of at least ${MIN_POPULATION.toLocaleString('en')} people and the largest of every other country, largest first.\n` +
  '# name\tprovince\tcountry\ttime zone\tlatitude\tlongitude\tpopulation\n' +
  lines.join('\n') + '\n';
writeFileSync(path.join(root, 'data/cities.txt'), out);
console.log(`wrote ${cities.length} cities, ${Buffer.byteLength(out)} bytes`);
