// The event dates on two phones at once, each in its own browser context
// (storage, session and stream of its own) and in the app's own frame loop:
// all five dates, typed letter by letter and saved on one phone, are stored
// at their five places of the database layout ("Events" / "Event k" /
// "EventDate", "EventDate2", ...) and appear on the other phone live. One
// date each way is in events.test.mjs; this one holds every row to its
// place, which a fault made the same way on both sides (a row's key, the
// space in "Event 1") would not show between two pages alone.
import assert from 'node:assert/strict';
import { before, test } from 'node:test';
import { appSuite, logIn, onTheSky, pageFrames, pageShot } from './lib/app.mjs';
import { menus, press, pressLocator, reach } from './lib/app-reach.mjs';

const EVENTS = 5;
// The database key of event k's date (1-based): "EventDate", "EventDate2", ...
const dateKey = (k) => (k === 1 ? 'EventDate' : `EventDate${k}`);
// The list is the panel named "Event dates", in a drawer or a menu.
const toList = ['Event dates', ...menus];

const app = appSuite();
let phoneA, phoneB;

before(async () => {
  // Phone-shaped touch pages at one device pixel per CSS pixel: the dates do
  // not depend on the sky's resolution, and two software-rendered skies at
  // full phone resolution would leave each page only a few frames a second.
  const phone = () => app.open({ deviceScaleFactor: 1 });
  [phoneA, phoneB] = await Promise.all([phone(), phone()]);
  await Promise.all([phoneA, phoneB].map(async (page) => {
    await logIn(page);
    await onTheSky(page);
  }));
});

/** Types `dates` into the five fields letter by letter, as a phone's keyboard does, and saves. */
async function typeAndSave(page, dates) {
  await reach(page, page.getByRole('textbox', { name: 'Event 1 date', exact: true }), 'the event dates', { openers: toList });
  for (let k = 1; k <= EVENTS; ++k) {
    const field = page.getByRole('textbox', { name: `Event ${k} date`, exact: true });
    await pressLocator(page, field, `the field "Event ${k} date"`);
    if (await field.inputValue()) await field.fill('');
    await page.keyboard.type(dates[k - 1]);
    assert.equal(await field.inputValue(), dates[k - 1]);
  }
  await press(page, { name: 'Save the event dates' });
}

/**
 * The texts of the five date labels on `page`, shown or folded away (a
 * phone's list may be closed while another saves).
 */
function shownDates(page) {
  return page.evaluate((n) => [...Array(n)].map((_, i) => {
    const row = [...document.querySelectorAll('[role="group"]')].find((g) => g.getAttribute('aria-label') === `Event ${i + 1}`);
    return row?.querySelector('.event-date')?.textContent ?? null;
  }), EVENTS);
}

/** Waits until `page` shows `dates` (at most `ms`), failing with what it shows. */
async function waitForDates(page, dates, what, ms = 10000) {
  let shown;
  for (const deadline = Date.now() + ms; Date.now() < deadline; await page.waitForTimeout(100)) {
    shown = await shownDates(page);
    if (shown.every((text, i) => text === dates[i])) return;
  }
  assert.deepEqual(shown, dates, `${what} does not show the saved dates`);
}

async function storedDates() {
  const response = await fetch(`${app.server.url}/db/Events`);
  assert.equal(response.status, 200);
  const events = (await response.json()) ?? {};
  return [...Array(EVENTS)].map((_, i) => events[`Event ${i + 1}`]?.[dateKey(i + 1)] ?? null);
}

test('five dates typed and saved on one phone are stored at their places and appear on the other', async () => {
  assert.deepEqual(await storedDates(), [null, null, null, null, null], 'the new server already holds event dates');
  const dates = ['12 August: Perseids', '14 December: Geminids', '8 April', 'Full moon, 3 May', 'Équinoxe 22.9.'];
  // The other phone looks at its list meanwhile.
  await reach(phoneB, phoneB.getByRole('textbox', { name: 'Event 1 date', exact: true }), 'the event dates on the other phone', { openers: toList });
  await typeAndSave(phoneA, dates);
  await waitForDates(phoneB, dates, 'the other phone');
  await waitForDates(phoneA, dates, 'the saving phone');
  assert.deepEqual(await storedDates(), dates);
});

const field = (page, k) => page.getByRole('textbox', { name: `Event ${k} date`, exact: true });
const fieldValues = (page) => Promise.all([...Array(EVENTS)].map((_, i) => field(page, i + 1).inputValue()));
const saveStatus = (page) => page.getByRole('status').filter({ hasText: /sav/i });

/**
 * Waits for the answer `words` to the save just pressed on `page`. The press
 * says "Saving…" on the page's next frame; until then the status still shows
 * the last save's answer, which may be the same words.
 */
async function saveAnswer(page, words) {
  await pageFrames(page);
  await saveStatus(page).filter({ hasText: words }).waitFor({ timeout: 10000 });
}

/** Waits until the five fields of `page` hold `values`, failing with what they hold. */
async function waitForFields(page, values, what, ms = 10000) {
  let held;
  for (const deadline = Date.now() + ms; Date.now() < deadline; await page.waitForTimeout(100)) {
    held = await fieldValues(page);
    if (held.every((v, i) => v === values[i])) return;
  }
  assert.deepEqual(held, values, `the fields of ${what}`);
}

test('the other phone\'s fields hold the stored dates, and saving one date there keeps the other four', async () => {
  const dates = await storedDates();
  assert.ok(dates.every((d) => d), 'the first test stored no dates');
  await waitForFields(phoneB, dates, 'the other phone');
  // One date changed on the other phone: the field typed into, nothing else.
  const changed = [...dates];
  changed[1] = '15 December: Geminids at their best';
  await pressLocator(phoneB, field(phoneB, 2), 'the field "Event 2 date"');
  await field(phoneB, 2).fill('');
  await phoneB.keyboard.type(changed[1]);
  await press(phoneB, { name: 'Save the event dates' });
  await saveAnswer(phoneB, /^Saved$/);
  assert.deepEqual(await storedDates(), changed, 'the save wrote over dates it was not given');
  // The first phone's field follows the change while nobody edits it there.
  await waitForFields(phoneA, changed, 'the first phone');
  await waitForDates(phoneA, changed, 'the first phone');
  await pageShot(phoneB, 'event-dates-saved.png');
});

test('a field left empty keeps its date, and "Clear" empties one on purpose', async () => {
  const dates = await storedDates();
  await field(phoneB, 4).fill('');
  await press(phoneB, { name: 'Save the event dates' });
  await saveAnswer(phoneB, /^Saved$/);
  assert.deepEqual(await storedDates(), dates, 'an emptied field erased its date');
  await waitForFields(phoneB, dates, 'the saving phone, its emptied field filled again');
  await press(phoneB, { name: 'Clear the Event 4 date' });
  const cleared = [...dates];
  cleared[3] = '';
  await saveAnswer(phoneB, /^Saved$/);
  assert.deepEqual(await storedDates(), cleared);
  await waitForFields(phoneA, cleared, 'the first phone');
});

test('a save that fails says so in plain words and stores nothing', async () => {
  const before = await storedDates();
  // A pasted page of text is more than a date may hold.
  await field(phoneA, 5).fill('A very long note. '.repeat(1000));
  await press(phoneA, { name: 'Save the event dates' });
  await saveAnswer(phoneA, /^Not saved: a date is too long\.$/);
  assert.deepEqual(await storedDates(), before);
  await pageShot(phoneA, 'event-dates-refused.png');
});

test('neither phone raised page errors', () => {
  assert.deepEqual([...phoneA.errors, ...phoneB.errors].map(String), []);
});
