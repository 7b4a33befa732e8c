// Find in the browser: names found as one types (forgiving typos), choosing
// one turns the view to it and shows its card, a ring marks it while it is on
// the screen and an arrow at the edge shows the way once the view turns away.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { before, test } from 'node:test';
import { appSuite, numbers, pageFrames, pageShot, restoreViewport, run, runChecked, toCss, touchScreen } from './lib/app.mjs';

const Astronomy = createRequire(import.meta.url)('astronomy-engine');

const app = appSuite();
let page;

before(async () => {
  page = await app.mainSky({ lines: 'call CameraLerp.BackButtonIssue\nframes 2' });
});

const field = () => page.getByRole('searchbox', { name: /find a star/i });
const choices = () => page.locator('#find-panel .find-choice');

async function typeInFind(text) {
  if (await page.locator('#find-panel').isHidden()) await page.getByRole('button', { name: 'Find', exact: true }).click();
  await field().fill('');
  await field().pressSequentially(text);
}

/** The centre of a shown element, CSS pixels. */
async function centre(locator) {
  const box = await locator.boundingBox();
  return [box.x + box.width / 2, box.y + box.height / 2];
}

test('find answers as one types, forgiving typos, over stars, bodies, figures and Messier objects', async () => {
  const cases = [
    ['betelgeu', 'Betelgeuse', 'Star'],
    ['betelguese', 'Betelgeuse', 'Star'],
    ['m31', 'M31 Andromeda', 'Messier object'],
    ['jupiter', 'Jupiter', 'Planet'],
    ['moon', 'Moon', 'The Moon'],
    ['sun', 'Sun', 'The Sun'],
    ['ursa maj', 'Ursa Major', 'Constellation'],
  ];
  for (const [typed, name, kind] of cases) {
    await typeInFind(typed);
    await assert.doesNotReject(choices().first().waitFor());
    assert.equal(await choices().first().locator('.find-name').textContent(), name, typed);
    assert.equal(await choices().first().locator('.find-kind').textContent(), kind, typed);
  }
  await typeInFind('qwxzyv');
  assert.equal(await choices().count(), 0);
  assert.match(await page.locator('#find-panel .find-status').textContent(), /Nothing on the sky is called “qwxzyv”/);
  // The constellation search is a control of its own, left as it was.
  assert.equal(await page.locator('button[data-op]', { hasText: /^Find$/ }).count(), 0);
});

test('choosing turns the view to it, rings it and shows its card; turned away, an arrow shows the way', async () => {
  await typeInFind('betelgeuse');
  await choices().first().click();
  await assert.doesNotReject(page.locator('#find-card').waitFor());
  const lines = await page.locator('#find-card .find-card-text > *').allTextContents();
  assert.equal(lines[0], 'Betelgeuse');
  assert.match(lines[1], /^Star · magnitude 0\.4\d$/);
  await run(page, 'frames 3');
  // The ring is placed on the page's own frames.
  await pageFrames(page);

  // On the screen's centre: the view faces it, also after frames have run.
  const [ww, wh] = await page.evaluate(() => [window.innerWidth, window.innerHeight]);
  await page.locator('#find-ring').waitFor();
  const [rx, ry] = await centre(page.locator('#find-ring'));
  assert.ok(Math.abs(rx - ww / 2) < 4 && Math.abs(ry - wh / 2) < 4, `the ring is at ${rx}, ${ry}, not the centre`);
  const [sx, sy] = await numbers(page, 'screenpos star:Betelgeuse');
  const dpr = await page.evaluate(() => devicePixelRatio);
  assert.ok(Math.abs(sx / dpr - ww / 2) < 4 && Math.abs(wh - sy / dpr - wh / 2) < 4, 'Betelgeuse is not in the middle');
  assert.equal(await page.locator('#find-arrow').isHidden(), true);
  await pageShot(page, 'find-ring.png');

  // Turned 90 degrees to the right, the star is to the left: the arrow sits
  // on the left edge, pointing left.
  const [pitch, yaw] = await numbers(page, 'euler "Main Camera"');
  await runChecked(page, `turn "Main Camera" ${pitch} ${yaw + 90} 0\nframes 2`);
  await page.locator('#find-arrow').waitFor();
  assert.equal(await page.locator('#find-ring').isHidden(), true);
  const [ax, ay] = await centre(page.locator('#find-arrow'));
  assert.ok(ax < 60, `the arrow is at x ${ax}, not on the left edge`);
  assert.ok(ay > wh * 0.2 && ay < wh * 0.8, `the arrow is at y ${ay}`);
  await pageShot(page, 'find-arrow.png');

  // Closing the card ends the guide.
  await page.getByRole('button', { name: 'Close the card' }).click();
  await pageFrames(page);
  assert.equal(await page.locator('#find-arrow').isHidden(), true);
  assert.equal(await page.locator('#find-ring').isHidden(), true);
});

test('on a phone on its side the found object stands in the sky left in view, clear of the card and the controls', async () => {
  const size = page.viewportSize();
  await page.setViewportSize({ width: 844, height: 390 });
  try {
    await runChecked(page, 'where 52.52 13.405 34\nframes 2');
    await page.evaluate((ms) => window.asterismTime.set(ms, 0), Date.parse('2026-12-01T22:30:00Z'));
    await run(page, 'frames 2');
    await page.waitForFunction(() => window.innerWidth === 844 && window.innerHeight === 390);
    await pageFrames(page);
    for (const [typed, name] of [['jupiter', 'Jupiter'], ['betelgeuse', 'star:Betelgeuse'], ['sirius', 'star:Sirius']]) {
      await typeInFind(typed);
      await choices().first().click();
      await page.locator('#find-card').waitFor();
      await run(page, 'frames 2');
      await pageFrames(page);
      await page.locator('#find-ring').waitFor();
      const ring = await page.locator('#find-ring').boundingBox();
      const card = await page.locator('#find-card').boundingBox();
      const apart = ring.x + ring.width <= card.x || card.x + card.width <= ring.x || ring.y + ring.height <= card.y || card.y + card.height <= ring.y;
      assert.ok(apart, `${typed}: the ring ${JSON.stringify(ring)} lies under the card ${JSON.stringify(card)}`);
      assert.ok(ring.x >= 0 && ring.y >= 0 && ring.x + ring.width <= 844 && ring.y + ring.height <= 390, `${typed}: the ring is off the screen at ${JSON.stringify(ring)}`);
      // The object is where the ring is, and no control lies over it.
      const [rx, ry] = [ring.x + ring.width / 2, ring.y + ring.height / 2];
      const [sx, sy] = await toCss(page, await numbers(page, `screenpos ${name}`));
      assert.ok(Math.hypot(sx - rx, sy - ry) < 4, `${typed} stands at ${sx}, ${sy}, the ring at ${rx}, ${ry}`);
      const over = await page.evaluate(([x, y]) => document.elementFromPoint(x, y)?.closest('button, input, [role="dialog"]')?.outerHTML.slice(0, 80) ?? null, [rx, ry]);
      assert.equal(over, null, `${typed}: under ${over}`);
      if (typed === 'jupiter') await pageShot(page, 'find-landscape.png');
      await page.getByRole('button', { name: 'Close the card' }).click();
    }
  } finally {
    await restoreViewport(page, size, { resetClockAndPlace: true });
  }
});

// The controls at the foot of the screen beside an open card: the screen's
// sizes people hold a tablet at, upright and on its side, a phone on its
// side, then a phone upright, whose card spans the foot and covers them
// until it closes. The first-use tip is covered wherever it lies. The shown
// time is read once: on the badge beside the card, or on the card's line
// where the badge steps aside for it or lies under it.
test('on a tablet or a phone on its side an open card keeps clear of the controls at the foot; on a phone upright it spans the foot; the shown time is on the screen once', async () => {
  const size = page.viewportSize();
  try {
    await runChecked(page, 'where 52.52 13.405 34\nframes 2');
    // A shown time: its badge joins the controls there.
    await page.evaluate((ms) => window.asterismTime.set(ms, 0), Date.parse('2026-12-01T22:30:00Z'));
    await typeInFind('vega');
    await choices().first().click();
    await page.locator('#find-card').waitFor();
    for (const [width, height] of [[768, 1024], [800, 1280], [820, 1180], [834, 1194], [1024, 1366], [1180, 820], [844, 390], [390, 844]]) {
      await page.setViewportSize({ width, height });
      await page.waitForFunction(([w, h]) => window.innerWidth === w && window.innerHeight === h, [width, height]);
      await run(page, 'frames 2');
      await pageFrames(page);
      const { card, hidden, times } = await page.evaluate(() => {
        const c = document.getElementById('find-card').getBoundingClientRect();
        // Where the shown time can be read: shown, and not under the card.
        const readable = (el) => el.checkVisibility({ visibilityProperty: true }) && !el.closest('.covered, [inert]') &&
          !(el.closest('#find-card') === null && (() => {
            const r = el.getBoundingClientRect();
            return Math.min(r.right, c.right) - Math.max(r.left, c.left) > 0 && Math.min(r.bottom, c.bottom) - Math.max(r.top, c.top) > 0;
          })());
        const times = [...document.querySelectorAll('.time-badge, #find-card .find-card-when')]
          .filter((el) => /^Sky at /.test(el.textContent) && readable(el)).map((el) => el.className);
        const hidden = [...document.querySelectorAll('button')].filter((el) => {
          if (el.closest('#find-card, [hidden]') || el.matches('.hint') || el.getClientRects().length === 0) return false;
          // The badge that the card's line stands in for.
          if (el.matches('.time-badge') && times.some((t) => /find-card-when/.test(t))) return false;
          const r = el.getBoundingClientRect();
          if (r.bottom <= c.top || r.top >= c.bottom) return false;
          const under = Math.min(r.right, c.right) - Math.max(r.left, c.left) > 0;
          return under || !!el.closest('.covered, [inert]');
        }).map((el) => el.getAttribute('aria-label') || el.textContent.trim());
        return { card: [c.left, c.right], hidden, times };
      });
      assert.equal(times.length, 1, `${width}x${height}: the shown time is read on ${times.length ? times.join(' and ') : 'nothing'}`);
      if (width < 600) {
        assert.ok(card[0] <= 8.5 && card[1] >= width - 8.5, `${width}x${height}: the card stands from ${card[0]} to ${card[1]} px`);
      } else {
        assert.deepEqual(hidden, [], `${width}x${height}: the card (from ${card.map(Math.round).join(' to ')} px) hides controls beside it`);
      }
    }
    await page.getByRole('button', { name: 'Close the card' }).click();
  } finally {
    await restoreViewport(page, size, { resetClockAndPlace: true });
  }
});

test('with a place the card tells where it stands, how far it is and when it rises, is highest and sets', async () => {
  await runChecked(page, 'where 52.52 13.405 34\nframes 2');
  await typeInFind('mars');
  await choices().first().click();
  await page.locator('#find-card').waitFor();
  const lines = await page.locator('#find-card .find-card-text > *').allTextContents();
  assert.equal(lines[0], 'Mars');
  assert.match(lines[1], /^Planet · magnitude -?\d+\.\d\d$/);
  assert.match(lines[2], /^Distance \d+\.\d{3} AU$/);
  assert.match(lines[3], /^Altitude -?\d+\.\d° · azimuth \d+\.\d°$/);
  assert.match(lines[4], /^(Above|Below) the horizon now( · (rises|highest|sets) (tomorrow )?\d\d:\d\d)+( · does not (rise|set) within a day)?$|^Always up( · highest (tomorrow )?\d\d:\d\d)?$|^Never rises here today$/);
  assert.ok((lines[4].match(/tomorrow/g) ?? []).length <= 1, `"tomorrow" said more than once: ${lines[4]}`);
  // Nothing lies over the card: each of its lines is what a finger or an eye meets there.
  const covering = await page.evaluate(() => [...document.querySelectorAll('#find-card .find-card-text > *')].flatMap((line) => {
    const r = line.getBoundingClientRect();
    return [0.1, 0.5, 0.9].map((f) => document.elementFromPoint(r.left + r.width * f, r.top + r.height / 2))
      .filter((hit) => !hit?.closest('#find-card')).map((hit) => `${line.textContent}: ${hit?.outerHTML.slice(0, 80)}`);
  }));
  assert.deepEqual(covering, []);
  await pageShot(page, 'find-card.png');
  await page.getByRole('button', { name: 'Close the card' }).click();
  await runChecked(page, 'where none\nframes 1');
});

test('the card\'s rise, highest point and set at the shown time agree with an independent ephemeris within 2 minutes', async () => {
  const place = { lat: 52.52, lon: 13.405, height: 34 };
  const when = new Date('2026-04-21T20:30:00Z');
  await runChecked(page, `where ${place.lat} ${place.lon} ${place.height}\nframes 1`);
  await page.evaluate((ms) => window.asterismTime.set(ms, 0), when.getTime());
  await run(page, 'frames 2');
  const observer = new Astronomy.Observer(place.lat, place.lon, place.height);
  // Stars and Messier objects by their J2000 places, as the catalogue has them.
  const star = (slot, raHours, decDeg) => {
    Astronomy.DefineStar(slot, raHours, decDeg, 1000);
    return slot;
  };
  const cases = [
    ['jupiter', 'Jupiter', Astronomy.Body.Jupiter],
    ['moon', 'Moon', Astronomy.Body.Moon],
    ['sirius', 'Sirius', star(Astronomy.Body.Star1, 6.75248, -16.7161)],
    ['m42', 'M42 Orion Nebula', star(Astronomy.Body.Star2, 5.58814, -5.3911)],
  ];
  // HH:MM on the page's own clock, as the card shows times.
  const clock = (date) => page.evaluate((ms) => {
    const d = new Date(ms + 30000);
    return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
  }, date.getTime());
  const minutes = (hhmm) => Number(hhmm.slice(0, 2)) * 60 + Number(hhmm.slice(3));
  const apart = (a, b) => { const d = Math.abs(minutes(a) - minutes(b)); return Math.min(d, 1440 - d); };
  for (const [typed, name, body] of cases) {
    await typeInFind(typed);
    await choices().first().click();
    await page.locator('#find-card').waitFor();
    const lines = await page.locator('#find-card .find-card-text > *').allTextContents();
    assert.equal(lines[0], name);
    const last = lines[lines.length - 1];
    // "Above the horizon now · sets 05:41 · rises 19:02 · highest tomorrow 01:10":
    // each event once, in the order they happen from the shown time, and
    // "tomorrow" once, before the first of the next day (the rest follow it).
    const m = last.match(/^(Above|Below) the horizon now · (\w+) ((?:tomorrow )?\d\d:\d\d) · (\w+) ((?:tomorrow )?\d\d:\d\d) · (\w+) ((?:tomorrow )?\d\d:\d\d)$/);
    assert.ok(m, `${name}: ${last}`);
    assert.ok((last.match(/tomorrow/g) ?? []).length <= 1, `${name}: ${last}`);
    const events = [[m[2], m[3]], [m[4], m[5]], [m[6], m[7]]];
    assert.deepEqual(events.map(([w]) => w).sort(), ['highest', 'rises', 'sets'], `${name}: ${last}`);
    const nextDay = events.findIndex(([, t]) => t.startsWith('tomorrow'));
    const onward = events.map(([, t], i) => minutes(t.slice(-5)) + (nextDay >= 0 && i >= nextDay ? 1440 : 0));
    assert.ok(onward[0] < onward[1] && onward[1] < onward[2], `${name}: not in the order they happen: ${last}`);
    assert.equal(m[1] === 'Above', events[0][0] === 'sets', `${name}: ${last}`);
    const at = Object.fromEntries(events.map(([w, t]) => [w, t.slice(-5)]));
    const want = {
      rise: await clock(Astronomy.SearchRiseSet(body, observer, +1, when, 1).date),
      highest: await clock(Astronomy.SearchHourAngle(body, observer, 0, when).time.date),
      set: await clock(Astronomy.SearchRiseSet(body, observer, -1, when, 1).date),
    };
    const got = { rise: at.rises, highest: at.highest, set: at.sets };
    for (const k of ['rise', 'highest', 'set']) {
      assert.ok(apart(got[k], want[k]) <= 2, `${name}: ${k} ${got[k]}, want ${want[k]} (${last})`);
    }
    await page.getByRole('button', { name: 'Close the card' }).click();
  }

  // The card says which time it is for, and follows the sky's clock while open.
  await typeInFind('jupiter');
  await choices().first().click();
  const altitude = page.locator('#find-card .find-card-text > p', { hasText: /^Altitude/ });
  const before = await altitude.textContent();
  assert.match(await page.locator('#find-card .find-card-when').textContent(), /^Sky at 2026-04-2[12] \d\d:\d\d \S+ · paused$/);
  await page.evaluate((ms) => window.asterismTime.set(ms, 0), when.getTime() + 3 * 3600e3);
  await page.waitForFunction((b) => {
    const line = [...document.querySelectorAll('#find-card .find-card-text > p')].find((p) => p.textContent.startsWith('Altitude'));
    return line && line.textContent !== b;
  }, before);
  await page.getByRole('button', { name: 'Close the card' }).click();
  await page.evaluate((ms) => window.asterismTime.set(ms, 0), when.getTime());

  // A star that never sets there, and one that never rises.
  for (const [typed, want] of [['capella', /^Always up · highest (tomorrow )?\d\d:\d\d$/], ['canopus', /^Never rises here today$/]]) {
    await typeInFind(typed);
    await choices().first().click();
    await page.locator('#find-card').waitFor();
    const lines = await page.locator('#find-card .find-card-text > *').allTextContents();
    assert.match(lines[lines.length - 1], want, typed);
    await page.getByRole('button', { name: 'Close the card' }).click();
  }

  // Without a place, a plain note instead of the times.
  await runChecked(page, 'where none\nframes 1');
  await typeInFind('vega');
  await choices().first().click();
  await page.locator('#find-card').waitFor();
  const lines = await page.locator('#find-card .find-card-text > *').allTextContents();
  assert.equal(lines[lines.length - 1], 'Set your place to see where it stands and when it rises and sets.');
  assert.ok(!lines.some((l) => /^Altitude|Rises|highest/.test(l)), lines.join(' | '));
  await page.evaluate(() => window.asterismTime.now());
  // At the real time the card names no time.
  await page.waitForFunction(() => document.querySelector('#find-card .find-card-when').textContent === '');
  await page.getByRole('button', { name: 'Close the card' }).click();
});

test('a tap on a star of the sky shows its card', async () => {
  await runChecked(page, 'look star:Sirius\nframes 2');
  const [x, y] = await toCss(page, await numbers(page, 'screenpos star:Sirius'));
  const touch = await touchScreen(page);
  // A little beside it: a finger is not a pixel.
  await touch.start([x + 6, y - 5]);
  await touch.end();
  await page.locator('#find-card').waitFor();
  const lines = await page.locator('#find-card .find-card-text > *').allTextContents();
  assert.deepEqual(lines.slice(0, 2), ['Sirius', 'Star · magnitude -1.44']);
  // The card shows at once, the ring with the page's next frame.
  await pageFrames(page);
  assert.equal(await page.locator('#find-ring').isVisible(), true);
  await page.getByRole('button', { name: 'Close the card' }).click();

  // A tap on empty sky shows nothing, once the page has answered it: a tap's
  // card waits out the time a second tap could come (find.js).
  const taps = await page.evaluate(() => window.asterismFind.taps);
  await touch.start([x + 60, y + 80]);
  await touch.end();
  await page.waitForFunction((before) => window.asterismFind.taps > before, taps);
  assert.equal(await page.locator('#find-card').isHidden(), true);

  // A quick tap on another star, well apart from the first, is no double
  // tap (the scene's is two taps in one place): its card shows.
  const [sirius, other] = await page.evaluate(([sx, sy]) => {
    const here = Module._asterism_find_at(sx, sy);
    for (let y = 40; y < window.innerHeight - 40; y += 4) {
      for (let x = 40; x < window.innerWidth - 40; x += 4) {
        const t = Module._asterism_find_at(x, y);
        if (t >= 0 && t !== here && Math.hypot(x - sx, y - sy) > 100 && document.elementFromPoint(x, y)?.id === 'sky') return [here, [x, y, t]];
      }
    }
    return [here, null];
  }, [x + 6, y - 5]);
  assert.ok(sirius >= 0 && other, 'no second star to tap on the screen');
  await touch.start([x + 6, y - 5]);
  await touch.end();
  await touch.start([other[0], other[1]]);
  await touch.end();
  const shown = await page.waitForFunction((want) => window.asterismFind.target === want, other[2]).then(() => true, () => false);
  assert.ok(shown, `the tap at ${other} shows ${await page.evaluate(() => window.asterismFind.target)}`);
  await page.getByRole('button', { name: 'Close the card' }).click();
});

test('on a phone on its side a tap on a star where the card comes turns the star clear of the card', async () => {
  const size = page.viewportSize();
  await page.setViewportSize({ width: 844, height: 390 });
  try {
    await page.waitForFunction(() => window.innerWidth === 844 && window.innerHeight === 390);
    await runChecked(page, 'look star:Sirius\nframes 2');
    await pageFrames(page);
    // Something to tap in the lower middle, where the card comes.
    const [x, y] = await page.evaluate(() => {
      for (let y = 300; y < 360; y += 3) for (let x = 330; x < 514; x += 3) if (Module._asterism_find_at(x, y) >= 0) return [x, y];
      return [null, null];
    });
    assert.ok(x !== null, 'nothing to tap in the lower middle of the screen');
    const touch = await touchScreen(page);
    await touch.start([x, y]);
    await touch.end();
    await page.locator('#find-card').waitFor();
    const card = await page.locator('#find-card').boundingBox();
    assert.ok(x >= card.x && x <= card.x + card.width && y >= card.y && y <= card.y + card.height,
      `the card ${JSON.stringify(card)} does not lie where the tap was (${x}, ${y}), so this shows nothing`);
    await run(page, 'frames 2');
    await pageFrames(page);
    await page.locator('#find-ring').waitFor();
    const ring = await page.locator('#find-ring').boundingBox();
    const apart = ring.x + ring.width <= card.x || card.x + card.width <= ring.x || ring.y + ring.height <= card.y || card.y + card.height <= ring.y;
    assert.ok(apart, `the ring ${JSON.stringify(ring)} lies under the card ${JSON.stringify(card)}`);
    assert.ok(ring.x >= 0 && ring.y >= 0 && ring.x + ring.width <= 844 && ring.y + ring.height <= 390, `the ring is off the screen at ${JSON.stringify(ring)}`);
    await page.getByRole('button', { name: 'Close the card' }).click();
  } finally {
    await restoreViewport(page, size);
  }
});

test('the Messier objects stand on the sky as small symbols with their designation', async () => {
  await typeInFind('pleiades');
  await choices().first().click();
  await page.locator('#find-card').waitFor();
  await run(page, 'frames 2');
  // The marks and the ring are placed on the page's own frames.
  await pageFrames(page);
  const mark = page.locator('#deep-sky .deep-sky-mark', { hasText: /^M45$/ });
  await mark.waitFor();
  // The symbol's centre is the object's place: where the ring is.
  const box = await mark.boundingBox();
  const [rx, ry] = await centre(page.locator('#find-ring'));
  assert.ok(Math.abs(box.x + 4 - rx) < 4 && Math.abs(box.y + 5 - ry) < 4, `M45 is drawn at ${box.x}, ${box.y}, the ring at ${rx}, ${ry}`);
  // Only those in view are on the page.
  const shown = await page.locator('#deep-sky .deep-sky-mark:visible').count();
  assert.ok(shown >= 1 && shown < 40, `${shown} Messier symbols shown`);
  await pageShot(page, 'find-messier.png');
  await page.getByRole('button', { name: 'Close the card' }).click();
});

test('by day the Messier symbols go with the faint stars, all but the found one; at night they stand on the sky', async () => {
  await runChecked(page, 'where 52.52 13.405 34\nframes 1');
  // The symbols shown now (in view, not waiting for room).
  const marked = async () => {
    await run(page, 'frames 2');
    await pageFrames(page);
    return page.evaluate(() => [...document.querySelectorAll('#deep-sky .deep-sky-mark')]
      .filter((m) => !m.hidden && getComputedStyle(m).visibility !== 'hidden').map((m) => m.textContent));
  };
  try {
    // Andromeda's galaxy never sets in Berlin: at noon it is up in a day-lit sky, at night in a dark one.
    for (const [when, day] of [['2026-12-01T11:00:00Z', true], ['2026-12-01T19:00:00Z', false]]) {
      await page.evaluate((ms) => window.asterismTime.set(ms, 0), Date.parse(when));
      await run(page, 'frames 2');
      await typeInFind('m31');
      await choices().first().click();
      await page.locator('#find-card').waitFor();
      const found = await marked();
      assert.ok(found.includes('M31'), `${when}: the found M31 is not marked (${found})`);
      await page.getByRole('button', { name: 'Close the card' }).click();
      const shown = await marked();
      if (day) assert.deepEqual(shown, [], `${when}: marks in a day-lit sky`);
      else assert.ok(shown.includes('M31'), `${when}: M31 is not marked at night (${shown})`);
    }
  } finally {
    await page.evaluate(() => window.asterismTime.now());
    await runChecked(page, 'where none\nframes 1');
  }
});

test('crowded Messier objects keep clear of one another and of the sky\'s names, the brighter shown first; zoomed in, more show', async () => {
  await runChecked(page, 'where none\nframes 1');
  const [fov] = await numbers(page, 'fov "Main Camera"');
  // The Virgo cluster: a dozen galaxies within a few degrees.
  await typeInFind('m87');
  await choices().first().click();
  await page.locator('#find-card').waitFor();
  await page.getByRole('button', { name: 'Close the card' }).click();
  const seen = async (degrees) => {
    await page.evaluate((d) => window.Module.ccall('asterism_main_fov', 'number', ['number'], [d]), degrees);
    await run(page, 'frames 3');
    // The marks are placed on the page's own animation frames: the ones read
    // below were placed after the zoom.
    await pageFrames(page);
    return page.evaluate(() => {
      const box = (el) => { const r = el.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
      const visible = (el) => !el.hidden && getComputedStyle(el).visibility !== 'hidden' && el.getBoundingClientRect().width > 0;
      const inView = (b) => b[2] > 0 && b[3] > 0 && b[0] < innerWidth && b[1] < innerHeight;
      const marks = [...document.querySelectorAll('#deep-sky .deep-sky-mark')].filter((m) => !m.hidden && inView(box(m)));
      return {
        shown: marks.filter(visible).map((m) => ({ name: m.textContent, mag: m.mag, box: box(m) })),
        waiting: marks.filter((m) => !visible(m)).map((m) => ({ name: m.textContent, mag: m.mag, box: box(m) })),
        names: [...document.querySelectorAll('#sky-labels > *')].filter(visible).map((l) => ({ name: l.textContent, box: box(l) })),
        controls: [...document.querySelectorAll('button')].filter((c) => visible(c) && !c.closest('[hidden], [inert]'))
          .map((c) => ({ name: c.getAttribute('aria-label') || c.textContent, box: box(c) })),
      };
    });
  };
  const overlap = (a, b) => a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
  const wide = await seen(60);
  assert.ok(wide.waiting.length >= 3, `the Virgo cluster did not crowd: ${JSON.stringify(wide)}`);
  for (const [i, a] of wide.shown.entries()) {
    for (const b of wide.shown.slice(i + 1)) assert.ok(!overlap(a.box, b.box), `${a.name} lies over ${b.name}`);
    for (const n of wide.names) assert.ok(!overlap(a.box, n.box), `${a.name} lies over the name ${n.name}`);
  }
  // A mark waits only for a brighter one it would lie over (or a name, or a
  // control over the sky).
  for (const w of wide.waiting) {
    const grown = [w.box[0] - 6, w.box[1] - 6, w.box[2] + 6, w.box[3] + 6];  // both keep 3 px free
    const by = [...wide.shown.filter((s) => s.mag <= w.mag || s.name === 'M87'), ...wide.names, ...wide.controls]
      .filter((s) => overlap(grown, s.box));
    assert.ok(by.length > 0, `${w.name} is hidden with nothing brighter over it`);
  }
  assert.ok(wide.shown.some((m) => m.name === 'M87'), 'the found object is not shown');
  const close = await seen(12);
  const parted = wide.waiting.filter((w) => close.shown.some((c) => c.name === w.name)).map((w) => w.name);
  assert.ok(parted.length >= 2, `zoomed in, no waiting mark came up: ${JSON.stringify(close)}`);
  await pageShot(page, 'find-virgo.png');
  await page.evaluate((d) => window.Module.ccall('asterism_main_fov', 'number', ['number'], [d]), fov);
  await run(page, 'frames 1');
});
