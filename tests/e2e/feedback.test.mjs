// What the app tells a person on a phone (390 x 844, in its own frame loop):
// the login is a real form a password manager fills, the gallery's picture
// buttons say what their picture shows and whether it is open, and after
// "Quit" the page offers to open the app again, still logged in.
import assert from 'node:assert/strict';
import { before, test } from 'node:test';
import { account, appSuite, firstFrame, onTheSky, pageShot } from './lib/app.mjs';
import { button, menus, press, reachAndPress } from './lib/app-reach.mjs';

const app = appSuite();
let page;

before(async () => {
  page = await app.open({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 1 });
});

test('the login is a form whose fields say what they hold to a password manager', async () => {
  const name = page.getByRole('textbox', { name: /account name/i });
  const password = page.getByLabel(/password/i);
  const fields = await Promise.all([name, password].map((f) => f.evaluate((el) => ({
    inForm: el.form !== null && el.form === document.querySelector('input[type="password"]').form,
    autocomplete: el.autocomplete,
    name: el.name,
  }))));
  assert.deepEqual(fields, [
    { inForm: true, autocomplete: 'username', name: 'username' },
    { inForm: true, autocomplete: 'current-password', name: 'password' },
  ]);
  // Enter in the password field sends the form as the button would.
  await name.fill(account.name);
  await password.fill(account.password);
  await password.press('Enter');
  await onTheSky(page);
  assert.ok(!page.consoleLines.some((l) => /not contained in a form/.test(l)), 'the browser says the password field is in no form');
});

test('the gallery\'s picture buttons are named by what they show and say whether it is shown', async () => {
  await reachAndPress(page, { name: 'Open the Orion page' }, ['Gallery', ...menus]);
  const orion = page.getByRole('group', { name: 'Orion', exact: true });
  for (const name of ['Figure', 'Stars', 'Star names']) {
    const toggle = orion.getByRole('button', { name, exact: true });
    await toggle.waitFor({ state: 'visible' });
    assert.equal(await toggle.getAttribute('aria-pressed'), 'false', `"${name}" says its picture is shown before it is`);
  }
  // One row of buttons of one size, a name that wraps included ("Star names"
  // on two lines stood taller than the other two).
  const row = async (when) => {
    const boxes = await Promise.all(['Figure', 'Stars', 'Star names'].map((name) => orion.getByRole('button', { name, exact: true }).boundingBox()));
    const same = (v) => new Set(boxes.map((b) => Math.round(b[v]))).size === 1;
    assert.ok(same('y') && same('height'), `${when}, the picture buttons differ: ${JSON.stringify(boxes)}`);
  };
  await row('closed');
  await orion.getByRole('button', { name: 'Stars', exact: true }).click();
  await orion.getByRole('img', { name: /the stars as the eye sees them/ }).waitFor({ state: 'visible', timeout: 5000 });
  await page.waitForFunction(() => [...document.querySelectorAll('button[aria-pressed="true"]')].some((b) => b.textContent.includes('Stars')));
  await row('with a picture open');
  await pageShot(page, 'gallery-picture-buttons.png');
  await press(page, { name: 'Close the gallery pages' });
});

test('after "Quit" the page offers to open the app again, and that opens it', async () => {
  await reachAndPress(page, { name: 'Quit the app' }, menus);
  const again = button(page, { name: 'Open the app again' });
  await again.waitFor({ state: 'visible', timeout: 5000 });
  assert.match(await page.locator('#status').textContent(), /ended/);
  await pageShot(page, 'quit.png');
  // The page loads anew: what follows is read from the new one, not the
  // ended one (which had its first frame too).
  const reloaded = page.waitForEvent('load', { timeout: 20000 });
  await again.click();
  await reloaded;
  await firstFrame(page, 20000);
  // Still logged in: the app opens on the sky, not on the login.
  await onTheSky(page);
  assert.equal(await page.getByRole('textbox', { name: /account name/i }).isVisible(), false);
  assert.equal(await page.evaluate(() => document.body.classList.contains('ended')), false);
});

test('the page raised no errors', () => {
  assert.deepEqual(page.errors.map(String), []);
});
