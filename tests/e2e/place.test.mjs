// The observer's place as a person sets it: their location (granted,
// refused), a city from the list, typed coordinates (and bad ones); kept on
// the device for the next start and never sent anywhere.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { appSuite, firstFrame, logIn, onTheSky, reloadApp, runChecked } from './lib/app.mjs';

const app = appSuite();

async function open(options = {}) {
  const page = await app.open(options);
  // The place is offered on the main sky.
  await logIn(page);
  await onTheSky(page);
  // Every request the page makes, with its body: none may carry the place.
  page.sent = [];
  page.context().on('request', (r) => page.sent.push(`${r.method()} ${r.url()} ${r.postData() ?? ''}`));
  await page.evaluate(() => window.asterismPlace.ready);
  return page;
}

const stored = (page) => page.evaluate(() => [localStorage.getItem('asterism.place'), localStorage.getItem('asterism.placeName')]);
// The place with the city's name and time zone kept beside it.
const storedWithZone = (page) => page.evaluate(() => ['place', 'placeName', 'placeZone'].map((k) => localStorage.getItem(`asterism.${k}`)));
const sheet = (page) => page.getByRole('dialog', { name: 'Your place' });
async function openSheet(page) {
  await page.getByRole('button', { name: /^(Set your place|Place: )/ }).click();
  await sheet(page).waitFor();
}
function assertNotSent(page, ...fragments) {
  for (const f of fragments) {
    const carrying = page.sent.filter((line) => line.includes(f));
    assert.deepEqual(carrying, [], `a request carried the place (${f})`);
  }
}

test('"Use my location" sets the place from the device, kept for the next start', async () => {
  const page = await open({ permissions: ['geolocation'], geolocation: { latitude: -33.8688, longitude: 151.2093 } });
  // Without a place the control offers to set one.
  assert.deepEqual(await stored(page), [null, null]);
  await openSheet(page);
  await sheet(page).getByRole('button', { name: 'Use my location' }).click();
  await sheet(page).getByText('Your location is set.').waitFor();
  const [text, name] = await stored(page);
  assert.match(text, /^-33\.868\d+ 151\.209\d+ 0$/);
  assert.equal(name, 'My location');
  await reloadApp(page);
  await page.evaluate(() => window.asterismPlace.ready);
  const button = page.getByRole('button', { name: /^Place: My location/ });
  assert.match(await button.getAttribute('aria-label'), /33\.869° S, 151\.209° E/);
  assert.deepEqual(await stored(page), [text, name]);
  assertNotSent(page, '-33.86', '151.20', '33.87');
  assert.deepEqual(page.errors.map(String), []);
});

test('a refused location says so in plain words and leaves the place as it was', async () => {
  const page = await open();  // no geolocation permission: the browser refuses
  await page.evaluate(() => {
    localStorage.setItem('asterism.place', '52.524 13.411 0');
    localStorage.setItem('asterism.placeName', 'Berlin, DE');
  });
  await openSheet(page);
  await sheet(page).getByRole('button', { name: 'Use my location' }).click();
  await sheet(page).getByText(/^Location was not allowed, so the place stays as it was\./).waitFor();
  assert.deepEqual(await stored(page), ['52.524 13.411 0', 'Berlin, DE']);
  assert.match(await sheet(page).locator('.place-now').textContent(), /Berlin, DE · 52\.524° N, 13\.411° E/);
  assert.deepEqual(page.errors.map(String), []);
});

test('a city found as one types, forgiving case, accents and typos, becomes the place', async () => {
  const page = await open();
  await openSheet(page);
  const field = sheet(page).getByRole('searchbox', { name: 'Find a city' });
  for (const [typed, first] of [
    ['berl', 'Berlin, Germany'],
    ['SAO PAU', 'Sao Paulo, São Paulo, Brazil'],
    ['zurich', 'Zürich, Switzerland'],
    ['londn', 'London, Westminster, United Kingdom'],  // a typo
    ['reykjav', 'Reykjavík, Suðurnes, Iceland'],  // the largest city of a small country is there too
  ]) {
    await field.fill(typed);
    await page.waitForFunction((want) => document.querySelector('.place-cities [role="option"]')?.textContent === want, first)
      .catch(async () => assert.fail(`typing "${typed}" gave ${await sheet(page).getByRole('option').first().textContent()}`));
  }
  await field.fill('xqzzy');
  await sheet(page).getByText('No city of that name in the list.').waitFor();
  await field.fill('berl');
  await sheet(page).getByRole('button', { name: 'Berlin, Germany' }).click();
  assert.deepEqual(await stored(page), ['52.5218 13.4015 0', 'Berlin, Germany']);
  await sheet(page).getByText('The place is Berlin, Germany.').waitFor();
  // Forgetting it leaves no place, and the control offers to set one again.
  await sheet(page).getByRole('button', { name: 'Forget the place' }).click();
  assert.deepEqual(await stored(page), [null, null]);
  await sheet(page).getByRole('button', { name: 'Close' }).click();
  await page.getByRole('button', { name: 'Set your place' }).waitFor();
  assertNotSent(page, '52.52', '13.40', 'Berlin');
});

test('the cities found line up at one edge, whether a name fits on a line or wraps', async () => {
  // A name on one line stood centred, one that wrapped started at the left.
  const page = await open({ viewport: { width: 390, height: 844 } });
  await openSheet(page);
  await sheet(page).getByRole('searchbox', { name: 'Find a city' }).fill('Berlin');
  await page.waitForFunction(() => document.querySelectorAll('.place-cities [role="option"]').length >= 5);
  const starts = await page.evaluate(() => [...document.querySelectorAll('.place-cities [role="option"] button')].map((b) => {
    const range = document.createRange();
    range.selectNodeContents(b);
    const lines = range.getClientRects();
    return { name: b.textContent, lines: lines.length, start: Math.round(lines[0].left - b.getBoundingClientRect().left) };
  }));
  assert.ok(starts.some((s) => s.lines > 1) && starts.some((s) => s.lines === 1), `no list with both kinds of name: ${JSON.stringify(starts)}`);
  assert.deepEqual(new Set(starts.map((s) => s.start)).size, 1, `the names start at different places: ${JSON.stringify(starts)}`);
});

test('a place set by a driven scenario\'s `where` shows on the control, without the city it replaced', async () => {
  const page = await app.mainSky({ lines: 'frames 2' });
  try {
    await page.evaluate(() => window.asterismPlace.ready);
    await openSheet(page);
    await sheet(page).getByRole('searchbox', { name: 'Find a city' }).fill('tokyo');
    await sheet(page).getByRole('button', { name: 'Tokyo, Japan', exact: true }).click();
    await sheet(page).getByRole('button', { name: 'Close', exact: true }).click();
    await page.getByRole('button', { name: /^Place: Tokyo, Japan · / }).waitFor();
    await runChecked(page, 'where 52.52 13.405 34');
    const button = page.locator('.place-open');
    assert.equal(await button.getAttribute('aria-label'), 'Place: 52.520° N, 13.405° E');
    assert.deepEqual(await storedWithZone(page), ['52.52 13.405 34', null, null]);
    await runChecked(page, 'where none');
    assert.equal(await button.textContent(), 'Set your place');
    assert.deepEqual(page.errors.map(String), []);
  } finally {
    await page.context().close();
  }
});

test('a place set by `where` before the page\'s tools have started shows on the control when they start, without the city it replaced', async () => {
  // No service worker, so that the tools' script comes from the server,
  // where the test holds it back.
  const page = await app.open({ driven: true, query: 'nosw' });
  await page.evaluate(() => {
    localStorage.setItem('asterism.place', '35.685 139.7514 0');
    localStorage.setItem('asterism.placeName', 'Tokyo, Japan');
    localStorage.setItem('asterism.placeZone', 'Asia/Tokyo');
  });
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  await page.route('**/tools.js', (route) => held.then(() => route.continue()));
  await page.reload();
  await firstFrame(page);
  try {
    await runChecked(page, 'where 52.52 13.405 34');
    assert.equal(await page.evaluate(() => window.asterismPlace), undefined, 'the place tool started before the test let it');
  } finally {
    release();
  }
  await page.evaluate(() => window.asterism.tools);
  await page.evaluate(() => window.asterismPlace.ready);
  assert.equal(await page.locator('.place-open').getAttribute('aria-label'), 'Place: 52.520° N, 13.405° E');
  assert.deepEqual(await storedWithZone(page), ['52.52 13.405 34', null, null]);
  assert.deepEqual(page.errors.map(String), []);
});

test('the city table is fetched only once the place picker is used', async () => {
  const page = await open();
  // Everything the page has fetched since it was opened, the first sky included.
  const asked = () => page.evaluate(() => performance.getEntriesByType('resource').map((e) => e.name).filter((u) => u.includes('cities')));
  assert.deepEqual(await asked(), [], 'the cities came before the picker was used');
  await openSheet(page);
  const field = sheet(page).getByRole('searchbox', { name: 'Find a city' });
  await field.fill('tokyo');
  await page.waitForFunction(() => document.querySelector('.place-cities [role="option"]')?.textContent === 'Tokyo, Japan');
  assert.deepEqual((await asked()).map((u) => new URL(u).pathname), ['/data/cities.txt']);
  assert.deepEqual(page.errors.map(String), []);
});

test('typed coordinates set the place; malformed ones are refused with the valid ranges', async () => {
  const page = await open();
  await openSheet(page);
  const field = sheet(page).getByRole('textbox', { name: 'Coordinates' });
  const error = sheet(page).locator('.place-error');
  for (const [typed, want] of [
    ['95, 10', /^Latitude 95 is outside -90 to 90\. The place stays as it was\.$/],
    ['10, 200', /^Longitude 200 is outside -180 to 180\. The place stays as it was\.$/],
    ['north of here', /latitude -90 to 90, longitude -180 to 180/],
    ['', /latitude -90 to 90, longitude -180 to 180/],
  ]) {
    await field.fill(typed);
    await sheet(page).getByRole('button', { name: 'Set', exact: true }).click();
    await page.waitForFunction(() => document.querySelector('.place-error').textContent !== '');
    const said = await error.textContent();
    assert.match(said, want, `typing "${typed}"`);
    // A sentence: a capital first, or the typed word it quotes.
    assert.match(said, /^["A-Z]/, `typing "${typed}"`);
    assert.deepEqual(await stored(page), [null, null], `"${typed}" changed the place`);
  }
  for (const [typed, want] of [
    ['51.4769, -0.0005', '51.47690 -0.00050 0'],
    ['51°28′38″N 0°0′1.8″W', '51.47722 -0.00050 0'],
    ['-33.87, 151.21, 40 m', '-33.87000 151.21000 40'],
  ]) {
    await field.fill(typed);
    await field.press('Enter');
    await page.waitForFunction((w) => localStorage.getItem('asterism.place') === w, want);
    assert.equal(await error.textContent(), '');
  }
  assertNotSent(page, '51.47', '-33.87', '151.21');
});

test('the place sheet and the time panel lie over the page\'s other controls on a small phone', async () => {
  const page = await open();  // 360 x 640
  // A time other than now, so that the time's badge is shown as well.
  await page.evaluate(() => window.asterismTime.set(Date.UTC(2026, 3, 21, 20, 30), 0));
  const covered = (name) => page.getByRole('dialog', { name }).evaluate((sheet) => {
    const out = [];
    for (const c of sheet.querySelectorAll('button, input, select')) {
      if (!c.getClientRects().length) continue;
      c.scrollIntoView({ block: 'nearest' });
      const r = c.getBoundingClientRect();
      const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      if (!c.contains(top)) out.push(`${c.getAttribute('aria-label') || c.textContent || c.placeholder}: under ${top?.outerHTML.slice(0, 80)}`);
    }
    return out;
  });
  // Opaque, so that nothing beneath reads through either.
  const opaque = (name) => page.getByRole('dialog', { name }).evaluate((el) => !/rgba\(.*, 0(\.\d+)?\)$/.test(getComputedStyle(el).backgroundColor));
  await openSheet(page);
  assert.deepEqual(await covered('Your place'), []);
  assert.equal(await opaque('Your place'), true, 'the place sheet lets what is beneath show through');
  await sheet(page).getByRole('button', { name: 'Close' }).click();
  await page.getByRole('button', { name: 'Time', exact: true }).click();
  assert.deepEqual(await covered('Time'), []);
  assert.equal(await opaque('Time'), true, 'the time panel lets what is beneath show through');
  assert.deepEqual(page.errors.map(String), []);
});
