// Accessible to everyone, on a phone in the app's own frame loop: an
// automated audit (axe-core) of the login screen, the main sky, a focus view,
// the menus and the gallery finds no violation, the visible text of every
// control being part of its accessible name; and the page itself zooms with
// two fingers on a panel of text, while two fingers on the sky are the sky's.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { before, test } from 'node:test';
import { appSuite, logIn, onTheSky, pageFrames, pageSettled, touchScreen } from './lib/app.mjs';
import { press, reachAndPress } from './lib/app-reach.mjs';

const axePath = createRequire(import.meta.url).resolve('axe-core/axe.min.js');
const app = appSuite();
let page;

before(async () => {
  // The audit's script is added to the page by the test, past the page's
  // own content policy, which allows only the app's files.
  page = await app.open({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, bypassCSP: true });
});

/** The audit's violations on the page as it is, one line each. */
async function audit() {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ path: axePath });
  // The screen as it stands once the app has shown what was pressed and the
  // controls' colour transitions have ended (the contrast is read from them).
  await pageSettled(page);
  const violations = await page.evaluate(async () => {
    const result = await window.axe.run(document, {
      // The check that a control's visible text is part of its name is
      // still marked experimental in axe; it is part of this audit.
      rules: { 'label-content-name-mismatch': { enabled: true } },
    });
    return result.violations.map((v) => ({ id: v.id, help: v.help, nodes: v.nodes.map((n) => n.target.join(' ')).slice(0, 6) }));
  });
  return violations.map((v) => `${v.id} (${v.help}): ${v.nodes.join(', ')}`);
}

const screens = [
  { what: 'the login screen', reach: async () => {} },
  {
    what: 'the main sky',
    reach: async () => {
      await logIn(page);
      await onTheSky(page);
    },
  },
  { what: 'the menu', reach: () => reachAndPress(page, { name: 'Open the menu' }) },
  { what: 'the settings', reach: () => press(page, { name: 'Open the settings' }) },
  { what: "the gallery's Orion page", reach: async () => {
    await press(page, { name: 'Close the settings' });
    await press(page, { name: 'Open the Orion page' });
  } },
  { what: "Orion's focus view and its information", reach: async () => {
    await press(page, { name: 'Close the gallery pages', group: 'Orion' });
    await press(page, { name: 'Close the menu' });
    await page.locator('.drawer-handle[aria-expanded="true"]').click().catch(() => {});
    await press(page, { name: 'Open the list of constellations' });
    await press(page, { name: 'Show Orion' });
    await press(page, { name: 'About Orion' });
  } },
];

for (const { what, reach } of screens) {
  test(`an audit of ${what} finds no violation`, async () => {
    await reach();
    assert.deepEqual(await audit(), []);
  });
}

test('two fingers on a panel of text zoom the page; on the sky the page stays as it is', async () => {
  const touch = await touchScreen(page);
  const scale = () => page.evaluate(() => window.visualViewport.scale);
  // Two fingers apart from `at` (or together, `by` < 0), ten moves a frame apart.
  const pinch = async ([x, y], by = 8) => {
    const from = by > 0 ? 20 : 100;
    await touch.start([x - from, y], [x + from, y]);
    for (let i = 1; i <= 10; ++i) {
      await touch.move([x - from - i * by, y], [x + from + i * by, y]);
      await pageFrames(page, 1);
    }
    await touch.end();
    // The browser's zoom comes to rest.
    await page.waitForFunction(() => {
      const state = (window.scaleState ??= { last: NaN, same: 0 });
      state.same = window.visualViewport.scale === state.last ? state.same + 1 : 0;
      state.last = window.visualViewport.scale;
      if (state.same < 5) return false;
      delete window.scaleState;
      return true;
    }, null, { polling: 'raf' });
  };
  // The information panel of the focus view is open.
  const panel = await page.getByRole('group', { name: 'About Orion', exact: true }).boundingBox();
  assert.equal(await scale(), 1);
  await pinch([panel.x + panel.width / 2, panel.y + panel.height / 2]);
  assert.ok((await scale()) > 1.2, `a pinch on the information panel left the page at ${await scale()}x`);
  // Pinched back to the page's own size (it zooms out no further), and to the main sky.
  for (let i = 0; i < 4 && (await scale()) > 1.01; ++i) await pinch([195, 300], -8);
  assert.ok((await scale()) < 1.01, `the page stays zoomed at ${await scale()}x`);
  await press(page, { name: 'Close the panels about Orion', group: 'About Orion' });
  await press(page, { name: 'Back to the sky' });
  // The view flies back to the main sky, its names come back.
  await pageSettled(page, { names: true });
  const sky = await page.evaluate(() => {
    const el = document.getElementById('sky');
    for (let y = innerHeight * 0.3; y < innerHeight * 0.7; y += 10)
      for (let x = innerWidth * 0.3; x < innerWidth * 0.7; x += 10) if (document.elementFromPoint(x, y) === el) return [x, y];
    return null;
  });
  assert.ok(sky, 'no free sky in the middle of the screen');
  await pinch(sky);
  assert.equal(await scale(), 1, 'a pinch on the sky zoomed the page');
});

test('the page raised no errors', () => {
  assert.deepEqual(page.errors.map(String), []);
});
