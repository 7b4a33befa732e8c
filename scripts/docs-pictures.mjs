// The README's pictures of the real sky, of pointing mode and of a focus
// view, taken from the current build (`make all`) on a phone-sized page:
//   NODE_PATH=/usr/share/nodejs node --test scripts/docs-pictures.mjs
// writes docs/real-sky.png, docs/pointing.png and docs/focus.png, each cut
// to 256 colours by pngquant and packed by optipng where they are installed
// (Debian's packages of those names): a third of the browser's own file, and
// the eye sees no difference.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import {
  appSuite, doubleTap, numbers, pageSettled, run, runChecked, setPlace, toCss, toMainSky, touchScreen,
} from '../tests/e2e/lib/app.mjs';

// The magnetic field's model the pointing tests check the app against.
const geomagnetism = createRequire(import.meta.url)('geomagnetism');

const docs = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'docs');
const app = appSuite();

async function save(page, name) {
  const file = path.join(docs, name);
  writeFileSync(file, await page.screenshot());
  for (const [tool, ...args] of [['pngquant', '--force', '--speed', '1', '--output', file, '256', file], ['optipng', '-quiet', '-o2', '-strip', 'all', file]]) {
    try {
      execFileSync(tool, args);
    } catch (error) {
      if (error.code !== 'ENOENT') throw error;
    }
  }
}

// Berlin on a spring evening in nautical twilight: the crescent Moon and
// Jupiter over the western horizon.
const BERLIN = '52.52 13.405 34';
const EVENING = '2026-04-21T22:30';

/** The live main sky over Berlin, its time set and paused as a person sets it. */
async function berlinEvening() {
  const page = await app.open({ driven: true, timezoneId: 'Europe/Berlin' });
  await toMainSky(page, null);
  await setPlace(page, BERLIN);
  await run(page, 'call CameraLerp.BackButtonIssue\nframes 2');
  await page.getByRole('button', { name: 'Time', exact: true }).click();
  const panel = page.getByRole('dialog', { name: 'Time' });
  await panel.getByLabel('Date and time').fill(EVENING);
  await panel.getByRole('button', { name: 'Pause' }).click();
  await panel.getByRole('button', { name: 'Close the time' }).click();
  await run(page, 'frames 2');
  return page;
}

test('the real sky: the western sky over Berlin on an April evening', async () => {
  const page = await app.open({ driven: true, timezoneId: 'Europe/Berlin' });
  await toMainSky(page, null);
  await setPlace(page, BERLIN);
  const file = await page.evaluate((t) => window.asterism.runFile(t, 'real-sky'), `where ${BERLIN}
clock ${EVENING}:00+02:00
load 1
frames 3
expect up Moon == true
expect up Jupiter == true
call CameraLerp.BackButtonIssue
turn "Main Camera" 342 271 0
frames 3
`);
  assert.equal(file.status, 0, file.output);
  await pageSettled(page, { names: true });
  await save(page, 'real-sky.png');
});

test('pointing mode: the phone held up toward the Moon', async () => {
  const page = await berlinEvening();
  // Straight at the Moon, upright, as the browser reports it from magnetic
  // north; smoothing off, so that the view stands where the reading puts it.
  const declination = geomagnetism.model(new Date(`${EVENING}:00+02:00`)).point([52.52, 13.405, 0]).decl;
  const [alt, az] = await numbers(page, 'altaz Moon');
  await page.evaluate(() => localStorage.setItem('asterism.smoothing', 'off'));
  const magnetic = (((az - declination) % 360) + 360) % 360;
  const reading = { alpha: (360 - magnetic) % 360, beta: 90 + alt, gamma: 0, absolute: true };
  const send = () => page.evaluate((r) => window.dispatchEvent(new DeviceOrientationEvent('deviceorientationabsolute', r)), reading);
  await send();
  await page.locator('button[data-op="gyroscopeClose"]:visible').click();
  await send();
  await run(page, 'frames 3');
  assert.equal(await page.evaluate(() => window.Module._asterism_pointing()), 1);
  await pageSettled(page, { names: true });
  await save(page, 'pointing.png');
});

test("a focus view: Orion's own camera, without the main sky's names", async () => {
  // Opened as a person opens it, by a double tap on the figure; the first
  // use's tip dismissed.
  const orion = 'CameraLerp.constilationsHide[7]';
  const page = await app.open({ driven: true });
  const touch = await touchScreen(page);
  await toMainSky(page, `call CameraLerp.BackButtonIssue\nlook ${orion}\nframes 2`);
  await doubleTap(page, touch, await toCss(page, await numbers(page, `screenpos ${orion}`)));
  await runChecked(page, 'frames 2\nexpect active CameraLerp.orionMCam == true\ncall CameraLerp.BackButtonIssue\nframes 60');
  await pageSettled(page);
  await save(page, 'focus.png');
});
