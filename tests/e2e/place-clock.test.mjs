// Whose clock the times are on: a place picked from the city list shows the
// time control, the badge, the time panel's rise and set and Find's card on
// that city's local time (named once where times are shown), typing a date
// means that clock (across its summer time changes too); a place given by
// coordinates keeps the device's clock, and says so.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { test } from 'node:test';
import { appSuite, reloadApp, run } from './lib/app.mjs';

const Astronomy = createRequire(import.meta.url)('astronomy-engine');

const app = appSuite();

function openSky(timezoneId) {
  return app.mainSky({ timezoneId, locale: 'en-GB', lines: 'call CameraLerp.BackButtonIssue\nframes 2' });
}

const placeSheet = (page) => page.getByRole('dialog', { name: 'Your place' });
const timePanel = (page) => page.getByRole('dialog', { name: 'Time' });

async function pickCity(page, typed, label) {
  await page.getByRole('button', { name: /^(Set your place|Place: )/ }).click();
  await placeSheet(page).getByRole('searchbox', { name: 'Find a city' }).fill(typed);
  await placeSheet(page).getByRole('button', { name: label, exact: true }).click();
  await placeSheet(page).getByText(`The place is ${label}.`).waitFor();
  await placeSheet(page).getByRole('button', { name: 'Close', exact: true }).click();
}

async function openTime(page) {
  if (await timePanel(page).isHidden()) await page.getByRole('button', { name: 'Time', exact: true }).click();
  await timePanel(page).waitFor();
}

// Waits for the badge's next text (it follows the clock about once a second).
const badgeText = (page, want) => page.waitForFunction(({ exact, pattern }) => {
  const text = document.querySelector('.time-badge')?.textContent ?? '';
  return (pattern ? new RegExp(pattern).test(text) : text === exact) && text;
}, want instanceof RegExp ? { pattern: want.source } : { exact: want }).then((h) => h.jsonValue()).catch(async () => assert.fail(`the badge says "${await page.locator('.time-badge').textContent()}", not ${want}`));

// A typed time runs from when it is typed until Pause is pressed: whether
// the shown time is past it by no more than the real time since `typing`
// (ms; a few ms either way for the two clocks' readings).
const ranFor = (off, typing) => off >= -50 && off <= Date.now() - typing + 50;

const minutes = (hhmm) => Number(hhmm.slice(0, 2)) * 60 + Number(hhmm.slice(3));
const apart = (a, b) => { const d = Math.abs(minutes(a) - minutes(b)); return Math.min(d, 1440 - d); };
// HH:MM of an instant on a clock `hours` ahead of UTC, to the nearest minute.
const clockAt = (date, hours) => new Date(date.getTime() + hours * 3600e3 + 30e3).toISOString().slice(11, 16);

test('Tokyo picked from the list, seen from London: the badge, the time panel and the card are on Tokyo\'s clock', async () => {
  const page = await openSky('Europe/London');
  try {
    await pickCity(page, 'tokyo', 'Tokyo, Japan');
    assert.equal(await page.evaluate(() => localStorage.getItem('asterism.placeZone')), 'Asia/Tokyo');
    const tokyo = new Astronomy.Observer(35.685, 139.7514, 0);
    // 05:30 in London (BST) is 13:30 in Tokyo.
    const when = new Date('2026-04-21T04:30:00Z');
    await page.evaluate((ms) => window.asterismTime.set(ms, 0), when.getTime());
    await run(page, 'frames 2');
    const badge = await badgeText(page, /^Sky at 2026-04-21 13:30 (JST|GMT\+9) · paused$/);
    const zone = badge.match(/(JST|GMT\+9)/)[1];

    await openTime(page);
    const panel = timePanel(page);
    assert.equal(await panel.getByLabel('Date and time').inputValue(), '2026-04-21T13:30');
    assert.equal(await panel.locator('.time-zone').textContent(), `Times are the local time at Tokyo, Japan (${zone}).`);
    // The Sun's day in Tokyo starts at its midnight, 15:00 UTC the day before.
    const dayStart = new Date('2026-04-20T15:00:00Z');
    await page.waitForFunction(() => document.querySelector('.body-times').textContent.startsWith('Sun on 2026-04-21'));
    const times = await panel.locator('.body-times').textContent();
    const m = times.match(/^Sun on 2026-04-21: rises (\d\d:\d\d) · highest (\d\d:\d\d) · sets (\d\d:\d\d)$/);
    assert.ok(m, times);
    const want = {
      rise: clockAt(Astronomy.SearchRiseSet(Astronomy.Body.Sun, tokyo, +1, dayStart, 1).date, 9),
      highest: clockAt(Astronomy.SearchHourAngle(Astronomy.Body.Sun, tokyo, 0, dayStart).time.date, 9),
      set: clockAt(Astronomy.SearchRiseSet(Astronomy.Body.Sun, tokyo, -1, dayStart, 1).date, 9),
    };
    for (const [k, got] of [['rise', m[1]], ['highest', m[2]], ['set', m[3]]]) {
      assert.ok(apart(got, want[k]) <= 2, `Tokyo's sun ${k} ${got}, want ${want[k]} (${times})`);
    }
    const dusk = clockAt(Astronomy.SearchAltitude(Astronomy.Body.Sun, tokyo, -1, new Date('2026-04-21T03:00:00Z'), 1, -18).date, 9);
    const night = await panel.locator('.night-times').textContent();
    const n = night.match(/astronomical (\d\d:\d\d)–(\d\d:\d\d)$/);
    assert.ok(n && apart(n[1], dusk) <= 2, `astronomical dusk ${night}, want ${dusk}`);
    await panel.getByRole('button', { name: 'Close the time' }).click();

    // Find's card: Jupiter's next rise, highest point and set.
    await page.getByRole('button', { name: 'Find', exact: true }).click();
    await page.getByRole('searchbox', { name: /find a star/i }).fill('jupiter');
    await page.locator('#find-panel .find-choice').first().click();
    await page.locator('#find-card').waitFor();
    const lines = await page.locator('#find-card .find-card-text > *').allTextContents();
    const last = lines[lines.length - 1];
    const c = { rise: last.match(/ · rises (?:tomorrow )?(\d\d:\d\d)/), highest: last.match(/ · highest (?:tomorrow )?(\d\d:\d\d)/), set: last.match(/ · sets (?:tomorrow )?(\d\d:\d\d)/) };
    assert.ok(/^(Above|Below) the horizon now · /.test(last) && c.rise && c.highest && c.set, last);
    const jupiter = {
      rise: clockAt(Astronomy.SearchRiseSet(Astronomy.Body.Jupiter, tokyo, +1, when, 1).date, 9),
      highest: clockAt(Astronomy.SearchHourAngle(Astronomy.Body.Jupiter, tokyo, 0, when).time.date, 9),
      set: clockAt(Astronomy.SearchRiseSet(Astronomy.Body.Jupiter, tokyo, -1, when, 1).date, 9),
    };
    for (const [k, got] of [['rise', c.rise[1]], ['highest', c.highest[1]], ['set', c.set[1]]]) {
      assert.ok(apart(got, jupiter[k]) <= 2, `Jupiter ${k} ${got}, want ${jupiter[k]} (${last})`);
    }
    assert.equal(await page.locator('#find-card .find-card-when').textContent(), `Sky at 2026-04-21 13:30 ${zone} · paused`);
    // At the real time the card still says whose clock it is.
    await page.evaluate(() => window.asterismTime.now());
    await page.waitForFunction((z) => document.querySelector('#find-card .find-card-when').textContent === `Times are the local time at Tokyo, Japan (${z}).`, zone);
    await page.getByRole('button', { name: 'Close the card' }).click();
    assert.deepEqual(page.errors.map(String), []);
  } finally {
    await run(page, 'where none').catch(() => {});
    await page.context().close();
  }
});

test('a date typed for London means London\'s clock, across its summer time changes', async () => {
  // The device is elsewhere, so only the place's clock can give these answers.
  const page = await openSky('Asia/Tokyo');
  try {
    await pickCity(page, 'londn', 'London, Westminster, United Kingdom');
    await openTime(page);
    const panel = timePanel(page);
    const field = panel.getByLabel('Date and time');
    for (const [typed, utc, shown, why] of [
      // The clocks go forward at 01:00 GMT: 01:30 is never read, and is taken
      // as half an hour past the change.
      ['2026-03-29T01:30', '2026-03-29T01:30:00.000Z', '2026-03-29 02:30 BST', 'in the spring gap'],
      ['2026-03-29T00:30', '2026-03-29T00:30:00.000Z', '2026-03-29 00:30 GMT', 'just before the gap'],
      ['2026-03-29T03:00', '2026-03-29T02:00:00.000Z', '2026-03-29 03:00 BST', 'after the gap'],
      // They go back at 02:00 BST: 01:30 is read twice; the first is meant.
      ['2026-10-25T01:30', '2026-10-25T00:30:00.000Z', '2026-10-25 01:30 BST', 'in the autumn overlap'],
      ['2026-07-01T12:00', '2026-07-01T11:00:00.000Z', '2026-07-01 12:00 BST', 'in summer'],
      ['2026-12-01T12:00', '2026-12-01T12:00:00.000Z', '2026-12-01 12:00 GMT', 'in winter'],
    ]) {
      const typing = Date.now();
      await field.fill(typed);
      await panel.getByRole('button', { name: /^(Pause|Run)$/ }).click();
      const off = await page.evaluate((u) => window.asterismTime.date().getTime() - Date.parse(u), utc);
      assert.ok(ranFor(off, typing), `${typed} ${why}: ${off} ms from ${utc}`);
      await badgeText(page, `Sky at ${shown} · paused`);
      await page.evaluate(() => window.asterismTime.set(window.asterismTime.date().getTime(), 1));
    }
    // A month on keeps the wall clock's hour across the change.
    const typing = Date.now();
    await field.fill('2026-03-15T12:00');
    await panel.getByRole('button', { name: 'Pause' }).click();
    await panel.getByRole('button', { name: 'On a month', exact: true }).click();
    await badgeText(page, 'Sky at 2026-04-15 12:00 BST · paused');
    const off = await page.evaluate(() => window.asterismTime.date().getTime() - Date.parse('2026-04-15T11:00:00Z'));
    assert.ok(ranFor(off, typing), `a month on is ${off} ms from 11:00 UTC`);
    assert.deepEqual(page.errors.map(String), []);
  } finally {
    await run(page, 'where none').catch(() => {});
    await page.context().close();
  }
});

test('a place from typed coordinates, or one kept from before without a zone, keeps the device\'s clock and names it', async () => {
  const page = await openSky('Europe/London');
  try {
    await pickCity(page, 'tokyo', 'Tokyo, Japan');
    await page.getByRole('button', { name: /^Place: / }).click();
    await placeSheet(page).getByRole('textbox', { name: 'Coordinates' }).fill('35.685, 139.7514');
    await placeSheet(page).getByRole('button', { name: 'Set', exact: true }).click();
    await placeSheet(page).getByText('The place is set from the coordinates.').waitFor();
    await placeSheet(page).getByRole('button', { name: 'Close', exact: true }).click();
    assert.equal(await page.evaluate(() => localStorage.getItem('asterism.placeZone')), null);

    const when = new Date('2026-04-21T04:30:00Z');  // 05:30 BST
    await page.evaluate((ms) => window.asterismTime.set(ms, 0), when.getTime());
    // Tokyo's coordinates, seen from London: the times are London's, and say so.
    await badgeText(page, 'Sky at 2026-04-21 05:30 BST · paused');
    await openTime(page);
    assert.equal(await timePanel(page).getByLabel('Date and time').inputValue(), '2026-04-21T05:30');
    assert.equal(await timePanel(page).locator('.time-zone').textContent(), "Times are on this device's clock (BST).");
    // The Sun's day on London's clock at Tokyo: rise and set an hour past UTC.
    const tokyo = new Astronomy.Observer(35.685, 139.7514, 0);
    const dayStart = new Date('2026-04-20T23:00:00Z');
    await page.waitForFunction(() => document.querySelector('.body-times').textContent.startsWith('Sun on 2026-04-21'));
    const times = await timePanel(page).locator('.body-times').textContent();
    const m = times.match(/rises (\d\d:\d\d) · highest \d\d:\d\d · sets (\d\d:\d\d)$/);
    assert.ok(m, times);
    const rise = Astronomy.SearchRiseSet(Astronomy.Body.Sun, tokyo, +1, dayStart, 1).date;
    assert.ok(apart(m[1], clockAt(rise, 1)) <= 2, `sunrise ${m[1]}, want ${rise.toISOString()} on London's clock`);

    // A place stored before zones were kept: the device's clock, named as such.
    await page.evaluate(() => {
      localStorage.setItem('asterism.place', '35.685 139.7514 0');
      localStorage.setItem('asterism.placeName', 'Tokyo, Japan');
      localStorage.removeItem('asterism.placeZone');
    });
    await reloadApp(page);
    await page.evaluate(() => window.asterismTime.ready);
    await page.evaluate((ms) => window.asterismTime.set(ms, 0), when.getTime());
    await badgeText(page, 'Sky at 2026-04-21 05:30 BST · paused');
    // A zone the browser does not know is no zone.
    await page.evaluate(() => localStorage.setItem('asterism.placeZone', 'Nowhere/Atlantis'));
    await page.evaluate((ms) => window.asterismTime.set(ms + 60e3, 0), when.getTime());
    await badgeText(page, 'Sky at 2026-04-21 05:31 BST · paused');
    // With no place at all there is no other clock to tell it from.
    await run(page, 'where none\nframes 2');
    await page.evaluate((ms) => window.asterismTime.set(ms + 120e3, 0), when.getTime());
    await badgeText(page, 'Sky at 2026-04-21 05:32 · paused');
    assert.deepEqual(page.errors.map(String), []);
  } finally {
    await run(page, 'where none').catch(() => {});
    await page.context().close();
  }
});
