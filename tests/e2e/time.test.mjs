// The sky's time control: a date and time set, stepped by each unit,
// paused, run faster either way and returned to now; the shown time always
// on the screen while it is not now; the real sky following it.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { test } from 'node:test';
import { appSuite, numbers, run, setPlace, toMainSky } from './lib/app.mjs';

const Astronomy = createRequire(import.meta.url)('astronomy-engine');

const app = appSuite();

const BERLIN = { lat: 52.52, lon: 13.405 };

test('the time control sets, steps, runs and returns to now, and the sky follows', async () => {
  const page = await app.open({ driven: true, timezoneId: 'Europe/Berlin' });
  try {
    await toMainSky(page, null);
    await setPlace(page, `${BERLIN.lat} ${BERLIN.lon} 0`);
    const badge = page.locator('.time-badge');
    assert.equal(await badge.isHidden(), true, 'no badge while the time is now');
    await page.getByRole('button', { name: 'Time', exact: true }).click();
    const panel = page.getByRole('dialog', { name: 'Time' });
    await panel.getByLabel('Date and time').fill('2026-04-21T22:30');
    await panel.getByRole('button', { name: 'Pause' }).click();
    // The badge is up, though the open panel, a sheet over it, hides it for now.
    await page.locator('.time-badge:not([hidden])').waitFor({ state: 'attached' });
    // The place has no zone of its own: the times are the device's, named so.
    assert.equal(await badge.textContent(), 'Sky at 2026-04-21 22:30 GMT+2 · paused');

    // The Sun's altitude then, from an independent ephemeris.
    const sunAlt = async () => {
      await run(page, 'frames 1');
      return (await numbers(page, 'altaz Sun'))[0];
    };
    const when = new Date('2026-04-21T20:30:00Z');
    const observer = new Astronomy.Observer(BERLIN.lat, BERLIN.lon, 0);
    const eq = Astronomy.Equator(Astronomy.Body.Sun, when, observer, true, true);
    const want = Astronomy.Horizon(when, observer, eq.ra, eq.dec, 'normal').altitude;
    assert.ok(Math.abs((await sunAlt()) - want) < 0.5, `the Sun's altitude at 22:30 is ${want}`);

    // The day's rise and set of a body and tonight's twilights, by the same ephemeris.
    const minutes = (hhmm) => Number(hhmm.slice(0, 2)) * 60 + Number(hhmm.slice(3));
    const localMinutes = (date) => (date.getUTCHours() + 2) * 60 + date.getUTCMinutes() + date.getUTCSeconds() / 60;  // CEST
    const dayStart = new Date('2026-04-20T22:00:00Z');
    const times = await panel.locator('.body-times').textContent();
    const m = times.match(/^Sun on 2026-04-21: rises (\d\d:\d\d) · highest (\d\d:\d\d) · sets (\d\d:\d\d)$/);
    assert.ok(m, times);
    const rise = Astronomy.SearchRiseSet(Astronomy.Body.Sun, observer, +1, dayStart, 1).date;
    const set = Astronomy.SearchRiseSet(Astronomy.Body.Sun, observer, -1, dayStart, 1).date;
    assert.ok(Math.abs(minutes(m[1]) - localMinutes(rise)) <= 2, `sunrise ${m[1]}, want ${rise.toISOString()}`);
    assert.ok(Math.abs(minutes(m[3]) - localMinutes(set)) <= 2, `sunset ${m[3]}, want ${set.toISOString()}`);
    const dusk = Astronomy.SearchAltitude(Astronomy.Body.Sun, observer, -1, new Date('2026-04-21T10:00:00Z'), 1, -18).date;
    const night = await panel.locator('.night-times').textContent();
    const n = night.match(/astronomical (\d\d:\d\d)–(\d\d:\d\d)$/);
    assert.ok(n, night);
    assert.ok(Math.abs(minutes(n[1]) - localMinutes(dusk)) <= 2, `astronomical dusk ${n[1]}, want ${dusk.toISOString()}`);
    assert.match(night, /^Tonight's twilights end \(and begin again\): civil /);
    // After midnight the night in progress: the dusk that began it last
    // evening and the dawn to come, not the next evening's.
    await panel.getByLabel('Date and time').fill('2026-04-22T01:30');
    await panel.getByRole('button', { name: 'Pause' }).click();
    await page.waitForFunction(() => document.querySelector('.body-times').textContent.startsWith('Sun on 2026-04-22'));
    const inProgress = await panel.locator('.night-times').textContent();
    const p = inProgress.match(/^This night's twilights ended last evening \(and begin again this morning\): .*astronomical (\d\d:\d\d)–(\d\d:\d\d)$/);
    assert.ok(p, inProgress);
    const dawn = Astronomy.SearchAltitude(Astronomy.Body.Sun, observer, +1, new Date('2026-04-21T23:30:00Z'), 1, -18).date;
    assert.ok(Math.abs(minutes(p[1]) - localMinutes(dusk)) <= 2, `the night's astronomical dusk ${p[1]}, want ${dusk.toISOString()}`);
    assert.ok(Math.abs(minutes(p[2]) - localMinutes(dawn)) <= 2, `the night's astronomical dawn ${p[2]}, want ${dawn.toISOString()}`);
    // A twilight that does not end, worded for the night it belongs to; a
    // dusk after midnight is not "last evening"; no twilight's end at all, once.
    for (const [place, at, want] of [
      ['52.52 13.405 0', '2026-06-01T01:30',
        /^This night's twilights ended last evening \(and begin again this morning\): civil 2\d:\d\d–04:\d\d, nautical 23:\d\d–02:\d\d, astronomical: no end this night$/],
      ['52.52 13.405 0', '2026-06-01T13:00',
        /^Tonight's twilights end \(and begin again\): civil 2\d:\d\d–04:\d\d, nautical 23:\d\d–02:\d\d, astronomical: no end tonight$/],
      ['60.39 5.32 0', '2026-06-21T00:30',  // Bergen on Berlin's clock: civil dusk about 01:14
        /^This night's twilights end \(and begin again this morning\): civil 01:\d\d–02:\d\d, nautical: no end this night, astronomical: no end this night$/],
      ['78.22 15.65 0', '2026-06-21T01:30', /^No twilight ends tonight: the sky stays light all night\.$/],
      // Oulu on Berlin's clock as July ends: a light night until sunrise
      // (about 03:01), and the coming night's short civil twilight after it.
      ['65.01 25.47 0', '2026-07-28T01:30', /^No twilight ends this night: the sky stays light all night\.$/],
      ['65.01 25.47 0', '2026-07-28T13:00',
        /^Tonight's twilights end \(and begin again\): civil 23:5\d–00:5\d, nautical: no end tonight, astronomical: no end tonight$/],
    ]) {
      await setPlace(page, place);
      await panel.getByLabel('Date and time').fill(at);
      await panel.getByRole('button', { name: 'Pause' }).click();
      const reached = await page.waitForFunction((source) => new RegExp(source).test(document.querySelector('.night-times').textContent), want.source)
        .then(() => true, () => false);
      assert.ok(reached, `${place} at ${at}: ${await panel.locator('.night-times').textContent()}`);
    }
    await setPlace(page, `${BERLIN.lat} ${BERLIN.lon} 0`);
    await panel.getByLabel('Date and time').fill('2026-04-21T22:30');
    await panel.getByRole('button', { name: 'Pause' }).click();
    await page.waitForFunction(() => document.querySelector('.night-times').textContent.startsWith("Tonight's"));
    await panel.getByLabel('Body').selectOption('Moon');
    await page.waitForFunction(() => document.querySelector('.body-times').textContent.startsWith('Moon on 2026-04-21'));

    for (const [press, shown] of [
      ['On a minute', '2026-04-21 22:31'], ['Back a minute', '2026-04-21 22:30'],
      ['On an hour', '2026-04-21 23:30'], ['Back an hour', '2026-04-21 22:30'],
      ['On a day', '2026-04-22 22:30'], ['Back a day', '2026-04-21 22:30'],
      ['On a month', '2026-05-21 22:30'], ['Back a month', '2026-04-21 22:30'],
      ['On a year', '2027-04-21 22:30'], ['Back a year', '2026-04-21 22:30'],
      ['Back a sidereal day', '2026-04-20 22:33'],
    ]) {
      await panel.getByRole('button', { name: press, exact: true }).click();
      assert.equal(await badge.textContent(), `Sky at ${shown} GMT+2 · paused`, press);
    }
    // A sidereal day on: the stars stand where they stood, the Sun does not.
    await run(page, 'frames 1');
    const before = { star: await numbers(page, 'altaz star:Sirius'), sun: await numbers(page, 'altaz Sun') };
    await panel.getByRole('button', { name: 'On a sidereal day', exact: true }).click();
    await run(page, 'frames 1');
    const afterStep = { star: await numbers(page, 'altaz star:Sirius'), sun: await numbers(page, 'altaz Sun') };
    assert.ok(Math.abs(afterStep.star[0] - before.star[0]) < 0.05 && Math.abs(afterStep.star[1] - before.star[1]) < 0.05,
      `Sirius moved from ${before.star} to ${afterStep.star}`);
    assert.ok(Math.abs(afterStep.sun[1] - before.sun[1]) > 0.5, `the Sun stayed at ${afterStep.sun}`);

    // A month on from the 31st is the month's last day.
    await panel.getByLabel('Date and time').fill('2026-01-31T12:00');
    await panel.getByRole('button', { name: 'Pause' }).click();
    await panel.getByRole('button', { name: 'On a month', exact: true }).click();
    assert.equal(await badge.textContent(), 'Sky at 2026-02-28 12:00 GMT+1 · paused');

    // Time-lapse: each tap faster, the other way starts again at the slowest.
    for (const [press, rate] of [['Faster forward', 60], ['Faster forward', 600], ['Faster back', -60], ['Faster back', -600]]) {
      await panel.getByRole('button', { name: press }).click();
      assert.equal(await page.evaluate(() => window.asterismTime.rate()), rate, press);
    }
    // Each reading of the shown time is bracketed by the real clock's, so the
    // check holds however slowly the page runs: the shown time moved back 600
    // times the shortest and at most the longest real time that can have passed.
    const run600 = await page.evaluate(async () => {
      const a0 = Date.now(), s0 = window.asterismTime.date().getTime(), b0 = Date.now();
      await new Promise((resolve) => setTimeout(resolve, 300));
      const a1 = Date.now(), s1 = window.asterismTime.date().getTime(), b1 = Date.now();
      return { moved: s1 - s0, shortest: a1 - b0, longest: b1 - a0 };
    });
    assert.ok(run600.moved <= -600 * run600.shortest && run600.moved >= -600 * run600.longest,
      `the time ran at ${JSON.stringify(run600)}`);

    await panel.getByRole('button', { name: 'Back to now' }).click();
    assert.equal(await badge.isHidden(), true);
    const off = await page.evaluate(() => Math.abs(window.asterismTime.date().getTime() - Date.now()));
    assert.ok(off < 1000 && (await page.evaluate(() => window.asterismTime.isNow())));
    assert.deepEqual(page.errors.map(String), []);
  } finally {
    await page.context().close();
  }
});
