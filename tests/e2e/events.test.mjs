// Two phones see each other's saved event dates live, through the real
// server's event store and stream.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { launchBrowser } from './lib/browser.mjs';
import { logIn, openApp, startAppServer } from './lib/app.mjs';

let browser, server;

before(async () => {
  browser = await launchBrowser();
  server = await startAppServer();
});

after(async () => {
  await browser?.close();
  await server?.stop();
});

async function eventPanel(page) {
  await logIn(page);
  await page.getByRole('button', { name: 'Event dates', exact: true }).click();
  const panel = page.locator('.eventpanel');
  await panel.getByRole('textbox').first().waitFor({ state: 'visible' });
  return panel;
}

test('a date saved on one page appears on the other without a reload', async () => {
  const first = await openApp(browser, server);
  const second = await openApp(browser, server);
  const mine = await eventPanel(first);
  const theirs = await eventPanel(second);
  const dates = theirs.locator('.event-date');
  assert.equal(await dates.count(), 5, 'the event list does not show five dates');

  const when = `Perseids peak ${new Date().toISOString().slice(0, 10)}`;
  await mine.getByRole('textbox', { name: /Event 3/ }).fill(when);
  await mine.getByRole('button', { name: /save/i }).click();
  await dates.nth(2).filter({ hasText: when }).waitFor({ state: 'visible', timeout: 10000 });
  // The page that saved shows it too, from the store.
  await mine.locator('.event-date').nth(2).filter({ hasText: when }).waitFor({ state: 'visible', timeout: 10000 });

  // And back the other way.
  const other = 'Leonids, 17 November';
  await theirs.getByRole('textbox', { name: /Event 1/ }).fill(other);
  await theirs.getByRole('button', { name: /save/i }).click();
  await mine.locator('.event-date').nth(0).filter({ hasText: other }).waitFor({ state: 'visible', timeout: 10000 });
  assert.deepEqual([...first.errors, ...second.errors].map(String), []);
});
