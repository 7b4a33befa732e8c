// The settings on a phone (390 x 844, driven frame by frame, ?sim): each
// choice shows which option is the current one, the choices made are there
// again after the page is opened anew, and the drag setting "Sky stays under
// the finger" turns the view by the angle the finger covers through the field
// of view, while the default keeps its fixed rate.
import assert from 'node:assert/strict';
import { before, test } from 'node:test';
import {
  appSuite, framesUntil, numbers, pageShot, query, reloadApp, run, runChecked, toMainSky, touchScreen,
} from './lib/app.mjs';
import { button, menus, press, reachAndPress } from './lib/app-reach.mjs';

const screen = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 1 };
const app = appSuite();
let page;

before(async () => {
  page = await app.open({ driven: true, ...screen });
});

async function openSettings() {
  await reachAndPress(page, { name: 'Open the settings' }, menus);
  await run(page, 'frame');
}

async function closeSettings() {
  await press(page, { name: 'Close the settings' });
  await run(page, 'frame');
  if (await button(page, { name: 'Close the menu' }).isVisible()) await press(page, { name: 'Close the menu' });
  await run(page, 'frame');
  // The drawer the menu was opened from folds again.
  const drawer = button(page, { name: 'Main menu' });
  if ((await drawer.isVisible()) && (await drawer.getAttribute('aria-expanded')) === 'true') await press(page, { name: 'Main menu' });
  await run(page, 'frame');
}

/** Whether each named button shows itself as the current choice. */
function pressedStates(names) {
  return Promise.all(names.map((name) => button(page, { name }).getAttribute('aria-pressed')));
}

// Each choice: the option chosen, the option it replaces.
const choices = [
  { chosen: 'Turn the sound off', other: 'Turn the sound on' },
  { chosen: 'Sky background: Dark site', other: 'Sky background: Deep night' },
  { chosen: 'Sky stays under the finger: on', other: 'Sky stays under the finger: off' },
  { chosen: 'Equator and ecliptic: off', other: 'Equator and ecliptic: on' },
];

test('each setting shows its current choice, and the choices made are kept for the next start', async () => {
  await toMainSky(page, 'frames 3');
  await openSettings();
  for (const { chosen, other } of choices) {
    assert.deepEqual(await pressedStates([chosen, other]), ['false', 'true'], `before: "${other}" is not shown as the current choice`);
  }
  for (const { chosen } of choices) {
    await press(page, { name: chosen });
    await run(page, 'frame');
  }
  for (const { chosen, other } of choices) {
    assert.deepEqual(await pressedStates([chosen, other]), ['true', 'false'], `"${chosen}" is not shown as chosen`);
  }
  await pageShot(page, 'settings-chosen.png');
  await closeSettings();
  // The lines, from their own bar on the sky.
  await press(page, { name: 'Hide lines of the constellations' });
  await runChecked(page, 'frame\nexpect active ConstilationScript.lines[0] == false');
  assert.equal(await button(page, { name: 'Hide lines of the constellations' }).getAttribute('aria-pressed'), 'true');

  // The page opened anew: the same choices, in effect and shown.
  await reloadApp(page);
  // Still logged in: straight to the sky.
  await framesUntil(page, 'scene', '1');
  await run(page, 'frames 3');
  await runChecked(page, `expect active Settings.soundoff == true
expect playing CameraLerp.spaceAudio == false
expect skymat "Main Camera" == SkyDark
expect active ConstilationScript.lines[0] == false
expect value CameraLerp.managerScript:manager.underFinger == true
expect drawn Lines2 == false`);
  assert.equal(await button(page, { name: 'Hide lines of the constellations' }).getAttribute('aria-pressed'), 'true');
  await openSettings();
  for (const { chosen, other } of choices) {
    assert.deepEqual(await pressedStates([chosen, other]), ['true', 'false'], `after a new start, "${chosen}" is not the current choice`);
  }
  await closeSettings();
  await press(page, { name: 'Show lines of the constellations' });
  await run(page, 'frame');
});

/** Drags one finger from `from` by `dx` CSS px in steps, a frame after each, and returns manager's angles. */
async function drag(from, dx) {
  const touch = await touchScreen(page);
  await touch.start(from);
  await run(page, 'frame');
  for (let i = 1; i <= 4; ++i) {
    await touch.move([from[0] + (dx * i) / 4, from[1]]);
    await run(page, 'frame');
  }
  await touch.end();
  await run(page, 'frames 2');
  return numbers(page, 'value CameraLerp.managerScript:manager.xAngle');
}

test('"Sky stays under the finger" turns the view by the angle the finger covers, both ways; the default by its fixed rate', async () => {
  await runChecked(page, 'expect value CameraLerp.managerScript:manager.underFinger == true');
  const [fov] = await numbers(page, 'fov "Main Camera"');
  const { width, height } = await page.evaluate(() => ({ width: innerWidth, height: innerHeight }));
  // A point x CSS px across lies atan((2x/width - 1) tan(h/2)) off the
  // middle, h the horizontal field of view.
  const tanHalf = Math.tan((fov * Math.PI) / 360) * (width / height);
  const off = (x) => (Math.atan((2 * x / width - 1) * tanHalf) * 180) / Math.PI;
  const y = height * 0.45;
  for (const [x0, dx] of [[100, 150], [300, -200]]) {
    const [before] = await numbers(page, 'value CameraLerp.managerScript:manager.xAngle');
    const [afterDrag] = await drag([x0, y], dx);
    const want = off(x0 + dx) - off(x0);
    assert.ok(Math.abs(afterDrag - before - want) < 0.05, `a drag of ${dx} px from ${x0} turned ${(afterDrag - before).toFixed(3)} degrees, not ${want.toFixed(3)}`);
  }
  // Back to the default: 180 degrees per screen width.
  await openSettings();
  await press(page, { name: 'Sky stays under the finger: off' });
  await closeSettings();
  const [before] = await numbers(page, 'value CameraLerp.managerScript:manager.xAngle');
  const [afterDrag] = await drag([100, y], 150);
  assert.ok(Math.abs(afterDrag - before - (150 * 180) / width) < 0.05, `the default turned ${(afterDrag - before).toFixed(3)} degrees for 150 px`);
  assert.equal(await query(page, 'value CameraLerp.managerScript:manager.underFinger'), 'false');
});

test("on a phone, each setting's choices stand together on one line, beside or below its name", async () => {
  // "Sky stays under the finger" left its "Off" alone on a line of its own.
  await openSettings();
  const rows = await page.evaluate(() => [...document.querySelectorAll('.settings .row')].filter((r) => r.checkVisibility()).map((row) => ({
    name: row.querySelector(':scope > .subheading')?.textContent,
    tops: [...row.querySelectorAll(':scope > button')].map((b) => Math.round(b.getBoundingClientRect().top)),
  })));
  assert.ok(rows.filter((r) => r.tops.length >= 2).length >= 3, `too few settings with choices: ${JSON.stringify(rows)}`);
  for (const { name, tops } of rows) assert.equal(new Set(tops).size <= 1, true, `"${name}": its choices stand on different lines (${tops})`);
  await closeSettings();
});

test('the settings raised no page errors', () => {
  assert.deepEqual(page.errors.map(String), []);
});
