// The real sky on the screen against an independent astronomy package
// (astronomy-engine, a devDependency): for places across the globe and their
// nights and days, the main camera is turned to a known heading and tilt and
// the picture is read where the package puts the Sun, the Moon, a planet and
// bright stars, projected by the test itself rather than asked of the app;
// the horizon line is read on its row, the Moon's lit part for its share of
// the disc and the side it faces, and on a view zoomed in to it, for the
// terminator's shape.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { before, test } from 'node:test';
import { appSuite, brightestNear, luma, numbers, pixelAt, skyShot } from './lib/app.mjs';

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
// Moon is read by its disc instead. `fov`: the view zoomed in to that field
// of view, the Moon's disc hundreds of pixels across.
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
    what: 'Berlin on a December night: the waxing gibbous Moon high in the east',
    place: [52.52, 13.405, 34], clock: '2026-12-26T23:00:00+01:00', view: [30, 104],
    bodies: { Moon: 0 },
  },
  {
    what: 'Singapore on a December evening: the waxing gibbous Moon 5 degrees over the eastern horizon',
    place: [1.3521, 103.8198, 15], clock: '2026-12-26T22:00:00+08:00', view: [8, 71], horizon: true,
    bodies: { Moon: 0 },
  },
  {
    what: 'Berlin on an April night, zoomed in: the gibbous Moon in the south-west, its terminator across the large disc',
    place: [52.52, 13.405, 34], clock: '2026-04-26T23:00:00+02:00', view: [40.83, 208.48], fov: 4,
    bodies: { Moon: 0 },
  },
  {
    what: 'Berlin on an April evening, zoomed in: the crescent Moon in the west',
    place: [52.52, 13.405, 34], clock: '2026-04-22T22:00:00+02:00', view: [40.26, 260.51], fov: 4,
    bodies: { Moon: 0 },
  },
  {
    what: 'Berlin on an April evening, zoomed in: the Moon just past its first quarter',
    place: [52.52, 13.405, 34], clock: '2026-04-24T22:00:00+02:00', view: [48.5, 225.17], fov: 4,
    bodies: { Moon: 0 },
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
${c.fov ? `camera "Main Camera" fov ${c.fov}` : ''}
frames 2
`);
      assert.equal(file.status, 0, file.output);
      const [fov] = await numbers(page, 'fov "Main Camera"');
      const shot = await skyShot(page, `oracle-${c.clock.slice(0, 13)}-${c.view[1]}.png`);
      const time = Astronomy.MakeTime(new Date(c.clock));
      const observer = new Astronomy.Observer(lat, lon, height);
      const at = (name) => project(oracle(name, time, observer), c.view, fov, shot.width, shot.height);
      const focal = shot.height / 2 / Math.tan(fov / 2 * deg);
      // Three pixels on the phone's picture are a tenth of a degree; as
      // much on one zoomed in.
      const close = Math.max(3, focal * Math.tan(0.1 * deg));
      const placed = {};
      for (const [name, least] of Object.entries(c.bodies)) {
        const [x, y, along] = at(name);
        assert.ok(along > 0 && x > 10 && y > 10 && x < shot.width - 10 && y < shot.height - 10, `${name} is not in the view (${x.toFixed(0)}, ${y.toFixed(0)})`);
        const shown = brightestNear(shot, x, y, 2);
        if (name === 'Moon') ;
        else if (least > 0) {
          assert.ok(shown >= least, `${name}: nothing bright where the package puts it (${x.toFixed(0)}, ${y.toFixed(0)}): ${shown} of 255`);
          if (stars[name]) {
            const [cx, cy] = core(shot, x, y);
            assert.ok(Math.hypot(cx - x, cy - y) < 2.5 / 3 * close, `${name}: drawn at (${cx.toFixed(1)}, ${cy.toFixed(1)}), the package puts it at (${x.toFixed(1)}, ${y.toFixed(1)})`);
          }
        }
        else assert.ok(shown < -least, `${name}: it shines through the ground at (${x.toFixed(0)}, ${y.toFixed(0)}): ${shown} of 255`);
        // The app's own placing agrees: a body and a named star by name.
        const [ax, ay] = await numbers(page, `screenpos ${stars[name] ? `star:${name}` : name}`);
        placed[name] = [ax, shot.height - ay];
        assert.ok(Math.hypot(ax - x, shot.height - ay - y) < close, `${name}: the app puts it at (${ax.toFixed(0)}, ${(shot.height - ay).toFixed(0)}), the package at (${x.toFixed(0)}, ${y.toFixed(0)})`);
      }
      if (c.horizon) {
        // The horizon line, on the row straight ahead at altitude 0: its warm
        // colour there, the ground below it dark at night and, in the day's
        // light, well under the sky above.
        const [, row] = project([0, c.view[1]], c.view, fov, shot.width, shot.height);
        let warm = -255;
        for (let y = Math.round(row) - 3; y <= Math.round(row) + 3; ++y) {
          const [r, , b] = pixelAt(shot, shot.width / 2, y);
          warm = Math.max(warm, r - b);
        }
        assert.ok(warm > 20, `no horizon line on row ${row.toFixed(0)} (red less blue ${warm})`);
        const ground = pixelAt(shot, shot.width / 2, row + 40), sky = pixelAt(shot, shot.width / 2, row - 40);
        assert.ok((Math.max(...ground) < 40 || luma(ground) < 0.6 * luma(sky)) && Math.max(...sky) > Math.max(...ground),
          `the ground below the horizon is not dark (${ground}), the sky above it ${sky}`);
      }
      if ('Moon' in c.bodies) {
        // Its disc: drawn twice as large as the sky shows it (its phase reads
        // on a phone), and no larger, so a planet by it is not covered; the
        // bright limb's radius is the disc's, the lit area (each pixel by how
        // much of it is lit, so the soft rim of a small disc counts as it is
        // drawn) the share of the disc lit, and, while the Moon is less than
        // half lit, its middle lies toward the Sun along the sky. Around the
        // disc's middle as the app places it (held to the package's above);
        // with a body close by (a planet beside the Moon), away from it, and
        // the radius only.
        const [mx, my] = placed.Moon;
        const radius = focal * Math.tan(Astronomy.Libration(time).diam_deg * deg);
        const near = Object.keys(c.bodies).filter((n) => n !== 'Moon').map(at)
          .filter(([ox, oy]) => Math.hypot(ox - mx, oy - my) < 3 * radius).map(([ox, oy]) => Math.atan2(oy - my, ox - mx));
        const away = (dx, dy) => near.every((a) => Math.abs(((Math.atan2(dy, dx) - a) / deg + 540) % 360 - 180) > 60);
        // The picture's light at a point of the screen, between the middles
        // of its pixels (pixel i's at i + 0.5), their channels' mean.
        const light = (x, y) => {
          const x0 = Math.floor(x - 0.5), y0 = Math.floor(y - 0.5), fx = x - 0.5 - x0, fy = y - 0.5 - y0;
          const v = (px, py) => pixelAt(shot, px, py).reduce((a, b) => a + b, 0) / 3;
          return (v(x0, y0) * (1 - fx) + v(x0 + 1, y0) * fx) * (1 - fy) + (v(x0, y0 + 1) * (1 - fx) + v(x0 + 1, y0 + 1) * fx) * fy;
        };
        // Unlit: the sky around the disc (its dark part shows the sky's
        // light); lit: the brightest of the disc.
        const ring = [];
        for (let a = 0; a < 360; a += 5) {
          const dx = 1.5 * radius * Math.cos(a * deg), dy = 1.5 * radius * Math.sin(a * deg);
          if (away(dx, dy)) ring.push(light(mx + dx, my + dy));
        }
        const sky = ring.sort((p, q) => p - q)[ring.length >> 1];
        const inside = [];
        for (let dy = -Math.ceil(radius); dy <= radius; ++dy)
          for (let dx = -Math.ceil(radius); dx <= radius; ++dx)
            if (Math.hypot(dx, dy) <= radius && away(dx, dy)) inside.push(light(mx + dx, my + dy));
        const full = inside.sort((p, q) => p - q)[Math.floor(0.98 * (inside.length - 1))];
        assert.ok(full - sky > 100, `the Moon: no lit disc at (${mx.toFixed(0)}, ${my.toFixed(0)}) (${full.toFixed(0)} against the sky's ${sky.toFixed(0)})`);
        const lit = (x, y) => Math.min(1, Math.max(0, (light(x, y) - sky) / (full - sky)));
        // The bright limb's side: the lit part's middle.
        let sx = 0, sy = 0, sum = 0;
        for (let dy = -Math.ceil(1.2 * radius); dy <= 1.2 * radius; ++dy)
          for (let dx = -Math.ceil(1.2 * radius); dx <= 1.2 * radius; ++dx)
            if (Math.hypot(dx, dy) <= 1.2 * radius && away(dx, dy)) {
              const l = lit(mx + dx, my + dy);
              [sx, sy, sum] = [sx + l * dx, sy + l * dy, sum + l];
            }
        const side = Math.atan2(sy, sx);
        // The limb's radius: out from the middle, near that side, from the
        // brightest point on to where the light falls under half (a star
        // past the rim, beyond the sky between them, is not reached).
        const limbs = [];
        for (let a = -30; a <= 30; a += 5) {
          const ux = Math.cos(side + a * deg), uy = Math.sin(side + a * deg);
          if (!away(ux, uy)) continue;
          const along = (r) => lit(mx + r * ux, my + r * uy);
          let r = 0;
          for (let q = 0; q <= 1.4 * radius; q += 0.25) if (along(q) > along(r)) r = q;
          while (r < 1.6 * radius && along(r + 0.25) >= 0.5) r += 0.25;
          limbs.push(r + 0.25 * (along(r) - 0.5) / Math.max(1e-6, along(r) - along(r + 0.25)));
        }
        const reach = limbs.sort((p, q) => p - q)[limbs.length >> 1];
        assert.ok(Math.abs(reach - radius) < 0.12 * radius + 1.5, `the Moon's disc is ${reach.toFixed(1)} pixels across its radius, not ${radius.toFixed(1)} (twice the sky's)`);
        if (near.length) return;
        let area = 0;
        for (let dy = -Math.ceil(reach + 2); dy <= reach + 2; ++dy)
          for (let dx = -Math.ceil(reach + 2); dx <= reach + 2; ++dx)
            if (Math.hypot(dx, dy) <= reach + 2) area += lit(mx + dx, my + dy);
        const share = area / (Math.PI * reach * reach);
        const phase = Astronomy.Illumination(Astronomy.Body.Moon, time).phase_fraction;
        assert.ok(Math.abs(share - phase) < 0.05, `the Moon shows ${share.toFixed(3)} of its disc lit, the package ${phase.toFixed(3)}`);
        if (reach > 100) {
          // Large enough to show the terminator's shape: a half ellipse from
          // horn to horn, so every chord across the disc toward the bright
          // limb is lit for the same share of its length.
          const ux = Math.cos(side), uy = Math.sin(side);
          for (const f of [-0.8, -0.5, 0, 0.5, 0.8]) {
            const half = reach * Math.sqrt(1 - f * f);
            let on = 0;
            for (let u = -half; u < half; u += 0.5) on += 0.5 * lit(mx + u * ux - f * reach * uy, my + u * uy + f * reach * ux);
            assert.ok(Math.abs(on / (2 * half) - phase) < 0.04, `the Moon's chord ${f} of its radius from the middle is ${(on / (2 * half)).toFixed(3)} lit, the package ${phase.toFixed(3)}`);
          }
        }
        if (phase < 0.5) {
          // Toward the Sun along the sky, a little way from the Moon.
          const m = unit(oracle('Moon', time, observer)), s = unit(oracle('Sun', time, observer));
          const toSun = s.map((v, i) => v - dot(s, m) * m[i]);
          const len = Math.hypot(...toSun);
          const step = m.map((v, i) => v + 0.01 * toSun[i] / len);
          const stepAlt = Math.asin(step[1] / Math.hypot(...step)) / deg, stepAz = Math.atan2(step[0], step[2]) / deg;
          const [tx, ty] = project([stepAlt, (stepAz + 360) % 360], c.view, fov, shot.width, shot.height);
          const [px, py] = at('Moon');
          const want = Math.atan2(ty - py, tx - px);
          const off = Math.abs(((side - want) / deg + 540) % 360 - 180);
          assert.ok(off < 15, `the Moon's lit side faces ${(side / deg).toFixed(0)} degrees on the screen, the Sun ${(want / deg).toFixed(0)}`);
        }
      }
    });
  }
});
