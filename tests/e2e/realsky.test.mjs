// The real sky in the browser, driven frame by frame (?sim): on the live
// page a place set with `where` is kept in the page's storage and read again
// when the app starts; in a file's world of its own (runFile, with its own
// clock) the sky for a place and a time shows the horizon, the ground hiding
// the sky below it (and showing it when seen through), the bodies with their
// labels, and the cardinal points. Without a place the sky keeps its fixed
// frame.
import assert from 'node:assert/strict';
import { before, test } from 'node:test';
import {
  appSuite, brightestNear, differingShare, framesUntil, luma, numbers, pageFrames, pageShot, pixelAt, query, reloadApp, runChecked, skyShot, skyStats, toCss,
} from './lib/app.mjs';

// Berlin on a spring evening in nautical twilight: the crescent Moon and
// Jupiter over the western horizon.
const realSky = `where 52.52 13.405 34
clock 2026-04-21T22:30:00+02:00
load 1
frames 3
expect active Horizon == true
expect up Moon == true
expect up Jupiter == true
expect up Sun == false
`;

const app = appSuite();
let page;

before(async () => {
  page = await app.mainSky({ lines: null });
});

test('without a place the main sky keeps its fixed frame and shows no horizon', async () => {
  await runChecked(page, `frames 2
expect rotation Sky ~= 0 0.65378153 0 0.75668335 tol=1e-6
expect active Horizon == false
expect active Moon == false`);
  assert.equal(await page.evaluate(() => localStorage.getItem('asterism.place')), null);
  assert.equal(await page.locator('.sky-label.cardinal:visible').count(), 0);
});

test('a place set on the live page is kept and read again when the app starts', async () => {
  await runChecked(page, 'where 52.52 13.405 34\nframes 2\nexpect active Horizon == true\nexpect rotation Sky != 0 0 0 1');
  assert.equal(await page.evaluate(() => localStorage.getItem('asterism.place')), '52.52 13.405 34');
  await reloadApp(page);
  // Still logged in: straight to the sky.
  await framesUntil(page, 'scene', '1');
  await runChecked(page, 'frames 2\nexpect active Horizon == true\nexpect rotation Sky != 0 0 0 1');
  assert.match(await query(page, 'up Sun'), /^(true|false)$/);
  await runChecked(page, 'where none\nframes 1\nexpect rotation Sky ~= 0 0.65378153 0 0.75668335 tol=1e-6\nexpect active Horizon == false');
  assert.equal(await page.evaluate(() => localStorage.getItem('asterism.place')), null);
});

test('a place and a clock turn the sky: the Moon and Jupiter stand where the astronomy puts them', async () => {
  const file = await page.evaluate((t) => window.asterism.runFile(t, 'real-sky'), realSky);
  assert.equal(file.status, 0, file.output);
  // Facing Jupiter, the camera's heading is its azimuth and its tilt its altitude.
  const [alt, az] = await numbers(page, 'altaz Jupiter');
  await runChecked(page, `look Jupiter
frames 2
expect euler "Main Camera" ~= ${(360 - alt).toFixed(3)} ${az.toFixed(3)} 0 tol=0.1`);
  const shot = await skyShot(page, 'real-sky-jupiter.png');
  const [x, y] = await numbers(page, 'screenpos Jupiter');
  const centre = Math.min(...pixelAt(shot, x, shot.height - y));
  assert.ok(centre > 180, `no bright planet where Jupiter stands (${centre} of 255)`);
  // Its label is on the page, under it.
  const label = page.locator('.sky-label.body-label:visible', { hasText: 'Jupiter' });
  assert.equal(await label.count(), 1);
  const box = await label.boundingBox();
  const [cx] = await toCss(page, [x, y]);
  assert.ok(Math.abs(box.x + box.width / 2 - cx) < 4, 'the label is not under Jupiter');
});

test('the star field turns with the sky: Betelgeuse is drawn where the turned sky puts it', async () => {
  await runChecked(page, 'look star:Betelgeuse\nframes 2\nexpect screenpos star:Betelgeuse ~= 540 960 tol=1');
  const shot = await skyShot(page, 'real-sky-betelgeuse.png');
  const best = brightestNear(shot, shot.width / 2, shot.height / 2, 6);
  assert.ok(best > 200, `no bright star at the centre, where Betelgeuse stands on the turned sky (${best} of 255)`);
});

test('the sky brightens by day: the noon sky is light and shows few stars', async () => {
  const night = skyStats(await skyShot(page, 'real-sky-night.png'));
  const noon = await page.evaluate((t) => window.asterism.runFile(t, 'noon'), `where 52.52 13.405 34
clock 2026-04-21T13:00:00+02:00
load 1
frames 3
expect up Sun == true
turn "Main Camera" 330 180 0
frames 2
`);
  assert.equal(noon.status, 0, noon.output);
  const day = skyStats(await skyShot(page, 'real-sky-noon.png'));
  assert.ok(day.mean > night.mean + 60, `the noon sky is not light (mean ${day.mean.toFixed(1)}, night ${night.mean.toFixed(1)})`);
  assert.ok(day.points < night.points / 4, `${day.points} stars by day, ${night.points} at night`);
  // Back to the evening for what follows.
  const evening = await page.evaluate((t) => window.asterism.runFile(t, 'real-sky'), realSky);
  assert.equal(evening.status, 0, evening.output);
});

test('the ground hides the sky below the horizon until it is seen through', async () => {
  // Looking 45 degrees down to the north-east.
  await runChecked(page, 'turn "Main Camera" 45 45 0\nframes 2');
  const ground = skyStats(await skyShot(page, 'real-sky-ground.png'));
  await runChecked(page, 'call RealSky.SeeThroughGround\nframes 2');
  const through = skyStats(await skyShot(page, 'real-sky-through.png'));
  assert.ok(through.points > ground.points + 50, `seeing through shows ${through.points} stars, the ground ${ground.points}`);
  await runChecked(page, 'call RealSky.SeeThroughGround\nframes 1');
});

// By day a trace of the sky below would be the bright day sky, and the
// figure lines across it would stand out of the ground as streaks: looking
// down at noon, the ground is the same picture with the lines shown or
// hidden, and only seen through does it show them.
test('by day the ground hides the figure lines below it, which show only when it is seen through, and takes the light of the day', async () => {
  const noon = await page.evaluate((t) => window.asterism.runFile(t, 'noon-ground'), `where 52.52 13.405 34
clock 2026-04-21T13:00:00+02:00
load 1
frames 3
expect up Sun == true
call CameraLerp.BackButtonIssue
turn "Main Camera" 45 0 0
frames 2
`);
  assert.equal(noon.status, 0, noon.output);
  const linesAgainst = async (name) => {
    const shown = await skyShot(page, `real-sky-noon-${name}-lines.png`);
    await runChecked(page, 'call ConstilationScript.HideLines\nframes 2');
    const hidden = await skyShot(page, `real-sky-noon-${name}.png`);
    await runChecked(page, 'call ConstilationScript.VisibleLines\nframes 2');
    return differingShare(shown, hidden, 1);
  };
  const ground = await linesAgainst('ground');
  await runChecked(page, 'call RealSky.SeeThroughGround\nframes 2');
  const through = await linesAgainst('through');
  await runChecked(page, 'call RealSky.SeeThroughGround\nframes 1');
  assert.ok(through > 0.002, `seen through, the lines below change ${(through * 100).toFixed(3)}% of the picture: none lie there`);
  assert.ok(ground < 0.0002, `by day the lines below the ground show through it on ${(ground * 100).toFixed(3)}% of the picture`);
  // The ground takes the day's light, or a night-dark ground under the day
  // sky reads as a night landscape; it stays darker than the sky at the
  // horizon, so the horizon keeps its edge. Facing the horizon level, it
  // lies across the middle of the picture: the rows 3 degrees above and
  // below it, each read by its median (past any line or body on it).
  const level = async (clock, name) => {
    const file = await page.evaluate((t) => window.asterism.runFile(t, 'level'), `where 52.52 13.405 34
clock ${clock}
load 1
frames 3
call CameraLerp.BackButtonIssue
turn "Main Camera" 0 180 0
frames 2
`);
    assert.equal(file.status, 0, file.output);
    const shot = await skyShot(page, `real-sky-level-${name}.png`);
    const [fov] = await numbers(page, 'value "Main Camera:Camera.fieldOfView"');
    const row = (degrees) => {
      const y = Math.round(shot.height / 2 * (1 - Math.tan(degrees * Math.PI / 180) / Math.tan(fov * Math.PI / 360)));
      const lumas = [];
      for (let x = 0; x < shot.width; x += 4) lumas.push(luma(pixelAt(shot, x, y)));
      return lumas.sort((p, q) => p - q)[lumas.length >> 1];
    };
    return { sky: row(3), ground: row(-3) };
  };
  const day = await level('2026-04-21T13:00:00+02:00', 'noon');
  const night = await level('2026-04-22T01:30:00+02:00', 'night');
  assert.ok(day.ground > night.ground + 25, `the noon ground (luma ${day.ground.toFixed(1)}) is as dark as at night (${night.ground.toFixed(1)})`);
  assert.ok(day.ground < day.sky * 0.6, `the noon ground (luma ${day.ground.toFixed(1)}) is as light as the sky over the horizon (${day.sky.toFixed(1)})`);
  const evening = await page.evaluate((t) => window.asterism.runFile(t, 'real-sky'), realSky);
  assert.equal(evening.status, 0, evening.output);
});

test('the ground covers the Sun once it has set, and the Sun shines above the horizon', async () => {
  // Berlin's sunset that evening is near 20:20; the Sun faced straight on.
  for (const [time, up] of [['19:50', true], ['20:50', false]]) {
    const file = await page.evaluate((t) => window.asterism.runFile(t, 'sunset'), `where 52.52 13.405 34
clock 2026-04-21T${time}:00+02:00
load 1
frames 3
expect up Sun == ${up}
call CameraLerp.BackButtonIssue
look Sun
frames 2
`);
    assert.equal(file.status, 0, file.output);
    const shot = await skyShot(page, `real-sky-sun-${up ? 'up' : 'set'}.png`);
    const [x, y] = await numbers(page, 'screenpos Sun');
    const centre = Math.min(...pixelAt(shot, x, shot.height - y));
    if (up) assert.ok(centre > 200, `at ${time} the Sun is up but not drawn (${centre} of 255)`);
    else assert.ok(centre < 80, `at ${time} the Sun has set but shines through the ground (${centre} of 255)`);
  }
  const evening = await page.evaluate((t) => window.asterism.runFile(t, 'real-sky'), realSky);
  assert.equal(evening.status, 0, evening.output);
});

test("the Moon's dark part shows the sky's own light: the sky around it by day, the ground over it once it has set", async () => {
  // Its disc is some 15 device pixels across its radius: its middle against
  // a ring of what lies around it, whatever way its bright limb faces.
  const lumaAt = (shot, x, y) => luma(pixelAt(shot, x, shot.height - y));
  for (const [what, clock, up] of [
    ['the crescent Moon in the noon sky', '2026-04-21T13:00:00+02:00', true],
    ['the half Moon under the ground at midday', '2026-04-10T13:00:00+02:00', false],
  ]) {
    const file = await page.evaluate((t) => window.asterism.runFile(t, 'moon'), `where 52.52 13.405 34
clock ${clock}
load 1
frames 3
expect up Sun == true
expect up Moon == ${up}
call CameraLerp.BackButtonIssue
look Moon
frames 2
`);
    assert.equal(file.status, 0, file.output);
    const shot = await skyShot(page, `real-sky-moon-${up ? 'day' : 'set'}.png`);
    const [x, y] = await numbers(page, 'screenpos Moon');
    const ring = [];
    for (let a = 0; a < 360; a += 10) ring.push(lumaAt(shot, x + 30 * Math.cos(a * Math.PI / 180), y + 30 * Math.sin(a * Math.PI / 180)));
    const around = ring.sort((p, q) => p - q)[ring.length >> 1];
    let darkest = 255;
    for (let dy = -10; dy <= 10; ++dy)
      for (let dx = -10; dx <= 10; ++dx) darkest = Math.min(darkest, lumaAt(shot, x + dx, y + dy));
    assert.ok(darkest > around - 4, `${what}: its dark part is a hole (${darkest.toFixed(1)} against ${around.toFixed(1)} around it)`);
  }
  const evening = await page.evaluate((t) => window.asterism.runFile(t, 'real-sky'), realSky);
  assert.equal(evening.status, 0, evening.output);
});

test('the horizon view: cardinal points along the horizon, the Moon and a planet in view', async () => {
  // Facing west, a little up; the tip is dismissed as a user would.
  await runChecked(page, 'call CameraLerp.BackButtonIssue\nturn "Main Camera" 342 271 0\nframes 3');
  await pageFrames(page);
  assert.equal(await page.locator('.sky-label.cardinal:visible', { hasText: /^W$/ }).count(), 1, 'no W on the horizon');
  for (const body of ['Moon', 'Jupiter']) assert.equal(await page.locator('.sky-label.body-label:visible', { hasText: body }).count(), 1, body);
  const { width, height } = await page.evaluate(() => ({ width: window.innerWidth * devicePixelRatio, height: window.innerHeight * devicePixelRatio }));
  for (const body of ['Moon', 'Jupiter']) {
    const [x, y] = await numbers(page, `screenpos ${body}`);
    assert.ok(x > 0 && x < width && y > 0 && y < height, `${body} is off the screen (${x}, ${y})`);
  }
  await pageShot(page, 'real-sky-page.png');
});

// A file's world is drawn on the whole canvas of a page of any size, and
// follows the page when it turns on its side: looking north and up on a
// summer noon, every corner above the horizon is the blue day sky.
test("a file's world fills a page of its own size, and the page's new size when it turns", async () => {
  const p = await app.open({ driven: true, viewport: { width: 390, height: 844 } });
  const file = await p.evaluate((t) => window.asterism.runFile(t, 'noon-north'), `where 52.52 13.405 34
clock 2026-06-21T13:00:00+02:00
load 1
frames 3
expect up Sun == true
call CameraLerp.BackButtonIssue
turn "Main Camera" 330 0 0
frames 2
`);
  assert.equal(file.status, 0, file.output);
  for (const [name, size] of [['upright', null], ['on its side', { width: 844, height: 390 }]]) {
    if (size) {
      await p.setViewportSize(size);
      await p.waitForFunction(({ width, height }) => innerWidth === width && innerHeight === height, size);
      await pageFrames(p);
      await runChecked(p, 'frames 2');
    }
    const shot = await skyShot(p, `real-sky-noon-north-${name.replaceAll(' ', '-')}.png`);
    const { width, height } = await p.evaluate(() => ({ width: Math.round(innerWidth * devicePixelRatio), height: Math.round(innerHeight * devicePixelRatio) }));
    assert.deepEqual([shot.width, shot.height], [width, height]);
    const corners = { 'top left': [30, 30], 'top right': [width - 30, 30], 'top middle': [width / 2, 30] };
    for (const [where, [x, y]] of Object.entries(corners)) {
      const [r, g, b] = pixelAt(shot, x, y);
      assert.ok(b > r + 40 && luma([r, g, b]) > 100, `${name}: the ${where} of the page is not the day sky (${r} ${g} ${b})`);
    }
  }
});
