// The real sky on the screen against an independent astronomy package
// (astronomy-engine, a devDependency): for places across the globe and their
// nights and days, the main camera is turned to a known heading and tilt and
// the picture is read where the package puts the Sun, the Moon, a planet and
// bright stars, projected by the test itself rather than asked of the app;
// the horizon line is read on its row, the Moon's lit part for its share of
// the disc and the side it faces.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { before, test } from 'node:test';
import { appSuite, brightestNear, numbers, pixelAt, skyShot } from './lib/app.mjs';

const Astronomy = createRequire(import.meta.url)('astronomy-engine');

const deg = Math.PI / 180;
// J2000 places (degrees), as the catalogue has them.
const stars = {
  Sirius: [101.287155, -16.716116],
  Canopus: [95.987958, -52.695661],
  Acrux: [186.649563, -63.099093],
  Rigel: [78.634467, -8.201638],
  Betelgeuse: [88.792939, 7.407064],
  Capella: [79.172328, 45.997991],
  Polaris: [37.954561, 89.264109],
  Vega: [279.234735, 38.783689],
  Arcturus: [213.9153, 19.182409],
  Procyon: [114.825493, 5.224993],
  Deneb: [310.35798, 45.280339],
  Regulus: [152.092962, 11.967209],
};

// What the package says: apparent altitude (with refraction) and azimuth.
function oracle(name, time, observer) {
  let body = name;
  if (stars[name]) {
    Astronomy.DefineStar(Astronomy.Body.Star1, stars[name][0] / 15, stars[name][1], 1000);
    body = Astronomy.Body.Star1;
  }
  const eq = Astronomy.Equator(body, time, observer, true, true);
  const h = Astronomy.Horizon(time, observer, eq.ra, eq.dec, 'normal');
  return [h.altitude, h.azimuth];
}

const unit = ([alt, az]) => [Math.cos(alt * deg) * Math.sin(az * deg), Math.sin(alt * deg), Math.cos(alt * deg) * Math.cos(az * deg)];
const dot = (a, b) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];

// Where a direction stands on a picture of `width` x `height` device pixels
// (x from the left, y from the top) for a camera facing `view` (altitude,
// azimuth) with world up as its up and this vertical field of view.
function project(direction, view, fov, width, height) {
  const [alt, az] = view;
  const forward = unit(view);
  const right = [Math.cos(az * deg), 0, -Math.sin(az * deg)];
  const up = [-Math.sin(alt * deg) * Math.sin(az * deg), Math.cos(alt * deg), -Math.sin(alt * deg) * Math.cos(az * deg)];
  const d = unit(direction), along = dot(d, forward);
  const focal = height / 2 / Math.tan(fov / 2 * deg);
  return [width / 2 + dot(d, right) / along * focal, height / 2 - dot(d, up) / along * focal, along];
}

// The middle of a star's core within `r` pixels (where it is at least 0.85 of
// the brightest there): a bright star's glow reaches well past where it
// stands, and the glow of its neighbours with it; its core does not.
function core(shot, x, y, r = 8) {
  const light = (dx, dy) => Math.min(...pixelAt(shot, Math.round(x) + dx, Math.round(y) + dy));
  let top = 0;
  for (let dy = -r; dy <= r; ++dy) for (let dx = -r; dx <= r; ++dx) top = Math.max(top, light(dx, dy));
  let sx = 0, sy = 0, n = 0;
  for (let dy = -r; dy <= r; ++dy)
    for (let dx = -r; dx <= r; ++dx)
      if (light(dx, dy) >= 0.85 * top) [sx, sy, n] = [sx + dx, sy + dy, n + 1];
  return [Math.round(x) + sx / n, Math.round(y) + sy / n];
}

// Each case: a place, a local time, the view (altitude, azimuth), and what
// stands in it: names, each with the least brightness (0..255, its least
// channel) the picture must show within two pixels of where the package
// puts it; a negative one: it must not shine there (under the ground). The
// Moon is read by its disc instead.
const cases = [
  {
    what: 'Sydney on an August evening: the young Moon in the west, lit from the Sun below the horizon',
    place: [-33.8688, 151.2093, 40], clock: '2026-08-16T18:45:00+10:00', view: [20, 282],
    bodies: { Moon: 0 },
  },
  {
    what: 'Berlin on an April evening: the Moon past its crescent in the west, in nautical twilight',
    place: [52.52, 13.405, 34], clock: '2026-04-22T22:00:00+02:00', view: [40, 260],
    bodies: { Moon: 0 },
  },
  {
    what: 'Sydney before dawn: Jupiter 0.7 degrees from the Moon stands beside it',
    place: [-33.8688, 151.2093, 40], clock: '2026-12-28T03:00:00+11:00', view: [38, 28],
    bodies: { Moon: 0, Jupiter: 170 },
  },
  {
    what: 'Singapore at midnight, by the equator: Jupiter a degree from the Moon, Procyon above them',
    place: [1.3521, 103.8198, 15], clock: '2026-12-28T00:00:00+08:00', view: [30, 80],
    bodies: { Moon: 0, Jupiter: 170, Procyon: 120 },
  },
  {
    what: 'Singapore at midnight, the southern sky: Sirius high, Canopus below it',
    place: [1.3521, 103.8198, 15], clock: '2026-12-28T00:00:00+08:00', view: [48, 150],
    bodies: { Sirius: 150, Canopus: 120 },
  },
  {
    what: 'Longyearbyen at midsummer midnight: the Sun above the northern horizon',
    place: [78.2232, 15.6267, 20], clock: '2026-06-21T00:00:00+02:00', view: [8, 346], horizon: true,
    bodies: { Sun: 230 },
  },
  {
    what: 'Longyearbyen at midwinter noon: the Sun under the southern horizon',
    place: [78.2232, 15.6267, 20], clock: '2026-12-21T12:00:00+01:00', view: [10, 181], horizon: true,
    bodies: { Sun: -60 },
  },
  {
    what: 'Longyearbyen at midwinter noon: Vega and Deneb in the southern sky of the polar night',
    place: [78.2232, 15.6267, 20], clock: '2026-12-21T12:00:00+01:00', view: [50, 150],
    bodies: { Vega: 100, Deneb: 90 },
  },
  {
    what: 'Nairobi, 1,800 m up, after midnight: Sirius setting 1.4 degrees over the western horizon, lifted by the thinner air',
    place: [-1.29, 36.82, 1795], clock: '2026-03-14T01:50:00+03:00', view: [6, 253], horizon: true,
    bodies: { Sirius: 120 },
  },
  {
    what: 'Berlin before an October dawn: the old crescent rising, Regulus a degree from it, both under 2 degrees up',
    place: [52.52, 13.405, 34], clock: '2026-10-07T03:20:00+02:00', view: [6, 73], horizon: true,
    bodies: { Moon: 0, Regulus: 100 },
  },
];

const app = appSuite();
let page;

before(async () => {
  page = await app.mainSky({ lines: null });
});

test('the Sun, the Moon, the planets, the stars and the horizon are drawn where the astronomy package puts them', async (t) => {
  for (const c of cases) {
    await t.test(c.what, async () => {
      const [lat, lon, height] = c.place;
      const file = await page.evaluate((text) => window.asterism.runFile(text, 'oracle'), `where ${lat} ${lon} ${height}
clock ${c.clock}
load 1
frames 3
call CameraLerp.BackButtonIssue
turn "Main Camera" ${(360 - c.view[0]) % 360} ${c.view[1]} 0
frames 2
`);
      assert.equal(file.status, 0, file.output);
      const [fov] = await numbers(page, 'fov "Main Camera"');
      const shot = await skyShot(page, `oracle-${c.clock.slice(0, 13)}-${c.view[1]}.png`);
      const time = Astronomy.MakeTime(new Date(c.clock));
      const observer = new Astronomy.Observer(lat, lon, height);
      const at = (name) => project(oracle(name, time, observer), c.view, fov, shot.width, shot.height);
      for (const [name, least] of Object.entries(c.bodies)) {
        const [x, y, along] = at(name);
        assert.ok(along > 0 && x > 10 && y > 10 && x < shot.width - 10 && y < shot.height - 10, `${name} is not in the view (${x.toFixed(0)}, ${y.toFixed(0)})`);
        const shown = brightestNear(shot, x, y, 2);
        if (name === 'Moon') ;
        else if (least > 0) {
          assert.ok(shown >= least, `${name}: nothing bright where the package puts it (${x.toFixed(0)}, ${y.toFixed(0)}): ${shown} of 255`);
          if (stars[name]) {
            const [cx, cy] = core(shot, x, y);
            assert.ok(Math.hypot(cx - x, cy - y) < 2.5, `${name}: drawn at (${cx.toFixed(1)}, ${cy.toFixed(1)}), the package puts it at (${x.toFixed(1)}, ${y.toFixed(1)})`);
          }
        }
        else assert.ok(shown < -least, `${name}: it shines through the ground at (${x.toFixed(0)}, ${y.toFixed(0)}): ${shown} of 255`);
        // The app's own placing agrees: a body and a named star by name.
        const [ax, ay] = await numbers(page, `screenpos ${stars[name] ? `star:${name}` : name}`);
        assert.ok(Math.hypot(ax - x, shot.height - ay - y) < 3, `${name}: the app puts it at (${ax.toFixed(0)}, ${(shot.height - ay).toFixed(0)}), the package at (${x.toFixed(0)}, ${y.toFixed(0)})`);
      }
      if (c.horizon) {
        // The horizon line, on the row straight ahead at altitude 0: its warm
        // colour there, the ground's dark below it.
        const [, row] = project([0, c.view[1]], c.view, fov, shot.width, shot.height);
        let warm = -255;
        for (let y = Math.round(row) - 3; y <= Math.round(row) + 3; ++y) {
          const [r, , b] = pixelAt(shot, shot.width / 2, y);
          warm = Math.max(warm, r - b);
        }
        assert.ok(warm > 20, `no horizon line on row ${row.toFixed(0)} (red less blue ${warm})`);
        const ground = pixelAt(shot, shot.width / 2, row + 40), sky = pixelAt(shot, shot.width / 2, row - 40);
        assert.ok(Math.max(...ground) < 40 && Math.max(...sky) > Math.max(...ground), `the ground below the horizon is not dark (${ground}), the sky above it ${sky}`);
      }
      if ('Moon' in c.bodies) {
        // Its disc: drawn twice as large as the sky shows it (its phase reads
        // on a phone), and no larger, so a planet by it is not covered; the
        // lit part's reach is the disc's radius (the bright limb touches its
        // edge), its area the share of the disc lit, and, while the Moon is
        // less than half lit, its middle lies toward the Sun along the sky.
        // Read out to twice that radius; with a body close by (a planet
        // beside the Moon), only the radius, away from it.
        const [mx, my] = at('Moon');
        const focal = shot.height / 2 / Math.tan(fov / 2 * deg);
        const radius = focal * Math.tan(Astronomy.Libration(time).diam_deg * deg);
        const near = Object.keys(c.bodies).filter((n) => n !== 'Moon').map(at)
          .filter(([ox, oy]) => Math.hypot(ox - mx, oy - my) < 3 * radius).map(([ox, oy]) => Math.atan2(oy - my, ox - mx));
        // The lit pixels joined to the one nearest the middle (not a star
        // by the rim).
        const out = Math.ceil(2 * radius);
        const bright = new Set();
        for (let dy = -out; dy <= out; ++dy)
          for (let dx = -out; dx <= out; ++dx) {
            const away = near.every((a) => Math.abs(((Math.atan2(dy, dx) - a) / deg + 540) % 360 - 180) > 60);
            if (Math.hypot(dx, dy) <= out && away && Math.min(...pixelAt(shot, mx + dx, my + dy)) > 160) bright.add(`${dx},${dy}`);
          }
        const lit = [];
        const first = [...bright].map((k) => k.split(',').map(Number)).sort(([a, b], [c, d]) => Math.hypot(a, b) - Math.hypot(c, d))[0];
        for (const stack = first ? [first] : []; stack.length;) {
          const [dx, dy] = stack.pop();
          if (!bright.delete(`${dx},${dy}`)) continue;
          lit.push([dx, dy]);
          stack.push([dx + 1, dy], [dx - 1, dy], [dx, dy + 1], [dx, dy - 1]);
        }
        assert.ok(lit.length > 20, `the Moon: no lit disc at (${mx.toFixed(0)}, ${my.toFixed(0)})`);
        const reach = Math.max(...lit.map(([dx, dy]) => Math.hypot(dx, dy))) + 0.5;
        assert.ok(Math.abs(reach - radius) < 0.12 * radius + 1.5, `the Moon's disc is ${reach.toFixed(1)} pixels across its radius, not ${radius.toFixed(1)} (twice the sky's)`);
        if (near.length) return;
        const share = lit.length / (Math.PI * reach * reach);
        const phase = Astronomy.Illumination(Astronomy.Body.Moon, time).phase_fraction;
        assert.ok(Math.abs(share - phase) < 0.1, `the Moon shows ${share.toFixed(2)} of its disc lit, the package ${phase.toFixed(2)}`);
        if (phase < 0.5) {
          // Toward the Sun along the sky, a little way from the Moon.
          const m = unit(oracle('Moon', time, observer)), s = unit(oracle('Sun', time, observer));
          const toSun = s.map((v, i) => v - dot(s, m) * m[i]);
          const len = Math.hypot(...toSun);
          const step = m.map((v, i) => v + 0.01 * toSun[i] / len);
          const stepAlt = Math.asin(step[1] / Math.hypot(...step)) / deg, stepAz = Math.atan2(step[0], step[2]) / deg;
          const [sx, sy] = project([stepAlt, (stepAz + 360) % 360], c.view, fov, shot.width, shot.height);
          const want = Math.atan2(sy - my, sx - mx);
          const cx = lit.reduce((a, [dx]) => a + dx, 0) / lit.length, cy = lit.reduce((a, [, dy]) => a + dy, 0) / lit.length;
          const got = Math.atan2(cy, cx);
          const off = Math.abs(((got - want) / deg + 540) % 360 - 180);
          assert.ok(off < 15, `the Moon's lit side faces ${(got / deg).toFixed(0)} degrees on the screen, the Sun ${(want / deg).toFixed(0)}`);
        }
      }
    });
  }
});
