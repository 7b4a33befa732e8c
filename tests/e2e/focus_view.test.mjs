// What a person sees around a constellation's focus view, in the app's own
// frame loop: the page's Find, time and place are offered only on the main
// sky (not on the login screen, not in a focus view, which they do not act
// on), and come back with the main sky; a focus view says which
// constellation it shows, and the main sky's own controls ("Reset view",
// the lines bar) leave it and come back after it.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { appSuite, logIn, onTheSky, pageFrames, pageSettled } from './lib/app.mjs';
import { press, reachAndPress } from './lib/app-reach.mjs';

const app = appSuite();
const openers = ['Gallery', 'Main menu', 'Open the menu'];

/** Whether the page's Find control can be seen, after the page's next frames. */
async function findShown(page) {
  await pageFrames(page);
  return page.getByRole('button', { name: 'Find', exact: true }).isVisible();
}

/** Which of the page's time and place controls can be seen (read after findShown). */
async function skyToolsShown(page) {
  const shown = [];
  for (const tool of ['.time-open', '.place-open']) if (await page.locator(tool).isVisible()) shown.push(tool);
  return shown;
}

/** Orion's focus view, reached by typing its name in the search as a person does. */
async function toOrion(page) {
  await reachAndPress(page, { name: 'Search a constellation by name' }, openers);
  await page.getByRole('textbox', { name: 'Constellation name' }).pressSequentially('orion', { delay: 60 });
  await page.getByRole('button', { name: 'Back to the sky' }).waitFor();
  await pageSettled(page);
}

test('Find, the time and the place are offered on the main sky only: not on the login screen nor in a focus view, and again after Back', async () => {
  const page = await app.open();
  await page.getByRole('button', { name: /log in/i }).waitFor();
  assert.equal(await findShown(page), false, 'Find is offered on the login screen');
  assert.deepEqual(await skyToolsShown(page), [], 'the sky\'s time or place is offered on the login screen');

  await logIn(page);
  await onTheSky(page);
  const find = page.getByRole('button', { name: 'Find', exact: true });
  await find.waitFor();

  // A star found and its card open: the focus view ends the guiding too.
  await find.click();
  await page.getByRole('searchbox', { name: /find a star/i }).pressSequentially('betelgeuse');
  await page.locator('#find-panel .find-choice').first().click();
  await page.locator('#find-card').waitFor();

  await toOrion(page);
  assert.equal(await findShown(page), false, 'Find is offered in the focus view');
  assert.deepEqual(await skyToolsShown(page), [], 'the sky\'s time or place is offered in the focus view');
  for (const part of ['#find-panel', '#find-card', '#find-arrow', '#find-ring'])
    assert.equal(await page.locator(part).isVisible(), false, `${part} is shown in the focus view`);

  await press(page, { name: 'Back to the sky' });
  await find.waitFor();
  await pageSettled(page);
  assert.equal(await findShown(page), true);
  assert.deepEqual(await skyToolsShown(page), ['.time-open', '.place-open']);
  assert.equal(await page.locator('#find-card').isVisible(), false, 'the ended guiding came back');
  assert.deepEqual(page.errors.map(String), []);
});

// The main sky's controls that act on it alone.
const mainSkyOnly = ['Reset view', 'Hide lines of the constellations', 'Show lines of the constellations'];

test('a focus view is titled with its constellation, clear of the controls, without the main sky\'s own controls', async () => {
  for (const [width, height] of [[390, 844], [844, 390]]) {
    const page = await app.open({ viewport: { width, height } });
    const where = `${width}x${height}`;
    await logIn(page);
    await onTheSky(page);
    await pageSettled(page);
    for (const name of mainSkyOnly) assert.equal(await page.getByRole('button', { name }).isVisible(), true, `${where}: no "${name}" on the main sky`);

    await toOrion(page);
    const title = page.locator('.focus-title');
    assert.equal(await title.isVisible(), true, `${where}: the focus view has no title`);
    assert.equal(await title.textContent(), 'Orion');
    for (const name of mainSkyOnly) assert.equal(await page.getByRole('button', { name }).isVisible(), false, `${where}: "${name}" stays in the focus view`);
    // Read whole, on the screen, under no control.
    const faults = await title.evaluate((el) => {
      const r = el.getBoundingClientRect();
      const out = [];
      if (el.scrollWidth > el.clientWidth) out.push('its name is cut');
      if (r.left < 0 || r.top < 0 || r.right > innerWidth || r.bottom > innerHeight) out.push('it runs off the screen');
      for (const c of document.querySelectorAll('button, input')) {
        if (!c.checkVisibility() || c.closest('[inert]')) continue;
        const b = c.getBoundingClientRect();
        if (Math.min(r.right, b.right) - Math.max(r.left, b.left) > 1 && Math.min(r.bottom, b.bottom) - Math.max(r.top, b.top) > 1)
          out.push(`it lies under "${c.getAttribute('aria-label') || c.textContent.trim()}"`);
      }
      return out;
    });
    assert.deepEqual(faults, [], `${where}: the title`);

    await press(page, { name: 'Back to the sky' });
    await pageSettled(page);
    assert.equal(await title.isVisible(), false, `${where}: the title stays on the main sky`);
    for (const name of mainSkyOnly) assert.equal(await page.getByRole('button', { name }).isVisible(), true, `${where}: "${name}" is not back`);
    assert.deepEqual(page.errors.map(String), []);
    await page.context().close();
  }
});

// The first-use tip teaches the main sky (a double tap opens a
// constellation, Back returns): a focus view opened from the list of
// constellations, which leaves it undismissed, does not carry it over its
// figure, and the main sky shows it again until it is dismissed.
test('the first-use tip stays on the main sky: not in a focus view, and again after Back', async () => {
  const page = await app.open({ viewport: { width: 390, height: 844 } });
  await logIn(page);
  await onTheSky(page);
  const tip = page.getByRole('button', { name: /^Double-tap a constellation to open it/ });
  await pageSettled(page);
  assert.equal(await tip.isVisible(), true, 'no first-use tip on the main sky');

  await reachAndPress(page, { name: 'Open the list of constellations' }, openers);
  await press(page, { name: 'Show Orion' });
  await page.getByRole('button', { name: 'Back to the sky' }).waitFor();
  await pageSettled(page);
  assert.equal(await tip.isVisible(), false, 'the first-use tip is over the focus view');
  assert.equal(await page.locator('.focus-title').textContent(), 'Orion');

  await press(page, { name: 'Back to the sky' });
  await pageSettled(page);
  assert.equal(await tip.isVisible(), true, 'the first-use tip is not back on the main sky');
  assert.deepEqual(page.errors.map(String), []);
});
