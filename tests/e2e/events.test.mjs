// Two phones see each other's saved event dates live, through the real
// server's event store and stream.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { appSuite, logIn, press, reveal } from './lib/app.mjs';

const app = appSuite();

// The part of the page that holds the five dates and the save control.
async function eventPanel(page) {
  await logIn(page);
  const rows = page.locator('.event-row');
  await reveal(rows);
  return page.locator('.ui-panel', { has: page.locator('.event-row') }).last();
}

test('a date saved on one page appears on the other without a reload', async () => {
  const first = await app.open();
  const second = await app.open();
  const mine = await eventPanel(first);
  const theirs = await eventPanel(second);
  const dates = theirs.locator('.event-date');
  assert.equal(await dates.count(), 5, 'the event list does not show five dates');

  const when = `Perseids peak ${new Date().toISOString().slice(0, 10)}`;
  await mine.getByRole('textbox', { name: /Event 3/ }).fill(when);
  await press(first, 'SaveData');
  await dates.nth(2).filter({ hasText: when }).waitFor({ state: 'visible', timeout: 10000 });
  // The page that saved shows it too, from the store.
  await mine.locator('.event-date').nth(2).filter({ hasText: when }).waitFor({ state: 'visible', timeout: 10000 });

  // And back the other way.
  const other = 'Leonids, 17 November';
  await theirs.getByRole('textbox', { name: /Event 1/ }).fill(other);
  await press(second, 'SaveData');
  await mine.locator('.event-date').nth(0).filter({ hasText: other }).waitFor({ state: 'visible', timeout: 10000 });
  assert.deepEqual([...first.errors, ...second.errors].map(String), []);
});
