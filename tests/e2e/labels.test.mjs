// The sky's names belong to the view that draws them. On a phone in driven
// mode (?sim): looking at Orion shows its name on its figure; each road into
// a focus view (the list's button, the search, a double tap on the figure)
// draws the focus camera over the whole screen, and none of the main sky's
// names may stay at its old place there. Back brings them back where the
// main sky has them.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { launchBrowser } from './lib/browser.mjs';
import { elementOf, framesUntil, logIn, numbers, openApp, run, runChecked, startAppServer, toCss, touchScreen } from './lib/app.mjs';
import { button, press } from './lib/app-reach.mjs';

const orion = 'CameraLerp.constilationsHide[7]';
let browser, server, page, touch;

before(async () => {
  browser = await launchBrowser();
  server = await startAppServer();
  page = await openApp(browser, server, { driven: true });
  touch = await touchScreen(page);
  await logIn(page);
  await framesUntil(page, 'scene', '1');
  await run(page, 'frames 3');
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

/** The sky names the page shows: text and place (CSS px of the page). */
function shownLabels() {
  return page.evaluate(() => [...document.querySelectorAll('#sky-labels > *')]
    .filter((el) => !el.hidden && getComputedStyle(el).display !== 'none')
    .map((el) => {
      const m = /translate\(([-\d.]+)px, ([-\d.]+)px\)/.exec(el.style.transform);
      return { text: el.textContent, at: m ? [Number(m[1]), Number(m[2])] : null };
    }));
}

async function lookAtOrion() {
  await runChecked(page, `look ${orion}\nframes 2`);
  const [x, y] = await toCss(page, await numbers(page, `screenpos ${orion}`));
  const label = (await shownLabels()).find((l) => l.text === 'Orion');
  assert.ok(label?.at, 'looking at Orion, its name is not on the screen');
  // Its name stands on the figure: within a figure's reach of its centre.
  assert.ok(Math.hypot(label.at[0] - x, label.at[1] - y) < 120, `"Orion" is written at ${label.at}, the figure is at ${[x, y].map(Math.round)}`);
  return [x, y];
}

async function doubleTap([x, y]) {
  for (let i = 0; i < 2; ++i) {
    await touch.start([x, y]);
    await run(page, 'frame');
    await touch.end();
    await run(page, 'frame');
  }
}

const roads = [
  {
    name: 'the list of constellations',
    open: async () => {
      await press(page, { name: 'Open the list of constellations' });
      await run(page, 'frame');
      await press(page, { name: 'Show Orion' });
    },
  },
  {
    name: 'the search',
    open: async () => {
      await press(page, { name: 'Search a constellation by name' });
      await run(page, 'frame');
      const field = await elementOf(page, 'DropdownFilter.mainInput');
      await field.click();
      for (const letter of 'orion') {
        await field.press(letter);
        await run(page, 'frame');
      }
    },
  },
  { name: 'a double tap on the figure', open: doubleTap },
];

for (const { name, open } of roads) {
  test(`a focus view opened through ${name} shows none of the main sky's names`, async () => {
    const at = await lookAtOrion();
    await open(at);
    await run(page, 'frames 30');
    await button(page, { name: 'Back to the sky' }).last().waitFor({ state: 'visible', timeout: 5000 });
    assert.deepEqual(await shownLabels(), [], 'names of the main sky stay on the focus view');
    await button(page, { name: 'Back to the sky' }).last().click();
    await run(page, 'frames 40');
    await lookAtOrion();
  });
}

test('the page raised no errors', () => {
  assert.deepEqual(page.errors.map(String), []);
});
