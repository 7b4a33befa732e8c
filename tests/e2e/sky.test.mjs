// The sky on a phone, driven frame by frame (?sim) with real touch events:
// log in, the main sky, a double tap on Orion opens its focus view, a swipe
// turns its model, its information panel opens and closes, Back returns,
// typing "orion" opens it again, and a two-finger pinch zooms. Each step
// builds on the one before, on one page.
import assert from 'node:assert/strict';
import { before, test } from 'node:test';
import {
  appSuite, brightestNear, differingShare, doubleTap, elementOf, framesUntil, logIn, numbers, pageShot, press, query, run, runChecked, skyShot,
  skyStats, toCss, touchScreen,
} from './lib/app.mjs';

const app = appSuite();
let page, touch;
let mainSky;

before(async () => {
  page = await app.open({ driven: true });
  touch = await touchScreen(page);
});

// Orion's sky object, its focus camera and its model's rotation host (slot 7).
const orion = 'CameraLerp.constilationsHide[7]';

test('logging in with the accepted account opens the main sky', async () => {
  await runChecked(page, 'expect scene == 0');
  await logIn(page);
  await framesUntil(page, 'scene', '1');
  await runChecked(page, 'frames 3\nexpect active CameraLerp.Menupanel == true');
  assert.equal(await page.getByRole('textbox', { name: /account name/i }).count(), 0, 'the login field is still on the page');
  await pageShot(page, 'main-sky-page.png');
});

test('the main sky is a dark sky with hundreds of distinct stars', async () => {
  await runChecked(page, `look ${orion}\nframes 2`);
  mainSky = await skyShot(page, 'main-sky.png');
  const stats = skyStats(mainSky);
  assert.ok(stats.mean < 40, `the sky is not dark: mean brightness ${stats.mean.toFixed(1)} of 255`);
  assert.ok(stats.points >= 300, `only ${stats.points} distinct bright points in the main sky`);
  const drawn = await page.evaluate(() => window.asterism.stats());
  assert.ok(drawn.stars >= 8000, `${drawn.stars} stars drawn; the catalogue holds every star to magnitude 6.5`);
});

test('the stars stand where the sky has them, not where the view points', async () => {
  // Betelgeuse and Rigel through the main camera: the catalogue's direction
  // (x = -cos dec sin ra, y = sin dec, z = cos dec cos ra) turned into the
  // camera's frame, then projected with its vertical field of view.
  const [qx, qy, qz, qw] = await numbers(page, 'rotation "Main Camera"');
  // The sky's own orientation in the scene (the star field's frame).
  const frame = await numbers(page, 'value "Main Camera:StarField.frame"');
  const [fov] = await numbers(page, 'fov "Main Camera"');
  const { width, height } = mainSky;
  const rad = Math.PI / 180;
  // A vector turned by a unit quaternion [x, y, z, w].
  const turn = ([x, y, z, w], d) => {
    const t = [2 * (y * d[2] - z * d[1]), 2 * (z * d[0] - x * d[2]), 2 * (x * d[1] - y * d[0])];
    return [d[0] + w * t[0] + (y * t[2] - z * t[1]), d[1] + w * t[1] + (z * t[0] - x * t[2]), d[2] + w * t[2] + (x * t[1] - y * t[0])];
  };
  const onScreen = (ra, dec) => {
    const d = turn(frame, [-Math.cos(dec * rad) * Math.sin(ra * rad), Math.sin(dec * rad), Math.cos(dec * rad) * Math.cos(ra * rad)]);
    // v' = q* v q (the inverse rotation of a unit quaternion).
    const v = turn([-qx, -qy, -qz, qw], d);
    const f = Math.tan((fov / 2) * rad);
    const nx = v[0] / (v[2] * f * (width / height)), ny = v[1] / (v[2] * f);
    return [((nx + 1) / 2) * width, height - ((ny + 1) / 2) * height];
  };
  for (const [name, ra, dec] of [['Betelgeuse', 88.793, 7.407], ['Rigel', 78.634, -8.202], ['Bellatrix', 81.283, 6.350]]) {
    const at = onScreen(ra, dec);
    assert.ok(brightestNear(mainSky, ...at, 6) > 200, `no bright star where ${name} belongs (${at.map(Math.round)})`);
  }
  // A patch of the view where the sky has no bright star stays dark.
  assert.ok(brightestNear(mainSky, ...onScreen(84.0, 1.0), 3) < 120, 'a bright point where the sky has none');
});

test('a real double tap on the Orion figure opens its focus view', async () => {
  const [x, y] = await toCss(page, await numbers(page, `screenpos ${orion}`));
  await runChecked(page, 'clearlog\nexpect active CameraLerp.orionMCam == false');
  await doubleTap(page, touch, [x, y]);
  await runChecked(page, `frames 2
expect log has "Double Touch"
expect active CameraLerp.orionMCam == true
expect active CameraLerp.constilationsHide[7] == true
expect active CameraLerp.constilationsHide[0] == false
expect active CameraLerp.Menupanel == false`);
  const focus = await skyShot(page, 'focus-view.png');
  const share = differingShare(mainSky, focus);
  assert.ok(share > 0.05, `the focus view looks like the main sky (${(share * 100).toFixed(1)} % of pixels differ)`);
  assert.ok(skyStats(focus).points >= 10, 'the focus view shows no stars of the model');
  await pageShot(page, 'focus-view-page.png');
});

test('a one-finger swipe turns the focused model, and it holds still otherwise', async () => {
  const host = 'CameraLerp.autoRotateScript[7]';
  const start = await query(page, `rotation ${host}`);
  await run(page, 'frames 10');
  assert.equal(await query(page, `rotation ${host}`), start, 'the model turned without a touch');
  await touch.start([100, 420]);
  await run(page, 'frame');
  for (let i = 1; i <= 8; ++i) {
    await touch.move([100 + i * 20, 420]);
    await run(page, 'frame');
  }
  await touch.end();
  await run(page, 'frame');
  const turned = await query(page, `rotation ${host}`);
  assert.notEqual(turned, start, 'the swipe did not turn the model');
});

test('the information panel opens from its button and closes again', async () => {
  const info = page.locator('.ui-button.info:visible');
  assert.equal(await info.count(), 1, 'the focus view shows no single information button');
  await info.click();
  await runChecked(page, 'frame\nexpect active CameraLerp.p8 == true');
  const panel = page.locator('.info-panel:visible');
  await panel.waitFor({ state: 'visible' });
  assert.match(await panel.innerText(), /Orion/);
  await panel.getByRole('button', { name: /close/i }).click();
  await runChecked(page, 'frame\nexpect active CameraLerp.p8 == false');
  assert.equal(await page.locator('.info-panel:visible').count(), 0);
});

test('Back returns to the main sky', async () => {
  await page.locator('.ui-button.back:visible').last().click();
  await runChecked(page, `frame
expect active CameraLerp.orionMCam == false
expect active CameraLerp.constilationsHide[0] == true
expect active CameraLerp.Menupanel == true
wait 0.6
expect value CameraLerp.CurrentState == main`);
  assert.equal(await page.locator('.ui-button.back:visible').count(), 0, 'a back button is still shown');
});

test('typing "orion" into the search field opens Orion', async () => {
  await runChecked(page, 'expect active CameraLerp.orionMCam == false');
  const open = page.locator('button[data-op="SearchFun"]:visible').first();
  assert.equal(await open.count(), 1, 'no shown control opens the search (DropdownFilter.SearchFun)');
  await open.click();
  await run(page, 'frame');
  const field = await elementOf(page, 'DropdownFilter.mainInput');
  await field.waitFor({ state: 'visible' });
  await field.click();
  for (const letter of 'orion') {
    await field.press(letter);
    await run(page, 'frame');
  }
  await runChecked(page, `frames 2
expect active DropdownFilter.orionMCam == true
expect text DropdownFilter.mainInput == ""`);
  assert.equal(await field.inputValue(), '', 'the page still shows the typed name after the search cleared it');
  await page.locator('.ui-button.back:visible').last().click();
  await runChecked(page, 'frames 40\nexpect active DropdownFilter.orionMCam == false');
});

test('a two-finger pinch zooms the main sky', async () => {
  await runChecked(page, 'expect enabled CameraLerp.zoomscript:PinchZoom == true');
  const [before] = await numbers(page, 'fov "Main Camera"');
  await touch.start([160, 320], [200, 320]);
  await run(page, 'frame');
  // Apart by 4 CSS px per finger: 24 device pixels at 3x, half a degree each.
  await touch.move([156, 320], [204, 320]);
  await run(page, 'frame');
  await touch.end();
  await run(page, 'frame');
  const [zoomed] = await numbers(page, 'fov "Main Camera"');
  assert.ok(Math.abs(zoomed - (before - 12)) < 1e-3, `field of view ${before} -> ${zoomed}, expected ${before - 12}`);
});

test('a sky background control switches the material the sky is drawn with', async () => {
  await runChecked(page, 'expect skymat "Main Camera" == SkyNight');
  const before = skyStats(await skyShot(page, 'sky-night.png')).mean;
  // The sky background is chosen on the settings screen, from the menu.
  await press(page, 'Menufun');
  await press(page, 'SettingFun');
  await page.getByRole('button', { name: /twilight/i }).click();
  await runChecked(page, 'frame\nexpect skymat "Main Camera" == SkyTwilight');
  const after = skyStats(await skyShot(page, 'sky-twilight.png')).mean;
  assert.ok(after > before + 5, `the twilight sky is not lighter than the night sky (${before.toFixed(1)} -> ${after.toFixed(1)})`);
});

test('the page raised no errors', () => {
  assert.deepEqual(page.errors.map(String), []);
});
