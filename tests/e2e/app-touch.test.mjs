// A finger on the sky in the app's own display loop (no ?sim), at a person's
// pace: one-finger drags turn the main sky after the finger until Orion
// stands on a free part of the screen, and a double tap there, two real taps
// as quick as a finger's, opens Orion's focus view with its back and
// information buttons. sky.test.mjs does the same roads frame by frame in
// driven mode; here the taps' timing and the drag's frames are the
// browser's own, as on a phone.
import assert from 'node:assert/strict';
import { before, test } from 'node:test';
import { appSuite, logIn, onTheSky, pageFrames, pageSettled, touchScreen } from './lib/app.mjs';

const app = appSuite();
let page, touch;

before(async () => {
  // One device pixel per CSS pixel: software rendering of a full phone
  // screen leaves a frame every 70-100 ms, too few for taps at a finger's
  // pace to fall into frames of their own.
  page = await app.open({ deviceScaleFactor: 1 });
  touch = await touchScreen(page);
  await logIn(page);
  await onTheSky(page);
  // The main sky's first frames have run (its names are placed) and its view has settled.
  await pageSettled(page, { names: true });
});

/** The sky label `name` as the page places it: CSS px of the page, or null when hidden. */
function labelAt(name) {
  return page.evaluate((text) => {
    const el = [...document.querySelectorAll('#sky-labels > *')].find((e) => e.textContent === text);
    if (!el || el.hidden) return null;
    const m = /translate\(([-\d.]+)px, ([-\d.]+)px\)/.exec(el.style.transform);
    return m ? [Number(m[1]), Number(m[2])] : null;
  }, name);
}

/**
 * Where a finger touches the sky itself rather than a control: the points of
 * a 10 px grid whose topmost element is the sky canvas, and the one nearest
 * the middle of the largest free run of rows.
 */
async function freeSky() {
  return page.evaluate(() => {
    const sky = document.getElementById('sky');
    const free = [];
    for (let y = 20; y < innerHeight - 20; y += 10) {
      for (let x = 20; x < innerWidth - 20; x += 10) {
        if (document.elementFromPoint(x, y) === sky) free.push([x, y]);
      }
    }
    if (!free.length) return null;
    const cx = free.reduce((s, p) => s + p[0], 0) / free.length;
    const cy = free.reduce((s, p) => s + p[1], 0) / free.length;
    let best = free[0];
    for (const p of free) if (Math.hypot(p[0] - cx, p[1] - cy) < Math.hypot(best[0] - cx, best[1] - cy)) best = p;
    return { count: free.length, centre: best };
  });
}

/**
 * A one-finger drag from `from` by `by` (CSS px) in `steps` moves, a display
 * frame apart, as a finger's are; it ends once the view has come to rest.
 */
async function drag(from, by, steps = 8) {
  await touch.start(from);
  await pageFrames(page, 1);
  for (let i = 1; i <= steps; ++i) {
    await touch.move([from[0] + (by[0] * i) / steps, from[1] + (by[1] * i) / steps]);
    await pageFrames(page, 1);
  }
  await touch.end();
  await pageSettled(page, { names: true });
}

test('one-finger drags turn the main sky after the finger, bringing Orion onto free sky', async () => {
  const sky = await freeSky();
  assert.ok(sky && sky.count >= 20, `controls cover the sky: only ${sky?.count ?? 0} free points on a 10 px grid for a finger`);
  const target = sky.centre;
  const { innerWidth: width, innerHeight: height } = await page.evaluate(() => ({ innerWidth, innerHeight }));
  // The sky's pixels per radian at the middle of the screen, from the
  // vertical field of view of 60 degrees: (height / 2) / tan(30 deg).
  const focal = height / 2 / Math.tan(Math.PI / 6);
  // A drag across the whole width turns the view 180 degrees, one across the
  // whole height 90 (the sky look's rule): degrees per CSS px.
  const yawPerPx = 180 / width, pitchPerPx = 90 / height;
  const start = target;
  let at = await labelAt('Orion');
  let followed = false;
  for (let turn = 0; turn < 10; ++turn) {
    if (at && Math.hypot(at[0] - target[0], at[1] - target[1]) < 12) break;
    const before = at;
    let by;
    if (!at) {
      // Behind the viewer: a long drag to the side turns it round.
      by = [width * 0.6, 0];
    } else {
      const yaw = Math.atan((at[0] - width / 2) / focal) - Math.atan((target[0] - width / 2) / focal);
      const pitch = Math.atan((at[1] - height / 2) / focal) - Math.atan((target[1] - height / 2) / focal);
      by = [(-yaw * 180) / Math.PI / yawPerPx, (-pitch * 180) / Math.PI / pitchPerPx];
      const longest = Math.max(Math.abs(by[0]), Math.abs(by[1]));
      const room = Math.min(width, height) * 0.6;
      if (longest > room) by = by.map((v) => (v * room) / longest);
    }
    await drag(start, by);
    at = await labelAt('Orion');
    if (before && at) {
      // The sky follows the finger: the label moves the way the finger went.
      const moved = [at[0] - before[0], at[1] - before[1]];
      const along = moved[0] * by[0] + moved[1] * by[1];
      assert.ok(along > 0, `a drag by ${by.map(Math.round)} px moved Orion by ${moved.map(Math.round)} px: the sky does not follow the finger`);
      followed = true;
    }
  }
  assert.ok(followed, 'no drag moved Orion on the screen');
  assert.ok(at && Math.hypot(at[0] - target[0], at[1] - target[1]) < 12,
    `after ten drags Orion's label is at ${at ? at.map(Math.round) : 'no place'}, not at ${target}`);
});

test("a real double tap on Orion, at a person's pace, opens its focus view", async () => {
  const at = await labelAt('Orion');
  assert.ok(at, 'Orion is not on the screen (the drags before did not bring it there)');
  const back = page.getByRole('button', { name: 'Back to the sky', exact: true });
  const info = page.getByRole('button', { name: 'About Orion', exact: true });
  assert.equal(await back.count(), 0, 'a back button is shown on the main sky');
  const shot = () => page.locator('#sky').screenshot();
  const mainSky = await shot();
  // A finger rests about 70 ms per tap and the second begins 180 ms after
  // the first, inside the engine's 0.3 s for a double tap. The touches are
  // sent on that schedule without waiting for the page to take each one, so
  // that the protocol's round trips do not stretch the taps. The engine
  // times the taps by its frames: a touch counts at the frame before it, so
  // it may seem up to a frame (and the frame's start) later or earlier than
  // it came. A busy machine may also send a touch late. When the page's own
  // record shows that the taps did not come inside the engine's 0.3 s, they
  // were no double tap at a finger's pace, and they are given again once
  // the engine has forgotten them.
  let timing;
  for (let attempt = 0; attempt < 5; ++attempt) {
    await page.evaluate(() => {
      const record = { touches: [], frames: [] };
      window.tapRecord = record;
      for (const type of ['touchstart', 'touchend']) window.addEventListener(type, () => record.touches.push(performance.now()), { capture: true });
      const frame = (t) => {
        record.frames.push(t);
        if (window.tapRecord === record) requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
    });
    const events = [];
    for (const [ms, send] of [[0, () => touch.start(at)], [70, () => touch.end()], [180, () => touch.start(at)], [250, () => touch.end()]]) {
      events.push(new Promise((resolve) => setTimeout(resolve, ms)).then(send));
    }
    await Promise.all(events);
    await pageFrames(page, 3);
    timing = await page.evaluate(() => {
      const { touches, frames } = window.tapRecord;
      window.tapRecord = null;
      const longestFrame = Math.max(...frames.slice(1).map((t, i) => t - frames[i]));
      // The longest each of the first tap, the pause and the second tap can seem to the engine (ms).
      const seem = touches.slice(1).map((t, i) => t - touches[i] + 2 * longestFrame);
      return { touches: touches.length, longestFrame, seem };
    });
    if (timing.touches === 4 && timing.seem.every((ms) => ms <= 300)) break;
    if (await back.isVisible()) break;
    // Slower than a finger: the engine forgets these taps after 0.3 s of its time.
    await page.evaluate(() => new Promise((done) => {
      const start = performance.now();
      const frame = (t) => (t - start > 600 ? done() : requestAnimationFrame(frame));
      requestAnimationFrame(frame);
    }));
  }
  await back.waitFor({ state: 'visible', timeout: 5000 }).catch(() => assert.fail(`no "Back to the sky" button after the double tap: the focus view did not open (${JSON.stringify(timing)})`));
  await info.waitFor({ state: 'visible', timeout: 5000 }).catch(() => assert.fail('no "About Orion" button after the double tap: another view opened'));
  // The focus view flies in over the next frames.
  let focus = await shot();
  for (const deadline = Date.now() + 10000; focus.equals(mainSky) && Date.now() < deadline; focus = await shot()) await pageFrames(page);
  assert.notDeepEqual(focus, mainSky, 'the sky looks the same after the double tap');
  // And back, by the button a finger presses.
  await back.click();
  await back.waitFor({ state: 'hidden', timeout: 5000 });
  assert.equal(await info.count(), 0, 'the information button stays after Back');
});

test('the page raised no errors', () => {
  assert.deepEqual(page.errors.map(String), []);
});
