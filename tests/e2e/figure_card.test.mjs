// A double tap on a constellation that has no page of its own, as a finger
// does it on the live page: a card names it and says a line about it, and
// closes with its control; a constellation with a page still opens it.
import assert from 'node:assert/strict';
import { before, test } from 'node:test';
import { appSuite, doubleTap, numbers, run, runChecked, toCss, touchScreen } from './lib/app.mjs';

const app = appSuite();
let page;

before(async () => {
  page = await app.mainSky();
});

async function doubleTapOn(target) {
  // Apart from any tap before, so that these two are a double tap.
  await runChecked(page, `wait 1\nlook ${target}\nframe`);
  const [x, y] = await toCss(page, await numbers(page, `screenpos ${target}`));
  await doubleTap(page, await touchScreen(page), [x, y]);
  await run(page, 'frames 2');
}

const card = () => page.getByRole('group', { name: 'About the constellation' });

test('a double tap on Cetus shows its name and a line about it; Close closes it', async () => {
  assert.equal(await card().isVisible(), false);
  await doubleTapOn('con:Cetus');
  await card().waitFor({ state: 'visible', timeout: 5000 });
  assert.equal(await card().locator('.panel-title').textContent(), 'Cetus');
  assert.match(await card().textContent(), /The Whale: the sea monster of Greek myth .* Its brightest star is Diphda \(magnitude 2\.0\)\./);
  assert.match(await card().textContent(), /has no page of its own/);
  // The main sky stays as it was underneath.
  await runChecked(page, 'expect active CameraLerp.Menupanel == true\nexpect active CameraLerp.orionMCam == false');
  await card().getByRole('button', { name: 'Close the card' }).click();
  await run(page, 'frames 2');
  assert.equal(await card().isVisible(), false);
});

test('a double tap on Orion opens its focus view, with no card', async () => {
  await doubleTapOn('CameraLerp.constilationsHide[7]');
  await runChecked(page, 'expect active CameraLerp.orionMCam == true');
  assert.equal(await card().isVisible(), false);
  assert.deepEqual(page.errors.map(String), []);
});
