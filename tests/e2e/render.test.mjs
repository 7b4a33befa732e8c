// What the renderer puts on the phone's screen, and in how many calls: the
// stars as the eye sees them (bright ones larger and brighter than faint
// ones, read from a screenshot at the catalogue's positions), every figure
// of the main sky in one call, and nothing drawn of the focus models while
// they are off screen (from the frame's draw list), a sign over the sky
// drawn only where its picture shows, looking just as when drawn whole, and
// the ground drawn from its colours where its picture is smooth, looking
// just as when sampled.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { before, test } from 'node:test';
import { repoRoot } from './lib/browser.mjs';
import {
  appSuite, differingShare, luma, numbers, pageFrames, pixelAt, realSkyNight, run, runChecked, skyShot, toMainSky,
} from './lib/app.mjs';

const app = appSuite();
let page;
const orion = 'CameraLerp.constilationsHide[7]';

before(async () => {
  page = await app.mainSky({ lines: `look ${orion}\nframes 2` });
  // The picture and its statistics are the display loop's, which draws the
  // newest frame at the page's next refresh.
  await pageFrames(page);
});

// A vector turned by a unit quaternion [x, y, z, w].
function turn([x, y, z, w], d) {
  const t = [2 * (y * d[2] - z * d[1]), 2 * (z * d[0] - x * d[2]), 2 * (x * d[1] - y * d[0])];
  return [d[0] + w * t[0] + (y * t[2] - z * t[1]), d[1] + w * t[1] + (z * t[0] - x * t[2]), d[2] + w * t[2] + (x * t[1] - y * t[0])];
}

/** Where a catalogue direction lands on the screenshot, through the main camera (null behind it). */
async function projector(width, height) {
  const [qx, qy, qz, qw] = await numbers(page, 'rotation "Main Camera"');
  // The sky's own orientation in the scene (the star field's frame).
  const frame = await numbers(page, 'value "Main Camera:StarField.frame"');
  const [fov] = await numbers(page, 'fov "Main Camera"');
  const rad = Math.PI / 180;
  return (ra, dec) => {
    const d = turn(frame, [-Math.cos(dec * rad) * Math.sin(ra * rad), Math.sin(dec * rad), Math.cos(dec * rad) * Math.cos(ra * rad)]);
    const v = turn([-qx, -qy, -qz, qw], d);
    if (v[2] <= 0) return null;
    const f = Math.tan((fov / 2) * rad);
    return [((v[0] / (v[2] * f * (width / height)) + 1) / 2) * width, height - ((v[1] / (v[2] * f) + 1) / 2) * height];
  };
}

/**
 * A star's look on the screenshot: its peak luminance near `at`, and its
 * size, the pixels above a faint glow joined to that peak (within 20 px).
 */
function starLook(image, [cx, cy]) {
  const { width } = image;
  const lum = (x, y) => luma(pixelAt(image, x, y));
  let peak = -1, px = 0, py = 0;
  for (let y = Math.round(cy) - 4; y <= Math.round(cy) + 4; ++y)
    for (let x = Math.round(cx) - 4; x <= Math.round(cx) + 4; ++x)
      if (lum(x, y) > peak) [peak, px, py] = [lum(x, y), x, y];
  const glow = 45;
  const seen = new Set([py * width + px]);
  const stack = [[px, py]];
  while (stack.length) {
    const [x, y] = stack.pop();
    for (const [dx, dy] of [[1, 0], [-1, 0], [0, 1], [0, -1]]) {
      const nx = x + dx, ny = y + dy, k = ny * width + nx;
      if (seen.has(k) || Math.hypot(nx - px, ny - py) > 20 || lum(nx, ny) < glow) continue;
      seen.add(k);
      stack.push([nx, ny]);
    }
  }
  return { peak, size: peak >= glow ? seen.size : 0 };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];

test('bright stars are drawn larger and brighter than faint ones', async () => {
  const shot = await skyShot(page, 'render-stars.png');
  const onScreen = await projector(shot.width, shot.height);
  const inside = (p, margin) => p && p[0] > margin && p[1] > margin && p[0] < shot.width - margin && p[1] < shot.height - margin;
  // The catalogue's own data (ra from the file's longitude, degrees).
  const file = path.join(repoRoot, 'node_modules', 'd3-celestial', 'data', 'stars.6.json');
  const stars = JSON.parse(readFileSync(file, 'utf8')).features.map((f) => {
    const [lon, dec] = f.geometry.coordinates;
    return { ra: lon < 0 ? lon + 360 : lon, dec, mag: f.properties.mag, at: null };
  });
  for (const s of stars) s.at = onScreen(s.ra, s.dec);
  const shown = stars.filter((s) => inside(s.at, 30));
  // Faint stars alone in their patch of sky: no other star within 30 px.
  const faint = shown.filter((s) => s.mag >= 5.3 && s.mag <= 6.0 &&
    !shown.some((o) => o !== s && Math.hypot(o.at[0] - s.at[0], o.at[1] - s.at[1]) < 30));
  assert.ok(faint.length >= 5, `only ${faint.length} lone faint stars in the view`);
  const faintLooks = faint.map((s) => starLook(shot, s.at));
  const faintPeak = median(faintLooks.map((l) => l.peak)), faintSize = median(faintLooks.map((l) => l.size));
  assert.ok(faintPeak >= 45, `the faint stars are not drawn where the catalogue has them (median peak ${faintPeak.toFixed(0)})`);

  for (const [name, ra, dec] of [['Betelgeuse', 88.793, 7.407], ['Rigel', 78.634, -8.202]]) {
    const at = onScreen(ra, dec);
    assert.ok(inside(at, 30), `${name} is not in the view`);
    const look = starLook(shot, at);
    assert.ok(look.peak > faintPeak + 60, `${name} (peak ${look.peak.toFixed(0)}) is not much brighter than a faint star (${faintPeak.toFixed(0)})`);
    assert.ok(look.size > 3 * faintSize, `${name} (${look.size} px) is not much larger than a faint star (${faintSize} px)`);
  }
});

test('the main sky draws every figure in one call and all of it in at most ten', async () => {
  const stats = await page.evaluate(() => window.asterism.stats());
  assert.ok(stats.lineItems >= 2, `the draw list holds ${stats.lineItems} line sets in the view of Orion`);
  assert.equal(stats.lineCalls, 1, `${stats.lineItems} line sets took ${stats.lineCalls} calls`);
  assert.ok(stats.drawCalls <= 10, `${stats.drawCalls} draw calls in a main-sky frame`);
  assert.ok(stats.stars >= 8000, `${stats.stars} stars drawn`);
});

/**
 * Tells the page's renderer no picture's texels (with `opaque`, only the
 * texels of pictures with no transparent texel), so that it draws those
 * pictures whole, sampled.
 */
function withoutTexels(p, { opaque = false } = {}) {
  return p.evaluate((opaqueOnly) => {
    // The export's first call puts the program's own function in its
    // place, so the stand-in puts itself back after each.
    const loaded = Module._asterism_picture_loaded;
    const standIn = (texture, width, height, texels) => {
      let keep = false;
      for (let i = 0; opaqueOnly && texels && i < width * height && !keep; ++i) keep = Module.HEAPU8[texels + i * 4 + 3] !== 255;
      loaded(texture, width, height, keep ? texels : 0);
      Module._asterism_picture_loaded = standIn;
    };
    Module._asterism_picture_loaded = standIn;
  }, opaque);
}

/** Frames until the sign's picture has loaded and a sprite is drawn; the frame's statistics. */
async function withSprite(p) {
  for (let i = 0; i < 300; ++i) {
    await pageFrames(p);
    const stats = await p.evaluate(() => window.asterism.stats());
    if (stats.sprites >= 1) return stats;
    await run(p, 'frame');
  }
  assert.fail('no sprite was drawn: the sign over Orion never appeared');
}

test('the sign over Orion is drawn only where its picture shows and looks as drawn whole', async () => {
  const cells = await withSprite(page);
  assert.equal(cells.spriteCells, 1, 'the sign, magnified over the sky, was drawn as a whole quad');
  // The same view on a page that is told no picture's texels, so draws
  // every picture whole.
  const whole = await app.open({ driven: true });
  await withoutTexels(whole);
  await toMainSky(whole, `look ${orion}\nframes 2`);
  assert.equal((await withSprite(whole)).spriteCells, 0);
  for (const p of [page, whole]) await runChecked(p, 'frames 5');
  const [byCells, asWhole] = [await skyShot(page, 'sign-by-cells.png'), await skyShot(whole, 'sign-whole.png')];
  // Within rounding: the cells' corners interpolate the picture's
  // coordinates a little differently from the quad's.
  const share = differingShare(byCells, asWhole, 4);
  assert.ok(share < 0.0005, `${(share * 100).toFixed(2)} % of the sky differs from the sign drawn whole`);
});

/** The real sky at night in the page's world of its own, once the ground's picture is drawn; the frame's statistics. */
async function groundDrawn(p) {
  for (let i = 0; i < 300; ++i) {
    const file = await p.evaluate((t) => window.asterism.runFile(t, 'real-sky-night'), realSkyNight);
    assert.equal(file.status, 0, file.output);
    await pageFrames(p);
    const stats = await p.evaluate(() => window.asterism.stats());
    if (stats.sprites >= 1) return stats;
  }
  assert.fail('the ground was never drawn');
}

test('the ground is drawn from its colours where its picture is smooth and looks as drawn sampled', async () => {
  // Reduced motion: the stars near the horizon do not twinkle, which they
  // do by the page's own time. The other page draws the ground (the one
  // opaque picture) sampled whole, every other picture as this one does.
  const cheap = await app.mainSky({ reducedMotion: 'reduce' });
  const sampled = await app.open({ driven: true, reducedMotion: 'reduce' });
  await withoutTexels(sampled, { opaque: true });
  await toMainSky(sampled);
  assert.ok((await groundDrawn(cheap)).spriteDiscs >= 1, 'the ground was drawn sampled whole');
  assert.equal((await groundDrawn(sampled)).spriteDiscs, 0);
  // Along the horizon, where the far ground is sampled and the near drawn
  // from its colours; half the screen the ground, looking down to the
  // north-east; just below the horizon, wide, where the disc's edge lies
  // mid-screen.
  for (const [name, lines] of [['level', 'turn "Main Camera" 0 200 0'], ['down', 'turn "Main Camera" 45 45 0'],
    ['grazing', 'turn "Main Camera" 8 120 0\ncamera "Main Camera" fov 90']]) {
    const shots = [];
    for (const p of [cheap, sampled]) {
      // The same frames in both worlds, so the stars twinkle alike.
      const file = await p.evaluate((t) => window.asterism.runFile(t, 'real-sky-night'), `${realSkyNight}${lines}\nframes 2\n`);
      assert.equal(file.status, 0, file.output);
      shots.push(await skyShot(p, `ground-${name}-${p === cheap ? 'colours' : 'sampled'}.png`));
    }
    const stats = await cheap.evaluate(() => window.asterism.stats());
    assert.equal(stats.spriteDiscs, 1, `${name}: the ground was drawn sampled whole`);
    const share = differingShare(shots[0], shots[1], 4);
    assert.ok(share < 0.0005, `${name}: ${(share * 100).toFixed(2)} % of the sky differs from the ground drawn sampled`);
  }
});

test('focus models are not drawn while off screen; the focused one is, by its own camera', async () => {
  await runChecked(page, ['expect drawn FocusRigs == false', 'expect drawn Sky == "Main Camera"'].join('\n'));
  const before = await page.evaluate(() => window.asterism.stats());
  assert.equal(before.cameras, 1);

  await runChecked(page, [
    `touch begin 0 @${orion}`, 'frame', 'touch end 0', 'frame', `touch begin 0 @${orion} taps=2`, 'frame', 'touch end 0',
    'frames 120',
    'expect active CameraLerp.orionMCam == true',
    'expect drawn FocusRigs/Orion == orionMCam',
    'expect drawn FocusRigs/Taurus == false',
    'expect drawn FocusRigs/Scorpius == false',
  ].join('\n'));
  // The statistics are the display loop's, of the frame it drew last.
  await pageFrames(page);
  const focused = await page.evaluate(() => window.asterism.stats());
  assert.ok(focused.drawCalls <= 12, `${focused.drawCalls} draw calls with the focus view open`);
});
