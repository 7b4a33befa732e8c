// What a person reads on a phone, in the app's own frame loop (no ?sim): the
// first view names the figure it faces, clear of every control (the tip over
// the sky included), upright and on its side; the gallery's summary uses
// the width of its sheet; the list of constellations keeps its Close in its
// own corner, on the screen and clear of the controls around it.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { appSuite, logIn, onTheSky, pageSettled } from './lib/app.mjs';
import { button, menus, press, reachAndPress } from './lib/app-reach.mjs';

const app = appSuite();

const phones = [
  { width: 360, height: 640 },
  { width: 390, height: 844 },
  { width: 844, height: 390 },
];

async function openSky({ width, height }) {
  const page = await app.open({ phone: false, viewport: { width, height }, deviceScaleFactor: 1, isMobile: true, hasTouch: true });
  await logIn(page);
  await onTheSky(page);
  return page;
}

/** The boxes (CSS px) of the buttons a person sees. */
const controlBoxes = (page) => page.evaluate(() => [...document.querySelectorAll('button')]
  .filter((el) => el.checkVisibility({ visibilityProperty: true }) && !el.closest('[inert]'))
  .map((el) => {
    const r = el.getBoundingClientRect();
    return { name: el.getAttribute('aria-label') || el.textContent.trim(), box: [r.left, r.top, r.right, r.bottom] };
  })
  .filter(({ box }) => box[2] - box[0] >= 1 && box[3] - box[1] >= 1));

const overlap = (a, b) => Math.min(a[2], b[2]) - Math.max(a[0], b[0]) > 1 && Math.min(a[3], b[3]) - Math.max(a[1], b[1]) > 1;

for (const size of phones) {
  test(`on a ${size.width}x${size.height} phone the first view names Orion where nothing covers it`, async () => {
    const page = await openSky(size);
    // The page places the names at its frames: read once it has come to rest.
    await pageSettled(page, { names: true });
    const orion = page.locator('#sky-labels > .figure-name', { hasText: /^Orion$/ });
    const seen = await orion.evaluate((el) => !el.hidden && el.checkVisibility({ visibilityProperty: true, opacityProperty: true }));
    const where = await orion.boundingBox();
    const box = [where.x, where.y, where.x + where.width, where.y + where.height];
    const under = (await controlBoxes(page)).filter((c) => overlap(c.box, box)).map((c) => c.name);
    assert.ok(seen, `the first view does not name Orion (its name is hidden; the controls at its place: ${under.join(', ') || 'none'})`);
    assert.deepEqual(under, [], 'Orion\'s name lies under controls');
    assert.ok(box[0] >= 0 && box[1] >= 0 && box[2] <= size.width && box[3] <= size.height, `Orion's name is cut by the screen's edge (${box.map(Math.round)})`);
    assert.deepEqual(page.errors.map(String), []);
  });
}

test("on a small phone the gallery's summary is written across its sheet", async () => {
  const page = await openSky(phones[0]);
  await reachAndPress(page, { name: 'Open the Orion page' }, ['Gallery', ...menus]);
  await press(page, { name: 'Show the encyclopedia summary of Orion' });
  const sheet = page.getByRole('group', { name: 'Orion summary' }).or(page.locator('.encyclopedia:visible')).first();
  await sheet.waitFor({ state: 'visible' });
  const widths = await sheet.evaluate((el) => {
    const style = getComputedStyle(el);
    const inner = el.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    // The width the text itself takes.
    const textWidth = (f) => {
      const range = document.createRange();
      range.selectNodeContents(f);
      return range.getBoundingClientRect().width;
    };
    return { inner, facts: [...el.querySelectorAll('.fact')].map((f) => [f.textContent, textWidth(f)]) };
  });
  assert.ok(widths.facts.length >= 5, 'the summary shows no facts');
  // Its longest facts run across the sheet, not down a narrow column.
  const area = widths.facts.find(([t]) => t.startsWith('Area'));
  assert.ok(area[1] > widths.inner * 0.75, `"${area[0]}" is squeezed into ${Math.round(area[1])} of ${Math.round(widths.inner)} px`);
});

for (const size of [phones[0], phones[2]]) {
  test(`on a ${size.width}x${size.height} phone the list of constellations keeps its Close in its own corner`, async () => {
    const page = await openSky(size);
    await press(page, { name: 'Open the list of constellations' });
    const close = button(page, { name: 'Close the list of constellations' });
    await close.waitFor({ state: 'visible' });
    const list = page.locator('.constellation-list');
    const [c, l] = [await close.boundingBox(), await list.boundingBox()];
    assert.ok(c.x >= l.x && c.y >= l.y && c.x + c.width <= l.x + l.width && c.y + c.height <= l.y + l.height,
      `Close (${Math.round(c.x)},${Math.round(c.y)} ${Math.round(c.width)}x${Math.round(c.height)}) lies outside its list (${Math.round(l.x)},${Math.round(l.y)} ${Math.round(l.width)}x${Math.round(l.height)})`);
    assert.ok(c.width < l.width / 2, `Close spans ${Math.round(c.width)} of the list's ${Math.round(l.width)} px`);
    const box = [c.x, c.y, c.x + c.width, c.y + c.height];
    const others = (await controlBoxes(page)).filter((o) => o.name !== 'Close the list of constellations' && overlap(o.box, box));
    assert.deepEqual(others.map((o) => o.name), [], 'controls lie under Close');
    await close.click();
    await list.waitFor({ state: 'hidden' });
  });
}

// The fields whose example text shows what to type, each on a small phone.
const exampleFields = [
  { what: "Find's field", opener: 'Find', role: 'searchbox', name: 'Find a star, planet, constellation or Messier object' },
  { what: "the place's coordinates", opener: 'Set your place', role: 'textbox', name: 'Coordinates' },
];

for (const { what, opener, role, name } of exampleFields) {
  test(`on a small phone ${what} shows its whole example text`, async () => {
    const page = await openSky(phones[0]);
    await press(page, { name: opener });
    const field = page.getByRole(role, { name, exact: true });
    await field.waitFor({ state: 'visible' });
    const { text, need, room } = await field.evaluate((el) => {
      const style = getComputedStyle(el);
      const probe = document.createElement('span');
      probe.style.cssText = `position:fixed;visibility:hidden;white-space:pre;font:${style.font};letter-spacing:${style.letterSpacing}`;
      probe.textContent = el.placeholder;
      document.body.append(probe);
      const need = probe.getBoundingClientRect().width;
      probe.remove();
      return { text: el.placeholder, need, room: el.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) };
    });
    assert.ok(text.length > 0, 'the field has no example text');
    assert.ok(need <= room, `"${text}" needs ${Math.round(need)} px, the field has ${Math.round(room)}`);
  });
}

test('on a small phone the event dates say "Saved" where it can be read', async () => {
  const page = await openSky(phones[0]);
  await press(page, { name: 'Event dates' });
  await page.getByRole('textbox', { name: /Event 1/ }).fill('Fri 9 Jan, 20:00: star party');
  await press(page, { name: 'Save the event dates' });
  const status = page.locator('.save-status');
  await page.waitForFunction(() => document.querySelector('.save-status')?.textContent === 'Saved', null, { timeout: 5000 });
  // Seen: inside the open panel's visible part and on the screen.
  const seen = await status.evaluate((el) => {
    const r = el.getBoundingClientRect();
    let box = [r.left, r.top, r.right, r.bottom];
    for (let p = el.parentElement; p && p !== document.body; p = p.parentElement) {
      const s = getComputedStyle(p);
      if (s.overflowY === 'visible') continue;
      const c = p.getBoundingClientRect();
      box = [Math.max(box[0], c.left), Math.max(box[1], c.top), Math.min(box[2], c.right), Math.min(box[3], c.bottom)];
    }
    return { shown: (box[3] - box[1]) / r.height, bottom: r.bottom };
  });
  assert.ok(seen.shown > 0.99, `"Saved" is scrolled out of the panel (${Math.round(seen.shown * 100)}% of it shows, its foot at ${Math.round(seen.bottom)} px)`);
});
