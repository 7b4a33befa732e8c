// A gallery page's encyclopedia link opens the right address in a new tab
// that gets no handle on the app's page.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { appSuite, logIn, press } from './lib/app.mjs';

const app = appSuite();

test('the Orion page links to its encyclopedia article', async () => {
  const page = await app.open();
  const context = page.context();
  // The machine has no way out; the article is answered here.
  await context.route('https://en.wikipedia.org/**', (route) => route.fulfill({ status: 200, contentType: 'text/html', body: '<title>article</title>' }));
  await logIn(page);
  // The gallery's index is on the menu screen.
  await press(page, 'Menufun');
  await page.getByRole('button', { name: 'Open the Orion page' }).click();
  const orionPage = page.getByRole('group', { name: 'Orion', exact: true });
  await orionPage.waitFor({ state: 'visible' });
  const [tab] = await Promise.all([
    context.waitForEvent('page'),
    orionPage.getByRole('button', { name: 'Open the encyclopedia article on Orion' }).click(),
  ]);
  await tab.waitForLoadState('domcontentloaded');
  assert.equal(tab.url(), 'https://en.wikipedia.org/wiki/Orion_(constellation)');
  assert.equal(await tab.evaluate(() => window.opener), null, 'the new tab can reach the app through window.opener');
  assert.equal(await tab.evaluate(() => document.referrer), '', 'the new tab was told where it came from');
  assert.deepEqual(page.errors.map(String), []);
});
