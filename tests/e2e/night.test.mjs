// Night mode in the browser: its one control turns the page and the sky red
// on black (every pixel of a screenshot and every computed colour of the
// page without green or blue), it is kept across starts, and turning it off
// brings the colours back.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { before, test } from 'node:test';
import { artifactPath } from './lib/browser.mjs';
import { appSuite, decodePng, framesUntil, pageFrames, reloadApp, run, runChecked } from './lib/app.mjs';

// Berlin on a spring evening: a sky with bodies, their labels and the horizon.
const evening = 'where 52.52 13.405 34\nframes 2\ncall CameraLerp.BackButtonIssue\nturn "Main Camera" 342 271 0\nframes 3';

const app = appSuite();
let page;

before(async () => {
  page = await app.mainSky({ lines: evening });
});

const toggle = () => page.getByRole('button', { name: 'Night mode' });

/** A screenshot of the page as drawn after a few frames, decoded. */
async function shot(name) {
  await run(page, 'frames 2');
  // Once the controls' short colour transitions have ended, and the display
  // loop has drawn the newest frame (at the page's next refresh).
  await page.waitForFunction(() => document.getAnimations().length === 0);
  await pageFrames(page);
  const png = await page.screenshot();
  writeFileSync(artifactPath(name), png);
  return decodePng(png);
}

/** How many pixels carry green or blue above `tolerance`, and how many are lit red. */
function colours({ width, height, channels, pixels }, tolerance = 3) {
  let tinted = 0, red = 0;
  for (let i = 0; i < width * height; ++i) {
    const p = i * channels;
    if (pixels[p + 1] > tolerance || pixels[p + 2] > tolerance) ++tinted;
    if (pixels[p] > 60) ++red;
  }
  return { tinted, red };
}

/** Every colour the page computes for its shown elements that has green or blue. */
function tintedStyles() {
  return page.evaluate(() => {
    const props = ['color', 'background-color', 'border-top-color', 'border-bottom-color', 'border-left-color',
      'border-right-color', 'outline-color', 'caret-color'];
    const found = [];
    for (const el of document.querySelectorAll('body, body *')) {
      if (el.closest('svg') || el.getClientRects().length === 0) continue;
      const style = getComputedStyle(el);
      if (style.visibility === 'hidden') continue;
      for (const prop of props) {
        const m = style.getPropertyValue(prop).match(/rgba?\(([\d.]+),\s*([\d.]+),\s*([\d.]+)/);
        if (m && (Number(m[2]) > 0 || Number(m[3]) > 0)) found.push(`${el.tagName.toLowerCase()}.${el.className} ${prop} ${m[0]}`);
      }
    }
    return found;
  });
}

test('night mode turns every pixel and every colour of the page red, and is kept across starts', async () => {
  const day = colours(await shot('night-before.png'));
  assert.ok(day.tinted > 1000, 'the day colours have no green or blue to take away');
  assert.equal(await toggle().getAttribute('aria-pressed'), 'false');

  await toggle().click();
  assert.equal(await toggle().getAttribute('aria-pressed'), 'true');
  assert.equal(await page.evaluate(() => localStorage.getItem('asterism.night')), '1');
  // Colours change with the controls' short transitions.
  await page.waitForFunction(() => getComputedStyle(document.querySelector('#night-toggle')).backgroundColor.match(/rgba?\(\d+, 0, 0/));
  const night = colours(await shot('night-mode.png'));
  assert.equal(night.tinted, 0, `${night.tinted} pixels keep green or blue`);
  assert.ok(night.red > 500, `only ${night.red} pixels are lit red: the page went dark instead`);
  assert.deepEqual(await tintedStyles(), []);
  // Under the pointer (where a tap on a phone leaves it) the pressed control still reads.
  await toggle().hover();
  const contrast = () => page.evaluate(() => {
    const s = getComputedStyle(document.querySelector('#night-toggle'));
    const lum = (c) => {
      const [r, g, b] = c.match(/[\d.]+/g).slice(0, 3).map((v) => Number(v) / 255).map((v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4));
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const [a, b] = [lum(s.color), lum(s.backgroundColor)].sort((x, y) => y - x);
    return (a + 0.05) / (b + 0.05);
  });
  await page.waitForFunction(() => !document.querySelector('#night-toggle').getAnimations().length);
  assert.ok(await contrast() >= 3, `the pressed night control's text has a contrast of ${await contrast()} on it under the pointer`);
  await page.mouse.move(1, 1);

  // The next start is in night mode from its first frame.
  await reloadApp(page);
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('night')), true);
  // Still logged in: straight to the sky.
  await framesUntil(page, 'scene', '1');
  await runChecked(page, evening);
  assert.equal(colours(await shot('night-restarted.png')).tinted, 0);

  await toggle().click();
  assert.equal(await page.evaluate(() => localStorage.getItem('asterism.night')), null);
  await page.waitForFunction(() => !getComputedStyle(document.querySelector('#night-toggle')).backgroundColor.match(/rgba?\(\d+, 0, 0/));
  const back = colours(await shot('night-off.png'));
  assert.ok(back.tinted > 1000, 'turning night mode off left the page red');
});

test('night mode reaches the sheets of Time, Place and Find and the browser\'s own parts of their fields', async () => {
  await toggle().click();
  await page.waitForFunction(() => getComputedStyle(document.querySelector('#night-toggle')).backgroundColor.match(/rgba?\(\d+, 0, 0/));
  try {
    // Each sheet with its fields as a person leaves them: the date's calendar
    // button, a ticked box, a search field's clearing cross, a list.
    const sheets = [
      ['time', async () => page.getByRole('button', { name: 'Time', exact: true }).click(), () => page.getByRole('button', { name: 'Close the time' }).click()],
      ['place', async () => {
        await page.getByRole('button', { name: /^(Place|Set your place)/ }).click();
        await page.getByRole('searchbox', { name: 'Find a city' }).fill('par');
      }, () => page.getByRole('dialog', { name: 'Your place' }).getByRole('button', { name: 'Close', exact: true }).click()],
      ['find', async () => {
        await page.getByRole('button', { name: 'Find', exact: true }).click();
        await page.getByRole('searchbox', { name: /find a star/i }).fill('sirius');
      }, () => page.getByRole('button', { name: 'Close Find' }).click()],
    ];
    const tinted = {};
    for (const [name, open, close] of sheets) {
      await open();
      tinted[name] = colours(await shot(`night-${name}.png`)).tinted;
      await close();
    }
    assert.deepEqual(tinted, { time: 0, place: 0, find: 0 }, 'pixels that keep green or blue with each sheet open');
  } finally {
    await toggle().click();
  }
});
