// The sky with a mouse, on a desktop, frame by frame in driven mode (?sim):
// a double click on a figure comes between two frames, both clicks at once,
// as a quick hand gives them on a slow frame. It opens the figure's focus
// view, Back returns to the main sky and the sky stays there: no click is
// left held, opening the figure again at every frame.
import assert from 'node:assert/strict';
import { before, test } from 'node:test';
import { appSuite, numbers, run, runChecked, toCss } from './lib/app.mjs';
import { button } from './lib/app-reach.mjs';

const orion = 'CameraLerp.constilationsHide[7]';
const app = appSuite();
let page;

before(async () => {
  page = await app.mainSky({ phone: false, viewport: { width: 1280, height: 800 }, lines: 'frames 3' });
});

test('a double click on Orion opens its focus view, and Back returns to the sky for good', async () => {
  await runChecked(page, `look ${orion}\nframes 2`);
  const [x, y] = await toCss(page, await numbers(page, `screenpos ${orion}`));
  await page.mouse.dblclick(x, y);
  await run(page, 'frames 30');
  await runChecked(page, 'expect active CameraLerp.orionMCam == true');
  const back = button(page, { name: 'Back to the sky' }).filter({ visible: true });
  await back.waitFor({ state: 'visible', timeout: 5000 });
  await back.click();
  await run(page, 'frames 60');
  await runChecked(page, 'expect active CameraLerp.orionMCam == false\nexpect active CameraLerp.Menupanel == true');
  assert.equal(await back.count(), 0, 'the focus view is back after Back: the double click is still held');
  // A single click on the sky later opens nothing.
  await page.mouse.click(x, y);
  await run(page, 'frames 30');
  await runChecked(page, 'expect active CameraLerp.orionMCam == false');
});

test('the page raised no errors', () => {
  assert.deepEqual(page.errors.map(String), []);
});
