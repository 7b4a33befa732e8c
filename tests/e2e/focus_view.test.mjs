// What a person sees around a constellation's focus view, in the app's own
// frame loop: the page's Find is offered only on the main sky (not on the
// login screen, not in a focus view, where it could neither turn the view
// nor guide to anything), and comes back with the main sky.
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

/** Orion's focus view, reached by typing its name in the search as a person does. */
async function toOrion(page) {
  await reachAndPress(page, { name: 'Search a constellation by name' }, openers);
  await page.getByRole('textbox', { name: 'Constellation name' }).pressSequentially('orion', { delay: 60 });
  await page.getByRole('button', { name: 'Back to the sky' }).waitFor();
  await pageSettled(page);
}

test('Find is offered on the main sky only: not on the login screen nor in a focus view, and again after Back', async () => {
  const page = await app.open();
  await page.getByRole('button', { name: /log in/i }).waitFor();
  assert.equal(await findShown(page), false, 'Find is offered on the login screen');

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
  for (const part of ['#find-panel', '#find-card', '#find-arrow', '#find-ring'])
    assert.equal(await page.locator(part).isVisible(), false, `${part} is shown in the focus view`);

  await press(page, { name: 'Back to the sky' });
  await find.waitFor();
  await pageSettled(page);
  assert.equal(await findShown(page), true);
  assert.equal(await page.locator('#find-card').isVisible(), false, 'the ended guiding came back');
  assert.deepEqual(page.errors.map(String), []);
});
