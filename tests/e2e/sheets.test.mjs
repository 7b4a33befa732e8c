// One sheet at a time, on a phone in the app's own frame loop: a panel
// opened over another (the myth over the information, a menu page over the
// menu, a summary over its gallery page) hides the one beneath, which is
// neither seen nor reachable, and closing the top one shows it again.
import assert from 'node:assert/strict';
import { before, test } from 'node:test';
import { appSuite, logIn, onTheSky, pageFrames } from './lib/app.mjs';
import { menus, press, reachAndPress } from './lib/app-reach.mjs';

const app = appSuite();
let page;

before(async () => {
  page = await app.open({ viewport: { width: 390, height: 844 } });
  await logIn(page);
  await onTheSky(page);
});

const group = (name) => page.getByRole('group', { name, exact: true });

/** Whether any part of the sheet `name` can be seen: shown and the topmost thing somewhere on it. */
function seen(name) {
  return group(name).evaluateAll((els) => els.some((el) => {
    if (el.closest('[hidden]') || getComputedStyle(el).visibility === 'hidden') return false;
    const r = el.getBoundingClientRect();
    for (let y = r.top + 4; y < r.bottom; y += 16)
      for (let x = r.left + 4; x < r.right; x += 16) {
        const top = document.elementFromPoint(x, y);
        if (top && el.contains(top)) return true;
      }
    return false;
  }));
}

async function expectSeen(name, want, when) {
  // A sheet shows or hides with the next frame, which a busy machine may take a while to draw.
  for (const deadline = Date.now() + 10000; (await seen(name)) !== want && Date.now() < deadline;) await pageFrames(page, 1);
  assert.equal(await seen(name), want, `${when}, "${name}" is ${want ? 'not seen' : 'seen'}`);
}

// Each road: how to open the lower sheet, the upper one, and close the upper
// one (null where closing it closes both, as the focus view's panels do).
const roads = [
  {
    what: 'the myth over the information',
    lower: 'About Orion',
    upper: 'Myth of Orion',
    openLower: async () => {
      await press(page, { name: 'Open the list of constellations' });
      await press(page, { name: 'Show Orion' });
      await press(page, { name: 'About Orion' });
    },
    openUpper: () => press(page, { name: 'The myth of Orion' }),
    closeUpper: async () => {
      await press(page, { name: 'Close the panels about Orion', group: 'Myth of Orion' });
      await press(page, { name: 'Back to the sky' });
    },
    lowerAfterClose: false,
  },
  {
    what: 'a menu page over the menu',
    lower: 'Menu',
    upper: 'Settings',
    openLower: () => reachAndPress(page, { name: 'Open the menu' }),
    openUpper: () => press(page, { name: 'Open the settings' }),
    closeUpper: () => press(page, { name: 'Close the settings' }),
    after: async () => {
      await press(page, { name: 'Close the menu' });
      // The drawer the menu was reached through folds again.
      const handle = page.locator('.drawer-handle[aria-expanded="true"]');
      if (await handle.count()) await handle.click();
    },
    lowerAfterClose: true,
  },
  {
    what: 'the summary over its gallery page',
    lower: 'Orion',
    upper: 'Orion summary',
    openLower: () => reachAndPress(page, { name: 'Open the Orion page' }, ['Gallery', ...menus]),
    openUpper: () => press(page, { name: 'Show the encyclopedia summary of Orion' }),
    closeUpper: () => press(page, { name: 'Close', group: 'Orion summary' }),
    // The gallery's Close closes its pages and summaries together.
    lowerAfterClose: false,
  },
];

for (const road of roads) {
  test(`${road.what}: the sheet on top hides the one beneath until it closes`, async () => {
    await road.openLower();
    await expectSeen(road.lower, true, 'opened alone');
    await road.openUpper();
    await expectSeen(road.upper, true, `with "${road.upper}" opened over it`);
    await expectSeen(road.lower, false, `with "${road.upper}" opened over it`);
    // Out of reach too: no control of the covered sheet takes a press.
    const reachable = await group(road.lower).evaluateAll((els) => els.some((el) => !el.closest('[inert]')));
    assert.equal(reachable, false, `"${road.lower}" can still be reached under "${road.upper}"`);
    await road.closeUpper();
    await expectSeen(road.upper, false, `after closing "${road.upper}"`);
    if (road.lowerAfterClose) await expectSeen(road.lower, true, `after closing "${road.upper}"`);
    await road.after?.();
  });
}

test('the page raised no errors', () => {
  assert.deepEqual(page.errors.map(String), []);
});
